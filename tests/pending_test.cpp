// OnPending: the text that waits after the last line end, seen when the
// output stops, once for each change of it.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ostrel/ostrel.hpp"
#include "support/run_helpers.hpp"

using namespace Ostrel;
using namespace OstrelTest;

namespace {

// The run's events, OnPending among them when Pending says so.
std::vector<std::string> RunEvents(TQuaybridge& Q, const std::vector<std::string>& Script,
                                   bool Pending = true) {
    TEventLog log;
    log.Attach(Q);
    // The handler refers to this function's log, so Q must not run again after the return; each
    // caller starts its Q once.
    if (Pending)
        Q.SetOnPending([&](TObject*, const std::string& T) { log.Events.push_back("pending:" + T); });
    Q.SetCommand(ChildCommand(Script));
    Q.Start();
    EXPECT_TRUE(log.WaitDone());
    std::vector<std::string> kept;
    // A result of 0 from rfind(prefix, 0) means that the event starts with the prefix. Other
    // events, time-outs among them, are left out, so the expected lists don't depend on how many
    // of them a run has.
    for (const std::string& e : log.Events)
        if (e.rfind("line:", 0) == 0 || e.rfind("pending:", 0) == 0 || e.rfind("prompt:", 0) == 0)
            kept.push_back(e);
    return kept;
}

}  // namespace

TEST(Pending, TextWithoutALineEndIsSeenAtEachPause) {
    struct TCase {
        const char* Name;
        std::vector<std::string> Script;
        std::vector<std::string> Events;
    };
    // In the first case the pause after "abc" gives pending:abc, and the one after "def" gives the
    // whole waiting text, abcdef, not just the addition. In the second, the leading CR gives no
    // empty line, the next CR ends " 10%", and "100%" is not seen as pending because its line end
    // comes in the same write. The last script prints no final line end, so its waiting text
    // becomes a line when the child ends.
    for (const TCase& t : std::vector<TCase>{
             {"grows, then its line ends",
              {"print", "abc", "sleep", "200", "print", "def", "sleep", "200", "print", "\\n"},
              {"pending:abc", "pending:abcdef", "line:abcdef"}},
             {"a progress line that CR ends",
              {"print", "\\r 10%", "sleep", "200", "print", "\\r 50%", "sleep", "200", "print", "\\r100%\\n"},
              {"pending: 10%", "line: 10%", "pending: 50%", "line: 50%", "line:100%"}},
             {"the same text after a line end is new",
              {"print", "> ", "sleep", "200", "print", "x\\n> ", "sleep", "200", "print", "\\n"},
              {"pending:> ", "line:> x", "pending:> ", "line:> "}},
             {"unchanged through silences and time-outs, once",
              {"print", "one\\nwait> ", "sleep", "400"},
              {"line:one", "pending:wait> ", "line:wait> "}}}) {
        SCOPED_TRACE(t.Name);
        TQuaybridge q(nullptr);
        q.SetTimeOutDelay(TimeOutDelayMin);
        EXPECT_EQ(RunEvents(q, t.Script), t.Events);
    }
}

TEST(Pending, AQuestionIsSeenWhileTheChildWaitsAndItsLineComesWhole) {
    TQuaybridge q(nullptr);
    // With the longest delay, the question has to be seen from the pause in the output, not from a
    // time-out.
    q.SetTimeOutDelay(TimeOutDelayMax);
    TEventLog log;
    log.Attach(q);
    q.SetOnPending([&](TObject*, const std::string& T) {
        log.Events.push_back("pending:" + T);
        q.WriteLN("y");
        q.CloseInput();
    });
    q.SetCommand(ChildCommand({"print", "remove file? ", "echolines"}));
    q.Start();
    ASSERT_TRUE(log.WaitDone());
    EXPECT_EQ(log.Events[1], "pending:remove file? ");
    // The child's echo of "y" continues the waiting text, so a single line comes, not the question
    // and the answer apart.
    EXPECT_EQ(log.Lines, std::vector<std::string>{"remove file? y"});
}

TEST(Pending, ComesBeforeThePromptItEndsWith) {
    for (const bool instant : {true, false}) {
        SCOPED_TRACE(instant ? "instant" : "after the silence");
        TQuaybridge q(nullptr);
        q.SetPrompt("> ");
        q.SetInstantPrompt(instant);
        q.SetTimeOutDelay(100);
        // The 400 ms sleep outlasts the 100 ms delay, so the prompt is raised while the child runs
        // even when it isn't instant. The closing "line:> " is the unterminated text, delivered at
        // the child's end.
        const std::vector<std::string> events = RunEvents(q, {"print", "ready\\n> ", "sleep", "400"});
        EXPECT_EQ(events, (std::vector<std::string>{"line:ready", "pending:> ", "prompt:> ", "line:> "}));
    }
}

TEST(Pending, UnassignedChangesNoOtherEvent) {
    const std::vector<std::string> script = {"print", "a\\nb",  "sleep", "100",
                                             "print", "c\\n> ", "sleep", "100"};
    TQuaybridge with(nullptr);
    with.SetPrompt("> ");
    with.SetInstantPrompt(true);
    std::vector<std::string> seen = RunEvents(with, script);
    std::vector<std::string> others;
    for (const std::string& e : seen)
        if (e.rfind("pending:", 0) != 0) others.push_back(e);
    // Guards the comparison below: had no pending event come, equal runs would prove nothing.
    EXPECT_NE(others, seen);
    TQuaybridge without(nullptr);
    without.SetPrompt("> ");
    without.SetInstantPrompt(true);
    EXPECT_EQ(RunEvents(without, script, false), others);
}

// A stop drops the lines still on their way to the host, and so the text
// that waits behind them: the host never sees text after a gap.
TEST(Pending, NoneBehindLinesAStopDropped) {
    TQuaybridge q(nullptr);
    TEventLog log;
    log.Attach(q);
    q.SetOnPending([&](TObject*, const std::string& T) { log.Events.push_back("pending:" + T); });
    q.SetOnLine([&](TObject*, const std::string& L) {
        log.Lines.push_back(L);
        // Meanwhile the pump finds the output stopped at the text that waits.
        std::this_thread::sleep_for(300ms);
        q.Stop();
    });
    // The child sleeps for a minute after printing, so it is Stop, called in the handler of "a",
    // that ends the run, with "b" and the waiting text undelivered.
    q.SetCommand(ChildCommand({"print", "a\\nb\\nwait> ", "sleep", "60000"}));
    q.Start();
    ASSERT_TRUE(log.WaitDone());
    EXPECT_EQ(log.Lines, std::vector<std::string>{"a"});
    for (const std::string& e : log.Events) EXPECT_NE(e.rfind("pending:", 0), 0u) << e;
}
