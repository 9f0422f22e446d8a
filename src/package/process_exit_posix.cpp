#include "process_exit.hpp"

namespace OstrelPackage {

// exit() runs the package's finalisation while the workers still run:
// they are stopped and waited for as at an unload.
bool ProcessIsEnding() { return false; }

}  // namespace OstrelPackage
