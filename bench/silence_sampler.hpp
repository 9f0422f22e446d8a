// Wake-ups and CPU time of a process over a window inside a long silence:
// a thread of its own reads every other thread's counters at the window's
// start and end, so that its own wake-ups are left out.
#pragma once

#include <chrono>
#include <thread>

#include "scenario.hpp"

namespace OstrelBench {

class TSilenceSampler {
public:
    // Samples from From to To after now.
    TSilenceSampler(std::chrono::milliseconds From, std::chrono::milliseconds To);
    ~TSilenceSampler();
    TSilenceSampler(const TSilenceSampler&) = delete;
    TSilenceSampler& operator=(const TSilenceSampler&) = delete;

    // Waits for the window to close; fills Seconds, CpuSeconds, Wakeups.
    void Finish(TResult& Result);

private:
    std::thread FThread;
    TResult FWindow;
};

}  // namespace OstrelBench
