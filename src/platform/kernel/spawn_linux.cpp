// Built without sanitizers: the child shares the host's memory until it
// executes the program (as with vfork), so it runs no instrumented code
// and calls no function a sanitizer intercepts, only raw system calls.
#include "platform/kernel/spawn_linux.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace Ostrel::Kernel::Posix {

namespace {

// The child's own stack while it shares the host's memory.
constexpr std::size_t StackSize = 64 * 1024;
// The kernel's signal set: 64 signals.
constexpr unsigned long SigsetSize = 8;

struct Shared {
    const LinuxSpawn* spawn;
    int error;  // the child's, set before it exits
};

long Raw(long number, long a = 0, long b = 0, long c = 0, long d = 0) {
    const long result = syscall(number, a, b, c, d);
    return result < 0 ? -errno : result;
}

[[noreturn]] void Fail(Shared& shared, long error) {
    shared.error = static_cast<int>(-error);
    for (;;) syscall(SYS_exit, 127);
}

int Child(void* argument) {
    Shared& shared = *static_cast<Shared*>(argument);
    const LinuxSpawn& spawn = *shared.spawn;
    // Every signal back to its default (the child has its own table), as
    // the host's handlers must not run here; still all blocked.
    const unsigned long noAction[4] = {};  // SIG_DFL, no flags, no mask
    for (long signal = 1; signal <= 64; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP)
            Raw(SYS_rt_sigaction, signal, reinterpret_cast<long>(noAction), 0, SigsetSize);
    }
    // A session of its own: its process group is its pid, and its only
    // terminal is one it opens below.
    long result = Raw(SYS_setsid);
    if (result < 0) Fail(shared, result);
    for (int target = 0; target < 3; ++target) {
        int source = spawn.standard[target];
        const char* const opened = spawn.terminal[target] != nullptr ? spawn.terminal[target]
                                   : source < 0                      ? "/dev/null"
                                                                     : nullptr;
        if (opened == nullptr && source == target) continue;
        if (opened != nullptr) {
            result = Raw(SYS_openat, AT_FDCWD, reinterpret_cast<long>(opened), O_RDWR);
            if (result < 0) Fail(shared, result);
            if (result == target) continue;
            source = static_cast<int>(result);
            result = Raw(SYS_dup3, source, target, 0);
            Raw(SYS_close, source);
        } else {
            result = Raw(SYS_dup3, source, target, 0);
        }
        if (result < 0) Fail(shared, result);
    }
#ifdef SYS_close_range
    if (Raw(SYS_close_range, 3, ~0U, 0) < 0)
#endif
    {
        for (int fd = 3; fd < spawn.descriptorLimit; ++fd) Raw(SYS_close, fd);
    }
    if (spawn.directory != nullptr) {
        result = Raw(SYS_chdir, reinterpret_cast<long>(spawn.directory));
        if (result < 0) Fail(shared, result);
    }
    const unsigned long none = 0;
    Raw(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(&none), 0, SigsetSize);
    // The PATH search of execvp: a program that is not there, or not
    // allowed, sends it on to the next; the first other failure ends it.
    bool denied = false;
    result = -ENOENT;
    for (char* const* program = spawn.programs; *program != nullptr; ++program) {
        result = Raw(SYS_execve, reinterpret_cast<long>(*program), reinterpret_cast<long>(spawn.argv),
                     reinterpret_cast<long>(spawn.envp));
        if (result == -EACCES) {
            denied = true;
            continue;
        }
        if (result == -ENOENT || result == -ESTALE || result == -ENOTDIR || result == -ENODEV ||
            result == -ETIMEDOUT)
            continue;
        break;
    }
    Fail(shared, denied && (result == -ENOENT || result == -ENOTDIR || result == -ESTALE ||
                            result == -ENODEV || result == -ETIMEDOUT)
                     ? -EACCES
                     : result);
}

using CloneFunction = int (*)(int (*)(void*), void*, int, void*, ...);

// The C library's own clone: ThreadSanitizer puts one of its own in its
// place, whose code would run in the child, on the host's memory.
CloneFunction SystemClone() {
    static const CloneFunction function = [] {
        void* library = dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
        void* symbol = library != nullptr ? dlsym(library, "clone") : nullptr;
        return symbol != nullptr ? reinterpret_cast<CloneFunction>(symbol) : &clone;
    }();
    return function;
}

}  // namespace

pid_t SpawnWithPidfd(const LinuxSpawn& spawn, int& pidfd) {
    void* stack =
        mmap(nullptr, StackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) return -errno;
    Shared shared{&spawn, 0};
    // No handler of the host may run in the child: it starts with every
    // signal blocked.
    sigset_t all;
    sigset_t saved;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved);
    // Shared memory, this thread waiting until the child has executed its
    // program or ended.
    int descriptor = -1;
    const CloneFunction start = SystemClone();
    const pid_t pid = start(Child, static_cast<char*>(stack) + StackSize,
                            CLONE_VM | CLONE_VFORK | CLONE_PIDFD | SIGCHLD, &shared, &descriptor);
    const int cloneError = errno;
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    munmap(stack, StackSize);
    if (pid < 0) return -cloneError;
    if (shared.error != 0) {
        // Reaped here, unless the host's SIGCHLD setting had the kernel do it.
        siginfo_t info{};
        while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED) < 0 && errno == EINTR) {
        }
        close(descriptor);
        return -shared.error;
    }
    pidfd = descriptor;
    return pid;
}

}  // namespace Ostrel::Kernel::Posix
