/*
 * Implements the process, environment and wake handle helpers with POSIX calls and Linux's /proc.
 * ProcessAlive is the base for waiting: THeldProcess::WaitGone goes through WaitProcessGone, which
 * polls it, since waitpid serves only a process's own children. CountZombieChildren reads the same
 * stat files, but looks for the state that ProcessAlive counts as gone.
 */
#include "support/run_helpers.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace OstrelTest {

void SetHostVariable(const std::string& Name, const std::string& Value) {
    ::setenv(Name.c_str(), Value.c_str(), 1);
}

bool AddedBySystem(const std::string&) { return false; }

std::string MissingFolderReason() { return std::strerror(ENOENT); }

bool WaitWakeHandle(Ostrel::TWakeHandle Handle, std::chrono::milliseconds Limit) {
    pollfd entry{Handle, POLLIN, 0};
    // poll takes its limit as an int, so a longer one is cut to INT_MAX milliseconds, about 24
    // days.
    const auto ms = std::min<std::chrono::milliseconds::rep>(Limit.count(), INT_MAX);
    // poll also returns 1 for an error or an invalid descriptor; only POLLIN means ready.
    return ::poll(&entry, 1, static_cast<int>(ms)) == 1 && (entry.revents & POLLIN);
}

bool Inheritable(Ostrel::TWakeHandle Handle) {
    const int flags = ::fcntl(Handle, F_GETFD);
    return flags < 0 || !(flags & FD_CLOEXEC);
}

long OwnProcessId() { return static_cast<long>(::getpid()); }

void KillProcess(long Pid) { ::kill(static_cast<pid_t>(Pid), SIGKILL); }

// Linux hands out every other id before it reuses one: holding the id is
// enough.
THeldProcess::THeldProcess(long Pid) : FPid(Pid) {}

THeldProcess::~THeldProcess() = default;

void THeldProcess::Kill() { KillProcess(FPid); }

bool THeldProcess::WaitGone(std::chrono::milliseconds Limit) { return WaitProcessGone(FPid, Limit); }

bool ChildrenCanBeInterrupted() { return true; }

bool ProcessAlive(long Pid) {
    std::ifstream stat("/proc/" + std::to_string(Pid) + "/stat");
    if (!stat) return false;
    std::string line;
    std::getline(stat, line);
    // The name stands in parentheses and may hold spaces and parentheses itself, so the last one
    // counts: in "42 (my) app) S 1" it is at index 11 and the state S at 13.
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return false;
    const char state = line[close + 2];
    return state != 'Z' && state != 'X';
}

}  // namespace OstrelTest

#include <dirent.h>
#include <unistd.h>

namespace OstrelTest {

int CountZombieChildren() {
    int zombies = 0;
    DIR* proc = opendir("/proc");
    if (!proc) return 0;
    while (dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        // A process that ended since the folder was listed has no line to read and is skipped.
        if (!std::getline(stat, line)) continue;
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        // What follows the name begins with state and parent id: "Z 4100" gives Z and 4100,
        // counted if 4100 is this process.
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        long parent = 0;
        rest >> state >> parent;
        if (state == 'Z' && parent == static_cast<long>(::getpid())) ++zombies;
    }
    closedir(proc);
    return zombies;
}

}  // namespace OstrelTest
