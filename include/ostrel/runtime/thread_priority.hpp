// The seven levels of a thread's priority.
#pragma once

#include <cstdint>

namespace Ostrel {

enum TThreadPriority : std::uint8_t {
    tpIdle,
    tpLowest,
    tpLower,
    tpNormal,
    tpHigher,
    tpHighest,
    tpTimeCritical
};

}  // namespace Ostrel
