#include "signals.hpp"

#include <csignal>
#include <utility>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace OstrelTool {

namespace {

std::function<void(TSignalKind, int)> SignalHandler;

// The system calls this on a thread of its own.
BOOL WINAPI ConsoleControl(DWORD Event) {
    switch (Event) {
        case CTRL_C_EVENT:
            SignalHandler(TSignalKind::Interrupt, SIGINT);
            return TRUE;
        case CTRL_BREAK_EVENT:
            SignalHandler(TSignalKind::End, SIGBREAK);
            return TRUE;
        case CTRL_CLOSE_EVENT:
            SignalHandler(TSignalKind::End, SIGTERM);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

// The system calls the handler on a thread of its own.
void HoldSignals() {}

void OnSignals(std::function<void(TSignalKind Kind, int Number)> Handler) {
    SignalHandler = std::move(Handler);
    SetConsoleCtrlHandler(ConsoleControl, TRUE);
}

// Windows raises no signal for a write without a reader.
void IgnoreBrokenPipes() {}

int BrokenPipeExitStatus() { return 1; }

}  // namespace OstrelTool
