// The workers of this unit that still run, which a package stops and
// waits for when it is unloaded, so that none runs code that is gone.
#pragma once

#include "platform/classes/thread.hpp"

namespace Ostrel {

TThreadGroup& WorkerThreads();

}  // namespace Ostrel
