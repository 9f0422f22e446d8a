// Unloading the package: no worker may still run the package's code once
// it is unmapped. A worker that outlived its component is silenced and
// stopped already; this waits until it is gone.
#include "component/worker_threads.hpp"

namespace {

struct TPackageFinalisation {
    // The group is made first, so that it outlives this.
    TPackageFinalisation() { Ostrel::WorkerThreads(); }
    ~TPackageFinalisation() { Ostrel::WorkerThreads().StopAndWait(); }
};

const TPackageFinalisation Finalisation;

}  // namespace
