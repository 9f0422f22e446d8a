// The child's input queue: what Write hands over waits here until the
// child's input pipe takes it. Filled from any thread, sent by the pump
// and, once the child runs, at once by the writer.
#include <algorithm>

#include "worker/console_thread.hpp"

namespace Ostrel {

namespace {

using namespace Kernel;

// Large writes are cut so that the input lock is never held for long.
constexpr std::size_t InputSlice = 1 << 20;

}  // namespace

void TConsoleThread::QueueInput(const std::string& S) {
    if (S.empty()) return;
    {
        std::lock_guard<std::mutex> lock(FInputLock);
        if (FInputClosed) return;
        FInput += S;
        // Once the child runs, what its pipe takes goes at once, without a
        // round through the pump; the pump sends the rest as the child reads.
        if (FInputPipe) SendInput(FInputPipe);
        if (FInputSent < FInput.size()) FInputWaiting = true;
        else if (!FInputDrained) return;
    }
    if (FWakeEvent) Kernel::SetEvent(FWakeEvent);
}

std::size_t TConsoleThread::InputPending() {
    std::lock_guard<std::mutex> lock(FInputLock);
    return FInput.size() - FInputSent;
}

void TConsoleThread::CloseInput() {
    {
        std::lock_guard<std::mutex> lock(FInputLock);
        if (FInputClosed) return;
        FInputClosed = true;
        FInputEnding = true;
        if (FInputPipe) SendInput(FInputPipe);
        if (!FInputEnding) return;
    }
    // The pump ends the input once the child has taken what waits.
    if (FWakeEvent) Kernel::SetEvent(FWakeEvent);
}

// The run is over: what still waits is dropped.
void TConsoleThread::DiscardInput() {
    std::lock_guard<std::mutex> lock(FInputLock);
    FInputPipe = 0;
    FTerminal = 0;
    FInputClosed = true;
    FInputEnding = false;
    FInput.clear();
    FInputSent = 0;
    FInputWaiting = false;
    FInputDrained = false;
}

// The input pipe while input waits for it, else 0.
HANDLE TConsoleThread::PendingInputPipe() {
    std::lock_guard<std::mutex> lock(FInputLock);
    return FInputSent < FInput.size() || FInputEnding ? FStdInWrite : 0;
}

void TConsoleThread::WriteInput() {
    bool drained = false;
    {
        std::lock_guard<std::mutex> lock(FInputLock);
        if (FStdInWrite) SendInput(FStdInWrite);
        std::swap(drained, FInputDrained);
    }
    if (drained) Raise(FEvents.OnInputDrained, &TConsoleThread::DoInputDrained);
}

// Sends what the pipe takes now; the rest waits for the child to read.
// FInputLock is held.
void TConsoleThread::SendInput(HANDLE Pipe) {
    while (FInputSent < FInput.size()) {
        const std::size_t slice = std::min(FInput.size() - FInputSent, InputSlice);
        DWORD written = 0;
        if (!Kernel::WriteFile(Pipe, FInput.data() + FInputSent, static_cast<DWORD>(slice), &written,
                       nullptr)) {
            // The child has gone or closed its input: what waits is dropped.
            FInputSent = FInput.size();
            break;
        }
        if (written == 0) break;
        FInputSent += written;
        FInputLineStarted = FInput[FInputSent - 1] != '\n';
    }
    if (FInputSent == FInput.size()) {
        FInput.clear();
        FInputSent = 0;
        // Bytes had waited: the pump raises OnInputDrained.
        if (FInputWaiting) FInputDrained = true;
        FInputWaiting = false;
        if (FInputEnding) FInputEnding = !EndInput();
    } else if (FInputSent > FInput.size() / 2) {
        // Dropping what went out only once it is most of the text keeps
        // the cost linear in the bytes written.
        FInput.erase(0, FInputSent);
        FInputSent = 0;
    }
}

// Everything queued has gone out: the input ends. Returns whether it
// has; FInputLock is held.
bool TConsoleThread::EndInput() {
    if (FProperties.Terminal && !EndTerminalInput()) return false;
    Kernel::CloseHandle(FStdInWrite);
    FStdInWrite = 0;
    FInputPipe = 0;
    return true;
}

}  // namespace Ostrel
