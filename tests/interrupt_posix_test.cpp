// Interrupt with real programs of the system, on pipes and on a terminal:
// each decides what an interrupt means, as it does for a person.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ostrel/ostrel.hpp"
#include "support/run_helpers.hpp"

using namespace Ostrel;
using namespace OstrelTest;

namespace {

// A run whose lines are looked at as they come: React may answer each.
struct TReactingRun {
    TQuaybridge Console{nullptr};
    TEventLog Log;
    std::function<void(const std::string& Line)> React;

    TReactingRun(const std::string& Command, bool Terminal) {
        Log.Attach(Console);
        Console.SetCommand(Command);
        Console.SetTerminal(Terminal);
        Console.SetTimeOutDelay(TimeOutDelayMax);
        Console.SetOnLine([this](TObject*, const std::string& L) {
            Log.Lines.push_back(L);
            if (React) React(L);
        });
    }

    bool Has(const std::string& Part) const {
        return std::any_of(Log.Lines.begin(), Log.Lines.end(),
                           [&](const std::string& L) { return L.find(Part) != std::string::npos; });
    }
};

bool Contains(const std::string& Line, const std::string& Part) {
    return Line.find(Part) != std::string::npos;
}

}  // namespace

TEST(InterruptPosix, PythonCatchesKeyboardInterruptOnPipesAndOnATerminal) {
    // Python sees a signal that comes between its last look for one and
    // the start of a sleep only once that sleep ends: it sleeps in short
    // steps, each of which looks.
    const std::string script =
        "import sys, time\n"
        "try:\n"
        "    print('up', flush=True)\n"
        "    for _ in range(1200): time.sleep(0.05)\n"
        "except KeyboardInterrupt:\n"
        "    print('caught', flush=True)\n"
        "    sys.exit(5)\n";
    for (const bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "terminal" : "pipes");
        TReactingRun run("python3 -c " + QuoteWord(script), terminal);
        run.React = [&](const std::string& L) {
            if (L == "up") run.Console.Interrupt();
        };
        run.Console.Start();
        ASSERT_TRUE(run.Log.WaitDone());
        EXPECT_EQ(run.Log.Lines, (std::vector<std::string>{"up", "caught"}));
        EXPECT_EQ(run.Console.GetExitCode(), 5);
    }
}

TEST(InterruptPosix, DdShowsItsStatisticsAndEnds) {
    TReactingRun run("dd if=/dev/zero of=/dev/null bs=1 status=progress", false);
    bool sent = false;
    run.React = [&](const std::string& L) {
        if (!sent && Contains(L, "bytes")) run.Console.Interrupt();
        sent = true;
    };
    run.Console.Start();
    ASSERT_TRUE(run.Log.WaitDone());
    EXPECT_TRUE(run.Has("records in")) << testing::PrintToString(run.Log.Lines);
    EXPECT_TRUE(run.Has("records out"));
    EXPECT_EQ(run.Console.GetExitCode(), -2);
}

TEST(InterruptPosix, AShellOnATerminalLivesOnWhenItsForegroundJobIsInterrupted) {
    TReactingRun run("bash --norc --noprofile --noediting -i", true);
    run.React = [&](const std::string& L) {
        if (Contains(L, "job started")) {
            run.Console.Interrupt();
            run.Console.WriteLN("echo alive $?");
        }
        if (Contains(L, "alive 130")) run.Console.WriteLN("exit 6");
    };
    run.Console.SetOnStart([&](TObject*, const std::string&) {
        // One process that an interrupt surely ends from its first line on
        // (a shell script as the job would meet the shell's own moments
        // of deferring it).
        run.Console.WriteLN(
            "python3 -c 'import signal, time; signal.signal(signal.SIGINT, signal.SIG_DFL); "
            "print(\"job started\", flush=True); time.sleep(60); print(\"job ended\")'");
        // Typed ahead: the terminal drops it at the interrupt, as it does
        // for a person.
        run.Console.WriteLN("echo typed ahead");
    });
    run.Console.Start();
    ASSERT_TRUE(run.Log.WaitDone(10s)) << testing::PrintToString(run.Log.Lines);
    EXPECT_TRUE(run.Has("alive 130")) << testing::PrintToString(run.Log.Lines);
    EXPECT_FALSE(run.Has("job ended"));
    EXPECT_FALSE(run.Has("typed ahead"));
    EXPECT_EQ(run.Console.GetExitCode(), 6);
}

TEST(InterruptPosix, PythonOnATerminalGoesOnAtItsPrompt) {
    TReactingRun run("python3 -q -i", true);
    run.React = [&](const std::string& L) {
        if (Contains(L, "sleeping")) run.Console.Interrupt();
        if (Contains(L, "KeyboardInterrupt")) run.Console.WriteLN("print(6 * 7); raise SystemExit(7)");
    };
    run.Console.SetOnStart([&](TObject*, const std::string&) {
        // In short steps: see above.
        run.Console.WriteLN(
            "import time; print('sleeping', flush=True); [time.sleep(0.05) for _ in range(1200)]");
    });
    run.Console.Start();
    ASSERT_TRUE(run.Log.WaitDone());
    EXPECT_TRUE(run.Has("42")) << testing::PrintToString(run.Log.Lines);
    EXPECT_EQ(run.Console.GetExitCode(), 7);
}
