/*
 * Sets a Linux thread's priority by turning the level into a nice value and applying it to the
 * kernel's id for that thread, an id that a thread can only ask for about itself.
 */
#include "platform/runtime/thread_priority_native.hpp"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Ostrel {

namespace {

// On Linux a thread's priority is its nice value.
int NiceValue(TThreadPriority Priority) {
    switch (Priority) {
        case tpIdle:
            return 19;
        case tpLowest:
            return 10;
        case tpLower:
            return 5;
        case tpNormal:
            return 0;
        case tpHigher:
            return -5;
        case tpHighest:
            return -10;
        case tpTimeCritical:
            return -20;
    }
    return 0;
}

}  // namespace

std::uint64_t CurrentNativeThreadId() { return static_cast<std::uint64_t>(syscall(SYS_gettid)); }

void SetNativeThreadPriority(std::uint64_t NativeId, TThreadPriority Priority) {
    // Given a thread's id, Linux changes that thread alone and not its process.
    setpriority(PRIO_PROCESS, static_cast<id_t>(NativeId), NiceValue(Priority));
}

}  // namespace Ostrel
