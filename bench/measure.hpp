// Measuring a span of a process: wall time, CPU time and voluntary
// context switches of all its threads, those that have ended included.
#pragma once

#include <chrono>

#include "scenario.hpp"

namespace OstrelBench {

class TMeter {
public:
    void Begin();
    // Fills the span's figures into Result and the process's peak memory.
    void End(TResult& Result) const;

private:
    std::chrono::steady_clock::time_point FStart;
    double FCpuStart = 0;
    long FWakeupsStart = 0;
};

}  // namespace OstrelBench
