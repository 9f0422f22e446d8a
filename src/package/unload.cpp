// Unloading the package: no worker may still run the package's code once
// it is unmapped. A worker that outlived its component is silenced and
// stopped already; this waits until it is gone.
#include "component/worker_threads.hpp"

namespace {

struct TPackageFinalisation {
    ~TPackageFinalisation() { Ostrel::StopWorkerThreads(); }
};

const TPackageFinalisation Finalisation;

}  // namespace
