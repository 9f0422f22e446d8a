// Children started by the POSIX kernel layer.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <shared_mutex>

#include "platform/kernel/kernel.hpp"

namespace Ostrel::Kernel::Posix {

// One child, shared by all handles naming it. The child is reaped when
// the record goes, never earlier, so its pid cannot be recycled while a
// handle names it.
class ChildProcess {
public:
    // onTerminal: the child leads a session on a terminal of its own, and
    // every process of that session is ended with it.
    ChildProcess(pid_t pid, int pidfd, bool onTerminal);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return FPid; }

    // Readable once the child has ended; -1 where the system has no
    // process descriptors, and HasEnded() must be polled.
    int EndFd() const { return FPidfd; }

    bool HasEnded();

    // STILL_ACTIVE while it runs.
    DWORD ExitCode();

    // SIGKILL to its process group while it runs, and on a terminal to
    // every process of its session; false with ESRCH once it has ended by
    // itself.
    bool KillGroup();

    // The same, whether it runs or not.
    bool Signal();

    // SIGINT to its process group while it runs; false with ESRCH once it
    // has ended.
    bool InterruptGroup();

private:
    const pid_t FPid;
    const int FPidfd;
    const bool FOnTerminal;
    std::mutex FMutex;
    bool FEnded = false;
    DWORD FExitCode = STILL_ACTIVE;
};

// The fields of a process's stat in /proc that the kernel layer reads.
struct ProcessStat {
    char State = 0;
    long Parent = 0;
    long Group = 0;
    long Session = 0;
};

// Reads the stat that Path names (relative to the directory dirFd, or
// absolute) with plain reads: processes vanish while they are looked at
// all the time, so nothing here throws or allocates. False where it cannot
// be read.
bool ReadProcessStat(int dirFd, const char* Path, ProcessStat& Stat);

// Held from before a child is started until it is adopted; not granted
// once the host has begun to exit.
class SpawnPermit {
public:
    SpawnPermit();
    bool Granted() const;

private:
    std::shared_lock<std::shared_mutex> FLock;
};

// The record of a child just started, with its process descriptor if the
// start made one (-1: it is opened here) and whether its standard handles
// are a terminal's; it becomes reachable by OpenProcess.
std::shared_ptr<ChildProcess> AdoptChild(pid_t pid, int pidfd, bool onTerminal);

// Kills the process group of every child that still runs with a handle
// open, and grants no spawn afterwards. Registered with atexit, so a host
// returning from main during a run leaves no child behind.
void KillRemainingChildren();

}  // namespace Ostrel::Kernel::Posix
