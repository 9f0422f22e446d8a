/*
 * Blocks until the queue has something pending, then runs it.
 */
#include "ostrel/runtime/application.hpp"

#include "platform/runtime/synchronize_queue.hpp"

namespace Ostrel {

void TApplication::HandleMessage() {
    FQueue->WaitUntilPending();
    FQueue->RunPending();
}

}  // namespace Ostrel
