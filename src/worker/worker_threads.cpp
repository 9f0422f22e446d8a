#include "worker/worker_threads.hpp"

namespace Ostrel {

namespace {

// Not destroyed with the other statics: a worker that outlived its
// component may still leave the group while the process exits. Freed when
// a package is unloaded, once its last worker has gone.
TThreadGroup* Workers = new TThreadGroup();

}  // namespace

TThreadGroup& WorkerThreads() { return *Workers; }

void StopWorkerThreads() {
    if (Workers && Workers->StopAndWait()) {
        delete Workers;
        Workers = nullptr;
    }
}

}  // namespace Ostrel
