#include "signals.hpp"

#include <pthread.h>
#include <signal.h>

#include <thread>

namespace OstrelTool {

namespace {

sigset_t EndSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGINT, SIGHUP, SIGQUIT, SIGTERM}) sigaddset(&signals, signal);
    return signals;
}

}  // namespace

// Blocked before any other thread starts, so that every thread inherits
// the mask and only sigwait takes them: a thread that did not block one
// would take it, and its action (ignored, for a command started with &
// by a shell) would apply. The child starts with none blocked.
void HoldSignals() {
    const sigset_t signals = EndSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void OnSignals(std::function<void(TSignalKind Kind, int Number)> Handler) {
    std::thread([Handler = std::move(Handler)] {
        const sigset_t signals = EndSignals();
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
