/*
 * Runs a host program through a shell pipe under timeout, turns its output and wait status into a
 * THostRun, and finds leftover processes by scanning /proc. RunHost reads the numbers first and
 * calls pclose afterwards, which waits for the end and yields the status. ChildrenLeftBy ignores
 * the run and goes by command lines alone, so the mark has to be unique to the run.
 */
#include "support/host_run.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>

#include "support/run_helpers.hpp"

namespace OstrelTest {

THostRun RunHost(const std::string& Program, const std::vector<std::string>& Arguments,
                 std::chrono::seconds Limit) {
    THostRun run;
    // Options already set are kept: a=1 becomes a=1:detect_leaks=0. With exec, timeout takes the
    // shell's place, so pclose reports the status of timeout itself.
    std::string command = "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 exec timeout -s KILL " +
                          std::to_string(Limit.count()) + " " + QuoteWord(Program);
    for (const std::string& word : Arguments) command += " " + QuoteWord(word);
    FILE* host = ::popen(command.c_str(), "r");
    if (!host) {
        run.StartFailure = "popen failed, errno " + std::to_string(errno);
        return run;
    }
    long number = 0;
    while (std::fscanf(host, "%ld", &number) == 1) run.Printed.push_back(number);
    const int status = ::pclose(host);
    // timeout reports a kill as 128 + the signal's number.
    run.Ended = WIFEXITED(status) && WEXITSTATUS(status) < 128;
    // A death by signal carries no exit code; ExitCode then stays -1.
    if (WIFEXITED(status)) run.ExitCode = WEXITSTATUS(status);
    return run;
}

namespace {

// The process's command line, as far as it could be read: one that ends
// meanwhile fails the read (ESRCH), which a stream would throw.
std::string CommandLineOf(const char* Pid) {
    std::string text;
    const int file = ::open((std::string("/proc/") + Pid + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return text;
    char chunk[4096];
    // The arguments are separated by NUL bytes, so the text is appended by length; a C string
    // would stop after the first one.
    for (ssize_t got; (got = ::read(file, chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<std::size_t>(got));
    ::close(file);
    return text;
}

}  // namespace

std::vector<long> ChildrenLeftBy(const THostRun&, const std::string& Mark) {
    std::vector<long> found;
    DIR* proc = ::opendir("/proc");
    while (dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        const std::string text = CommandLineOf(entry->d_name);
        // A process may end after its command line was read; the second look drops it.
        if (text.find(Mark) != std::string::npos && ProcessAlive(std::stol(entry->d_name)))
            found.push_back(std::stol(entry->d_name));
    }
    ::closedir(proc);
    return found;
}

}  // namespace OstrelTest
