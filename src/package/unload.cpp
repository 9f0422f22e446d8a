// Unloading the package: no worker may still run the package's code once
// it is unmapped. A worker that outlived its component is silenced and
// stopped already; this waits until it is gone. A Windows process that
// ends has ended its workers before: waiting for them would hang it.
#include "worker/worker_threads.hpp"
#include "process_exit.hpp"

namespace {

struct TPackageFinalisation {
    ~TPackageFinalisation() {
        if (!OstrelPackage::ProcessIsEnding()) Ostrel::StopWorkerThreads();
    }
};

const TPackageFinalisation Finalisation;

}  // namespace
