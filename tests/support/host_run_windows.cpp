#include "support/host_run.hpp"

#include "support/windows.hpp"
#include <tlhelp32.h>

#include <algorithm>
#include <sstream>
#include <thread>

#include "support/run_helpers.hpp"

namespace OstrelTest {

namespace {

unsigned long long FileTime(const FILETIME& Time) {
    return (static_cast<unsigned long long>(Time.dwHighDateTime) << 32) | Time.dwLowDateTime;
}

// When the process began, in the system's file time; 0 if unknown.
unsigned long long StartTimeOf(long Pid) {
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(Pid));
    if (!process) return 0;
    FILETIME created{}, ended{}, kernel{}, user{};
    const bool known = ::GetProcessTimes(process, &created, &ended, &kernel, &user);
    ::CloseHandle(process);
    return known ? FileTime(created) : 0;
}

// The test child's program as a snapshot of the processes names it.
bool IsTestChild(const PROCESSENTRY32& Entry) {
    const std::string path = OSTREL_TEST_CHILD;
    const std::string name = path.substr(path.find_last_of("/\\") + 1);
    return ::lstrcmpiA(Entry.szExeFile, name.c_str()) == 0;
}

}  // namespace

THostRun RunHost(const std::string& Program, const std::vector<std::string>& Arguments,
                 std::chrono::seconds Limit) {
    THostRun run;
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
        run.StartFailure = "CreatePipe failed, error " + std::to_string(::GetLastError());
        return run;
    }
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    std::string commandLine = QuoteWord(Program);
    for (const std::string& word : Arguments) commandLine += " " + QuoteWord(word);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    // Not the test's own error output: a process the host leaves behind
    // (Wine starts helpers of its own) would hold it, and the test runner
    // waits for it to close.
    const HANDLE nothing = ::CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         &inheritable, OPEN_EXISTING, 0, nullptr);
    startup.hStdError = nothing;
    PROCESS_INFORMATION info{};
    // Wine, on a loaded machine of few processors, now and then fails a
    // start with ERROR_INTERNAL_ERROR: the new process ended before Wine
    // had set it up, so none of its code ran. The host is started again.
    BOOL started = FALSE;
    DWORD startError = 0;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        started = ::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                   &startup, &info);
        startError = started ? 0 : ::GetLastError();
        if (startError != ERROR_INTERNAL_ERROR) break;
    }
    ::CloseHandle(writeEnd);
    if (nothing != INVALID_HANDLE_VALUE) ::CloseHandle(nothing);
    if (!started) {
        ::CloseHandle(readEnd);
        run.StartFailure = "CreateProcessA failed, error " + std::to_string(startError);
        return run;
    }
    ::CloseHandle(info.hThread);
    run.Pid = static_cast<long>(info.dwProcessId);
    // A host that hangs is killed; its end of the pipe closes with it.
    bool killed = false;
    std::thread watch([&] {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Limit).count();
        if (::WaitForSingleObject(info.hProcess, static_cast<DWORD>(ms)) == WAIT_TIMEOUT) {
            killed = true;
            ::TerminateProcess(info.hProcess, 137);
        }
    });
    // Read while the host runs, and once it has ended what is left: a
    // process it left behind may hold the pipe open, but nothing of the
    // host's own comes after its end.
    std::string output;
    char buffer[4096];
    for (bool ended = false;;) {
        DWORD available = 0;
        if (!::PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr)) break;
        if (available > 0) {
            DWORD got = 0;
            if (!::ReadFile(readEnd, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr)) break;
            output.append(buffer, got);
            continue;
        }
        if (ended) break;
        ended = ::WaitForSingleObject(info.hProcess, 5) == WAIT_OBJECT_0;
    }
    ::CloseHandle(readEnd);
    ::WaitForSingleObject(info.hProcess, INFINITE);
    watch.join();
    DWORD code = 0;
    ::GetExitCodeProcess(info.hProcess, &code);
    FILETIME created{}, ended{}, kernel{}, user{};
    if (::GetProcessTimes(info.hProcess, &created, &ended, &kernel, &user)) run.EndedAt = FileTime(ended);
    ::CloseHandle(info.hProcess);
    run.Ended = !killed;
    run.ExitCode = static_cast<int>(code);
    std::istringstream numbers(output);
    for (long number = 0; numbers >> number;) run.Printed.push_back(number);
    return run;
}

std::vector<long> ChildrenLeftBy(const THostRun& Run, const std::string&) {
    std::vector<long> found;
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return found;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32First(snapshot, &entry); more; more = ::Process32Next(snapshot, &entry)) {
        const long pid = static_cast<long>(entry.th32ProcessID);
        // Wine's own helpers (services.exe, explorer.exe) may be started
        // by the host as well, and outlive it.
        if (static_cast<long>(entry.th32ParentProcessID) != Run.Pid || !IsTestChild(entry) ||
            !ProcessAlive(pid))
            continue;
        if (StartTimeOf(pid) <= Run.EndedAt) found.push_back(pid);
    }
    ::CloseHandle(snapshot);
    return found;
}

}  // namespace OstrelTest
