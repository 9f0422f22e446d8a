// The class library on POSIX: the native threads that self-freeing
// threads run on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/runtime/thread.hpp"
#include "support/run_helpers.hpp"

using namespace Ostrel;
using namespace OstrelTest;

namespace {

// A self-freeing thread that says on which native thread it ran and when
// it is being freed, which waits until Release is set: the moment between
// its termination callback and its native thread's return stays open.
class TFreeingThread : public TThread {
public:
    TFreeingThread(std::thread::id& RanOn, std::atomic<bool>& Freeing, const std::atomic<bool>& Release)
        : FRanOn(RanOn), FFreeing(Freeing), FRelease(Release) {
        FreeOnTerminate = true;
    }
    ~TFreeingThread() override {
        FFreeing = true;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!FRelease && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
    }

protected:
    void Execute() override { FRanOn = std::this_thread::get_id(); }

private:
    std::thread::id& FRanOn;
    std::atomic<bool>& FFreeing;
    const std::atomic<bool>& FRelease;
};

}  // namespace

// Runs that follow each other run on one native thread: the next is handed
// to the runner still on its way back, not to another that must be woken.
TEST(ThreadRunners, TheNextWorkGoesToTheRunnerOnItsWayBack) {
    std::thread::id first;
    std::thread::id second;
    std::atomic<bool> firstFreeing{false};
    std::atomic<bool> release{false};
    (new TFreeingThread(first, firstFreeing, release))->Resume();
    ASSERT_TRUE(PumpUntil([&] { return firstFreeing.load(); }));
    std::atomic<bool> secondFreeing{false};
    const std::atomic<bool> releaseAtOnce{true};
    (new TFreeingThread(second, secondFreeing, releaseAtOnce))->Resume();
    release = true;
    ASSERT_TRUE(PumpUntil([&] { return secondFreeing.load(); }));
    EXPECT_EQ(first, second);
}
