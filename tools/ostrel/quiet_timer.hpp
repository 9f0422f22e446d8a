// A call in the GUI thread once the child's output has stayed quiet for a
// while after Restart: time enough to tell a program that waits from one
// that writes a line in pieces.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace OstrelTool {

class TQuietTimer {
public:
    TQuietTimer(std::chrono::milliseconds Delay, std::function<void()> OnQuiet);
    ~TQuietTimer();
    TQuietTimer(const TQuietTimer&) = delete;
    TQuietTimer& operator=(const TQuietTimer&) = delete;

    // GUI thread: OnQuiet once Delay has passed from now, unless Restart
    // or Cancel comes first.
    void Restart();
    void Cancel() {
        // Each line cancels: most find nothing to cancel and take no lock.
        if (FRestarted) Disarm();
    }

private:
    void Disarm();
    void Wait();

    // GUI thread only: a Restart since the last Cancel.
    bool FRestarted = false;
    const std::chrono::milliseconds FDelay;
    const std::function<void()> FOnQuiet;
    std::mutex FMutex;
    std::condition_variable FChanged;
    // Counts Restart and Cancel: a call posted for an older one is dropped.
    unsigned long FGeneration = 0;
    bool FArmed = false;
    bool FEnding = false;
    std::chrono::steady_clock::time_point FDeadline;
    std::thread FThread;
};

}  // namespace OstrelTool
