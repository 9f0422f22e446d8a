// The output pump: reading while the child runs, draining after it ended,
// and the idle decisions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ostrel/ostrel.hpp"
#include "support/run_helpers.hpp"
#include "worker/run_counter.hpp"

using namespace Ostrel;
using namespace OstrelTest;

namespace {

std::vector<std::string> Without(const std::vector<std::string>& Events, const std::string& Prefix) {
    std::vector<std::string> kept;
    for (const std::string& e : Events)
        if (e.rfind(Prefix, 0) != 0) kept.push_back(e);
    return kept;
}

long CountOf(const std::vector<std::string>& Events, const std::string& Event) {
    return std::count(Events.begin(), Events.end(), Event);
}

const std::vector<std::string> NormalEnd = {"preterminate", "status:Normal Thread Termination", "done"};

}  // namespace

TEST(Pump, ChildWithoutOutput) {
    TQuaybridge q(nullptr);
    TEventLog log;
    log.Attach(q);
    q.SetCommand(ChildCommand({"exit", "0"}));
    q.SetTimeOutDelay(10000);
    q.Start();
    ASSERT_TRUE(log.WaitDone());
    EXPECT_EQ(Without(log.Events, "start:"), NormalEnd);
}

TEST(Pump, OutputOfExactlyWholeBuffers) {
    TQuaybridge q(nullptr);
    TEventLog log;
    log.Attach(q);
    // Four lines of 1024 bytes with their line ends: four whole buffers.
    q.SetCommand(ChildCommand({"repeat", "4", std::string(1023, 'b') + "\\n"}));
    q.Start();
    ASSERT_TRUE(log.WaitDone());
    EXPECT_EQ(log.Lines, std::vector<std::string>(4, std::string(1023, 'b')));
}

TEST(Pump, MoreThanAPipesWorthJustBeforeTheEnd) {
    TQuaybridge q(nullptr);
    TEventLog log;
    log.Attach(q);
    q.SetPipeSize(ps4k);
    q.SetBufferSize(bs256);
    q.SetCommand(ChildCommand({"lines", "20000"}));
    q.Start();
    ASSERT_TRUE(log.WaitDone());
    ASSERT_EQ(log.Lines.size(), 20000u);
    for (std::size_t i = 0; i < log.Lines.size(); ++i) ASSERT_EQ(log.Lines[i], std::to_string(i + 1));
}

TEST(Pump, StopWhileTheChildWrites) {
    TQuaybridge q(nullptr);
    TEventLog log;
    log.Attach(q);
    q.SetCommand(ChildCommand({"lines", "1000000000"}));
    q.SetOnLine([&](TObject*, const std::string& L) {
        log.Lines.push_back(L);
        q.Stop();
    });
    q.Start();
    ASSERT_TRUE(log.WaitDone());
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"1"}));
    EXPECT_EQ(q.GetExitCode(), -9);
}

TEST(Pump, StopTakesEffectAtOnceDuringALongSilence) {
    TQuaybridge q(nullptr);
    TEventLog log;
    log.Attach(q);
    q.SetTimeOutDelay(60000);
    q.SetCommand(ChildCommand({"print", "ready\\n", "sleep", "600000"}));
    q.SetOnLine([&](TObject*, const std::string&) { q.Stop(); });
    q.Start();
    // Far below the silence that the pump would otherwise sleep through.
    EXPECT_TRUE(log.WaitDone(20s));
}

TEST(Pump, TimeOutRepeatsWhileTheHandlerLeavesKillAlone) {
    TQuaybridge q(nullptr);
    TEventLog log;
    log.Attach(q);
    q.SetTimeOutDelay(10);
    q.SetCommand(ChildCommand({"sleep", "100000"}));
    int timeOuts = 0;
    q.SetOnTimeOut([&](TObject*, bool& Kill) {
        EXPECT_FALSE(Kill);
        if (++timeOuts == 5) Kill = true;
    });
    q.Start();
    ASSERT_TRUE(log.WaitDone());
    EXPECT_EQ(timeOuts, 5);
    EXPECT_EQ(Without(log.Events, "start:"), NormalEnd);
}

TEST(Pump, PromptInTheTailThenAutoTerminate) {
    TQuaybridge q(nullptr);
    TEventLog log;
    log.Attach(q);
    q.SetPrompt("ready>");
    q.SetAutoTerminate(true);
    // Silence before the first output counts too: room for a slow start.
    q.SetTimeOutDelay(1000);
    q.SetCommand(ChildCommand({"print", "hello\\nready>", "sleep", "100000"}));
    q.Start();
    ASSERT_TRUE(log.WaitDone());
    std::vector<std::string> expected = {"line:hello", "prompt:ready>"};
    expected.insert(expected.end(), NormalEnd.begin(), NormalEnd.end());
    EXPECT_EQ(Without(log.Events, "start:"), expected);
}

