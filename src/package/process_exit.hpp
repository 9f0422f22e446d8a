// Whether the package is being let go because the process is ending.
#pragma once

namespace OstrelPackage {

// True while a Windows process ends: its other threads are gone already,
// and no worker will ever leave its group.
bool ProcessIsEnding();

}  // namespace OstrelPackage
