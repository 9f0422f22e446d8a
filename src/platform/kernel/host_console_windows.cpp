#include "platform/kernel/host_console_windows.hpp"

#include <mutex>

namespace Ostrel::Kernel::Windows {

namespace {

bool HostHasConsole() {
    DWORD processes[1];
    return ::GetConsoleProcessList(processes, 1) > 0;
}

}  // namespace

// Never destroyed: a worker may start a child or interrupt one while the
// host exits.
std::shared_mutex& HostConsoleLock() {
    static auto* lock = new std::shared_mutex;
    return *lock;
}

// The event goes to the child's group only, never to the host, which is
// not in it. Attaching may set the host's standard handles to the
// console's, which closes as the host leaves it: they are put back.
BOOL SendBreak(DWORD ProcessId) {
    std::unique_lock<std::shared_mutex> lock(HostConsoleLock());
    if (HostHasConsole()) return ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, ProcessId);
    const DWORD kinds[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    HANDLE standard[3];
    for (int i = 0; i < 3; ++i) standard[i] = ::GetStdHandle(kinds[i]);
    if (!::AttachConsole(ProcessId)) return FALSE;
    const BOOL sent = ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, ProcessId);
    const DWORD error = ::GetLastError();
    ::FreeConsole();
    for (int i = 0; i < 3; ++i) ::SetStdHandle(kinds[i], standard[i]);
    ::SetLastError(error);
    return sent;
}

}  // namespace Ostrel::Kernel::Windows
