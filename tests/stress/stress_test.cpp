// Load, bounded in time: small in the suite, at full size through
// tests/stress/run (OSTREL_STRESS=full), which prints the figures that
// docs/reliability.md quotes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "ostrel/ostrel.hpp"
#include "stress/process_figures.hpp"
#include "support/run_helpers.hpp"

using namespace Ostrel;
using namespace OstrelTest;

namespace {

bool Full() {
    const char* mode = std::getenv("OSTREL_STRESS");
    return mode && std::string(mode) == "full";
}

// The suite's size, or the full one. Under Wine, whose server carries all
// pipe traffic, the suite runs smaller still.
long long Size(long long Small, long long FullSize, long long SmallUnderWine = 0) {
    if (Full()) return FullSize;
    return SmallUnderWine > 0 ? PerSystem(Small, SmallUnderWine) : Small;
}

void Report(const std::string& Figure) { std::cout << "[ figure   ] " << Figure << std::endl; }

// Serves the GUI thread without spinning until Done holds or Limit passed.
bool ServeUntil(const std::function<bool()>& Done, std::chrono::seconds Limit) {
    const auto deadline = std::chrono::steady_clock::now() + Limit;
    while (!Done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        Application->ProcessMessages();
        std::this_thread::sleep_for(100us);
    }
    return true;
}

// The line chatter K writes, as the test child makes it.
std::string ChatterLine(long long K) {
    return std::to_string(K) + ":" +
           std::string(static_cast<std::size_t>(K * 7919 % 300), static_cast<char>('a' + K % 26));
}

// Waits until the figures that settle after a run (the reaping threads,
// the last child) are back.
TProcessFigures MeasureSettled(const TProcessFigures& Before) {
    TProcessFigures now = MeasureProcess();
    for (int i = 0; i < 500 && (now.Threads > Before.Threads || now.Children > Before.Children ||
                                now.Handles > Before.Handles);
         ++i) {
        std::this_thread::sleep_for(10ms);
        Application->ProcessMessages();
        now = MeasureProcess();
    }
    return now;
}

}  // namespace

TEST(Stress, ManyComponentsAtOnceLoseNoLine) {
    const int components = static_cast<int>(Size(24, 200));
    const long long lines = Size(300, 2000);
    struct TReceiver {
        std::unique_ptr<TQuaybridge> Component = std::make_unique<TQuaybridge>(nullptr);
        long long Next = 1;
        bool InOrder = true;
        bool Done = false;
    };
    std::vector<TReceiver> all(static_cast<std::size_t>(components));
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < components; ++i) {
        TReceiver& r = all[static_cast<std::size_t>(i)];
        r.Component->SetCommand(ChildCommand({"chatter", std::to_string(lines), std::to_string(i + 1)}));
        r.Component->SetBufferSize(static_cast<TBufferSize>(i % (bs8k + 1)));
        r.Component->SetTimeOutDelay(10000);
        r.Component->SetOnLine([&r](TObject*, const std::string& L) {
            if (L != ChatterLine(r.Next)) r.InOrder = false;
            ++r.Next;
        });
        r.Component->SetOnDone([&r](TObject*) { r.Done = true; });
        r.Component->Start();
    }
    ASSERT_TRUE(ServeUntil(
        [&] {
            for (const TReceiver& r : all)
                if (!r.Done) return false;
            return true;
        },
        std::chrono::seconds(Size(120, 600))));
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (int i = 0; i < components; ++i) {
        EXPECT_TRUE(all[static_cast<std::size_t>(i)].InOrder) << i;
        EXPECT_EQ(all[static_cast<std::size_t>(i)].Next, lines + 1) << i;
    }
    Report(std::to_string(components) + " components x " + std::to_string(lines) +
           " lines: " + std::to_string(seconds) + " s");
}

