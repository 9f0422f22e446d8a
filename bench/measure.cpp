/*
 * Takes a snapshot of the process's clock and resource counters in Begin and has End report the
 * differences, so Begin must come first.
 */
#include "measure.hpp"

#include <sys/resource.h>

namespace OstrelBench {

namespace {

struct TUsage {
    double Cpu;
    long Wakeups;
    long PeakRssKb;
};

// RUSAGE_SELF sums over every thread of the process, ended ones included.
TUsage ProcessUsage() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return {seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_nvcsw, usage.ru_maxrss};
}

}  // namespace

void TMeter::Begin() {
    const TUsage usage = ProcessUsage();
    FCpuStart = usage.Cpu;
    FWakeupsStart = usage.Wakeups;
    // Read last here and first in End, so that the usage queries between them stay outside the
    // wall time.
    FStart = std::chrono::steady_clock::now();
}

void TMeter::End(TResult& Result) const {
    const auto end = std::chrono::steady_clock::now();
    const TUsage usage = ProcessUsage();
    Result.Seconds = std::chrono::duration<double>(end - FStart).count();
    Result.CpuSeconds = usage.Cpu - FCpuStart;
    Result.Wakeups = usage.Wakeups - FWakeupsStart;
    // The peak since the process began, not a difference over the span.
    Result.PeakRssKb = usage.PeakRssKb;
}

}  // namespace OstrelBench
