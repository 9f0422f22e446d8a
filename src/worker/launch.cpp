/*
 * Makes the child process of one run, on two pipes or on a terminal, and later interrupts, kills
 * and closes it. Start picks the way from the settings, hands the writing end of the child's input
 * to TChildInput and keeps the reading end of a pipe's output in FOutput. FTerminalLock guards the
 * terminal, its size and the two flags, because SetTerminalSize and Interrupt may come from other
 * threads while the run goes on. The run closes in a fixed order: EndChildCalls shuts those
 * callers out, ExitCode reads the result while the process handle is still open, and Close gives
 * the handles back.
 */
#include "worker/launch.hpp"

#include "worker/terminal_environment.hpp"

namespace Ostrel {

namespace {

using namespace Kernel;

// How long the closing steps wait for a child just killed to be gone.
constexpr DWORD KilledChildGrace = 5000;

// GetVersionExA needs the structure's size filled in beforehand. If the call fails, the zeroed
// platform id makes the answer false.
bool IsWindowsNT() {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof(info);
    GetVersionExA(&info);
    return info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

std::int32_t LastError() { return static_cast<std::int32_t>(GetLastError()); }

[[noreturn]] void RaisePipeError(TErrorKind Kind, const char* Text) {
    // Read first, since a later system call, even one made while building the exception, could
    // overwrite the thread's last error.
    const std::int32_t code = LastError();
    throw EPipeCreate({Kind, code}, CreateFmt, Text, {static_cast<std::int64_t>(code)});
}

void CheckPipeResult(BOOL Result) {
    if (Result == 0) RaisePipeError(ekPipe, "Error Opening Pipe Error Code :%0d");
}

[[noreturn]] void RaiseProcessError() { RaiseProcessCreateError(LastError()); }

// The text's own characters, NUL-terminated, or nil when it is empty.
char* TextOrNil(std::string& S) { return S.empty() ? nullptr : S.data(); }

// Closes the handle on every way out unless it was never made.
class THandleGuard {
public:
    explicit THandleGuard(HANDLE& Handle) : FHandle(Handle) {}
    ~THandleGuard() {
        if (FHandle) Kernel::CloseHandle(FHandle);
    }
    THandleGuard(const THandleGuard&) = delete;
    THandleGuard& operator=(const THandleGuard&) = delete;

private:
    // A reference, not a copy: the guard is set up while the variable is still 0, sees the handle
    // stored there later, and is disarmed by setting the variable back to 0.
    HANDLE& FHandle;
};

}  // namespace

// The size gets fields of its own because SetTerminalSize may change it before the terminal is
// made.
TLaunch::TLaunch(const TConsoleProperties& Properties)
    : FProperties(Properties),
      FTerminalColumns(Properties.TerminalColumns),
      FTerminalRows(Properties.TerminalRows) {}

// Harmless after an earlier Close, which leaves zeros behind.
TLaunch::~TLaunch() { Close(); }

// An application without a command gives an empty text, which Start passes on as a null command
// line. With both set, "a.exe" and "/c dir" give "a.exe /c dir".
std::string TLaunch::CommandLine() const {
    if (FProperties.Application.empty()) return FProperties.Command;
    if (FProperties.Command.empty()) return std::string();
    return FProperties.Application + " " + FProperties.Command;
}

void TLaunch::Start(TChildInput& Input) {
    // A 16-bit child gets a separate VDM instead of a process group, so on pipes it never becomes
    // interruptible below.
    const DWORD creationFlags =
        (FProperties.AppType == at16bit ? CREATE_SEPARATE_WOW_VDM : CREATE_NEW_PROCESS_GROUP) |
        NORMAL_PRIORITY_CLASS;
    // Local copies, because process creation takes writable buffers; they must live until it
    // returns.
    std::string commandLine = CommandLine();
    std::string application = FProperties.Application;
    std::string directory = FProperties.HomeDirectory;
    // The block ends with an empty entry even when the text lacks its last
    // NUL, so the system never reads past it.
    std::string environment =
        FProperties.Terminal ? TerminalEnvironment(FProperties.Environment) : FProperties.Environment;
    // "A=1" gains one NUL here, and the string's own terminator is the second one that closes the
    // block.
    if (!environment.empty() && environment.back() != '\0') environment += '\0';
    if (FProperties.Terminal)
        StartOnTerminal(Input, TextOrNil(application), TextOrNil(commandLine), creationFlags,
                        TextOrNil(environment), TextOrNil(directory));
    else
        StartOnPipes(Input, TextOrNil(application), TextOrNil(commandLine), creationFlags,
                     TextOrNil(environment), TextOrNil(directory));
    // Only a group of its own can be interrupted without reaching the host.
    std::lock_guard<std::mutex> lock(FTerminalLock);
    // Reached only when the child exists, as a failed start has thrown by now.
    FInterruptible =
        FTerminalSized && (FProperties.Terminal || (creationFlags & CREATE_NEW_PROCESS_GROUP) != 0);
}

// Two pipes, the child's ends handed over as its standard handles.
void TLaunch::StartOnPipes(TChildInput& Input, char* Application, char* CommandLine, DWORD CreationFlags,
                           char* Environment, char* Directory) {
    HANDLE childOutput = 0;
    HANDLE childInput = 0;
    // The guards also run after a successful start. If the parent kept its copy of the output's
    // write end, reading would never meet the end of the output.
    THandleGuard closeChildOutput(childOutput);
    THandleGuard closeChildInput(childInput);
    CreatePipes(childOutput, childInput, Input);

    STARTUPINFOA startupInfo{};
    startupInfo.cb = sizeof(startupInfo);
    startupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startupInfo.wShowWindow = SW_HIDE;
    startupInfo.hStdOutput = childOutput;
    // Errors share the output's pipe, so both arrive as one stream.
    startupInfo.hStdError = childOutput;
    startupInfo.hStdInput = childInput;
    if (!Kernel::CreateProcessA(Application, CommandLine, nullptr, nullptr, TRUE, CreationFlags, Environment,
                                Directory, &startupInfo, &FProcessInfo))
        RaiseProcessError();
}

// The child's ends are made inheritable only by their duplicates.
void TLaunch::CreatePipes(HANDLE& ChildOutput, HANDLE& ChildInput, TChildInput& Input) {
    SECURITY_ATTRIBUTES inheritable{};
    SECURITY_ATTRIBUTES* security = nullptr;
    if (IsWindowsNT()) {
        inheritable.nLength = sizeof(inheritable);
        inheritable.bInheritHandle = TRUE;
        inheritable.lpSecurityDescriptor = nullptr;
        security = &inheritable;
    }
    // The pipe ends that the duplication did not take over: a failure
    // between creating a pipe and handing its end on leaks nothing.
    HANDLE outputWrite = 0;
    HANDLE inputRead = 0;
    THandleGuard closeOutputWrite(outputWrite);
    THandleGuard closeInputRead(inputRead);

    const DWORD pipeSize = static_cast<DWORD>(PipeSizes[FProperties.PipeSize]);
    CheckPipeResult(CreateChildPipe(&FOutput, &outputWrite, security, pipeSize, FALSE));
    HANDLE inputWrite = 0;
    CheckPipeResult(CreateChildPipe(&inputRead, &inputWrite, security, pipeSize, TRUE));
    // Input owns this end from here on, so a failure in the duplications below needs no guard for
    // it.
    Input.AdoptPipe(inputWrite);

    HANDLE self = GetCurrentProcess();
    CheckPipeResult(DuplicateHandle(self, outputWrite, self, &ChildOutput, 0, TRUE,
                                    DUPLICATE_CLOSE_SOURCE | DUPLICATE_SAME_ACCESS));
    // The duplication has closed the source; zeroing the variable keeps its guard from closing the
    // same value again.
    outputWrite = 0;
    CheckPipeResult(DuplicateHandle(self, inputRead, self, &ChildInput, 0, TRUE,
                                    DUPLICATE_CLOSE_SOURCE | DUPLICATE_SAME_ACCESS));
    inputRead = 0;
}

// The child's one side of the terminal is all three of its handles. The
// terminal is made under the lock, so that a size set meanwhile is not
// lost.
void TLaunch::StartOnTerminal(TChildInput& Input, char* Application, char* CommandLine, DWORD CreationFlags,
                              char* Environment, char* Directory) {
    if (!SystemHasTerminals()) throw EOstrelError({ekTerminal, 0}, "This System Has No Terminal Mode");
    {
        std::lock_guard<std::mutex> lock(FTerminalLock);
        FTerminal = CreateTerminal(FTerminalColumns, FTerminalRows, FProperties.TerminalEcho);
        if (!FTerminal) RaisePipeError(ekTerminal, "Error Opening Terminal Error Code :%0d");
    }
    // Input keeps a pointer to this terminal, so it must be discarded before Close destroys the
    // terminal.
    Input.AdoptTerminal(*FTerminal);
    const BOOL started = CreateProcessOnTerminal(*FTerminal, Application, CommandLine, CreationFlags,
                                                 Environment, Directory, &FProcessInfo);
    FTerminal->ReleaseChildSide();
    if (!started) RaiseProcessError();
}

// The size is stored in any case: set before the start, it is what StartOnTerminal creates the
// terminal with. A living terminal is resized at once, until EndChildCalls.
void TLaunch::SetTerminalSize(std::uint16_t Columns, std::uint16_t Rows) {
    std::lock_guard<std::mutex> lock(FTerminalLock);
    FTerminalColumns = Columns;
    FTerminalRows = Rows;
    if (FTerminal && FTerminalSized) FTerminal->Resize(Columns, Rows);
}

// Holding the lock throughout keeps the process handle valid: EndChildCalls needs the same lock to
// clear FInterruptible, and the run calls it before Close.
void TLaunch::Interrupt() {
    std::lock_guard<std::mutex> lock(FTerminalLock);
    if (!FInterruptible) return;
    if (FTerminal) {
        DWORD written = 0;
        FTerminal->WriteInterrupt(&written);
    } else {
        InterruptProcess(FProcessInfo.hProcess);
    }
}

void TLaunch::EndChildCalls() {
    std::lock_guard<std::mutex> lock(FTerminalLock);
    FTerminalSized = false;
    FInterruptible = false;
}

// Does nothing without a child or after a kill that worked. A failed attempt leaves
// FChildTerminated false, so a later call tries again and ExitCode does not wait.
void TLaunch::Kill() {
    if (!FProcessInfo.hProcess || FChildTerminated) return;
    FChildTerminated =
        Kernel::TerminateProcess(FProcessInfo.hProcess, static_cast<DWORD>(KilledExitCode)) != 0;
}

// Code is left untouched when false is returned, so the caller's preset value stands for a run
// that had no child.
bool TLaunch::ExitCode(std::int32_t& Code) {
    if (!FProcessInfo.hProcess) return false;
    if (FChildTerminated) Kernel::WaitForSingleObject(FProcessInfo.hProcess, KilledChildGrace);
    DWORD code = 0;
    if (!Kernel::GetExitCodeProcess(FProcessInfo.hProcess, &code)) return false;
    // The unsigned code is reinterpreted as signed: 4294967295 is reported as -1.
    Code = static_cast<std::int32_t>(code);
    return true;
}

void TLaunch::Close() {
    if (FOutput) Kernel::CloseHandle(FOutput);
    FOutput = 0;
    {
        // SetTerminalSize may still arrive from another thread and tests FTerminal under this
        // lock.
        std::lock_guard<std::mutex> lock(FTerminalLock);
        FTerminal.reset();
    }
    if (FProcessInfo.hThread) Kernel::CloseHandle(FProcessInfo.hThread);
    if (FProcessInfo.hProcess) Kernel::CloseHandle(FProcessInfo.hProcess);
    FProcessInfo.hThread = 0;
    FProcessInfo.hProcess = 0;
}

// Takes the code as an argument because TConsoleThread::StartThread also raises it, with the code
// of a thread that could not be made.
[[noreturn]] void RaiseProcessCreateError(std::int32_t Code) {
    throw EProcessCreate({ekProcess, Code}, CreateFmt, "%0s  Error Code :%0d",
                         {"Error Creating Process", static_cast<std::int64_t>(Code)});
}

}  // namespace Ostrel