// Many reads go over in each hand-over, and the worker reads on while the
// GUI thread delivers: the prompt still comes once, after the last line.
TEST(Pump, PromptAfterMuchOutputComesOnceAfterEveryLine) {
    TQuaybridge q(nullptr);
    TEventLog log;
    q.SetPrompt("ready>");
    q.SetAutoTerminate(true);
    // Silence before the first output counts too: room for a slow start
    // under a sanitizer or a loaded machine.
    q.SetTimeOutDelay(2000);
    q.SetBufferSize(bs256);
    q.SetCommand(ChildCommand({"lines", "300000", "print", "ready>", "sleep", "100000"}));
    log.Attach(q);
    int lines = 0;
    bool inOrder = true;
    q.SetOnLine([&](TObject*, const std::string& L) { inOrder = inOrder && L == std::to_string(++lines); });
    q.Start();
    ASSERT_TRUE(log.WaitDone(60s));
    EXPECT_EQ(lines, 300000);
    EXPECT_TRUE(inOrder);
    std::vector<std::string> expected = {"prompt:ready>"};
    expected.insert(expected.end(), NormalEnd.begin(), NormalEnd.end());
    EXPECT_EQ(Without(log.Events, "start:"), expected);
}

TEST(Pump, PromptEndingACompleteLineIsReportedWithAnEmptyLine) {
    TQuaybridge q(nullptr);
    TEventLog log;
    log.Attach(q);
    q.SetPrompt(">");
    q.SetTimeOutDelay(50);
    int prompts = 0;
    q.SetOnPrompt([&](TObject*, const std::string& L) {
        log.Events.push_back("prompt:" + L);
        ++prompts;
    });
    // After the prompt, time-outs follow while the child stays silent;
    // those of a slow start, before any output, are not looked at.
    q.SetOnTimeOut([&](TObject*, bool& Kill) {
        if (prompts == 0) return;
        log.Events.push_back("timeout");
        Kill = true;
    });
    q.SetCommand(ChildCommand({"print", "ready>\\n", "sleep", "100000"}));
    q.Start();
    ASSERT_TRUE(log.WaitDone());
    std::vector<std::string> expected = {"line:ready>", "prompt:", "timeout"};
    expected.insert(expected.end(), NormalEnd.begin(), NormalEnd.end());
    EXPECT_EQ(Without(log.Events, "start:"), expected);
}

TEST(Pump, AutoTerminateWithoutPromptEndsTheRunWithoutTimeOut) {
    TQuaybridge q(nullptr);
    TEventLog log;
    log.Attach(q);
    q.SetAutoTerminate(true);
    // Long enough for the slowest start: the silence before the first
    // output counts too.
    q.SetTimeOutDelay(3000);
    q.SetCommand(ChildCommand({"print", "only\\n", "sleep", "100000"}));
    q.Start();
    ASSERT_TRUE(log.WaitDone());
    EXPECT_EQ(CountOf(log.Events, "timeout"), 0);
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"only"}));
    EXPECT_EQ(q.GetExitCode(), -9);
}

TEST(Pump, OutputKeepsResettingTheSilence) {
    TQuaybridge q(nullptr);
    TEventLog log;
    log.Attach(q);
    q.SetTimeOutDelay(500);
    // Pauses well below the threshold: no time-out in between.
    q.SetCommand(ChildCommand({"print", "a\\n", "sleep", "50", "print", "b\\n", "sleep", "50", "print",
                               "c\\n", "sleep", "50", "print", "d\\n"}));
    // Time-outs of a slow start, before any output, are not looked at.
    int timeOutsBetweenLines = 0;
    q.SetOnTimeOut([&](TObject*, bool&) {
        if (!log.Lines.empty() && log.Lines.size() < 4) ++timeOutsBetweenLines;
    });
    q.Start();
    ASSERT_TRUE(log.WaitDone());
    EXPECT_EQ(log.Lines.size(), 4u);
    EXPECT_EQ(timeOutsBetweenLines, 0);
}

TEST(Pump, HundredMegabytesLoseNothing) {
    TQuaybridge q(nullptr);
    TEventLog log;
    q.SetBufferSize(bs8k);
    const long count = 12000000;  // about 97 MB
    q.SetCommand(ChildCommand({"lines", std::to_string(count)}));
    long lines = 0;
    bool inOrder = true;
    bool done = false;
    q.SetOnLine([&](TObject*, const std::string& L) {
        ++lines;
        if (inOrder && L != std::to_string(lines)) inOrder = false;
    });
    q.SetOnDone([&](TObject*) { done = true; });
    q.Start();
    while (!done) Application->HandleMessage();
    EXPECT_EQ(lines, count);
    EXPECT_TRUE(inOrder);
}

