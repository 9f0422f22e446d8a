// A host that leaves while runs go on: it ends without a crash or a hang,
// with its own exit status, and no child of its runs is left.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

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

// Runs a test host, bounded in time; killed by timeout means it hung.
THostRun RunHost(const std::string& Mode, int Count, const std::string& Last = "",
                 const std::string& Host = OSTREL_TEST_HOST) {
    THostRun run;
    // The hosts leave their components behind on purpose: no leak report.
    const std::string command = "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 timeout -s KILL 60 '" + Host + "' " + Mode + " " + std::to_string(Count) +
                                " '" + OSTREL_TEST_CHILD + "' '" + Last + "'";
    FILE* host = ::popen(command.c_str(), "r");
    if (!host) return run;
    long pid = 0;
    while (std::fscanf(host, "%ld", &pid) == 1) run.Pids.push_back(pid);
    run.Status = ::pclose(host);
    return run;
}

// Processes whose command line holds Mark.
std::vector<long> ProcessesMarked(const std::string& Mark) {
    std::vector<long> found;
    DIR* proc = opendir("/proc");
    while (dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        std::ifstream cmdline(std::string("/proc/") + entry->d_name + "/cmdline", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        if (text.find(Mark) != std::string::npos && ProcessAlive(std::stol(entry->d_name)))
            found.push_back(std::stol(entry->d_name));
    }
    closedir(proc);
    return found;
}

}  // namespace

class HostExitPosix : public testing::TestWithParam<const char*> {};

TEST_P(HostExitPosix, LeavesNoChildAndNoCrash) {
    for (int round = 0; round < 3; ++round) {
        const THostRun run = RunHost(GetParam(), 8);
        ASSERT_TRUE(WIFEXITED(run.Status)) << "status " << run.Status;
        EXPECT_EQ(WEXITSTATUS(run.Status), 3);
        EXPECT_EQ(run.Pids.size(), 8u);
        for (long pid : run.Pids) EXPECT_TRUE(WaitProcessGone(pid)) << pid;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryWayOut, HostExitPosix,
                         testing::Values("return", "return-scoped", "destroy-return", "exit", "exit-in-handler",
                                         "exit-flooding"),
                         [](const testing::TestParamInfo<const char*>& Info) {
                             std::string name = Info.param;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

TEST(HostExitAtStartPosix, NoChildIsStartedOnceTheHostExits) {
    // The workers may reach the spawn while, or after, exit runs.
    const std::string mark = "ostrel-exit-at-start-" + std::to_string(::getpid());
    for (int round = 0; round < 10; ++round) {
        const THostRun run = RunHost("exit-at-start", 8, mark);
        ASSERT_TRUE(WIFEXITED(run.Status)) << "status " << run.Status;
        EXPECT_EQ(WEXITSTATUS(run.Status), 3);
    }
    std::vector<long> left = ProcessesMarked(mark);
    for (int i = 0; i < 100 && !left.empty(); ++i) {
        std::this_thread::sleep_for(20ms);
        left = ProcessesMarked(mark);
    }
    EXPECT_TRUE(left.empty()) << left.size() << " children left";
    for (long pid : left) ::kill(static_cast<pid_t>(pid), SIGKILL);
}

#ifdef OSTREL_TEST_PACKAGE_HOST
struct TPackageExit {
    const char* Mode;
    const char* Package;
};

class PackageHostExitPosix : public testing::TestWithParam<TPackageExit> {};

TEST_P(PackageHostExitPosix, LeavesNoChildAndNoCrash) {
    for (int round = 0; round < 3; ++round) {
        const THostRun run = RunHost(GetParam().Mode, 8, GetParam().Package, OSTREL_TEST_PACKAGE_HOST);
        ASSERT_TRUE(WIFEXITED(run.Status)) << "status " << run.Status;
        EXPECT_EQ(WEXITSTATUS(run.Status), 3);
        EXPECT_EQ(run.Pids.size(), 8u);
        for (long pid : run.Pids) EXPECT_TRUE(WaitProcessGone(pid)) << pid;
    }
}

INSTANTIATE_TEST_SUITE_P(LoadedOrUnloaded, PackageHostExitPosix,
    testing::Values(TPackageExit{"return", OSTREL_TEST_PACKAGE_VCL30}, TPackageExit{"exit", OSTREL_TEST_PACKAGE_VCL30},
                    TPackageExit{"exit-in-handler", OSTREL_TEST_PACKAGE_VCL35},
                    TPackageExit{"unload", OSTREL_TEST_PACKAGE_VCL35}),
    [](const testing::TestParamInfo<TPackageExit>& Info) {
        std::string name = Info.param.Mode;
        for (char& c : name)
            if (c == '-') c = '_';
        return name;
    });
#endif
