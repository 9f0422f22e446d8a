/*
 * Takes the process's figures from the /proc file system. Descriptors are counted as directory
 * entries, threads and memory are read from the status file, and children are found by looking
 * through every process for this one as parent.
 */
#include "stress/process_figures.hpp"

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace OstrelTest {

namespace {

// Finds the line starting with the name and a colon. stol skips the blanks before the number and
// stops at a unit after it; a missing field gives -1.
long StatusField(const std::string& Name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(Name + ":", 0) == 0) return std::stol(line.substr(Name.size() + 1));
    return -1;
}

// Children of this process, zombies included.
long CountChildren() {
    long children = 0;
    DIR* proc = opendir("/proc");
    while (dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // The command name stands in parentheses and may itself hold spaces or parentheses, so
        // reading resumes two characters past the last one, at the state.
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        char state = 0;
        long parent = 0;
        rest >> state >> parent;
        if (parent == static_cast<long>(::getpid())) ++children;
    }
    closedir(proc);
    return children;
}

}  // namespace

TProcessFigures MeasureProcess() {
    TProcessFigures f;
    DIR* fds = opendir("/proc/self/fd");
    while (dirent* entry = readdir(fds))
        if (entry->d_name[0] != '.') ++f.Handles;
    closedir(fds);
    --f.Handles;  // the directory just read
    f.Threads = StatusField("Threads");
    f.Children = CountChildren();
    f.ResidentKiB = StatusField("VmRSS");
    return f;
}

long PeakResidentKiB() { return StatusField("VmHWM"); }

}  // namespace OstrelTest
