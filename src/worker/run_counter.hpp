// TRunCounter: the runs of the process, each counted from its worker's
// creation in Start to the worker's end. The pumps share out the output
// they hold for the one GUI thread by it.
#pragma once

#include <atomic>
#include <cstddef>

namespace Ostrel {

class TRunCounter {
public:
    TRunCounter() { FRunning.fetch_add(1, std::memory_order_relaxed); }
    ~TRunCounter() { FRunning.fetch_sub(1, std::memory_order_relaxed); }
    TRunCounter(const TRunCounter&) = delete;
    TRunCounter& operator=(const TRunCounter&) = delete;

    static std::size_t Running() { return FRunning.load(std::memory_order_relaxed); }

private:
    static inline std::atomic<std::size_t> FRunning{0};
};

}  // namespace Ostrel
