/*
 * Sleeps until another thread's call is pending, then runs what is queued.
 */
#include "ostrel/classes/application.hpp"

#include "platform/classes/synchronize_queue.hpp"

namespace Ostrel {

void TApplication::HandleMessage() {
    FQueue->WaitUntilPending();
    FQueue->RunPending();
}

}  // namespace Ostrel
