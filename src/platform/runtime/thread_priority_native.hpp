// Thread priorities as the system knows them.
#pragma once

#include <cstdint>

#include "ostrel/runtime/thread_priority.hpp"

namespace Ostrel {

std::uint64_t CurrentNativeThreadId();
// Best effort: a level the system refuses (raising without the right) is
// left as it was.
void SetNativeThreadPriority(std::uint64_t NativeId, TThreadPriority Priority);

}  // namespace Ostrel
