// A run served by a GLib main loop, without a window: the events arrive
// in the loop through the wake callback, while the loop's timers go on.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>

#include <ostrel/glib.hpp>

#include "support/run_helpers.hpp"

using namespace Ostrel;
using namespace OstrelTest;

namespace {

// Starts child processes through TQuaybridge and receives its events while the test itself turns
// GLib's default main context. The fixture switches this way of serving on before each test and
// off after it. RunUntil is the one place where the loop turns, apart from a component's
// destruction, and it waits for conditions over what the callbacks recorded. Those callbacks write
// plain locals without a lock, which depends on their running on the loop's thread; the first test
// checks that for lines.
constexpr guint LimitMs = 30000;

class GLibMainLoop : public ::testing::Test {
protected:
    void SetUp() override { ServeInGLibMainContext(nullptr); }
    void TearDown() override { StopServingGLibMainContext(); }

    // Runs the default context's loop, blocking between sources, until Done
    // holds or the limit has passed; returns Done.
    static bool RunUntil(const std::function<bool()>& Done) {
        bool expired = false;
        // Besides setting the flag, this timer wakes the blocking iteration, so a missing event
        // ends in a failed check and not in a hang.
        const guint limit = g_timeout_add(
            LimitMs,
            [](gpointer Expired) -> gboolean {
                *static_cast<bool*>(Expired) = true;
                return G_SOURCE_REMOVE;
            },
            &expired);
        while (!Done() && !expired) g_main_context_iteration(nullptr, TRUE);
        // An expired timer has already removed itself. One still pending must go now, because it
        // holds the address of the local flag.
        if (!expired) g_source_remove(limit);
        return Done();
    }

    static bool HasEvent(const TEventLog& Log, const std::string& Event) {
        return std::find(Log.Events.begin(), Log.Events.end(), Event) != Log.Events.end();
    }
};

}  // namespace

TEST_F(GLibMainLoop, ServesLinesAndThePromptAndTakesTheAnswer) {
    TQuaybridge console(nullptr);
    TEventLog log;
    log.Attach(console);
    const std::thread::id loopThread = std::this_thread::get_id();
    bool allInLoop = true;
    // Replaces the line handler set by Attach, so it has to fill log.Lines itself.
    console.SetOnLine([&](TObject*, const std::string& L) {
        allInLoop = allInLoop && std::this_thread::get_id() == loopThread;
        log.Lines.push_back(L);
    });
    console.SetPrompt("name? ");
    console.SetCommand(ChildCommand({"print", "hello\\n", "print", "name? ", "echolines"}));
    console.Start();
    ASSERT_TRUE(RunUntil([&] { return HasEvent(log, "prompt:name? "); }));
    console.WriteLN("Ada");
    ASSERT_TRUE(RunUntil([&] { return log.Lines.size() == 2; }));
    console.Stop();
    ASSERT_TRUE(RunUntil([&] { return log.Done; }));
    // The prompt had no line end, so the echoed answer completes that same line.
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"hello", "name? Ada"}));
    EXPECT_TRUE(allInLoop);
    EXPECT_EQ(console.GetExitCode(), -9);
    EXPECT_TRUE(RunUntil([&] { return !console.IsRunning(); }));
}

TEST_F(GLibMainLoop, StopEndsALongRunWhileTimersKeepFiring) {
    TQuaybridge console(nullptr);
    long long lines = 0;
    bool inOrder = true;
    bool done = false;
    console.SetBufferSize(bs8k);
    // Once a number is out of order, the short circuit also stops the count in lines, and later
    // waits for more lines run into the limit.
    console.SetOnLine([&](TObject*, const std::string& L) { inOrder = inOrder && std::stoll(L) == ++lines; });
    console.SetOnDone([&](TObject*) { done = true; });
    console.SetCommand(ChildCommand({"lines", "1000000000"}));
    int ticks = 0;
    const guint timer = g_timeout_add(
        10,
        [](gpointer Ticks) -> gboolean {
            ++*static_cast<int*>(Ticks);
            return G_SOURCE_CONTINUE;
        },
        &ticks);
    console.Start();
    ASSERT_TRUE(RunUntil([&] { return lines > 0; }));
    const long long linesThen = lines;
    const int ticksThen = ticks;
    // Both must advance within the same wait, 20 more ticks and over 100000 more lines, so neither
    // the flood nor the timer may starve the other.
    EXPECT_TRUE(RunUntil([&] { return ticks >= ticksThen + 20 && lines > linesThen + 100000; }));
    console.Stop();
    ASSERT_TRUE(RunUntil([&] { return done; }));
    g_source_remove(timer);
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(console.GetExitCode(), -9);
}

// Destroying a running component inside the loop pumps the calls itself.
TEST_F(GLibMainLoop, DestroyEndsTheRunAndLeavesNoChild) {
    auto console = std::make_unique<TQuaybridge>(nullptr);
    long pid = 0;
    console->SetOnLine([&](TObject*, const std::string& L) { pid = std::stol(L); });
    console->SetCommand(ChildCommand({"pid", "sleep", "60000"}));
    console->Start();
    ASSERT_TRUE(RunUntil([&] { return pid != 0; }));
    console.reset();
    EXPECT_TRUE(WaitProcessGone(pid));
}
