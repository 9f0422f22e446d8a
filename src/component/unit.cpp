// Loading and unloading the library.
#include "component/console_lock.hpp"
#include "component/worker_threads.hpp"

namespace Ostrel {

TCriticalSection* ConsoleLock = nullptr;

namespace {

// Not destroyed with the other statics: a worker that outlived its
// component may still leave the group while the process exits. Freed when
// a package is unloaded, once its last worker has gone.
TThreadGroup* Workers = new TThreadGroup();

// Initialisation and finalisation run once each, however often they are
// reached.
struct TUnit {
    TUnit() {
        if (!ConsoleLock) ConsoleLock = new TCriticalSection();
    }
    ~TUnit() {
        delete ConsoleLock;
        ConsoleLock = nullptr;
    }
};

const TUnit Unit;

}  // namespace

TThreadGroup& WorkerThreads() { return *Workers; }

void StopWorkerThreads() {
    if (Workers && Workers->StopAndWait()) {
        delete Workers;
        Workers = nullptr;
    }
}

}  // namespace Ostrel
