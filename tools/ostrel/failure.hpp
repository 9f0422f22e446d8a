// What the command says when a run cannot be made, in a person's words.
#pragma once

#include <string>

namespace OstrelTool {

struct TFailure {
    std::string Message;  // without the "ostrel: " in front
    int ExitStatus = 0;   // 0: nothing failed
};

// The component's OnError text for the run of Program: what failed, the
// system's own words for the error code the text ends with, and the
// component's text in brackets. A program not found exits 127, one that
// cannot be executed 126, as shells do; any other failure 1.
TFailure DescribeRunError(const std::string& Error, const std::string& Program);

// Refusals before anything starts (exit status 2): a working directory that
// does not exist or is no folder, a log file that cannot be created.
TFailure CheckDirectory(const std::string& Directory);
TFailure CheckLogFile(const std::string& Path);

// The system's text for one of its error codes, as the component reports
// them (errno on POSIX, the last-error code on Windows).
std::string SystemErrorText(int Code);
// Whether the code says that a file or a folder on its path does not exist.
bool IsNotFound(int Code);

}  // namespace OstrelTool
