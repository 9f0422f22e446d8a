// Starting a child on Linux together with its process descriptor
// (CLONE_PIDFD), so that the descriptor names the child from its first
// moment, before anything can reap it. A host that ignores SIGCHLD has the
// kernel reap its children as they end; their exit status is then read
// through that descriptor (PIDFD_GET_INFO), where the system has it.
//
// A child with no exit signal would not be reaped by the kernel, but that
// does not last: executing a program gives it SIGCHLD again.
#pragma once

#include <sys/types.h>

namespace Ostrel::Kernel::Posix {

// All of it prepared by the caller: the child only reads it, and runs
// nothing but system calls until it executes the program.
struct LinuxSpawn {
    // The descriptors that become the child's 0, 1 and 2, each 3 or more;
    // -1 gives it /dev/null there, the target's own number keeps the
    // host's.
    int standard[3] = {0, 1, 2};
    // Or, where not nullptr, the path of a terminal that the child opens
    // there in its new session, which makes it its controlling terminal.
    const char* terminal[3] = {nullptr, nullptr, nullptr};
    // Or nullptr.
    const char* directory = nullptr;
    // The program files to try in turn (a PATH search), nullptr-ended.
    char* const* programs = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    // Where the system lacks close_range, the child closes every
    // descriptor from 3 up to this one, excluded.
    int descriptorLimit = 0;
};

// The child's pid, its descriptor in pidfd (close-on-exec), or minus the
// errno value of the failure: of the start itself, of the child's
// preparation or of the program's execution.
pid_t SpawnWithPidfd(const LinuxSpawn& spawn, int& pidfd);

}  // namespace Ostrel::Kernel::Posix
