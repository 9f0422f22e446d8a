#include "platform/runtime/thread_runners.hpp"

#include <thread>

namespace Ostrel {

// A native thread for every run: a Windows process that ends has ended
// its threads before its libraries' finalisation, so none may be kept
// waiting there.
void StartOnRunner(TThread& Thread) {
    std::thread([&Thread] { TThreadRunner::Run(Thread); }).detach();
}

void RunnerReturning(bool) {}

}  // namespace Ostrel
