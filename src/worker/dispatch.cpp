// The dispatchers: each runs in the GUI thread while the worker waits, and
// does nothing once the component is being destroyed or when its handler
// is unassigned.
#include "worker/console_thread.hpp"

namespace Ostrel {

void TConsoleThread::DoStart() {
    if (FDestroying || !FEvents.OnStart) return;
    FEvents.OnStart(FOwner, FLaunch.CommandLine());
}

void TConsoleThread::DoDone() {
    if (FDestroying) return;
    if (FRunDone) FRunDone(FExitCode);
    if (FEvents.OnDone) FEvents.OnDone(FOwner);
}

void TConsoleThread::DoPreTerminate() {
    if (FDestroying || !FEvents.OnPreTerminate) return;
    FEvents.OnPreTerminate(FOwner);
}

void TConsoleThread::DoPrompt() {
    if (FDestroying || !FEvents.OnPrompt) return;
    FEvents.OnPrompt(FOwner, FLineDelivery.CurrentLine());
}

void TConsoleThread::DoStatus() {
    if (FDestroying || !FEvents.OnStatus) return;
    FEvents.OnStatus(FOwner, FStatus);
}

void TConsoleThread::DoError() {
    if (FDestroying || !FEvents.OnError) return;
    if (FRunFailed) FRunFailed(FError);
    FEvents.OnError(FOwner, FStatus);
}

void TConsoleThread::DoInputDrained() {
    if (FDestroying || !FEvents.OnInputDrained) return;
    FEvents.OnInputDrained(FOwner);
}

// Once stopped, as the lines before it: text that waits behind lines the
// stop dropped would follow a gap.
void TConsoleThread::DoPending() {
    if (FDestroying || Terminated() || !FEvents.OnPending) return;
    FEvents.OnPending(FOwner, FPending);
}

void TConsoleThread::DoTimeOut() {
    if (FDestroying || !FEvents.OnTimeOut) return;
    bool kill = false;
    FEvents.OnTimeOut(FOwner, kill);
    if (kill) Terminate();
}

}  // namespace Ostrel
