// The workers of this unit that still run, which a package stops and
// waits for when it is unloaded, so that none runs code that is gone.
#pragma once

#include "platform/runtime/thread.hpp"

namespace Ostrel {

TThreadGroup& WorkerThreads();
// Stops the workers and waits for them, then frees the group; for a
// package that is being unloaded.
void StopWorkerThreads();

}  // namespace Ostrel
