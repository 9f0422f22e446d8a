#include <algorithm>
#include <chrono>

#include "platform/kernel/kernel.hpp"

namespace Ostrel::Kernel {

namespace {

using Clock = std::chrono::steady_clock;

// Anonymous pipes cannot be waited on: while output may come, or input
// may go, the wait looks again this often.
constexpr DWORD kPipeLookMs = 5;

// Bytes are waiting, or the pipe is broken (nothing more will come).
bool PipeHasNews(HANDLE Pipe) {
    DWORD available = 0;
    if (!::PeekNamedPipe(Pipe, nullptr, 0, nullptr, &available, nullptr)) return true;
    return available > 0;
}

}  // namespace

DWORD WaitForPumpActivity(HANDLE hReadPipe, HANDLE hProcess, HANDLE hEvent, HANDLE hWritePipe,
                          DWORD dwMilliseconds) {
    HANDLE handles[2];
    DWORD count = 0;
    if (hProcess) handles[count++] = hProcess;
    if (hEvent) handles[count++] = hEvent;
    const bool infinite = dwMilliseconds == INFINITE;
    const auto deadline = Clock::now() + std::chrono::milliseconds(infinite ? 0 : dwMilliseconds);
    for (;;) {
        if (hReadPipe && PipeHasNews(hReadPipe)) return WAIT_OBJECT_0;
        DWORD slice = dwMilliseconds;
        if (!infinite) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            slice = static_cast<DWORD>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
        }
        const bool looking = hReadPipe != 0;
        if (looking || hWritePipe) slice = std::min(slice, kPipeLookMs);
        DWORD result;
        if (count == 0) {
            ::Sleep(slice);
            result = WAIT_TIMEOUT;
        } else {
            result = ::WaitForMultipleObjects(count, handles, FALSE, slice);
        }
        if (result == WAIT_FAILED) return WAIT_FAILED;
        if (result != WAIT_TIMEOUT) return WAIT_OBJECT_0;
        // Input may have room now: the caller tries it.
        if (hWritePipe) return WAIT_TIMEOUT;
        if (!infinite && Clock::now() >= deadline) {
            return looking && PipeHasNews(hReadPipe) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
        }
    }
}

}  // namespace Ostrel::Kernel
