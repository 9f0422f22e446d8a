/*
 * Measures how often the process's other threads wake, and the CPU time they use, between two
 * moments counted from construction. The constructor's thread sleeps to the first moment, sums the
 * counters under /proc/self/task, sleeps to the second, sums again and keeps the differences in
 * FWindow. Finish joins that thread before it reads FWindow, which has no lock of its own.
 */
#include "silence_sampler.hpp"

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace OstrelBench {

namespace {

struct TCounters {
    long Wakeups = 0;
    long long CpuNanoseconds = 0;
};

// The sum over the process's threads but the caller.
TCounters OtherThreads() {
    TCounters total;
    const std::string self = std::to_string(static_cast<long>(syscall(SYS_gettid)));
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return total;
    while (const dirent* entry = readdir(tasks)) {
        const std::string tid = entry->d_name;
        if (tid == "." || tid == ".." || tid == self) continue;
        std::ifstream status("/proc/self/task/" + tid + "/status");
        std::string line;
        while (std::getline(status, line)) {
            // The match must start the line, so the nonvoluntary_ctxt_switches line is not
            // counted. The label is 24 characters long, and stol skips the white space after it.
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total.Wakeups += std::stol(line.substr(24));
        }
        std::ifstream schedstat("/proc/self/task/" + tid + "/schedstat");
        long long onCpu = 0;
        // The first field of schedstat is the thread's time on a CPU, in nanoseconds.
        if (schedstat >> onCpu) total.CpuNanoseconds += onCpu;
    }
    closedir(tasks);
    return total;
}

}  // namespace

TSilenceSampler::TSilenceSampler(std::chrono::milliseconds From, std::chrono::milliseconds To) {
    FThread = std::thread([this, From, To] {
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_until(start + From);
        const TCounters before = OtherThreads();
        const auto opened = std::chrono::steady_clock::now();
        std::this_thread::sleep_until(start + To);
        const TCounters after = OtherThreads();
        FWindow.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count();
        FWindow.Wakeups = after.Wakeups - before.Wakeups;
        FWindow.CpuSeconds = static_cast<double>(after.CpuNanoseconds - before.CpuNanoseconds) / 1e9;
    });
}

TSilenceSampler::~TSilenceSampler() {
    if (FThread.joinable()) FThread.join();
}

void TSilenceSampler::Finish(TResult& Result) {
    // A second call would throw, as the thread can be joined only once.
    FThread.join();
    Result.Seconds = FWindow.Seconds;
    Result.CpuSeconds = FWindow.CpuSeconds;
    Result.Wakeups = FWindow.Wakeups;
}

}  // namespace OstrelBench
