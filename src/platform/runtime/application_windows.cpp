#include "ostrel/runtime/application.hpp"

#include "platform/runtime/synchronize_queue.hpp"
#include "platform/kernel/kernel.hpp"

namespace Ostrel {

namespace {

// Dispatches the window messages that are there; returns whether any was.
// A WM_QUIT goes back to the queue, for the host's loop to see.
bool DispatchWindowMessages() {
    bool dispatched = false;
    MSG message;
    while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            ::PostQuitMessage(static_cast<int>(message.wParam));
            return true;
        }
        ::TranslateMessage(&message);
        ::DispatchMessageA(&message);
        dispatched = true;
    }
    return dispatched;
}

}  // namespace

void TApplication::HandleMessage() {
    // Signalled by each wake, reset by the wait it ends.
    const HANDLE wake = static_cast<HANDLE>(FQueue->LoopWakeHandle());
    for (;;) {
        if (FQueue->RunPending()) return;
        // The wait ends at once while messages are in the queue, seen or
        // not: they are looked for only once it says so.
        const DWORD woken =
            ::MsgWaitForMultipleObjectsEx(1, &wake, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woken == WAIT_FAILED) {
            // No message queue to wait on: the calls alone.
            FQueue->WaitUntilPending();
            FQueue->RunPending();
            return;
        }
        if (woken != WAIT_OBJECT_0 && DispatchWindowMessages()) return;
    }
}

}  // namespace Ostrel