TEST(Stress, ManyRunsOneAfterAnotherLeakNothing) {
    const long long runs = Size(300, 10000, 500);
    TQuaybridge c(nullptr);
    bool done = false;
    long long lines = 0;
    c.SetCommand(ChildCommand({"print", "one\\ntwo\\n"}));
    std::vector<std::string> errors;
    c.SetOnLine([&](TObject*, const std::string&) { ++lines; });
    c.SetOnError([&](TObject*, const std::string& Text) { errors.push_back(Text); });
    c.SetOnDone([&](TObject*) {
        // A child that died without its output tells how.
        if (c.GetExitCode() != 0) errors.push_back("exit code " + std::to_string(c.GetExitCode()));
        done = true;
    });
    auto runOnce = [&] {
        done = false;
        ASSERT_TRUE(ServeUntil([&] { return !c.IsRunning(); }, 30s));
        c.Start();
        ASSERT_TRUE(ServeUntil([&] { return done && !c.IsRunning(); }, 30s));
    };
    // Warm up: the allocator's pools, the first thread-local state.
    for (int i = 0; i < 20; ++i) runOnce();
    // Between runs the host has no child: the last warm-up's may still be
    // on its way out (Wine lists an ended process a moment longer).
    TProcessFigures childless = MeasureProcess();
    childless.Children = 0;
    const TProcessFigures before = MeasureSettled(childless);
    const auto start = std::chrono::steady_clock::now();
    for (long long i = 0; i < runs; ++i) runOnce();
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const TProcessFigures after = MeasureSettled(before);
    EXPECT_EQ(errors, std::vector<std::string>{});
    EXPECT_EQ(lines, 2 * (runs + 20));
    // On Windows a process-wide lock of the runtimes gets its event on its
    // first contended entry, which may fall into these runs: an event
    // handle or two that stay, however many runs follow (none more in
    // 900). A leak of a run grows with the runs.
    EXPECT_LE(after.Handles - before.Handles, PerSystem(0L, 2L));
    // A worker's native thread waits a while for the next run: one that
    // was spare as the runs began may be gone by their end, never more.
    EXPECT_LE(after.Threads, before.Threads);
    EXPECT_EQ(after.Children, before.Children);
    // Some slack for the allocator; a leak of a run's buffer or worker
    // grows by kilobytes a run. Sanitizers hold freed memory back (ASan's
    // quarantine); there LeakSanitizer stands in.
    if (std::string(OSTREL_TEST_SANITIZERS).empty()) {
        EXPECT_LT(after.ResidentKiB - before.ResidentKiB, 8 * 1024);
    }
    Report(std::to_string(runs) + " runs in " + std::to_string(seconds) + " s; handles " +
           std::to_string(before.Handles) + " -> " + std::to_string(after.Handles) + ", threads " +
           std::to_string(before.Threads) + " -> " + std::to_string(after.Threads) + ", children " +
           std::to_string(before.Children) + " -> " + std::to_string(after.Children) + ", RSS " +
           std::to_string(before.ResidentKiB) + " -> " + std::to_string(after.ResidentKiB) + " KiB");
}

TEST(Stress, FloodingChildWithASlowHandler) {
    const long long lines = Size(3000, 200000);
    TQuaybridge c(nullptr);
    long long next = 1;
    bool inOrder = true;
    bool done = false;
    c.SetPipeSize(ps4k);
    c.SetCommand(ChildCommand({"lines", std::to_string(lines)}));
    c.SetOnLine([&](TObject*, const std::string& L) {
        if (L != std::to_string(next)) inOrder = false;
        ++next;
        // A slow handler: the child waits on a full pipe meanwhile.
        if (next % 100 == 0) std::this_thread::sleep_for(2ms);
    });
    c.SetOnDone([&](TObject*) { done = true; });
    const auto start = std::chrono::steady_clock::now();
    c.Start();
    ASSERT_TRUE(ServeUntil([&] { return done; }, std::chrono::seconds(Size(60, 600))));
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(next, lines + 1);
    EXPECT_EQ(c.GetExitCode(), 0);
    Report(std::to_string(lines) + " lines through a slow handler in " + std::to_string(seconds) + " s");
}

TEST(Stress, ChildThatNeverReadsWhileTheHostWritesALot) {
    const long long mebibytes = Size(16, 100);
    TQuaybridge deaf(nullptr);
    TQuaybridge ticking(nullptr);
    long pid = 0;
    bool deafDone = false;
    long long ticks = 0;
    bool tickingDone = false;
    deaf.SetCommand(ChildCommand({"pid", "sleep", "60000"}));
    deaf.SetOnLine([&](TObject*, const std::string& L) { pid = std::stol(L); });
    deaf.SetOnDone([&](TObject*) { deafDone = true; });
    ticking.SetCommand(ChildCommand({"repeat", "100000", "tick\\n", "sleep", "60000"}));
    ticking.SetOnLine([&](TObject*, const std::string&) { ++ticks; });
    ticking.SetOnDone([&](TObject*) { tickingDone = true; });
    deaf.Start();
    ticking.Start();
    ASSERT_TRUE(ServeUntil([&] { return pid != 0; }, 30s));
    const std::string mebibyte(1 << 20, 'w');
    const auto start = std::chrono::steady_clock::now();
    double longestWrite = 0;
    for (long long i = 0; i < mebibytes; ++i) {
        const auto before = std::chrono::steady_clock::now();
        deaf.Write(mebibyte);
        longestWrite = std::max(
            longestWrite, std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count());
        // The GUI thread goes on serving the other component meanwhile.
        Application->ProcessMessages();
    }
    ASSERT_TRUE(ServeUntil([&] { return ticks == 100000; }, 60s));
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    deaf.Stop();
    ticking.Stop();
    ASSERT_TRUE(ServeUntil([&] { return deafDone && tickingDone; }, 30s));
    EXPECT_TRUE(WaitProcessGone(pid));
    Report(std::to_string(mebibytes) + " MiB written to a child that never reads: longest Write " +
           std::to_string(longestWrite * 1000) + " ms; 100000 lines of another run served meanwhile, " +
           std::to_string(seconds) + " s in all");
}