// Runs whose share of the hand-overs is cut (other runs of the process,
// counted here, hold the rest) read no more than it at a time and keep
// one batch's storage, while the child writes and in the drain after its
// end: the GUI thread is held up at first, so that each child ends with
// its pipe full.
TEST(Pump, RunsWithTheirShareCutLoseNothing) {
    for (const std::size_t others : {20, 100, 1000}) {
        SCOPED_TRACE(others);
        std::vector<std::unique_ptr<TRunCounter>> counted(others);
        for (auto& run : counted) run = std::make_unique<TRunCounter>();
        constexpr int Runs = 3;
        constexpr long Count = 60000;
        struct TRun {
            TQuaybridge Console{nullptr};
            long Lines = 0;
            bool InOrder = true;
            bool Done = false;
        } runs[Runs];
        for (TRun& run : runs) {
            run.Console.SetPipeSize(ps256k);
            run.Console.SetBufferSize(bs1k);
            run.Console.SetCommand(ChildCommand({"lines", std::to_string(Count)}));
            run.Console.SetOnLine([&run](TObject*, const std::string& L) {
                if (++run.Lines == 1) std::this_thread::sleep_for(std::chrono::milliseconds(200));
                if (run.InOrder && L != std::to_string(run.Lines)) run.InOrder = false;
            });
            run.Console.SetOnDone([&run](TObject*) { run.Done = true; });
            run.Console.Start();
        }
        for (TRun& run : runs) {
            while (!run.Done) Application->HandleMessage();
            EXPECT_EQ(run.Lines, Count);
            EXPECT_TRUE(run.InOrder);
        }
    }
}

TEST(Pump, LongLineWithoutLineEndIsDeliveredWhenTheChildEnds) {
    TQuaybridge q(nullptr);
    TEventLog log;
    log.Attach(q);
    q.SetBufferSize(bs8k);
    q.SetCommand(ChildCommand({"bytes", "67108864", "z"}));
    q.Start();
    ASSERT_TRUE(log.WaitDone(120s));
    ASSERT_EQ(log.Lines.size(), 1u);
    EXPECT_EQ(log.Lines[0].size(), 67108864u);
    EXPECT_EQ(log.Lines[0].find_first_not_of('z'), std::string::npos);
}

TEST(Pump, UnterminatedTailIsDroppedWhenTheRunIsStopped) {
    TQuaybridge q(nullptr);
    TEventLog log;
    log.Attach(q);
    q.SetCommand(ChildCommand({"print", "line\\npartial", "sleep", "100000"}));
    q.SetOnLine([&](TObject*, const std::string& L) {
        log.Lines.push_back(L);
        q.Stop();
    });
    q.Start();
    ASSERT_TRUE(log.WaitDone());
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"line"}));
}

// InstantPrompt: the prompt is answered as soon as the output stops at it.

struct TInstantPromptCase {
    const char* Name;
    bool Instant;
    const char* Output;  // then two seconds of silence, then "late\n"
    std::vector<std::string> Events;
};

class InstantPrompt : public testing::TestWithParam<TInstantPromptCase> {};

