#include "signals.hpp"

#include <pthread.h>
#include <signal.h>

#include <thread>

namespace OstrelTool {

void OnSignals(std::function<void(TSignalKind Kind, int Number)> Handler) {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGINT, SIGHUP, SIGQUIT, SIGTERM}) sigaddset(&signals, signal);
    // Blocked before any other thread starts, so that every thread
    // inherits the mask and only sigwait takes them. The child starts
    // with none blocked.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals, Handler = std::move(Handler)] {
        for (;;) {
            int signal = 0;
            if (sigwait(&signals, &signal) != 0) continue;
            Handler(signal == SIGINT ? TSignalKind::Interrupt : TSignalKind::End, signal);
        }
    }).detach();
}

// The child starts with every signal's action at its default.
void IgnoreBrokenPipes() { signal(SIGPIPE, SIG_IGN); }

int BrokenPipeExitStatus() { return 128 + SIGPIPE; }

}  // namespace OstrelTool
