// A host that leaves while runs go on: it ends without a crash or a hang,
// with its own exit status, and no child of its runs is left.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/host_run.hpp"
#include "support/run_helpers.hpp"

using namespace OstrelTest;

namespace {

// Launches a separate host process for each way of leaving, because the test must outlive the exit
// to judge it. RunTestHost turns a mode and a child script into the host's arguments, and the
// result carries the exit code and the child pids the host printed. The parameterized tests then
// wait for each of those processes to be gone. The test of an exit at start cannot count on
// printed pids and searches for children by a mark in their arguments instead.
constexpr std::chrono::seconds HostLimit(60);

// A test host whose COUNT components run the child with Script.
THostRun RunTestHost(const std::string& Mode, int Count, const std::vector<std::string>& Script) {
    return RunHost(OSTREL_TEST_HOST, {Mode, std::to_string(Count), ChildCommand(Script)}, HostLimit);
}

const std::vector<std::string> LivesOn = {"pid", "sleep", "60000"};

// GoogleTest allows only letters, digits and underscores in these names, so exit-in-handler
// becomes exit_in_handler.
std::string ParamName(std::string Name) {
    for (char& c : Name)
        if (c == '-') c = '_';
    return Name;
}

}  // namespace

class HostExit : public testing::TestWithParam<const char*> {};

TEST_P(HostExit, LeavesNoChildAndNoCrash) {
    const std::string mode = GetParam();
    // The host treats exit-flooding like exit; only the script makes the difference. It too prints
    // the pid first, which the host waits for.
    const std::vector<std::string> script =
        mode == "exit-flooding" ? std::vector<std::string>{"pid", "repeat", "100000000", "flood\\n"}
                                : LivesOn;
    for (int round = 0; round < 3; ++round) {
        const THostRun run = RunTestHost(mode, 8, script);
        ASSERT_TRUE(run.Ended) << "exit code " << run.ExitCode << " " << run.StartFailure;
        // The hosts return 3 on each tested way out and 2 on wrong usage, so 3 shows that the
        // chosen path was reached.
        EXPECT_EQ(run.ExitCode, 3);
        EXPECT_EQ(run.Printed.size(), 8u);
        for (long pid : run.Printed) EXPECT_TRUE(WaitProcessGone(pid)) << pid;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryWayOut, HostExit,
                         testing::Values("return", "return-scoped", "destroy-return", "exit",
                                         "exit-in-handler", "exit-flooding"),
                         [](const testing::TestParamInfo<const char*>& Info) {
                             return ParamName(Info.param);
                         });

TEST(HostExitAtStart, NoChildIsStartedOnceTheHostExits) {
    // The workers may reach the process start while, or after, exit runs.
    const std::string mark = "ostrel-exit-at-start-" + std::to_string(OwnProcessId());
    std::vector<std::string> script = LivesOn;
    // Put after the sleep, the mark serves as an argument to search for and is not meant to be
    // printed during the test.
    script.insert(script.end(), {"print", mark});
    std::vector<long> left;
    for (int round = 0; round < 10; ++round) {
        const THostRun run = RunTestHost("exit-at-start", 8, script);
        ASSERT_TRUE(run.Ended) << "exit code " << run.ExitCode << " " << run.StartFailure;
        EXPECT_EQ(run.ExitCode, 3);
        std::vector<long> found = ChildrenLeftBy(run, mark);
        // Allows up to 100 waits of 20 ms, about two seconds, for children still on their way out.
        for (int i = 0; i < 100 && !found.empty(); ++i) {
            std::this_thread::sleep_for(20ms);
            found = ChildrenLeftBy(run, mark);
        }
        left.insert(left.end(), found.begin(), found.end());
    }
    EXPECT_TRUE(left.empty()) << left.size() << " children left";
    // Ends whatever was found, so a failed test does not leave processes behind.
    for (long pid : left) KillProcess(pid);
}

#ifdef OSTREL_TEST_PACKAGE_HOST
struct TPackageExit {
    const char* Mode;
    const char* Package;
};

class PackageHostExit : public testing::TestWithParam<TPackageExit> {};

TEST_P(PackageHostExit, LeavesNoChildAndNoCrash) {
    for (int round = 0; round < 3; ++round) {
        const THostRun run =
            RunHost(OSTREL_TEST_PACKAGE_HOST,
                    {GetParam().Mode, "8", ChildCommand(LivesOn), GetParam().Package}, HostLimit);
        ASSERT_TRUE(run.Ended) << "exit code " << run.ExitCode << " " << run.StartFailure;
        EXPECT_EQ(run.ExitCode, 3);
        EXPECT_EQ(run.Printed.size(), 8u);
        for (long pid : run.Printed) EXPECT_TRUE(WaitProcessGone(pid)) << pid;
    }
}

INSTANTIATE_TEST_SUITE_P(LoadedOrUnloaded, PackageHostExit,
                         testing::Values(TPackageExit{"return", OSTREL_TEST_PACKAGE_VCL30},
                                         TPackageExit{"exit", OSTREL_TEST_PACKAGE_VCL30},
                                         TPackageExit{"exit-in-handler", OSTREL_TEST_PACKAGE_VCL35},
                                         TPackageExit{"unload", OSTREL_TEST_PACKAGE_VCL35}),
                         [](const testing::TestParamInfo<TPackageExit>& Info) {
                             // Names come from the mode alone, so a mode listed twice, even with
                             // another package, would give a duplicate test name.
                             return ParamName(Info.param.Mode);
                         });
#endif
