/*
 * Blocks SIGINT and SIGTERM, then waits for one on its own thread. Threads started later inherit
 * the mask, so call it before starting others.
 */
#include "interrupt.hpp"

#include <pthread.h>
#include <signal.h>

#include <thread>

namespace OstrelTool {

void OnInterrupt(std::function<void()> Handler) {
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    sigaddset(&interrupt, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);
    std::thread([interrupt, Handler = std::move(Handler)] {
        int signal = 0;
        sigwait(&interrupt, &signal);
        Handler();
    }).detach();
}

}  // namespace OstrelTool
