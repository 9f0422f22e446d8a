// Loading and unloading the library.
#include "component/console_lock.hpp"
#include "component/worker_threads.hpp"

namespace Ostrel {

TCriticalSection* ConsoleLock = nullptr;
// Before the unit, so that it outlives the unit's finalisation.
TThreadGroup WorkerThreads;

namespace {

// Initialisation and finalisation run once each, however often they are
// reached.
struct TUnit {
    TUnit() {
        if (!ConsoleLock) ConsoleLock = new TCriticalSection();
    }
    ~TUnit() {
        // A worker that outlived its component would otherwise go on in
        // code that is about to be unmapped.
        WorkerThreads.StopAndWait();
        delete ConsoleLock;
        ConsoleLock = nullptr;
    }
};

const TUnit Unit;

}  // namespace

}  // namespace Ostrel
