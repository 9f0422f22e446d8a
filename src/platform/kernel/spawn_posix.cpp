// CreateProcessA and CreateProcessOnTerminal: a child started with the
// three standard handles only, in a session of its own (the registry of children: process_posix.cpp).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/command_line_posix.hpp"
#include "platform/kernel/handles_posix.hpp"
#include "platform/kernel/process_posix.hpp"
#include "platform/kernel/terminal.hpp"
#ifdef __linux__
#include "platform/kernel/spawn_linux.hpp"
#endif

extern char** environ;

namespace Ostrel::Kernel {

using Posix::Fail;

namespace {

struct Program {
    std::string file;
    bool searchPath = false;
    std::vector<std::string> arguments;  // argv, argv[0] included
};

// A relative program file is taken relative to the host's directory,
// not to the directory the child starts in.
int MakeAbsolute(std::string& path) {
    if (path[0] == '/') return 0;
    const std::unique_ptr<char, decltype(&std::free)> directory(getcwd(nullptr, 0), &std::free);
    if (!directory) return errno;
    path = std::string(directory.get()) + "/" + path;
    return 0;
}

// 0 or the errno value CreateProcessA fails with.
int PlanProgram(const char* applicationName, const char* commandLine, Program& program) {
    const std::string line = commandLine != nullptr ? commandLine : "";
    if (applicationName == nullptr) {
        if (!Posix::SplitCommandLine(line, program.arguments) || program.arguments.empty()) return EINVAL;
        program.file = program.arguments[0];
        program.searchPath = program.file.find('/') == std::string::npos;
    } else {
        program.file = applicationName;
        if (program.file.empty()) return ENOENT;
        std::vector<std::string> rest;
        if (!Posix::SplitArgumentsAfter(program.file, line, rest)) return EINVAL;
        program.arguments.push_back(program.file);
        program.arguments.insert(program.arguments.end(), rest.begin(), rest.end());
    }
    return program.searchPath ? 0 : MakeAbsolute(program.file);
}

// The descriptors a child may have open: those below this.
int DescriptorLimit() {
    const long openMax = sysconf(_SC_OPEN_MAX);
    return openMax > 0 && openMax < 65536 ? static_cast<int>(openMax) : 65536;
}

// argv or envp: pointers into strings that outlive the spawn.
std::vector<char*> PointerList(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& text : strings) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The entries of a block of NUL-terminated strings ended by an empty one;
// nothing after that empty entry is read.
std::vector<char*> EnvironmentEntries(char* block) {
    std::vector<char*> entries;
    for (char* entry = block; *entry != '\0'; entry += std::strlen(entry) + 1) entries.push_back(entry);
    entries.push_back(nullptr);
    return entries;
}

// Where each of the child's standard handles comes from, as lpStartupInfo
// gives them; keeps what it found open until the spawn is done.
class StandardSources {
public:
    // One of the child's standard handles: a descriptor of the host's to
    // give it (its own number keeps the host's), the null device (fd -1),
    // or the path of a terminal to open in the child's new session.
    struct Source {
        int fd;
        const char* terminal = nullptr;
    };

    StandardSources() = default;
    ~StandardSources() {
        for (const int fd : FTemporaryFds) close(fd);
    }
    StandardSources(const StandardSources&) = delete;
    StandardSources& operator=(const StandardSources&) = delete;

    // 0 or the errno value of the failure. A terminal (its child side's
    // path) gives all three; otherwise they come from the start-up info.
    int Resolve(const STARTUPINFOA* startup, const char* terminal) {
        if (terminal != nullptr) {
            // Opened anew in the child's new session: the first open makes
            // it the controlling terminal.
            FOnTerminal = true;
            for (Source& source : FSources) source.terminal = terminal;
            return 0;
        }
        if (!(startup->dwFlags & STARTF_USESTDHANDLES)) return 0;
        const HANDLE standard[] = {startup->hStdInput, startup->hStdOutput, startup->hStdError};
        for (int target = 0; target < 3; ++target) {
            const int error = Resolve(standard[target], FSources[target]);
            if (error != 0) return error;
        }
        return 0;
    }

    const Source& operator[](int target) const { return FSources[target]; }
    // The standard handles are a terminal's child side.
    bool OnTerminal() const { return FOnTerminal; }

private:
    // Handle 0 gives the child /dev/null there.
    int Resolve(HANDLE handle, Source& source) {
        if (handle == 0) {
            source.fd = -1;
            return 0;
        }
        const auto descriptor = Posix::FindDescriptor(handle);
        if (!descriptor) return EBADF;
        FDescriptors.push_back(descriptor);  // open until the spawn
        int fd = descriptor->Fd();
        if (fd < 3) {
            // Moved out of 0..2, or one dup2 could overwrite another's source.
            fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
            if (fd < 0) return errno;
            FTemporaryFds.push_back(fd);
        }
        source.fd = fd;
        return 0;
    }

