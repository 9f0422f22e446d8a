// Loading and unloading the library.
#include "component/console_lock.hpp"
#include "component/worker_threads.hpp"

namespace Ostrel {

TCriticalSection* ConsoleLock = nullptr;

TThreadGroup& WorkerThreads() {
    static TThreadGroup threads;
    return threads;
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
