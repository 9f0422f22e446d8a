// CreateProcessA: a child started with the three standard handles only,
// in a job of its own from its creation (the job list of its start
// attributes).
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "platform/kernel/host_console_windows.hpp"
#include "platform/kernel/process_windows.hpp"

namespace Ostrel::Kernel {

namespace {

// The distinct standard handles that a child is to receive.
std::vector<HANDLE> StandardHandles(const STARTUPINFOA& StartupInfo) {
    std::vector<HANDLE> handles;
    if (!(StartupInfo.dwFlags & STARTF_USESTDHANDLES)) return handles;
    for (HANDLE handle : {StartupInfo.hStdInput, StartupInfo.hStdOutput, StartupInfo.hStdError}) {
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE) continue;
        if (std::find(handles.begin(), handles.end(), handle) == handles.end()) handles.push_back(handle);
    }
    return handles;
}

// A thread attribute list naming the job a child starts in and the only
// handles it inherits (none: no list of them).
class StartAttributes {
public:
    StartAttributes(HANDLE Job, std::vector<HANDLE> Handles) : FJob(Job), FHandles(std::move(Handles)) {
        const DWORD count = FHandles.empty() ? 1 : 2;
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, count, 0, &size);
        FStorage = std::make_unique<char[]>(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(FStorage.get());
        if (!::InitializeProcThreadAttributeList(list, count, 0, &size)) {
            FError = ::GetLastError();
            return;
        }
        FList = list;
        if (!FHandles.empty() &&
            !::UpdateProcThreadAttribute(FList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, FHandles.data(),
                                         FHandles.size() * sizeof(HANDLE), nullptr, nullptr)) {
            FError = ::GetLastError();
            return;
        }
        // Windows before 10 has no job list: there the child joins its job
        // once created.
        FJobInList = ::UpdateProcThreadAttribute(FList, 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, &FJob,
                                                 sizeof(FJob), nullptr, nullptr) != 0;
    }
    ~StartAttributes() {
        if (FList) ::DeleteProcThreadAttributeList(FList);
    }
    StartAttributes(const StartAttributes&) = delete;
    StartAttributes& operator=(const StartAttributes&) = delete;

    // 0 when the list is ready, the system's error otherwise.
    DWORD Error() const { return FError; }
    LPPROC_THREAD_ATTRIBUTE_LIST List() const { return FList; }
    bool JobInList() const { return FJobInList; }

private:
    HANDLE FJob;
    std::vector<HANDLE> FHandles;
    std::unique_ptr<char[]> FStorage;
    LPPROC_THREAD_ATTRIBUTE_LIST FList = nullptr;
    DWORD FError = 0;
    bool FJobInList = false;
};

BOOL FailWithJobClosed(HANDLE Job, DWORD Error) {
    ::CloseHandle(Job);
    ::SetLastError(Error);
    return FALSE;
}

// The characters of a command line, its final NUL included.
constexpr std::size_t MaxCommandLine = 32767;
// How often a start that the system failed inside itself is made.
constexpr int StartAttempts = 3;

BOOL FailWith(DWORD Error) {
    ::SetLastError(Error);
    return FALSE;
}

// Wine makes each new process's channel to its server as a descriptor
// that every process the host starts meanwhile inherits. A new process
// that dies before it is set up (see below) is then never seen to end
// while such a sibling lives, and its CreateProcessA never returns. One
// start at a time keeps each channel to its own process. Never destroyed,
// as the host's console lock.
std::mutex& StartLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

}  // namespace

BOOL CreateProcessA(const char* lpApplicationName, char* lpCommandLine,
                    SECURITY_ATTRIBUTES* lpProcessAttributes, SECURITY_ATTRIBUTES* lpThreadAttributes,
                    BOOL bInheritHandles, DWORD dwCreationFlags, void* lpEnvironment,
                    const char* lpCurrentDirectory, STARTUPINFOA* lpStartupInfo,
                    PROCESS_INFORMATION* lpProcessInformation) {
    // Nothing to start is refused as Windows refuses it; Wine would crash.
    if (!lpStartupInfo || !lpProcessInformation || (!lpApplicationName && !lpCommandLine))
        return FailWith(ERROR_INVALID_PARAMETER);
    // Longer than a command line may be: refused as Windows refuses it
    // (Wine's code differs).
    if (lpCommandLine && std::strlen(lpCommandLine) >= MaxCommandLine)
        return FailWith(ERROR_FILENAME_EXCED_RANGE);

    // The child is in its job from its creation on, so a host that exits
    // at any moment leaves it in a job that the exit ends, and all that
    // it starts joins too.
    const HANDLE job = Windows::CreateChildJob();
    if (!job) return FALSE;
    std::vector<HANDLE> inherited = bInheritHandles ? StandardHandles(*lpStartupInfo) : std::vector<HANDLE>{};
    // An empty handle list would be refused; no handles means no inheritance.
    const BOOL inherit = inherited.empty() ? FALSE : TRUE;
    const StartAttributes attributes(job, std::move(inherited));
    if (attributes.Error() != 0) return FailWithJobClosed(job, attributes.Error());
    STARTUPINFOEXA startup{};
    startup.StartupInfo = *lpStartupInfo;
    startup.StartupInfo.cb = sizeof(startup);
    startup.lpAttributeList = attributes.List();
    const DWORD flags = dwCreationFlags | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT;
    PROCESS_INFORMATION info{};
    // Wine, on a loaded machine of few processors, now and then fails a
    // start with ERROR_INTERNAL_ERROR: the new process ended before Wine
    // had set it up, so none of its code ran. Such a start is made again.
    BOOL created = FALSE;
    const std::shared_lock<std::shared_mutex> console(Windows::HostConsoleLock());
    const std::lock_guard<std::mutex> oneStart(StartLock());
    for (int attempt = 0; attempt < StartAttempts && !created; ++attempt) {
        created =
            ::CreateProcessA(lpApplicationName, lpCommandLine, lpProcessAttributes, lpThreadAttributes,
                             inherit, flags, lpEnvironment, lpCurrentDirectory, &startup.StartupInfo, &info);
        if (!created && ::GetLastError() != ERROR_INTERNAL_ERROR) break;
    }
    if (!created) return FailWithJobClosed(job, ::GetLastError());
    // Without a job list: the child joins before it runs a single
    // instruction.
    if (!attributes.JobInList() && !::AssignProcessToJobObject(job, info.hProcess)) {
        const DWORD error = ::GetLastError();
        ::TerminateProcess(info.hProcess, static_cast<UINT>(-1));
        ::CloseHandle(info.hThread);
        ::CloseHandle(info.hProcess);
        return FailWithJobClosed(job, error);
    }
    if (!(dwCreationFlags & CREATE_SUSPENDED)) ::ResumeThread(info.hThread);
    Windows::AdoptChild(info.hProcess, info.dwProcessId, job);
    *lpProcessInformation = info;
    return TRUE;
}

}  // namespace Ostrel::Kernel
