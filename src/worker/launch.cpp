// Starting the child: two pipes, the child's ends handed over as its
// standard handles, the window hidden, the command line composed.
#include "worker/console_thread.hpp"

namespace Ostrel {

namespace {

using namespace Kernel;

bool IsWindowsNT() {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof(info);
    GetVersionExA(&info);
    return info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

void CheckPipeResult(BOOL Result) {
    if (Result == 0) {
        throw EPipeCreate(CreateFmt, "Error Opening Pipe Error Code :%0d",
                          {static_cast<std::int64_t>(static_cast<std::int32_t>(GetLastError()))});
    }
}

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
    HANDLE& FHandle;
};

}  // namespace

void TConsoleThread::CheckSecurity() {
    if (IsWindowsNT()) {
        FSecurityAttributes.nLength = sizeof(FSecurityAttributes);
        FSecurityAttributes.bInheritHandle = TRUE;
        FSecurityAttributes.lpSecurityDescriptor = nullptr;
        FSecurity = &FSecurityAttributes;
    } else {
        FSecurity = nullptr;
    }
}

std::string TConsoleThread::Cmd() const {
    if (FProperties.Application.empty()) return FProperties.Command;
    if (FProperties.Command.empty()) return std::string();
    return FProperties.Application + " " + FProperties.Command;
}

void TConsoleThread::CreatePipes(HANDLE& ChildOutput, HANDLE& ChildInput) {
    // The pipe ends that the duplication did not take over: a failure
    // between creating a pipe and handing its end on leaks nothing.
    HANDLE pendingOutputEnd = 0;
    HANDLE pendingInputEnd = 0;
    THandleGuard closePendingOutput(pendingOutputEnd);
    THandleGuard closePendingInput(pendingInputEnd);

    const DWORD pipeSize = static_cast<DWORD>(PipeSizes[FProperties.PipeSize]);
    CheckPipeResult(CreateChildPipe(&FStdOutRead, &FStdOutWrite, FSecurity, pipeSize, FALSE));
    pendingOutputEnd = FStdOutWrite;
    HANDLE inputWrite = 0;
    CheckPipeResult(CreateChildPipe(&FStdInRead, &inputWrite, FSecurity, pipeSize, TRUE));
    FChildInput.AdoptPipe(inputWrite);
    pendingInputEnd = FStdInRead;

    HANDLE self = GetCurrentProcess();
    CheckPipeResult(DuplicateHandle(self, FStdOutWrite, self, &ChildOutput, 0, TRUE,
                                    DUPLICATE_CLOSE_SOURCE | DUPLICATE_SAME_ACCESS));
    pendingOutputEnd = 0;
    CheckPipeResult(DuplicateHandle(self, FStdInRead, self, &ChildInput, 0, TRUE,
                                    DUPLICATE_CLOSE_SOURCE | DUPLICATE_SAME_ACCESS));
    pendingInputEnd = 0;
}

void TConsoleThread::CreateProcess() {
    std::string commandLine;
    HANDLE childOutput = 0;
    HANDLE childInput = 0;
    THandleGuard closeChildOutput(childOutput);
    THandleGuard closeChildInput(childInput);
    // On a terminal the child's one side is all three of its handles.
    if (FProperties.Terminal)
        OpenTerminal(childOutput);
    else
        CreatePipes(childOutput, childInput);

    FStartupInfo = STARTUPINFOA{};
    FStartupInfo.cb = sizeof(FStartupInfo);
    FStartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    FStartupInfo.wShowWindow = SW_HIDE;
    FStartupInfo.hStdOutput = childOutput;
    FStartupInfo.hStdError = childOutput;
    FStartupInfo.hStdInput = FProperties.Terminal ? childOutput : childInput;

    FCreationFlags = (FProperties.AppType == at16bit ? CREATE_SEPARATE_WOW_VDM : CREATE_NEW_PROCESS_GROUP) |
                     NORMAL_PRIORITY_CLASS;

    commandLine = Cmd();
    char* commandLinePointer = TextOrNil(commandLine);
    char* applicationName = TextOrNil(FProperties.Application);
    // The block ends with an empty entry even when the text lacks its last
    // NUL, so the system never reads past it.
    std::string environmentBlock = FProperties.Terminal ? TerminalEnvironment() : FProperties.Environment;
    if (!environmentBlock.empty() && environmentBlock.back() != '\0') environmentBlock += '\0';
    char* environment = TextOrNil(environmentBlock);
    char* directory = TextOrNil(FProperties.HomeDirectory);

    if (!Kernel::CreateProcessA(applicationName, commandLinePointer, nullptr, nullptr, TRUE, FCreationFlags,
                                environment, directory, &FStartupInfo, &FProcessInfo)) {
        throw EProcessCreate(
            CreateFmt, "%0s  Error Code :%0d",
            {"Error Creating Process", static_cast<std::int64_t>(static_cast<std::int32_t>(GetLastError()))});
    }
}

}  // namespace Ostrel
