// What this process holds, as the stress tests watch it for leaks.
#pragma once

namespace OstrelTest {

struct TProcessFigures {
    long Handles = 0;  // open descriptors on POSIX, kernel handles on Windows
    long Threads = 0;
    long Children = 0;  // POSIX counts zombies too
    long ResidentKiB = 0;
};

TProcessFigures MeasureProcess();
long PeakResidentKiB();

}  // namespace OstrelTest
