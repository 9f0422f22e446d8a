// What the command says when a run cannot be made, in a person's words.
#pragma once

#include <string>

#include "ostrel/types.hpp"

namespace OstrelTool {

struct TFailure {
    std::string Message;  // without the "ostrel: " in front
    int ExitStatus = 0;   // 0: nothing failed
};

// The component's OnError text Error for the run of Program, with what the
// failure was: what failed, the system's own words for its error code, and
// the component's text in brackets. A program not found exits 127, one that
// cannot be executed 126, as shells do; any other failure 1.
TFailure DescribeRunError(const Ostrel::TConsoleError& Failure, const std::string& Error,
                          const std::string& Program);

// Refusals before anything starts (exit status 2): a working directory that
// does not exist or is no folder, a log file that cannot be created.
TFailure CheckDirectory(const std::string& Directory);
TFailure CheckLogFile(const std::string& Path);

}  // namespace OstrelTool
