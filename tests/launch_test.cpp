// Starting real children: the command line, environment, working
// directory, handles and input of a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

#include "ostrel/ostrel.hpp"
#include "support/run_helpers.hpp"

using namespace Ostrel;
using namespace OstrelTest;

namespace {

// Runs the component to its end and returns the recorded events.
std::vector<std::string> RunToEnd(TQuaybridge& C, TEventLog& Log) {
    Log.Attach(C);
    C.Start();
    EXPECT_TRUE(Log.WaitDone());
    return Log.Events;
}

}  // namespace

TEST(Launch, CommandLineOfTheThreeCases) {
    struct TCase {
        std::string Application;
        std::string Command;
        std::string Started;
        std::string Line;
    };
    const std::string child = OSTREL_TEST_CHILD;
    for (const TCase& c : std::vector<TCase>{
             {"", ChildCommand("args"), ChildCommand("args"), "[" + child + "][args]"},
             {child, "args 'two words'", child + " args 'two words'", "[" + child + "][args][two words]"},
             {child, "", "", ""}}) {
        SCOPED_TRACE(c.Application + " | " + c.Command);
        TQuaybridge q(nullptr);
        TEventLog log;
        q.SetApplication(c.Application);
        q.SetCommand(c.Command);
        RunToEnd(q, log);
        EXPECT_EQ(log.Events.front(), "start:" + c.Started);
        EXPECT_EQ(log.Lines, c.Line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Line});
    }
}

TEST(Launch, FailuresReportTheSystemsErrorCode) {
    struct TCase {
        std::string Command;
        std::string HomeDirectory;
        std::string Error;
    };
    for (const TCase& c : std::vector<TCase>{
             {"", "", "Error Creating Process  Error Code :22"},
             {"/nonexistent/program", "", "Error Creating Process  Error Code :2"},
             {"no-such-program-anywhere", "", "Error Creating Process  Error Code :2"},
             {ChildCommand("cwd"), "/nonexistent/folder", "Error Creating Process  Error Code :2"},
             {ChildCommand("'unbalanced"), "", "Error Creating Process  Error Code :22"}}) {
        SCOPED_TRACE(c.Command);
        TQuaybridge q(nullptr);
        TEventLog log;
        q.SetCommand(c.Command);
        q.SetHomeDirectory(c.HomeDirectory);
        EXPECT_EQ(RunToEnd(q, log), (std::vector<std::string>{"start:" + c.Command, "error:" + c.Error, "done"}));
    }
}

TEST(Launch, WorkingDirectory) {
    TQuaybridge q(nullptr);
    TEventLog log;
    q.SetCommand(ChildCommand("cwd"));
    q.SetHomeDirectory("/tmp");
    RunToEnd(q, log);
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"/tmp"}));
}

TEST(Launch, EnvironmentBlockReachesTheChildExactly) {
    const std::string withFinalNul("A=1\0B=two words\0=odd\0NOEQUALS\0", 30);
    const std::string withoutFinalNul("A=1\0B=2", 7);
    for (const std::string& block : {withFinalNul, withoutFinalNul}) {
        TQuaybridge q(nullptr);
        TEventLog log;
        q.SetCommand(ChildCommand("env"));
        q.SetEnvironment(block);
        RunToEnd(q, log);
        std::vector<std::string> expected;
        std::size_t at = 0;
        while (at < block.size()) {
            std::size_t end = std::min(block.find('\0', at), block.size());
            expected.push_back(block.substr(at, end - at));
            at = end + 1;
        }
        EXPECT_EQ(log.Lines, expected);
    }
}

TEST(Launch, EmptyEnvironmentIsInherited) {
    ::setenv("OSTREL_INHERITED", "yes", 1);
    TQuaybridge q(nullptr);
    TEventLog log;
    q.SetCommand(ChildCommand("env"));
    RunToEnd(q, log);
    EXPECT_NE(std::find(log.Lines.begin(), log.Lines.end(), "OSTREL_INHERITED=yes"), log.Lines.end());
}

TEST(Launch, ChildHasOnlyItsThreeStandardHandles) {
    // A descriptor of the host's that is not close-on-exec.
    int spare[2];
    ASSERT_EQ(::pipe(spare), 0);
    TQuaybridge q(nullptr);
    TEventLog log;
    q.SetCommand(ChildCommand("fds"));
    RunToEnd(q, log);
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"0 1 2"}));
    ::close(spare[0]);
    ::close(spare[1]);
}

