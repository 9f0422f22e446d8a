/*
 * Implements the same helpers with Windows calls, where processes are reached through handles that
 * become signalled when the process ends. THeldProcess keeps one handle open from construction to
 * destruction, which pins the id, while KillProcess and ProcessAlive open one by id for each call.
 */
#include "support/run_helpers.hpp"
#include "support/windows.hpp"

#include <algorithm>

namespace OstrelTest {

void SetHostVariable(const std::string& Name, const std::string& Value) {
    ::SetEnvironmentVariableA(Name.c_str(), Value.c_str());
}

bool AddedBySystem(const std::string& Entry) {
    const std::string name = Entry.substr(0, Entry.find('='));
    // The search from position 0 makes this a prefix test: WINEPREFIX matches, MYWINE does not.
    // The other two names must match whole.
    return name.rfind("WINE", 0) == 0 || name == "SystemDrive" || name == "SystemRoot";
}

std::string MissingFolderReason() {
    char text[512] = {};
    // The message is fetched without arguments, so any placeholders in it must be left as they
    // are.
    const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                          ERROR_PATH_NOT_FOUND, 0, text, sizeof(text), nullptr);
    std::string reason(text, length);
    // System messages end in a line break, which would spoil a comparison with a one-line error
    // text.
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' '))
        reason.pop_back();
    return reason;
}

bool WaitWakeHandle(Ostrel::TWakeHandle Handle, std::chrono::milliseconds Limit) {
    // INFINITE is the largest DWORD and means no limit at all; a huge limit is cut to one below it
    // and stays finite.
    const auto ms = std::min<std::chrono::milliseconds::rep>(Limit.count(), INFINITE - 1);
    return ::WaitForSingleObject(Handle, static_cast<DWORD>(ms)) == WAIT_OBJECT_0;
}

bool Inheritable(Ostrel::TWakeHandle Handle) {
    DWORD flags = 0;
    return !::GetHandleInformation(Handle, &flags) || (flags & HANDLE_FLAG_INHERIT);
}

// Windows sends the event through the host's console, or through the
// child's where the host has none; Wine carries none.
bool ChildrenCanBeInterrupted() {
    // Wine's ntdll exports this function and the one of Windows does not, so finding it tells the
    // two apart.
    return ::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "wine_get_version") == nullptr;
}

long OwnProcessId() { return static_cast<long>(::GetCurrentProcessId()); }

void KillProcess(long Pid) {
    if (const HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(Pid))) {
        ::TerminateProcess(process, 137);
        ::CloseHandle(process);
    }
}

// Kill needs the right to terminate, WaitGone the right to synchronize. If the process cannot be
// opened the handle is null, and Kill does nothing.
THeldProcess::THeldProcess(long Pid)
    : FPid(Pid), FHandle(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(Pid))) {}

THeldProcess::~THeldProcess() {
    if (FHandle) ::CloseHandle(FHandle);
}

void THeldProcess::Kill() {
    if (FHandle) ::TerminateProcess(FHandle, 137);
}

bool THeldProcess::WaitGone(std::chrono::milliseconds Limit) {
    // Not to be opened: it had ended before it was held.
    if (!FHandle) return true;
    const auto ms = std::min<std::chrono::milliseconds::rep>(Limit.count(), INFINITE - 1);
    return ::WaitForSingleObject(FHandle, static_cast<DWORD>(ms)) == WAIT_OBJECT_0;
}

bool ProcessAlive(long Pid) {
    const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(Pid));
    if (!process) return false;
    // An ended process can still be opened while someone holds a handle to it, so opening it
    // proves nothing; a wait of zero that times out shows it still runs.
    const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return running;
}

}  // namespace OstrelTest
