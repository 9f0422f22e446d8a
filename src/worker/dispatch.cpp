// The dispatchers: each runs in the GUI thread while the worker waits, and
// does nothing once the component is being destroyed or when its handler
// is unassigned.
#include "ostrel/quaybridge.hpp"
#include "worker/console_thread.hpp"

namespace Ostrel {

void TConsoleThread::DoStart() {
    if (FDestroying || !FEvents.OnStart) return;
    FEvents.OnStart(FOwner, Cmd());
}

void TConsoleThread::DoDone() {
    if (FDestroying) return;
    FOwner->FExitCode = FExitCode;
    if (FEvents.OnDone) FEvents.OnDone(FOwner);
}

void TConsoleThread::DoPreTerminate() {
    if (FDestroying || !FEvents.OnPreTerminate) return;
    FEvents.OnPreTerminate(FOwner);
}

// One hand-over for the lines of one or more reads, each kept to the rules
// of a single one: the stop flag and the component's destruction tested
// before it, the prompt tested after it, a handler's exception ending the
// delivery there. The hand-over is made only when there is a handler.
void TConsoleThread::SendLines() {
    const bool testsPrompt = FLineSplitter.TestsPrompt();
    while (!Terminated() && !FDestroying && FLineIndex < FDelivery->Count()) {
        FDelivery->Take(FLineIndex++, FLine);
        // The log comes first, so that a line is logged even if its handler fails.
        if (FLogFile) FLogFile->WriteString(FLine + "\r\n");
        FEvents.OnLine(FOwner, FLine);
        FPromptFound = testsPrompt && FLineSplitter.EndsWithPrompt(FLine);
    }
}

void TConsoleThread::DoPrompt() {
    if (FDestroying || !FEvents.OnPrompt) return;
    FEvents.OnPrompt(FOwner, CurrentLine());
}

void TConsoleThread::DoStatus() {
    if (FDestroying || !FEvents.OnStatus) return;
    FEvents.OnStatus(FOwner, FStatus);
}

void TConsoleThread::DoError() {
    if (FDestroying || !FEvents.OnError) return;
    FEvents.OnError(FOwner, FStatus);
}

void TConsoleThread::DoInputDrained() {
    if (FDestroying || !FEvents.OnInputDrained) return;
    FEvents.OnInputDrained(FOwner);
}

void TConsoleThread::DoTimeOut() {
    if (FDestroying || !FEvents.OnTimeOut) return;
    bool kill = false;
    FEvents.OnTimeOut(FOwner, kill);
    if (kill) Terminate();
}

}  // namespace Ostrel
