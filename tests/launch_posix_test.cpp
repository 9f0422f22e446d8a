// Starting real children: what only POSIX systems have (errno codes,
// descriptors, zombies, signals).
#include <gtest/gtest.h>

#include <unistd.h>

#include "ostrel/ostrel.hpp"
#include "support/run_to_end.hpp"

using namespace Ostrel;
using namespace OstrelTest;

// Code 22 is EINVAL, reported for an empty command and for a quote left open. Code 2 is ENOENT,
// reported alike for a missing program and for an existing program whose working directory is
// missing.
TEST(LaunchPosix, FailuresReportErrno) {
    struct TCase {
        std::string Command;
        std::string HomeDirectory;
        std::string Error;
    };
    for (const TCase& c : std::vector<TCase>{
             {"", "", "Error Creating Process  Error Code :22"},
             {"/nonexistent/program", "", "Error Creating Process  Error Code :2"},
             {ChildCommand({"cwd"}), "/nonexistent/folder", "Error Creating Process  Error Code :2"},
             {QuoteWord(OSTREL_TEST_CHILD) + " 'unbalanced", "", "Error Creating Process  Error Code :22"}}) {
        ExpectStartFails(c.Command, c.HomeDirectory, c.Error);
    }
}

TEST(LaunchPosix, ChildHasOnlyItsThreeStandardDescriptors) {
    // A descriptor of the host's that is not close-on-exec.
    int spare[2];
    ASSERT_EQ(::pipe(spare), 0);
    TQuaybridge q(nullptr);
    TEventLog log;
    q.SetCommand(ChildCommand({"fds"}));
    RunToEnd(q, log);
    // Were the pipe's two ends inherited, their numbers would follow 2 in the child's list.
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"0 1 2"}));
    ::close(spare[0]);
    ::close(spare[1]);
}

TEST(ChildrenPosix, NoZombieAfterAnyKindOfRun) {
    for (const std::vector<std::string>& script : std::vector<std::vector<std::string>>{
             {"exit", "0"}, {"sleep", "60000"}, {"print", "x\\n", "exit", "5"}}) {
        TQuaybridge q(nullptr);
        TEventLog log;
        log.Attach(q);
        q.SetCommand(ChildCommand(script));
        // The print script reaches this handler, so its run is cut short by an exception instead
        // of by Stop or by the child's own exit.
        q.SetOnLine([&](TObject*, const std::string&) { throw Exception("leave the child running"); });
        q.SetOnStart([&](TObject*, const std::string&) {
            if (script.front() == "sleep") q.Stop();
        });
        q.Start();
        ASSERT_TRUE(log.WaitDone());
    }
    // Polled, so that a child reaped shortly after its OnDone still passes.
    EXPECT_TRUE(PumpUntil([] { return CountZombieChildren() == 0; }, 10s));
}

TEST(ChildrenPosix, ExitCodeOfAChildEndedBySignal) {
    TQuaybridge q(nullptr);
    TEventLog log;
    // The single quotes keep the script one word for sh -c. $$ is that shell's own process id, so
    // the shell ends itself.
    q.SetCommand("sh -c 'kill -TERM $$'");
    RunToEnd(q, log);
    // A child ended by a signal reports the signal's number negated, and SIGTERM is 15.
    EXPECT_EQ(q.GetExitCode(), -15);
}
