// The kernel layer: the Win32 calls the worker makes.
//
// On Windows these are the system's own calls; elsewhere the layer gives
// them the meaning the worker relies on. The worker sees only this header:
// Windows names and types, no POSIX detail.
//
// POSIX notes (the contract of the implementation beside this header):
// - A HANDLE is a small integer of the layer naming a descriptor, an event
//   or a child process; 0 is no handle. Every descriptor the layer opens is
//   close-on-exec from the moment it exists.
// - Error codes (GetLastError) are errno values; they are kept per thread.
// - Children run in a session of their own. A child is reaped by the layer
//   when the last handle naming it is closed, never earlier, so a process
//   id reached through OpenProcess is never a recycled one.
// - No call raises SIGPIPE in the caller.
//
// Windows notes: the calls are the system's own, except these (callers
// outside namespace Ostrel name them Kernel::, since the system's
// declarations are reachable too):
// - CreatePipe makes both ends uninheritable whatever the attributes ask:
//   only DuplicateHandle hands out inheritable handles.
// - PeekNamedPipe, ReadFile and WriteFile on the host's end of a child pipe
//   (CreateChildPipe) go through that end's overlapped I/O; on any other
//   handle they are the system's.
// - CreateProcessA lets the child inherit its three standard handles and
//   nothing else, so concurrent starts never leak each other's pipes, and
//   puts it in a job object of its own, which its descendants join.
// - OpenProcess of such a child gives a handle to that very child, with
//   the rights TerminateProcess needs besides those asked for.
// - TerminateProcess ends that whole job while the child still runs; the
//   job goes when the host exits, killing what still runs in it.
// - CloseHandle of the child's own process handle releases the job; what
//   still runs in it then runs on.
#pragma once

#include <cstdint>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// Methods of the worker and of packages carry these names; the system's
// calls are CreateProcessA and FindResourceA.
#undef CreateProcess
#undef FindResource
#endif

namespace Ostrel::Kernel {

#ifdef _WIN32

using ::BOOL;
using ::DWORD;
using ::HANDLE;
using ::OSVERSIONINFOA;
using ::PROCESS_INFORMATION;
using ::SECURITY_ATTRIBUTES;
using ::STARTUPINFOA;
using ::WORD;

using ::CreateEventA;
using ::DuplicateHandle;
using ::FreeEnvironmentStringsA;
using ::GetCurrentProcess;
using ::GetEnvironmentStringsA;
using ::GetExitCodeProcess;
using ::GetLastError;
using ::GetVersionExA;
using ::ResetEvent;
using ::SetEvent;
using ::SetNamedPipeHandleState;
using ::WaitForSingleObject;

BOOL CreatePipe(HANDLE* hReadPipe, HANDLE* hWritePipe, SECURITY_ATTRIBUTES* lpPipeAttributes, DWORD nSize);

BOOL CreateProcessA(const char* lpApplicationName, char* lpCommandLine,
                    SECURITY_ATTRIBUTES* lpProcessAttributes, SECURITY_ATTRIBUTES* lpThreadAttributes,
                    BOOL bInheritHandles, DWORD dwCreationFlags, void* lpEnvironment,
                    const char* lpCurrentDirectory, STARTUPINFOA* lpStartupInfo,
                    PROCESS_INFORMATION* lpProcessInformation);

BOOL PeekNamedPipe(HANDLE hNamedPipe, void* lpBuffer, DWORD nBufferSize, DWORD* lpBytesRead,
                   DWORD* lpTotalBytesAvail, DWORD* lpBytesLeftThisMessage);

BOOL ReadFile(HANDLE hFile, void* lpBuffer, DWORD nNumberOfBytesToRead, DWORD* lpNumberOfBytesRead,
              void* lpOverlapped);

BOOL WriteFile(HANDLE hFile, const void* lpBuffer, DWORD nNumberOfBytesToWrite, DWORD* lpNumberOfBytesWritten,
               void* lpOverlapped);

HANDLE OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId);

BOOL TerminateProcess(HANDLE hProcess, unsigned int uExitCode);

BOOL CloseHandle(HANDLE hObject);

#else

using BOOL = std::int32_t;
using DWORD = std::uint32_t;
using WORD = std::uint16_t;
using HANDLE = std::intptr_t;

constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    void* lpSecurityDescriptor;
    BOOL bInheritHandle;
};

struct STARTUPINFOA {
    DWORD cb;
    char* lpReserved;
    char* lpDesktop;
    char* lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    std::uint8_t* lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char szCSDVersion[128];
};

constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
constexpr DWORD DUPLICATE_CLOSE_SOURCE = 1;
constexpr DWORD DUPLICATE_SAME_ACCESS = 2;
constexpr DWORD STARTF_USESHOWWINDOW = 0x1;
constexpr DWORD STARTF_USESTDHANDLES = 0x100;
constexpr WORD SW_HIDE = 0;
constexpr DWORD CREATE_NEW_PROCESS_GROUP = 0x200;
constexpr DWORD CREATE_SEPARATE_WOW_VDM = 0x800;
constexpr DWORD NORMAL_PRIORITY_CLASS = 0x20;
constexpr DWORD PROCESS_TERMINATE = 0x1;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD STILL_ACTIVE = 259;
constexpr DWORD PIPE_NOWAIT = 1;

DWORD GetLastError();
BOOL GetVersionExA(OSVERSIONINFOA* lpVersionInformation);
HANDLE GetCurrentProcess();

// Size is the capacity asked for; the system may round it up.
BOOL CreatePipe(HANDLE* hReadPipe, HANDLE* hWritePipe, SECURITY_ATTRIBUTES* lpPipeAttributes, DWORD nSize);

