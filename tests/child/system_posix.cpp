/*
 * Gives the test child its system calls on POSIX: descriptor input and output, sleep, process
 * details, signals and a copy of itself. Reads, writes and sleeps cut short by a signal are taken
 * up again, so a caught interrupt shows only in the counter that its handler raises and
 * InterruptsCaught reads.
 */
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>

#include "system.hpp"

extern char** environ;

namespace TestChild {

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t put = write(fd, data, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        // A pipe may take less than it was given, so the rest goes out in the next round.
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

long ReadSome(int fd, char* buffer, std::size_t size) {
    ssize_t got;
    do {
        got = read(fd, buffer, size);
    } while (got < 0 && errno == EINTR);
    return static_cast<long>(got);
}

void SleepMs(long milliseconds) {
    timespec left{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    // nanosleep leaves the unslept time in left, so going round again sleeps just the remainder.
    while (nanosleep(&left, &left) < 0 && errno == EINTR) {
    }
}

std::vector<std::string> EnvironmentEntries() {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
    return entries;
}

std::string CurrentDirectory() {
    char directory[PATH_MAX];
    return getcwd(directory, sizeof directory) != nullptr ? directory : "";
}

// From /proc/self/fd where there is one, less the descriptor reading it.
std::vector<int> OpenDescriptors() {
    std::vector<int> fds;
    if (DIR* listing = opendir("/proc/self/fd")) {
        const int own = dirfd(listing);
        while (const dirent* entry = readdir(listing)) {
            if (entry->d_name[0] == '.') continue;
            const int fd = std::atoi(entry->d_name);
            if (fd != own) fds.push_back(fd);
        }
        closedir(listing);
        return fds;
    }
    // Without /proc, each number is tried in turn; F_GETFD fails on one that is not open.
    for (int fd = 0; fd < 1024; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0) fds.push_back(fd);
    }
    return fds;
}

long OwnPid() { return static_cast<long>(getpid()); }

// POSIX starts programs with nothing of the kind.
std::string StartupDetails() { return ""; }

void IgnoreTerminationSignals() {
    // Ignored signals stay ignored in a program that StartCopy starts, whereas a caught one
    // returns to its default there.
    signal(SIGTERM, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    signal(SIGINT, SIG_IGN);
}

namespace {

volatile sig_atomic_t caughtInterrupts = 0;

void CountInterrupt(int) { caughtInterrupts = caughtInterrupts + 1; }

}  // namespace

void CatchInterrupt() {
    struct sigaction action {};
    action.sa_handler = CountInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

int InterruptsCaught() { return caughtInterrupts; }

void CloseStandardInput() { close(0); }

void CloseStandardOutput() {
    close(1);
    close(2);
}

long OpenExisting(const std::string& path, bool write) {
    const int fd = open(path.c_str(), (write ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return errno;
    close(fd);
    return 0;
}

long StartCopy(const char* argv0, const std::vector<std::string>& script) {
    std::vector<std::string> strings{argv0};
    strings.insert(strings.end(), script.begin(), script.end());
    std::vector<char*> argv;
    // argv points into strings, which must not change from here until the spawn.
    for (std::string& text : strings) argv.push_back(text.data());
    argv.push_back(nullptr);
    // The /proc link names the running program whatever argv0 says. Otherwise argv0 must work as a
    // path, since posix_spawn does not search PATH.
    const char* self = access("/proc/self/exe", X_OK) == 0 ? "/proc/self/exe" : argv0;
    pid_t pid = 0;
    if (posix_spawn(&pid, self, nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return static_cast<long>(pid);
}

}  // namespace TestChild
