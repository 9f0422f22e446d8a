// Running a test host program: bounded in time, the numbers it prints
// on its standard output collected.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace OstrelTest {

struct THostRun {
    bool Ended = false;  // by itself: neither killed for hanging nor by a signal
    int ExitCode = -1;
    long Pid = 0;
    std::vector<long> Printed;
    // Windows, where ids are soon given again: when the host ended, in
    // the system's file time.
    unsigned long long EndedAt = 0;
    // Why the host could not be started; empty once it was.
    std::string StartFailure;
};

// Runs the program with the words as its arguments; one that is still
// running after Limit is killed. Hosts leave their components behind on
// purpose: no leak report is asked of them.
THostRun RunHost(const std::string& Program, const std::vector<std::string>& Arguments,
                 std::chrono::seconds Limit);

// The test children, still running, that the run started and left: on
// POSIX those whose command line holds Mark (an orphan's parent is gone),
// on Windows those whose parent was the host and that began before it
// ended (a later process may have its id by now) and that run the test
// child's program (not Wine's own helpers, which the host may start).
std::vector<long> ChildrenLeftBy(const THostRun& Run, const std::string& Mark);

}  // namespace OstrelTest