// The silence before "late" is far below TimeOutDelay: only an instant
// prompt comes before it.
TEST_P(InstantPrompt, ComesBeforeTheSilenceOnlyWhenSet) {
    const TInstantPromptCase& c = GetParam();
    TQuaybridge q(nullptr);
    TEventLog log;
    log.Attach(q);
    q.SetPrompt("ready>");
    q.SetInstantPrompt(c.Instant);
    q.SetTimeOutDelay(10000);
    q.SetCommand(ChildCommand({"print", c.Output, "sleep", "2000", "print", "late\\n"}));
    q.Start();
    ASSERT_TRUE(log.WaitDone());
    std::vector<std::string> expected = c.Events;
    expected.insert(expected.end(), NormalEnd.begin(), NormalEnd.end());
    EXPECT_EQ(Without(log.Events, "start:"), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Pump, InstantPrompt,
    testing::Values(
        TInstantPromptCase{
            "InTheTail", true, "hello\\nready>", {"line:hello", "prompt:ready>", "line:ready>late"}},
        // A prompt that ended a complete line is reported with an empty Line.
        TInstantPromptCase{
            "EndingALine", true, "hello\\nready>\\n", {"line:hello", "line:ready>", "prompt:", "line:late"}},
        TInstantPromptCase{"OffInTheTail", false, "hello\\nready>", {"line:hello", "line:ready>late"}},
        TInstantPromptCase{
            "OffEndingALine", false, "hello\\nready>\\n", {"line:hello", "line:ready>", "line:late"}}),
    [](const testing::TestParamInfo<TInstantPromptCase>& Info) { return std::string(Info.param.Name); });

// After an instant prompt the silence counts as after any OnPrompt: a
// time-out, or with AutoTerminate the end of the run; the prompt once.
TEST(Pump, InstantPromptThenSilence) {
    for (const bool autoTerminate : {false, true}) {
        SCOPED_TRACE(autoTerminate ? "AutoTerminate" : "OnTimeOut");
        TQuaybridge q(nullptr);
        TEventLog log;
        log.Attach(q);
        q.SetPrompt("ready>");
        q.SetInstantPrompt(true);
        q.SetAutoTerminate(autoTerminate);
        // The silence before the first output counts too: room for a slow
        // start.
        q.SetTimeOutDelay(1500);
        q.SetOnTimeOut([&](TObject*, bool& Kill) {
            log.Events.push_back("timeout");
            Kill = true;
        });
        q.SetCommand(ChildCommand({"print", "ready>", "sleep", "100000"}));
        q.Start();
        ASSERT_TRUE(log.WaitDone());
        std::vector<std::string> expected = {"prompt:ready>"};
        if (!autoTerminate) expected.push_back("timeout");
        expected.insert(expected.end(), NormalEnd.begin(), NormalEnd.end());
        EXPECT_EQ(Without(log.Events, "start:"), expected);
        EXPECT_EQ(q.GetExitCode(), -9);
    }
}

// Output that goes on is not at a prompt, wherever its reads end: one
// line in large writes, where a read may end after any page, and pieces
// written one after another. (Less than a pipe's worth: a writer that
// waits for room in the pipe may take longer to go on than the look.)
TEST(Pump, InstantPromptNotRaisedForTextTheBurstContinues) {
    TQuaybridge q(nullptr);
    TEventLog log;
    log.Attach(q);
    q.SetPrompt(">");
    q.SetInstantPrompt(true);
    q.SetAutoTerminate(true);
    q.SetTimeOutDelay(2000);
    q.SetCommand(ChildCommand({"repeat", "20000", "ab>cd", "print", "\\n", "print", "x>", "print", "y>",
                               "print", "ready>", "sleep", "100000"}));
    // Long texts are shown by their size.
    const auto shown = [](const std::string& Text) {
        return Text.size() > 40 ? std::to_string(Text.size()) + " bytes" : Text;
    };
    q.SetOnLine([&](TObject*, const std::string& L) { log.Events.push_back("line:" + shown(L)); });
    q.SetOnPrompt([&](TObject*, const std::string& L) { log.Events.push_back("prompt:" + shown(L)); });
    q.Start();
    ASSERT_TRUE(log.WaitDone(60s));
    std::vector<std::string> expected = {"line:100000 bytes", "prompt:x>y>ready>"};
    expected.insert(expected.end(), NormalEnd.begin(), NormalEnd.end());
    EXPECT_EQ(Without(log.Events, "start:"), expected);
}

// A prompt that came right behind lines goes to the GUI thread with them,
// but is raised only as it would be after their delivery: not once a
// handler of theirs threw, nor when output came while they were delivered
// (the handler waits until the child has written more).
TEST(Pump, InstantPromptBehindLinesKeepsToTheirDelivery) {
    const std::string written =
        testing::TempDir() + "ostrel-pump-" + std::to_string(OwnProcessId()) + "-more";
    struct TCase {
        const char* Name;
        std::vector<std::string> Script;
        bool Throws;  // else the handler waits for the child's mark
        std::vector<std::string> Events;
    };
    std::vector<std::string> more = {"line:hello", "line:ready>more"};
    more.insert(more.end(), NormalEnd.begin(), NormalEnd.end());
    const std::vector<TCase> cases = {
        {"a handler throws",
         {"print", "hello\\nready>", "sleep", "100000"},
         true,
         {"line:hello", "error:bad line", "done"}},
        {"output while delivered",
         {"print", "hello\\nready>", "sleep", "100", "print", "more\\n", "touch", written},
         false,
         more},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::remove(written.c_str());
        TQuaybridge q(nullptr);
        TEventLog log;
        log.Attach(q);
        q.SetPrompt("ready>");
        q.SetInstantPrompt(true);
        q.SetTimeOutDelay(10000);
        q.SetCommand(ChildCommand(c.Script));
        q.SetOnLine([&](TObject*, const std::string& L) {
            log.Events.push_back("line:" + L);
            if (L != "hello") return;
            if (c.Throws) throw std::runtime_error("bad line");
            for (int waited = 0; waited < 10000 && !std::ifstream(written); ++waited)
                std::this_thread::sleep_for(1ms);
        });
        q.Start();
        ASSERT_TRUE(log.WaitDone());
        EXPECT_EQ(Without(log.Events, "start:"), c.Events);
    }
    std::remove(written.c_str());
}
