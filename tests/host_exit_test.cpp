// A host that leaves while runs go on: it ends without a crash or a hang,
// with its own exit status, and no child of its runs is left.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/run_helpers.hpp"

using namespace OstrelTest;

namespace {

struct THostRun {
    int Status = -1;
    std::vector<long> Pids;
};

// Runs the test host, bounded in time; 124 from timeout means it hung.
THostRun RunHost(const std::string& Mode, int Count) {
    THostRun run;
    const std::string command = "timeout -s KILL 60 '" + std::string(OSTREL_TEST_HOST) + "' " + Mode + " " +
                                std::to_string(Count) + " '" + OSTREL_TEST_CHILD + "'";
    FILE* host = ::popen(command.c_str(), "r");
    if (!host) return run;
    long pid = 0;
    while (std::fscanf(host, "%ld", &pid) == 1) run.Pids.push_back(pid);
    run.Status = ::pclose(host);
    return run;
}

}  // namespace

class HostExit : public testing::TestWithParam<const char*> {};

TEST_P(HostExit, LeavesNoChildAndNoCrash) {
    for (int round = 0; round < 3; ++round) {
        const THostRun run = RunHost(GetParam(), 8);
        ASSERT_TRUE(WIFEXITED(run.Status)) << "status " << run.Status;
        EXPECT_EQ(WEXITSTATUS(run.Status), 3);
        EXPECT_EQ(run.Pids.size(), 8u);
        for (long pid : run.Pids) EXPECT_TRUE(WaitProcessGone(pid)) << pid;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryWayOut, HostExit,
                         testing::Values("return", "return-scoped", "exit", "exit-in-handler", "exit-flooding"),
                         [](const testing::TestParamInfo<const char*>& Info) {
                             std::string name = Info.param;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });
