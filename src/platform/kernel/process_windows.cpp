// The children this layer started, each known with its job while its own
// handle is open, and the calls that reach them: OpenProcess,
// TerminateProcess, CloseHandle.
#include <mutex>
#include <vector>

#include "platform/kernel/child_pipe_windows.hpp"
#include "platform/kernel/host_console_windows.hpp"
#include "platform/kernel/process_windows.hpp"

namespace Ostrel::Kernel::Windows {

namespace {

struct ChildJob {
    HANDLE Process;
    DWORD ProcessId;
    HANDLE Job;
};

class JobRegistry {
public:
    void Add(const ChildJob& Child) {
        std::lock_guard<std::mutex> lock(FMutex);
        FChildren.push_back(Child);
    }

    // A new handle to the child's process or to its job, or 0.
    HANDLE Duplicate(DWORD ProcessId, bool Job, DWORD Access, BOOL Inherit) {
        std::lock_guard<std::mutex> lock(FMutex);
        for (const ChildJob& child : FChildren) {
            if (child.ProcessId != ProcessId) continue;
            HANDLE copy = 0;
            const HANDLE self = ::GetCurrentProcess();
            const DWORD options = Job ? DUPLICATE_SAME_ACCESS : 0;
            if (!::DuplicateHandle(self, Job ? child.Job : child.Process, self, &copy, Access, Inherit,
                                   options))
                return 0;
            return copy;
        }
        return 0;
    }

    // Returns the job of the child whose own handle this is, or 0.
    HANDLE Take(HANDLE Process) {
        std::lock_guard<std::mutex> lock(FMutex);
        for (auto it = FChildren.begin(); it != FChildren.end(); ++it) {
            if (it->Process != Process) continue;
            const HANDLE job = it->Job;
            FChildren.erase(it);
            return job;
        }
        return 0;
    }

private:
    std::mutex FMutex;
    std::vector<ChildJob> FChildren;
};

// Never destroyed: handles may still be closed while the host exits.
JobRegistry& Registry() {
    static JobRegistry* registry = new JobRegistry;
    return *registry;
}

bool SetKillOnClose(HANDLE Job, bool Kill) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = Kill ? JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE : 0;
    return ::SetInformationJobObject(Job, JobObjectExtendedLimitInformation, &limits, sizeof(limits)) != 0;
}

}  // namespace

HANDLE CreateChildJob() {
    HANDLE job = ::CreateJobObjectA(nullptr, nullptr);
    if (!job) return 0;
    if (!SetKillOnClose(job, true)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(job);
        ::SetLastError(error);
        return 0;
    }
    return job;
}

void AdoptChild(HANDLE hProcess, DWORD ProcessId, HANDLE Job) { Registry().Add({hProcess, ProcessId, Job}); }

HANDLE DuplicateJobOf(DWORD ProcessId) { return Registry().Duplicate(ProcessId, true, 0, FALSE); }

HANDLE OpenChild(DWORD ProcessId, DWORD Access, BOOL Inherit) {
    return Registry().Duplicate(ProcessId, false, Access, Inherit);
}

void ReleaseChild(HANDLE hProcess) {
    const HANDLE job = Registry().Take(hProcess);
    if (!job) return;
    SetKillOnClose(job, false);
    ::CloseHandle(job);
}

}  // namespace Ostrel::Kernel::Windows

namespace Ostrel::Kernel {

HANDLE OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId) {
    // TerminateProcess looks at the child's state and id.
    const DWORD access = dwDesiredAccess | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION;
    if (const HANDLE child = Windows::OpenChild(dwProcessId, access, bInheritHandle)) return child;
    return ::OpenProcess(dwDesiredAccess, bInheritHandle, dwProcessId);
}

BOOL TerminateProcess(HANDLE hProcess, unsigned int uExitCode) {
    const HANDLE job = Windows::DuplicateJobOf(::GetProcessId(hProcess));
    if (!job) return ::TerminateProcess(hProcess, uExitCode);
    BOOL result;
    if (::WaitForSingleObject(hProcess, 0) == WAIT_TIMEOUT) {
        result = ::TerminateJobObject(job, uExitCode);
    } else {
        // Ended by itself: what it left running is not ours to end.
        ::SetLastError(ERROR_ACCESS_DENIED);
        result = FALSE;
    }
    const DWORD error = ::GetLastError();
    ::CloseHandle(job);
    ::SetLastError(error);
    return result;
}

// The group's id is its leader's process id.
BOOL InterruptProcess(HANDLE hProcess) {
    if (::WaitForSingleObject(hProcess, 0) != WAIT_TIMEOUT) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return Windows::SendBreak(::GetProcessId(hProcess));
}

BOOL CloseHandle(HANDLE hObject) {
    Windows::ReleaseChild(hObject);
    Windows::ReleaseHostEnd(hObject);
    return ::CloseHandle(hObject);
}

}  // namespace Ostrel::Kernel
