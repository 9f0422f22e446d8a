#include "interrupt.hpp"

#include <atomic>
#include <utility>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace OstrelTool {

namespace {

std::function<void()> InterruptHandler;
std::atomic<bool> Interrupted{false};

// The system calls this on a thread of its own.
BOOL WINAPI ConsoleControl(DWORD Event) {
    if (Event != CTRL_C_EVENT && Event != CTRL_BREAK_EVENT && Event != CTRL_CLOSE_EVENT) return FALSE;
    if (!Interrupted.exchange(true)) InterruptHandler();
    return TRUE;
}

}  // namespace

void OnInterrupt(std::function<void()> Handler) {
    InterruptHandler = std::move(Handler);
    SetConsoleCtrlHandler(ConsoleControl, TRUE);
}

}  // namespace OstrelTool
