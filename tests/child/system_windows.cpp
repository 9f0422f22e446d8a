/*
 * Gives the test child its system calls on Windows. Input and output take descriptor numbers 0 to
 * 2, as on POSIX, which StandardHandle looks up afresh at each call. Console events arrive at
 * handlers that either count them or swallow them, and StartCopy runs the program again on the
 * same three standard handles.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <io.h>

#include <cstdio>

#include "ostrel/command_line.hpp"
#include "system.hpp"

namespace TestChild {

namespace {

HANDLE StandardHandle(int fd) {
    switch (fd) {
        case 0:
            return GetStdHandle(STD_INPUT_HANDLE);
        case 1:
            return GetStdHandle(STD_OUTPUT_HANDLE);
        case 2:
            return GetStdHandle(STD_ERROR_HANDLE);
    }
    return INVALID_HANDLE_VALUE;
}

}  // namespace

bool WriteAll(int fd, const char* data, std::size_t size) {
    const HANDLE handle = StandardHandle(fd);
    while (size > 0) {
        DWORD put = 0;
        // WriteFile takes a 32-bit length, so a larger size goes out in pieces of at most 1 GiB.
        const DWORD piece = size > 1u << 30 ? 1u << 30 : static_cast<DWORD>(size);
        if (!WriteFile(handle, data, piece, &put, nullptr) || put == 0) return false;
        data += put;
        size -= put;
    }
    return true;
}

long ReadSome(int fd, char* buffer, std::size_t size) {
    DWORD got = 0;
    // A pipe whose writers have all closed fails with ERROR_BROKEN_PIPE, which counts as the end
    // of input.
    if (!ReadFile(StandardHandle(fd), buffer, static_cast<DWORD>(size), &got, nullptr))
        return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    return static_cast<long>(got);
}

void SleepMs(long milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }

std::vector<std::string> EnvironmentEntries() {
    std::vector<std::string> entries;
    char* block = GetEnvironmentStringsA();
    if (block == nullptr) return entries;
    // The body runs before the step, so back() is the entry just added: A=1 moves on by 3 + 1 to
    // skip its null.
    for (const char* entry = block; *entry != '\0'; entry += entries.back().size() + 1)
        entries.emplace_back(entry);
    FreeEnvironmentStringsA(block);
    return entries;
}

std::string CurrentDirectory() {
    char directory[MAX_PATH + 1];
    const DWORD length = GetCurrentDirectoryA(sizeof directory, directory);
    return length > 0 && length < sizeof directory ? std::string(directory, length) : "";
}

// The C runtime's descriptors that name a handle.
std::vector<int> OpenDescriptors() {
    std::vector<int> fds;
    for (int fd = 0; fd < 64; ++fd) {
        if (_get_osfhandle(fd) != -1) fds.push_back(fd);
    }
    return fds;
}

long OwnPid() { return static_cast<long>(GetCurrentProcessId()); }

std::string StartupDetails() {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    GetStartupInfoA(&startup);
    char text[96];
    std::snprintf(text, sizeof text, "flags 0x%lx show %u priority 0x%lx", startup.dwFlags,
                  static_cast<unsigned>(startup.wShowWindow), GetPriorityClass(GetCurrentProcess()));
    return text;
}

namespace {

volatile LONG caughtInterrupts = 0;

// The system calls it on a thread of its own, hence the interlocked count. TRUE ends the handling,
// so the default handler does not end the process; FALSE passes other events on.
BOOL WINAPI CountInterrupt(DWORD Event) {
    if (Event != CTRL_C_EVENT && Event != CTRL_BREAK_EVENT) return FALSE;
    InterlockedIncrement(&caughtInterrupts);
    return TRUE;
}

BOOL WINAPI IgnoreInterrupt(DWORD Event) { return Event == CTRL_C_EVENT || Event == CTRL_BREAK_EVENT; }

}  // namespace

void IgnoreTerminationSignals() {
    // The null handler turns off only CTRL_C, a setting that child processes inherit; the second
    // handler takes in CTRL_BREAK too.
    SetConsoleCtrlHandler(nullptr, TRUE);
    SetConsoleCtrlHandler(IgnoreInterrupt, TRUE);
}

void CatchInterrupt() { SetConsoleCtrlHandler(CountInterrupt, TRUE); }

int InterruptsCaught() { return static_cast<int>(caughtInterrupts); }

void CloseStandardInput() { CloseHandle(GetStdHandle(STD_INPUT_HANDLE)); }

void CloseStandardOutput() {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    CloseHandle(output);
    if (error != output) CloseHandle(error);
}

long OpenExisting(const std::string& path, bool write) {
    // Share mode 0 makes the open fail while another handle has the file open for reading or
    // writing.
    const HANDLE file = CreateFileA(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return static_cast<long>(GetLastError());
    CloseHandle(file);
    return 0;
}

long StartCopy(const char* argv0, const std::vector<std::string>& script) {
    char self[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
    const std::string program = length > 0 && length < sizeof self ? std::string(self, length) : argv0;
    std::vector<std::string> words = {program};
    words.insert(words.end(), script.begin(), script.end());
    std::string commandLine = Ostrel::CommandLineOf(words);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    // The three handles below count only with this flag, and reach the child only if they are
    // inheritable, which the TRUE in CreateProcessA then passes on.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = StandardHandle(0);
    startup.hStdOutput = StandardHandle(1);
    startup.hStdError = StandardHandle(2);
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &info))
        return -1;
    // Closing these handles does not end the new process; only its id is returned.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return static_cast<long>(info.dwProcessId);
}

}  // namespace TestChild
