// The workers of this unit that still run, which its finalisation stops
// and waits for, so that none runs the unit's code once it is unloaded.
#pragma once

#include "platform/classes/thread.hpp"

namespace Ostrel {

extern TThreadGroup WorkerThreads;

}  // namespace Ostrel