// Input written faster than the child reads waits in the queue; once all
// of it has gone, the queue gives its memory back while the run goes on.
TEST(Stress, ADrainedInputQueueGivesItsMemoryBack) {
    const long long mebibytes = Size(64, 200, 32);
    TQuaybridge c(nullptr);
    std::string count;
    bool drained = false;
    bool done = false;
    c.SetCommand(ChildCommand({"sleep", "300", "count-stdin", "sleep", "60000"}));
    c.SetOnInputDrained([&](TObject*) { drained = true; });
    c.SetOnLine([&](TObject*, const std::string& L) { count = L; });
    c.SetOnDone([&](TObject*) { done = true; });
    c.SetTimeOutDelay(TimeOutDelayMax);
    const TProcessFigures before = MeasureProcess();
    c.Start();
    {
        const std::string mebibyte(1 << 20, 'w');
        for (long long i = 0; i < mebibytes; ++i) c.Write(mebibyte);
    }
    const std::size_t queued = c.GetInputPending();
    c.CloseInput();
    ASSERT_TRUE(ServeUntil([&] { return !count.empty(); }, 60s));
    EXPECT_TRUE(drained);
    EXPECT_EQ(c.GetInputPending(), 0u);
    EXPECT_EQ(count, std::to_string(mebibytes << 20));
    const TProcessFigures after = MeasureProcess();
    c.Stop();
    ASSERT_TRUE(ServeUntil([&] { return done; }, 30s));
    // Sanitizers hold freed memory back (ASan's quarantine).
    if (std::string(OSTREL_TEST_SANITIZERS).empty()) {
        EXPECT_LT(after.ResidentKiB - before.ResidentKiB, 16 * 1024);
    }
    Report(std::to_string(queued >> 20) + " MiB waited in the input queue; RSS " +
           std::to_string(before.ResidentKiB) + " KiB before, " + std::to_string(after.ResidentKiB) +
           " KiB once drained, the run still going");
}

TEST(Stress, AHugeLineGivesItsMemoryBackOnceDelivered) {
    const long long size = Size(64ll << 20, 512ll << 20, 32ll << 20);
    TQuaybridge c(nullptr);
    std::size_t length = 0;
    bool silent = false;
    bool done = false;
    c.SetCommand(ChildCommand({"bytes", std::to_string(size), "print", "\\n", "sleep", "60000"}));
    c.SetOnLine([&](TObject*, const std::string& L) { length = L.size(); });
    // The silence after the line: the pump has finished with its delivery.
    c.SetTimeOutDelay(100);
    c.SetOnTimeOut([&](TObject*, bool&) { silent = length > 0; });
    c.SetOnDone([&](TObject*) { done = true; });
    const TProcessFigures before = MeasureProcess();
    c.Start();
    ASSERT_TRUE(ServeUntil([&] { return silent; }, std::chrono::seconds(Size(60, 900))));
    EXPECT_EQ(length, static_cast<std::size_t>(size));
    const TProcessFigures after = MeasureProcess();
    c.Stop();
    ASSERT_TRUE(ServeUntil([&] { return done; }, 30s));
    // Sanitizers hold freed memory back (ASan's quarantine).
    if (std::string(OSTREL_TEST_SANITIZERS).empty()) {
        EXPECT_LT(after.ResidentKiB - before.ResidentKiB, 16 * 1024);
    }
    Report("one line of " + std::to_string(size >> 20) + " MiB delivered; RSS " +
           std::to_string(before.ResidentKiB) + " KiB before, " + std::to_string(after.ResidentKiB) +
           " KiB in the silence after it, the run still going");
}

TEST(Stress, HugeLine) {
    const long long size = Size(16ll << 20, 1ll << 30);
    TQuaybridge c(nullptr);
    std::size_t length = 0;
    int lines = 0;
    bool done = false;
    c.SetBufferSize(bs8k);
    c.SetCommand(ChildCommand({"bytes", std::to_string(size), "print", "\\n"}));
    c.SetOnLine([&](TObject*, const std::string& L) {
        ++lines;
        length = L.size();
    });
    c.SetOnDone([&](TObject*) { done = true; });
    const auto start = std::chrono::steady_clock::now();
    c.Start();
    ASSERT_TRUE(ServeUntil([&] { return done; }, std::chrono::seconds(Size(60, 900))));
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(length, static_cast<std::size_t>(size));
    Report("one line of " + std::to_string(size) + " bytes in " + std::to_string(seconds) + " s, peak RSS " +
           std::to_string(PeakResidentKiB()) + " KiB");
}
