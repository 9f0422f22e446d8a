/*
 * Starts a child with posix_spawnp on pipes or a pseudo-terminal, and cuts what is read from it
 * into lines. The constructor keeps the host's descriptors and closes the child's, so that a
 * reader can see the output end; the destructor closes what is left and waits for the process.
 * Fail builds its exception from errno, so it has to come before another call changes that.
 */
#include "plain_child.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace OstrelBench {

namespace {

// {host side, child side}.
void OpenTerminal(int (&Sides)[2]) {
    Sides[0] = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (Sides[0] < 0 || grantpt(Sides[0]) < 0 || unlockpt(Sides[0]) < 0) Fail("posix_openpt");
    Sides[1] = open(ptsname(Sides[0]), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios mode{};
    if (Sides[1] < 0 || tcgetattr(Sides[1], &mode) < 0) Fail("open terminal");
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    mode.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
    if (tcsetattr(Sides[1], TCSANOW, &mode) < 0) Fail("tcsetattr");
}

}  // namespace

void Fail(const char* What) { throw std::runtime_error(std::string(What) + ": " + std::strerror(errno)); }

TChild::TChild(const std::vector<std::string>& Argv, bool Terminal) {
    int out[2];
    int in[2];
    if (Terminal) {
        OpenTerminal(out);
        in[0] = out[1];
        // A second descriptor for the same terminal side, so that Input and Output can each be
        // closed on its own.
        in[1] = fcntl(out[0], F_DUPFD_CLOEXEC, 0);
    } else if (pipe2(out, O_CLOEXEC) < 0 || pipe2(in, O_CLOEXEC) < 0) {
        Fail("pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 leaves its copies without the close-on-exec flag, so the child keeps 0, 1 and 2 while
    // the originals close at exec.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    std::vector<char*> args;
    for (const std::string& word : Argv) args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    const int error = posix_spawnp(&Pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    // On a terminal in[0] is the same descriptor as out[1], closed just above.
    if (!Terminal) close(in[0]);
    if (error != 0) {
        // posix_spawnp returns its error instead of setting errno, which Fail reads.
        errno = error;
        Fail("posix_spawnp");
    }
    Input = in[1];
    Output = out[0];
}

TChild::~TChild() {
    // Closed before the wait, so that a child reading its input sees the end and can exit.
    if (Input >= 0) close(Input);
    if (Output >= 0) close(Output);
    if (Pid > 0) waitpid(Pid, nullptr, 0);
}

void TLineCounter::Feed(const char* Data, std::size_t Size) {
    const char* end = Data + Size;
    while (Data < end) {
        const char* lineEnd =
            static_cast<const char*>(std::memchr(Data, '\n', static_cast<std::size_t>(end - Data)));
        if (!lineEnd) {
            Pending += static_cast<std::uint64_t>(end - Data);
            return;
        }
        // Text left over from earlier calls counts in: "ab" and then "c" with a line end make one
        // line of 3 bytes. An empty line has length 0 and is not counted.
        const std::uint64_t length = Pending + static_cast<std::uint64_t>(lineEnd - Data);
        if (length > 0) {
            ++Lines;
            Bytes += length;
        }
        Pending = 0;
        Data = lineEnd + 1;
    }
}

void ReadToEnd(int Fd, TLineCounter& Counter, std::size_t Size) {
    std::vector<char> buffer(Size);
    for (;;) {
        const ssize_t got = read(Fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got == 0 || (got < 0 && errno == EIO)) return;
        if (got < 0) Fail("read");
        Counter.Feed(buffer.data(), static_cast<std::size_t>(got));
    }
}

}  // namespace OstrelBench
