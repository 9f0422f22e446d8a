// The GUI thread served by a foreign event loop: through the wake callback,
// through the wake descriptor, and from a thread the host names.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "ostrel/ostrel.hpp"
#include "support/run_helpers.hpp"

using namespace Ostrel;
using namespace OstrelTest;

namespace {

// Loud enough to tell a lost wake from a slow machine.
constexpr auto WakeLimit = 20s;

bool Ready(TWakeHandle Handle) { return WaitWakeHandle(Handle, 0ms); }

// Threads that each synchronise Count calls with the GUI thread, every
// seventh of which throws; the GUI thread counts what ran where.
class TCallers {
public:
    TCallers(int Threads, int Count) : FCount(Count) {
        for (int t = 0; t < Threads; ++t) FThreads.emplace_back([this] { Run(); });
    }
    ~TCallers() {
        for (auto& thread : FThreads) thread.join();
    }

    int Expected() const { return static_cast<int>(FThreads.size()) * FCount; }
    int RanInGuiThread = 0;
    std::atomic<int> Rethrown{0};

private:
    struct TMark {};

    void Run() {
        for (int i = 0; i < FCount; ++i) {
            try {
                Application->Synchronize([this, i] {
                    if (Application->InGuiThread()) ++RanInGuiThread;
                    if (i % 7 == 0) throw TMark{};
                });
            } catch (const TMark&) {
                ++Rethrown;
            }
        }
    }

    int FCount;
    std::vector<std::thread> FThreads;
};

class GuiThreadWake : public ::testing::Test {
protected:
    void TearDown() override {
        Application->SetWakeCallback(nullptr);
        Application->SetGuiThread(std::this_thread::get_id());
    }
};

}  // namespace

// The host's loop sleeps until woken; a wake lost anywhere leaves a caller
// waiting forever and this loop timing out.
TEST_F(GuiThreadWake, CallbackWakesTheLoopForEveryPendingCallUnderManyThreads) {
    std::mutex mutex;
    std::condition_variable woken;
    bool wakePending = false;
    std::atomic<int> wakes{0};
    Application->SetWakeCallback([&] {
        ++wakes;
        std::lock_guard<std::mutex> lock(mutex);
        wakePending = true;
        woken.notify_one();
    });
    TCallers callers(8, 2000);
    while (callers.RanInGuiThread < callers.Expected()) {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(woken.wait_for(lock, WakeLimit, [&] { return wakePending; }))
            << "a pending call woke nobody";
        wakePending = false;
        lock.unlock();
        Application->ProcessMessages();
    }
    EXPECT_EQ(callers.RanInGuiThread, callers.Expected());
    EXPECT_EQ(callers.Rethrown.load(), (2000 + 6) / 7 * 8);
    EXPECT_LE(wakes.load(), callers.Expected());
}

TEST_F(GuiThreadWake, HandleIsReadyExactlyWhileCallsArePending) {
    const TWakeHandle handle = Application->WakeHandle();
    EXPECT_EQ(Application->WakeHandle(), handle);
    EXPECT_FALSE(Inheritable(handle));
    EXPECT_FALSE(Ready(handle));

    TCallers callers(8, 2000);
    while (callers.RanInGuiThread < callers.Expected()) {
        ASSERT_TRUE(WaitWakeHandle(handle, WakeLimit)) << "a pending call left the handle not ready";
        Application->ProcessMessages();
    }
    EXPECT_FALSE(Ready(handle));
    EXPECT_EQ(callers.RanInGuiThread, callers.Expected());
    EXPECT_EQ(callers.Rethrown.load(), (2000 + 6) / 7 * 8);
}

TEST_F(GuiThreadWake, CallsPendingBeforeTheHostWatchesWakeItAtOnce) {
    std::atomic<bool> ran{false};
    std::thread caller([&] { Application->Synchronize([&] { ran = true; }); });
    const TWakeHandle handle = Application->WakeHandle();
    ASSERT_TRUE(WaitWakeHandle(handle, WakeLimit));
    int wakes = 0;
    Application->SetWakeCallback([&] { ++wakes; });
    EXPECT_EQ(wakes, 1);
    EXPECT_FALSE(ran);
    Application->ProcessMessages();
    caller.join();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(Ready(handle));
}

// The host may free what its callback uses as soon as it has replaced it.
TEST_F(GuiThreadWake, ReplacedCallbackHasReturnedAndIsNeverCalledAgain) {
    std::atomic<bool> inside{false};
    std::atomic<bool> returned{false};
    std::atomic<int> lateCalls{0};
    std::atomic<bool> replaced{false};
    Application->SetWakeCallback([&] {
        if (replaced) ++lateCalls;
        inside = true;
        std::this_thread::sleep_for(100ms);
        returned = true;
    });
    std::thread caller([] { Application->Synchronize([] {}); });
    while (!inside) std::this_thread::yield();
    Application->SetWakeCallback(nullptr);
    replaced = true;
    EXPECT_TRUE(returned);
    Application->ProcessMessages();
    caller.join();
    std::thread again([] { Application->Synchronize([] {}); });
    Application->HandleMessage();
    again.join();
    EXPECT_EQ(lateCalls.load(), 0);
}

// A library loaded elsewhere: the host names the thread that runs its loop.
TEST_F(GuiThreadWake, NamedGuiThreadServesCallsAndRunsItsOwnAtOnce) {
    std::promise<void> named;
    std::atomic<bool> stop{false};
    std::thread::id ranIn;
    bool ownRanAtOnce = false;
    std::thread loop([&] {
        Application->SetGuiThread(std::this_thread::get_id());
        Application->Synchronize([&] { ownRanAtOnce = true; });
        named.set_value();
        const TWakeHandle handle = Application->WakeHandle();
        while (!stop) {
            WaitWakeHandle(handle, 24h);
            Application->ProcessMessages();
        }
    });
    named.get_future().wait();
    EXPECT_FALSE(Application->InGuiThread());
    Application->Synchronize([&] { ranIn = std::this_thread::get_id(); });
    EXPECT_EQ(ranIn, loop.get_id());
    EXPECT_TRUE(ownRanAtOnce);
    Application->Synchronize([&] { stop = true; });
    loop.join();
}