    Source FSources[3] = {{0}, {1}, {2}};
    bool FOnTerminal = false;
    std::vector<std::shared_ptr<Posix::Descriptor>> FDescriptors;
    std::vector<int> FTemporaryFds;
};

#ifdef __linux__

// What the child is set up with (spawn_linux.hpp).
class SpawnSetup {
public:
    int Prepare(const STARTUPINFOA* startup, const char* terminal, const char* directory) {
        const int error = FStandard.Resolve(startup, terminal);
        if (error != 0) return error;
        for (int target = 0; target < 3; ++target) {
            FSpawn.standard[target] = FStandard[target].fd;
            FSpawn.terminal[target] = FStandard[target].terminal;
        }
        FSpawn.directory = directory;
        FSpawn.descriptorLimit = DescriptorLimit();
        return 0;
    }

    // 0 or the errno value of the failure; a failing chdir or exec comes
    // back here, never as a child.
    int Spawn(const Program& program, char* const* argv, char* const* envp, pid_t& pid) {
        std::vector<std::string> programs;
        if (program.searchPath) {
            // The PATH search of posix_spawnp, in the host's PATH.
            const char* path = std::getenv("PATH");
            std::string directories = path != nullptr ? path : "/usr/bin:/bin";
            for (std::size_t from = 0;;) {
                const std::size_t colon = directories.find(':', from);
                const std::string directory = directories.substr(from, colon - from);
                programs.push_back(directory.empty() ? program.file : directory + "/" + program.file);
                if (colon == std::string::npos) break;
                from = colon + 1;
            }
        } else {
            programs.push_back(program.file);
        }
        std::vector<char*> list = PointerList(programs);
        FSpawn.programs = list.data();
        FSpawn.argv = argv;
        FSpawn.envp = envp;
        const pid_t result = Posix::SpawnWithPidfd(FSpawn, FPidfd);
        if (result < 0) return -result;
        pid = result;
        return 0;
    }

