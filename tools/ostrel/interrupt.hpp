// Ctrl-C (and, where the system has it, a request to terminate) as the
// system delivers it to a console program.
#pragma once

#include <functional>

namespace OstrelTool {

// From now on the first interrupt calls Handler once, on a thread of its
// own, instead of ending the program.
void OnInterrupt(std::function<void()> Handler);

}  // namespace OstrelTool
