#include "support/host_run.hpp"

#include <dirent.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "support/run_helpers.hpp"

namespace OstrelTest {

THostRun RunHost(const std::string& Program, const std::vector<std::string>& Arguments,
                 std::chrono::seconds Limit) {
    THostRun run;
    std::string command = "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 exec timeout -s KILL " +
                          std::to_string(Limit.count()) + " " + QuoteWord(Program);
    for (const std::string& word : Arguments) command += " " + QuoteWord(word);
    FILE* host = ::popen(command.c_str(), "r");
    if (!host) return run;
    long number = 0;
    while (std::fscanf(host, "%ld", &number) == 1) run.Printed.push_back(number);
    const int status = ::pclose(host);
    // timeout reports a kill as 128 + the signal's number.
    run.Ended = WIFEXITED(status) && WEXITSTATUS(status) < 128;
    if (WIFEXITED(status)) run.ExitCode = WEXITSTATUS(status);
    return run;
}

std::vector<long> ChildrenLeftBy(const THostRun&, const std::string& Mark) {
    std::vector<long> found;
    DIR* proc = ::opendir("/proc");
    while (dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        std::ifstream cmdline(std::string("/proc/") + entry->d_name + "/cmdline", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        if (text.find(Mark) != std::string::npos && ProcessAlive(std::stol(entry->d_name)))
            found.push_back(std::stol(entry->d_name));
    }
    ::closedir(proc);
    return found;
}

}  // namespace OstrelTest