    // The child's process descriptor, or -1.
    int Pidfd() const { return FPidfd; }
    bool OnTerminal() const { return FStandard.OnTerminal(); }

private:
    StandardSources FStandard;
    Posix::LinuxSpawn FSpawn;
    int FPidfd = -1;
};

#else

// What the child is set up with; releases it all when the spawn is done.
class SpawnSetup {
public:
    SpawnSetup() = default;
    ~SpawnSetup() {
        if (FActionsReady) posix_spawn_file_actions_destroy(&FActions);
        if (FAttributesReady) posix_spawnattr_destroy(&FAttributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    int Prepare(const STARTUPINFOA* startup, const char* terminal, const char* directory) {
        int error = posix_spawn_file_actions_init(&FActions);
        if (error != 0) return error;
        FActionsReady = true;
        error = posix_spawnattr_init(&FAttributes);
        if (error != 0) return error;
        FAttributesReady = true;
        error = FStandard.Resolve(startup, terminal);
        for (int target = 0; target < 3 && error == 0; ++target)
            error = AddStandardHandle(FStandard[target], target);
        if (error == 0) error = CloseAllButStandard();
        if (error == 0 && directory != nullptr)
            error = posix_spawn_file_actions_addchdir_np(&FActions, directory);
        if (error == 0) error = SetSessionAndSignals();
        return error;
    }

    // 0 or the errno value of the failure; a failing chdir or exec comes
    // back here, never as a child.
    int Spawn(const Program& program, char* const* argv, char* const* envp, pid_t& pid) {
        return program.searchPath
                   ? posix_spawnp(&pid, program.file.c_str(), &FActions, &FAttributes, argv, envp)
                   : posix_spawn(&pid, program.file.c_str(), &FActions, &FAttributes, argv, envp);
    }

    // Opened by AdoptChild instead.
    int Pidfd() const { return -1; }
    bool OnTerminal() const { return FStandard.OnTerminal(); }

private:
    int AddStandardHandle(const StandardSources::Source& source, int target) {
        if (source.terminal != nullptr)
            return posix_spawn_file_actions_addopen(&FActions, target, source.terminal, O_RDWR, 0);
        if (source.fd < 0) return posix_spawn_file_actions_addopen(&FActions, target, "/dev/null", O_RDWR, 0);
        if (source.fd == target) return 0;
        return posix_spawn_file_actions_adddup2(&FActions, source.fd, target);
    }

    int CloseAllButStandard() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
        return posix_spawn_file_actions_addclosefrom_np(&FActions, 3);
#else
        // The layer's own descriptors are close-on-exec; close the host's
        // inheritable ones.
        const int limit = DescriptorLimit();
        for (int fd = 3; fd < limit; ++fd) {
            const int flags = fcntl(fd, F_GETFD);
            if (flags >= 0 && !(flags & FD_CLOEXEC)) {
                const int error = posix_spawn_file_actions_addclose(&FActions, fd);
                if (error != 0) return error;
            }
        }
        return 0;
#endif
    }

    // A session of its own (so its process group is its pid and its only
    // terminal is one opened in it), and none of the host's blocked or
    // ignored signals.
    int SetSessionAndSignals() {
#ifdef POSIX_SPAWN_SETSID
        short flags = POSIX_SPAWN_SETSID;
#else
        short flags = POSIX_SPAWN_SETPGROUP;
#endif
        flags |= POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        int error = posix_spawnattr_setflags(&FAttributes, flags);
        if (error == 0) error = posix_spawnattr_setsigmask(&FAttributes, &none);
        if (error == 0) error = posix_spawnattr_setsigdefault(&FAttributes, &all);
        return error;
    }

    posix_spawn_file_actions_t FActions{};
    posix_spawnattr_t FAttributes{};
    bool FActionsReady = false;
    bool FAttributesReady = false;
    StandardSources FStandard;
};

#endif

// The start itself: the standard handles from Startup, or all three the
// terminal whose child side is at Terminal.
BOOL StartChild(const char* applicationName, char* commandLine, void* environmentBlock, const char* directory,
                const STARTUPINFOA* startup, const char* terminal, PROCESS_INFORMATION* information) {
    Program program;
    int error = PlanProgram(applicationName, commandLine, program);
    if (error != 0) return Fail(error);
    SpawnSetup setup;
    error = setup.Prepare(startup, terminal, directory);
    if (error != 0) return Fail(error);

    std::vector<char*> arguments = PointerList(program.arguments);
    std::vector<char*> environment;
    if (environmentBlock != nullptr) environment = EnvironmentEntries(static_cast<char*>(environmentBlock));
    char* const* const envp = environmentBlock != nullptr ? environment.data() : environ;

    const Posix::SpawnPermit permit;
    if (!permit.Granted()) return Fail(ECANCELED);
    pid_t pid = 0;
    error = setup.Spawn(program, arguments.data(), envp, pid);
    if (error != 0) return Fail(error);

    const auto child = Posix::AdoptChild(pid, setup.Pidfd(), setup.OnTerminal());
    information->hProcess = Posix::AddHandle(child);
    information->hThread = Posix::AddHandle(child);
    information->dwProcessId = static_cast<DWORD>(pid);
    information->dwThreadId = static_cast<DWORD>(pid);
    return TRUE;
}

}  // namespace

BOOL CreateProcessA(const char* lpApplicationName, char* lpCommandLine,
                    SECURITY_ATTRIBUTES* /*lpProcessAttributes*/, SECURITY_ATTRIBUTES* /*lpThreadAttributes*/,
                    BOOL /*bInheritHandles*/, DWORD /*dwCreationFlags*/, void* lpEnvironment,
                    const char* lpCurrentDirectory, STARTUPINFOA* lpStartupInfo,
                    PROCESS_INFORMATION* lpProcessInformation) {
    if (lpStartupInfo == nullptr || lpProcessInformation == nullptr) return Fail(EINVAL);
    return StartChild(lpApplicationName, lpCommandLine, lpEnvironment, lpCurrentDirectory, lpStartupInfo,
                      nullptr, lpProcessInformation);
}

BOOL CreateProcessOnTerminal(const TTerminal& Terminal, const char* lpApplicationName, char* lpCommandLine,
                             DWORD /*dwCreationFlags*/, void* lpEnvironment, const char* lpCurrentDirectory,
                             PROCESS_INFORMATION* lpProcessInformation) {
    if (lpProcessInformation == nullptr) return Fail(EINVAL);
    return StartChild(lpApplicationName, lpCommandLine, lpEnvironment, lpCurrentDirectory, nullptr,
                      Terminal.ChildPath().c_str(), lpProcessInformation);
}

}  // namespace Ostrel::Kernel
