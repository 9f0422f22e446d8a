#include "platform/kernel/process_posix.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/kernel/handles_posix.hpp"

#ifdef __linux__
#include <sys/ioctl.h>
#include <sys/syscall.h>
#endif

namespace Ostrel::Kernel {

using Posix::Fail;

namespace Posix {
namespace {

// Children that have a live record, by pid: what OpenProcess can reach.
class ChildRegistry {
public:
    void Add(const std::shared_ptr<ChildProcess>& child) {
        std::lock_guard<std::mutex> lock(FMutex);
        FChildren[child->Pid()] = child;
    }

    // Called by the record as it goes; the pid is not reaped yet, so no
    // newer child can have taken it.
    void Remove(pid_t pid) {
        std::lock_guard<std::mutex> lock(FMutex);
        FChildren.erase(pid);
    }

    std::shared_ptr<ChildProcess> Find(pid_t pid) {
        std::lock_guard<std::mutex> lock(FMutex);
        const auto found = FChildren.find(pid);
        return found == FChildren.end() ? nullptr : found->second.lock();
    }

    // Copies out of the lock: dropping the last reference to a record
    // runs its destructor, which takes the lock.
    std::vector<std::shared_ptr<ChildProcess>> All() {
        std::vector<std::shared_ptr<ChildProcess>> all;
        std::lock_guard<std::mutex> lock(FMutex);
        for (const auto& entry : FChildren) {
            if (auto child = entry.second.lock()) all.push_back(std::move(child));
        }
        return all;
    }

private:
    std::mutex FMutex;
    std::unordered_map<pid_t, std::weak_ptr<ChildProcess>> FChildren;
};

// Never destroyed: records may still go while the host exits.
ChildRegistry& Registry() {
    static ChildRegistry* registry = new ChildRegistry;
    return *registry;
}

// Spawns and the kill at exit exclude each other: a worker still running
// while the host exits must not start a child that outlives it.
struct SpawnGate {
    std::shared_mutex mutex;
    bool closed = false;
};

// Never destroyed: workers may still spawn while the host exits.
SpawnGate& Gate() {
    static SpawnGate* gate = new SpawnGate;
    return *gate;
}

// Reported when something else in the host reaped the child (a
// waitpid(-1), or SIGCHLD ignored) and the system keeps no status for it:
// it is lost.
constexpr DWORD LostExitCode = 0xFFFFFFFF;

#ifdef __linux__
// PIDFD_GET_INFO of <linux/pidfd.h> (Linux 6.15), its first version:
// what a process descriptor tells of its process, the exit status even
// after someone else has reaped it.
struct PidfdInfo {
    std::uint64_t mask;
    std::uint64_t cgroupid;
    std::uint32_t ids[11];
    std::int32_t exitCode;  // a wait status
};
static_assert(sizeof(PidfdInfo) == 64);
constexpr std::uint64_t PidfdInfoExit = 1u << 3;
constexpr unsigned long PidfdGetInfo = _IOWR(0xFF, 11, PidfdInfo);
#endif

#ifdef __linux__
// The kernel keeps the status for the descriptor a moment after the child
// stops being waitable: a look in between finds the process without it
// (about 1 in 100 children of a host that ignores SIGCHLD). Mostly it is
// there within some dozens of looks a yield apart; on a loaded machine the
// kernel's step between may wait for a processor, so the looks go on, a
// millisecond apart, for up to a second.
constexpr int ReapedStatusYields = 100;
constexpr auto ReapedStatusLimit = std::chrono::seconds(1);
#endif

// The exit status of a child that something else reaped, as the kernel
// kept it for its process descriptor; false where it kept none.
bool ReapedExitCode(int pidfd, DWORD& exitCode) {
#ifdef __linux__
    if (pidfd < 0) return false;
    const auto giveUp = std::chrono::steady_clock::now() + ReapedStatusLimit;
    for (int look = 0;; ++look) {
        PidfdInfo info{};
        info.mask = PidfdInfoExit;
        // A kernel that keeps no status fails once the process is gone.
        if (ioctl(pidfd, PidfdGetInfo, &info) < 0) return false;
        if (info.mask & PidfdInfoExit) {
            exitCode = WIFEXITED(info.exitCode) ? static_cast<DWORD>(WEXITSTATUS(info.exitCode))
                                                : static_cast<DWORD>(-WTERMSIG(info.exitCode));
            return true;
        }
        if (look < ReapedStatusYields) {
            sched_yield();
        } else {
            if (std::chrono::steady_clock::now() >= giveUp) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
#else
    (void)pidfd;
    (void)exitCode;
    return false;
#endif
}

void Reap(pid_t pid, int pidfd) {
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED) < 0 && errno == EINTR) {
    }
    if (pidfd >= 0) close(pidfd);
}

// A descriptor (close-on-exec) that becomes readable when the child
// ends, or -1. Opened before the child can be reaped, so it names it.
int OpenPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// The session of the process that a /proc entry names; 0 for a zombie,
// which cannot be ended again, and for a process that is gone.
long LiveSessionOf(int procFd, const char* entryName) {
    char path[64];
    if (std::snprintf(path, sizeof path, "%s/stat", entryName) >= static_cast<int>(sizeof path)) return 0;
    ProcessStat stat;
    if (!ReadProcessStat(procFd, path, stat)) return 0;
    return stat.State == 'Z' ? 0 : stat.Session;
}

// Kills the processes of the session that leader leads. A process that
// made a session of its own has left it. Returns whether it found any.
bool KillSessionMembers(pid_t leader) {
    DIR* processes = opendir("/proc");
    if (processes == nullptr) return false;
    bool found = false;
    while (const dirent* entry = readdir(processes)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || LiveSessionOf(dirfd(processes), entry->d_name) != leader) continue;
        found = true;
        kill(static_cast<pid_t>(pid), SIGKILL);
    }
    closedir(processes);
    return found;
}

// What the session's processes start while they are being ended is
// ended too, in a few rounds. The caller's errno stays.
constexpr int SessionRounds = 8;

void SignalSession(pid_t leader) {
    const int callerErrno = errno;
    for (int round = 0; round < SessionRounds && KillSessionMembers(leader); ++round) {
    }
    errno = callerErrno;
}

bool SignalGroup(pid_t pid, int signal) {
    // The child leads its own group; if it left that group, reach it
    // at least.
    return kill(-pid, signal) == 0 || kill(pid, signal) == 0;
}

}  // namespace

ChildProcess::ChildProcess(pid_t pid, int pidfd, bool onTerminal)
    : FPid(pid), FPidfd(pidfd), FOnTerminal(onTerminal) {}

ChildProcess::~ChildProcess() {
    Registry().Remove(FPid);
    if (HasEnded()) {
        Reap(FPid, FPidfd);
        return;
    }
    // Still running: a thread of its own waits for it, so that no zombie
    // is left and nobody blocks.
    try {
        std::thread(Reap, FPid, FPidfd).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the child stays unreaped until the host ends.
    }
}

bool ChildProcess::HasEnded() {
    std::lock_guard<std::mutex> lock(FMutex);
    if (FEnded) return true;
    siginfo_t info{};
    int result;
    do {
        result = waitid(P_PID, static_cast<id_t>(FPid), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        if (errno == ECHILD) {
            FEnded = true;
            if (!ReapedExitCode(FPidfd, FExitCode)) FExitCode = LostExitCode;
        }
        return FEnded;
    }
    if (info.si_pid == 0) return false;
    FEnded = true;
    FExitCode =
        info.si_code == CLD_EXITED ? static_cast<DWORD>(info.si_status) : static_cast<DWORD>(-info.si_status);
    return true;
}

DWORD ChildProcess::ExitCode() {
    HasEnded();
    std::lock_guard<std::mutex> lock(FMutex);
    return FExitCode;
}

bool ChildProcess::KillGroup() {
    if (HasEnded()) {
        errno = ESRCH;
        return false;
    }
    return Signal();
}

bool ChildProcess::Signal() {
    const bool signalled = SignalGroup(FPid, SIGKILL);
    if (FOnTerminal) SignalSession(FPid);
    return signalled;
}

bool ChildProcess::InterruptGroup() {
    if (HasEnded()) {
        errno = ESRCH;
        return false;
    }
    return SignalGroup(FPid, SIGINT);
}

SpawnPermit::SpawnPermit() : FLock(Gate().mutex) {}

bool ReadProcessStat(int dirFd, const char* Path, ProcessStat& Stat) {
    const int fd = openat(dirFd, Path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The fields wanted end well within this: the name is at most 64 bytes.
    char text[512];
    ssize_t got;
    do {
        got = read(fd, text, sizeof text - 1);
    } while (got < 0 && errno == EINTR);
    close(fd);
    if (got <= 0) return false;
    text[got] = '\0';
    // pid (name) state ppid pgrp session ...; the name may hold anything,
    // the later fields no ')'.
    const char* nameEnd = std::strrchr(text, ')');
    return nameEnd != nullptr && std::sscanf(nameEnd + 1, " %c %ld %ld %ld", &Stat.State, &Stat.Parent,
                                             &Stat.Group, &Stat.Session) == 4;
}

bool SpawnPermit::Granted() const { return !Gate().closed; }

std::shared_ptr<ChildProcess> AdoptChild(pid_t pid, int pidfd, bool onTerminal) {
    auto child = std::make_shared<ChildProcess>(pid, pidfd >= 0 ? pidfd : OpenPidfd(pid), onTerminal);
    Registry().Add(child);
    return child;
}

void KillRemainingChildren() {
    std::unique_lock<std::shared_mutex> lock(Gate().mutex);
    Gate().closed = true;
    for (const auto& child : Registry().All()) {
        if (!child->HasEnded()) child->Signal();
    }
}

namespace {

// Registered as the layer loads, so that it runs however early the host
// exits, before any child or after.
[[maybe_unused]] const bool ExitKillRegistered = std::atexit(KillRemainingChildren) == 0;

}  // namespace

}  // namespace Posix

HANDLE OpenProcess(DWORD /*dwDesiredAccess*/, BOOL /*bInheritHandle*/, DWORD dwProcessId) {
    auto child = Posix::Registry().Find(static_cast<pid_t>(dwProcessId));
    if (!child) {
        Fail(ESRCH);
        return 0;
    }
    return Posix::AddHandle(std::move(child));
}

BOOL TerminateProcess(HANDLE hProcess, unsigned int /*uExitCode*/) {
    const auto child = Posix::FindProcess(hProcess);
    if (!child) return FALSE;
    return child->KillGroup() ? TRUE : Fail(errno);
}

BOOL InterruptProcess(HANDLE hProcess) {
    const auto child = Posix::FindProcess(hProcess);
    if (!child) return FALSE;
    return child->InterruptGroup() ? TRUE : Fail(errno);
}

BOOL GetExitCodeProcess(HANDLE hProcess, DWORD* lpExitCode) {
    if (lpExitCode == nullptr) return Fail(EINVAL);
    const auto child = Posix::FindProcess(hProcess);
    if (!child) return FALSE;
    *lpExitCode = child->ExitCode();
    return TRUE;
}

}  // namespace Ostrel::Kernel