TEST(Launch, StandardErrorAndOutputShareThePipeInOrder) {
    TQuaybridge q(nullptr);
    TEventLog log;
    q.SetCommand(ChildCommand("print 'a\\n' err 'b\\n' print 'c\\n' err 'd\\n'"));
    RunToEnd(q, log);
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST(Input, WrittenFromOnStartReachesTheChild) {
    TQuaybridge q(nullptr);
    TEventLog log;
    log.Attach(q);
    q.SetCommand(ChildCommand("echolines"));
    q.SetOnStart([&](TObject*, const std::string&) {
        q.WriteLN("first");
        q.Write("");
        q.Write("sec");
        q.WriteLN("ond");
    });
    q.SetOnLine([&](TObject*, const std::string& L) {
        log.Lines.push_back(L);
        if (log.Lines.size() == 2) q.Stop();
    });
    q.Start();
    // Right after Start, before the child exists.
    q.WriteLN("never lost");
    ASSERT_TRUE(log.WaitDone());
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"never lost", "first"}));
}

TEST(Input, OneMebibyteFromOneHandlerComesBackWhole) {
    // Small pipes: a Write that blocked would deadlock with a child whose
    // own output is not read meanwhile.
    std::string text;
    for (int i = 0; text.size() < (1 << 20); ++i) text += std::to_string(i) + "\n";
    TQuaybridge q(nullptr);
    TEventLog log;
    log.Attach(q);
    q.SetPipeSize(ps4k);
    q.SetCommand(ChildCommand("echo"));
    std::string received;
    q.SetOnStart([&](TObject*, const std::string&) { q.Write(text); });
    q.SetOnLine([&](TObject*, const std::string& L) {
        received += L + "\n";
        if (received.size() == text.size()) q.Stop();
    });
    q.Start();
    ASSERT_TRUE(log.WaitDone(60s));
    EXPECT_EQ(received.size(), text.size());
    EXPECT_TRUE(received == text);
}

TEST(Input, NothingIsSentWithoutARunOrAfterStop) {
    TQuaybridge q(nullptr);
    q.Write("no run");
    TEventLog log;
    log.Attach(q);
    q.SetCommand(ChildCommand("echolines"));
    q.SetOnLine([&](TObject*, const std::string& L) {
        log.Lines.push_back(L);
        q.Stop();
        q.WriteLN("after stop");
    });
    q.SetOnStart([&](TObject*, const std::string&) { q.WriteLN("one"); });
    q.Start();
    ASSERT_TRUE(log.WaitDone());
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"one"}));
}

TEST(Input, WritingToAChildThatClosedItsInputIsHarmless) {
    TQuaybridge q(nullptr);
    TEventLog log;
    log.Attach(q);
    q.SetCommand("sh -c 'exec 0<&-; echo ready; sleep 1; echo still here'");
    q.SetOnLine([&](TObject*, const std::string& L) {
        log.Lines.push_back(L);
        for (int i = 0; i < 100; ++i) q.WriteLN(std::string(4096, 'w'));
    });
    q.Start();
    ASSERT_TRUE(log.WaitDone());
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"ready", "still here"}));
}

TEST(Children, StopLeavesNeitherChildNorGrandchild) {
    const std::string child = OSTREL_TEST_CHILD;
    TQuaybridge q(nullptr);
    TEventLog log;
    log.Attach(q);
    q.SetCommand("sh -c '\"" + child + "\" sleep 60000 & echo $!; exec \"" + child + "\" pid sleep 60000'");
    std::vector<long> pids;
    q.SetOnLine([&](TObject*, const std::string& L) {
        pids.push_back(std::stol(L));
        if (pids.size() == 2) q.Stop();
    });
    q.Start();
    ASSERT_TRUE(log.WaitDone());
    ASSERT_EQ(pids.size(), 2u);
    for (long pid : pids) EXPECT_TRUE(WaitProcessGone(pid)) << pid;
    EXPECT_EQ(q.GetExitCode(), -9);
}

TEST(Children, NoZombieAfterAnyKindOfRun) {
    for (const std::string& script : {std::string("exit 0"), std::string("sleep 60000"),
                                      std::string("print 'x\\n' exit 5")}) {
        TQuaybridge q(nullptr);
        TEventLog log;
        log.Attach(q);
        q.SetCommand(ChildCommand(script));
        q.SetOnLine([&](TObject*, const std::string&) { throw Exception("leave the child running"); });
        q.SetOnStart([&](TObject*, const std::string&) {
            if (script.rfind("sleep", 0) == 0) q.Stop();
        });
        q.Start();
        ASSERT_TRUE(log.WaitDone());
    }
    EXPECT_TRUE(PumpUntil([] { return CountZombieChildren() == 0; }, 10s));
}

TEST(Children, ExitCodeOfAChildEndedBySignal) {
    TQuaybridge q(nullptr);
    TEventLog log;
    q.SetCommand("sh -c 'kill -TERM $$'");
    RunToEnd(q, log);
    EXPECT_EQ(q.GetExitCode(), -15);
}
