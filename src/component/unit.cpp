// Loading and unloading the library.
#include "component/console_lock.hpp"
#include "component/worker_threads.hpp"

namespace Ostrel {

TCriticalSection* ConsoleLock = nullptr;

namespace {

// Not destroyed with the unit's statics: a worker that outlives main
// still leaves the group while the host exits. A package frees it when
// it is unloaded and no worker is left.
TThreadGroup*& WorkerThreadsInstance() {
    static TThreadGroup* threads = new TThreadGroup;
    return threads;
}

}  // namespace

TThreadGroup& WorkerThreads() { return *WorkerThreadsInstance(); }

void FreeWorkerThreads() {
    delete WorkerThreadsInstance();
    WorkerThreadsInstance() = nullptr;
}

namespace {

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

}  // namespace Ostrel
