#include "platform/kernel/child_pipe_windows.hpp"

namespace Ostrel::Kernel {

DWORD WaitForPumpActivity(HANDLE hReadPipe, HANDLE hProcess, HANDLE hEvent, HANDLE hWritePipe,
                          DWORD dwMilliseconds) {
    HANDLE handles[4];
    DWORD count = 0;
    if (hProcess) handles[count++] = hProcess;
    if (hEvent) handles[count++] = hEvent;
    // The ends are held for the wait: their events stay while it waits.
    std::shared_ptr<Windows::THostPipeEnd> ends[2];
    const HANDLE pipes[2] = {hReadPipe, hWritePipe};
    for (int i = 0; i < 2; ++i) {
        if (!pipes[i]) continue;
        ends[i] = Windows::FindHostEnd(pipes[i]);
        if (!ends[i]) {
            ::SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        const HANDLE ready = ends[i]->ReadyEvent();
        if (!ready) return WAIT_OBJECT_0;
        handles[count++] = ready;
    }
    if (count == 0) {
        ::Sleep(dwMilliseconds);
        return WAIT_TIMEOUT;
    }
    const DWORD result = ::WaitForMultipleObjects(count, handles, FALSE, dwMilliseconds);
    if (result == WAIT_FAILED || result == WAIT_TIMEOUT) return result;
    // The system names the first object set, and the child's process comes
    // first: a later one means that the child had not ended.
    return hProcess && result != WAIT_OBJECT_0 ? PumpWokenWhileChildRuns : WAIT_OBJECT_0;
}

}  // namespace Ostrel::Kernel
