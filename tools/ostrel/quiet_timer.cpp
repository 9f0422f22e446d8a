#include "quiet_timer.hpp"

#include <utility>

#include <ostrel/ostrel.hpp>

namespace OstrelTool {

TQuietTimer::TQuietTimer(std::chrono::milliseconds Delay, std::function<void()> OnQuiet)
    : FDelay(Delay), FOnQuiet(std::move(OnQuiet)) {}

TQuietTimer::~TQuietTimer() {
    if (!FThread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FEnding = true;
    }
    FChanged.notify_one();
    FThread.join();
}

void TQuietTimer::Restart() {
    FRestarted = true;
    // Its thread comes with the first use: a run that never waits for
    // quiet starts and joins none.
    if (!FThread.joinable()) FThread = std::thread([this] { Wait(); });
    {
        std::lock_guard<std::mutex> lock(FMutex);
        ++FGeneration;
        FArmed = true;
        FDeadline = std::chrono::steady_clock::now() + FDelay;
    }
    FChanged.notify_one();
}

void TQuietTimer::Disarm() {
    FRestarted = false;
    std::lock_guard<std::mutex> lock(FMutex);
    ++FGeneration;
    FArmed = false;
}

void TQuietTimer::Wait() {
    std::unique_lock<std::mutex> lock(FMutex);
    for (;;) {
        FChanged.wait(lock, [this] { return FEnding || FArmed; });
        if (FEnding) return;
        const unsigned long generation = FGeneration;
        if (FChanged.wait_until(lock, FDeadline, [&] { return FEnding || FGeneration != generation; }))
            continue;
        FArmed = false;
        // Posted, not waited for: the GUI thread may be ending this timer.
        // It serves calls only while the run lasts, which this timer outlasts.
        Ostrel::Application->Post([this, generation] {
            std::unique_lock<std::mutex> current(FMutex);
            if (generation != FGeneration) return;
            current.unlock();
            FOnQuiet();
        });
    }
}

}  // namespace OstrelTool