BOOL DuplicateHandle(HANDLE hSourceProcessHandle, HANDLE hSourceHandle, HANDLE hTargetProcessHandle,
                     HANDLE* lpTargetHandle, DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwOptions);

// The command line is split into words as a POSIX shell splits them
// (quotes and backslashes, nothing expanded); without an application name
// the first word is looked up on PATH. With one, the application name is
// the program file and its first argument, and the words of the command
// line after the application name follow it. The child gets only the
// three standard handles of lpStartupInfo, in a session of its own.
BOOL CreateProcessA(const char* lpApplicationName, char* lpCommandLine,
                    SECURITY_ATTRIBUTES* lpProcessAttributes, SECURITY_ATTRIBUTES* lpThreadAttributes,
                    BOOL bInheritHandles, DWORD dwCreationFlags, void* lpEnvironment,
                    const char* lpCurrentDirectory, STARTUPINFOA* lpStartupInfo,
                    PROCESS_INFORMATION* lpProcessInformation);

// Counts the bytes waiting; copies none: a buffer is refused with EINVAL.
BOOL PeekNamedPipe(HANDLE hNamedPipe, void* lpBuffer, DWORD nBufferSize, DWORD* lpBytesRead,
                   DWORD* lpTotalBytesAvail, DWORD* lpBytesLeftThisMessage);

BOOL ReadFile(HANDLE hFile, void* lpBuffer, DWORD nNumberOfBytesToRead, DWORD* lpNumberOfBytesRead,
              void* lpOverlapped);

BOOL WriteFile(HANDLE hFile, const void* lpBuffer, DWORD nNumberOfBytesToWrite, DWORD* lpNumberOfBytesWritten,
               void* lpOverlapped);

// PIPE_NOWAIT makes WriteFile on the pipe take what fits and return.
BOOL SetNamedPipeHandleState(HANDLE hNamedPipe, DWORD* lpMode, DWORD* lpMaxCollectionCount,
                             DWORD* lpCollectDataTimeout);

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);

// Only children started through this layer, while a handle to them is open.
HANDLE OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId);

// Kills the child's whole process group while the child still runs, and
// for a child on a terminal (terminal.hpp) every process of its session.
// The exit code of a killed child reads as minus the signal's number (-9).
BOOL TerminateProcess(HANDLE hProcess, unsigned int uExitCode);

// STILL_ACTIVE while the child runs; its exit code, or minus the number of
// the signal that ended it, afterwards.
BOOL GetExitCodeProcess(HANDLE hProcess, DWORD* lpExitCode);

BOOL CloseHandle(HANDLE hObject);

// The host's environment as a block: NUL-terminated entries, then an
// empty one; nullptr when no memory is to be had. Freed with
// FreeEnvironmentStringsA.
char* GetEnvironmentStringsA();
BOOL FreeEnvironmentStringsA(char* lpszEnvironmentBlock);

// Manual-reset events, for waking a waiting thread.
HANDLE CreateEventA(SECURITY_ATTRIBUTES* lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                    const char* lpName);
BOOL SetEvent(HANDLE hEvent);
BOOL ResetEvent(HANDLE hEvent);

#endif

// Not a Win32 call: a pipe between the host and a child, made as
// CreatePipe makes one. The host keeps hWritePipe when bHostWrites, else
// hReadPipe, and hands the other end on; that end is an ordinary one.
// - The host's write end never blocks: WriteFile takes what goes now. A
//   write that reports 0 bytes is to be made again, with the same bytes
//   first, once WaitForPumpActivity says that the end may take more (on
//   Windows the bytes are under way in an overlapped write, and that later
//   call reports what they were).
// - The host's read end can be waited on by WaitForPumpActivity.
// On Windows it is a named pipe of its own: a name nobody can guess, one
// instance, no remote clients and, unless the attributes give a
// descriptor, access for this process's user only. The host's end is
// opened for overlapped I/O; the calls of this layer hide it.
BOOL CreateChildPipe(HANDLE* hReadPipe, HANDLE* hWritePipe, SECURITY_ATTRIBUTES* lpPipeAttributes,
                     DWORD nSize, BOOL bHostWrites);

// Not a Win32 call: what Ctrl+C does to a child of this layer that runs in
// a process group of its own (CREATE_NEW_PROCESS_GROUP; on POSIX every
// child does): SIGINT to that group on POSIX, the console's CTRL_BREAK
// event to it on Windows (through the child's own console where the host
// has none). Fails once the child has ended.
BOOL InterruptProcess(HANDLE hProcess);

// Not a Win32 call: the pump's one wait. Returns WAIT_OBJECT_0 as soon as
// any of these holds, WAIT_TIMEOUT after dwMilliseconds, WAIT_FAILED when
// the wait itself fails:
// - hReadPipe has bytes waiting or is broken;
// - hProcess has ended;
// - hEvent is set;
// - hWritePipe, when not 0, can take more bytes.
// It returns PumpWokenWhileChildRuns instead of WAIT_OBJECT_0 when it saw
// that hProcess had not ended as another of them woke it (on Windows, where
// the system's wait says which woke it).
// A handle of 0 is left out of the wait. On Windows the pipes are host
// ends of child pipes (CreateChildPipe).
constexpr DWORD PumpWokenWhileChildRuns = WAIT_OBJECT_0 + 1;
DWORD WaitForPumpActivity(HANDLE hReadPipe, HANDLE hProcess, HANDLE hEvent, HANDLE hWritePipe,
                          DWORD dwMilliseconds);

}  // namespace Ostrel::Kernel
