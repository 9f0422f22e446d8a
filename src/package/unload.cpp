// Unloading the package: no worker may still run the package's code once
// it is unmapped. A worker that outlived its component is silenced and
// stopped already; this waits until it is gone.
#include "component/worker_threads.hpp"

namespace {

struct TPackageFinalisation {
    // The group is made first, so that it outlives this.
    TPackageFinalisation() { Ostrel::WorkerThreads(); }
    ~TPackageFinalisation() {
        // Inside an event handler the process exits with workers left:
        // the group stays for them.
        if (Ostrel::WorkerThreads().StopAndWait()) Ostrel::FreeWorkerThreads();
    }
};

const TPackageFinalisation Finalisation;

}  // namespace
