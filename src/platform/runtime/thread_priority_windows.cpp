/*
 * Sets a Windows thread's priority by turning the level into a Win32 priority constant and
 * applying it through a handle opened from the thread's id for this one call.
 */
#include "platform/runtime/thread_priority_native.hpp"

#include "platform/kernel/kernel.hpp"

namespace Ostrel {

namespace {

int PriorityLevel(TThreadPriority Priority) {
    switch (Priority) {
        case tpIdle:
            return THREAD_PRIORITY_IDLE;
        case tpLowest:
            return THREAD_PRIORITY_LOWEST;
        case tpLower:
            return THREAD_PRIORITY_BELOW_NORMAL;
        case tpNormal:
            return THREAD_PRIORITY_NORMAL;
        case tpHigher:
            return THREAD_PRIORITY_ABOVE_NORMAL;
        case tpHighest:
            return THREAD_PRIORITY_HIGHEST;
        case tpTimeCritical:
            return THREAD_PRIORITY_TIME_CRITICAL;
    }
    // Reached only by a value outside the levels above, which counts as normal.
    return THREAD_PRIORITY_NORMAL;
}

}  // namespace

std::uint64_t CurrentNativeThreadId() { return ::GetCurrentThreadId(); }

void SetNativeThreadPriority(std::uint64_t NativeId, TThreadPriority Priority) {
    // The full right: Wine ignores a change made through the limited one.
    const HANDLE thread = ::OpenThread(THREAD_SET_INFORMATION, FALSE, static_cast<DWORD>(NativeId));
    // Without a handle the priority stays as it was, and there is nothing to close.
    if (!thread) return;
    ::SetThreadPriority(thread, PriorityLevel(Priority));
    ::CloseHandle(thread);
}

}  // namespace Ostrel
