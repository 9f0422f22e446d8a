#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/kernel/handles_posix.hpp"
#include "platform/kernel/process_posix.hpp"
#include "platform/kernel/terminal.hpp"

namespace Ostrel::Kernel {

using Posix::Fail;

namespace {

// Closes the descriptor unless it was handed on.
class OwnedFd {
public:
    explicit OwnedFd(int fd) : FFd(fd) {}
    ~OwnedFd() {
        if (FFd >= 0) close(FFd);
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;

    int Get() const { return FFd; }
    int Release() {
        const int fd = FFd;
        FFd = -1;
        return fd;
    }

private:
    int FFd;
};

// Lines edited and signals raised as for a person; LF left as it is. No
// echo unless asked for, since the host shows what it sends itself.
int SetLineMode(int fd, bool echo) {
    termios mode{};
    if (tcgetattr(fd, &mode) < 0) return errno;
    if (echo)
        mode.c_lflag |= static_cast<tcflag_t>(ECHO | ECHOE | ECHOK);
    else
        mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    mode.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
    return tcsetattr(fd, TCSANOW, &mode) < 0 ? errno : 0;
}

std::unique_ptr<TTerminal> Failed(int error) {
    Fail(error);
    return nullptr;
}

int SetSize(int fd, WORD columns, WORD rows) {
    winsize size{};
    size.ws_col = columns;
    size.ws_row = rows;
    return ioctl(fd, TIOCSWINSZ, &size) < 0 ? errno : 0;
}

HANDLE AddSide(int fd) { return Posix::AddHandle(std::make_shared<Posix::Descriptor>(fd)); }

}  // namespace

bool SystemHasTerminals() { return true; }

std::unique_ptr<TTerminal> CreateTerminal(WORD wColumns, WORD wRows, BOOL bEcho) {
    OwnedFd host(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (host.Get() < 0) return Failed(errno);
    if (grantpt(host.Get()) < 0 || unlockpt(host.Get()) < 0) return Failed(errno);
    char path[PATH_MAX];
    const int named = ptsname_r(host.Get(), path, sizeof(path));
    if (named != 0) return Failed(named);
    OwnedFd child(open(path, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (child.Get() < 0) return Failed(errno);
    int error = SetLineMode(child.Get(), bEcho != FALSE);
    if (error == 0) error = SetSize(host.Get(), wColumns, wRows);
    if (error != 0) return Failed(error);
    OwnedFd writer(fcntl(host.Get(), F_DUPFD_CLOEXEC, 0));
    if (writer.Get() < 0) return Failed(errno);
    return std::make_unique<TTerminal>(AddSide(host.Release()), AddSide(writer.Release()),
                                       AddSide(child.Release()), path);
}

BOOL TTerminal::ReadOutput(void* lpBuffer, DWORD nNumberOfBytesToRead, DWORD* lpNumberOfBytesRead) {
    if (ReadFile(FOutput, lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead, nullptr)) return TRUE;
    // A terminal says EIO once its child side is closed everywhere.
    return GetLastError() == static_cast<DWORD>(EIO) ? Fail(EPIPE) : FALSE;
}

BOOL TTerminal::Resize(WORD wColumns, WORD wRows) {
    const auto descriptor = Posix::FindDescriptor(FOutput);
    if (!descriptor) return FALSE;
    const int error = SetSize(descriptor->Fd(), wColumns, wRows);
    return error == 0 ? TRUE : Fail(error);
}

BOOL TTerminal::WriteEndOfFile(DWORD* lpNumberOfBytesWritten) {
    return WriteControlCharacter(VEOF, lpNumberOfBytesWritten);
}

BOOL TTerminal::WriteInterrupt(DWORD* lpNumberOfBytesWritten) {
    return WriteControlCharacter(VINTR, lpNumberOfBytesWritten);
}

// The character the terminal's mode holds at Index, as it is now.
BOOL TTerminal::WriteControlCharacter(int Index, DWORD* lpNumberOfBytesWritten) {
    if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = 0;
    const auto descriptor = Posix::FindDescriptor(FInput);
    if (!descriptor) return FALSE;
    termios mode{};
    if (tcgetattr(descriptor->Fd(), &mode) < 0) return Fail(errno);
    const char character = static_cast<char>(mode.c_cc[Index]);
    return WriteFile(FInput, &character, 1, lpNumberOfBytesWritten, nullptr);
}

namespace {

// The calls that read one descriptor, their first argument, and those
// that wait for several (a program waits in them for its standard input
// among others). -1 ends each list: the system may lack any of them.
const long ReadingCalls[] = {
#ifdef SYS_read
    SYS_read,
#endif
#ifdef SYS_readv
    SYS_readv,
#endif
    -1};
const long WaitingCalls[] = {
#ifdef SYS_select
    SYS_select,
#endif
#ifdef SYS_pselect6
    SYS_pselect6,
#endif
#ifdef SYS_poll
    SYS_poll,
#endif
#ifdef SYS_ppoll
    SYS_ppoll,
#endif
#ifdef SYS_epoll_wait
    SYS_epoll_wait,
#endif
#ifdef SYS_epoll_pwait
    SYS_epoll_pwait,
#endif
    -1};

template <std::size_t N>
bool OneOf(long Call, const long (&Calls)[N]) {
    for (const long call : Calls) {
        if (call >= 0 && call == Call) return true;
    }
    return false;
}

// Linux tells what call a process sleeps in (the call's number and its
// arguments, or "running") and what each of its descriptors is. A read
// counts when it reads this terminal, a wait for several when standard
// input is this terminal: a shell that reads its script or waits for its
// job, or a program that sleeps, does not wait for its input. Unknown
// where Linux does not tell us (not ours to look at). A process that
// changes while it is looked at (a descriptor closed between the two
// reads, a process gone) does not wait now: it is looked at again later.
enum class TWaiting { No, Yes, Unknown };

// Whether a failed look at a process says it is not ours to look at,
// rather than that it changed.
TWaiting FailedLook() { return errno == EACCES || errno == EPERM ? TWaiting::Unknown : TWaiting::No; }

// What a file of /proc holds (its first 4 KiB), read with plain reads:
// processes vanish while they are looked at, and a stream would throw.
// Empty when it cannot be read, errno telling why.
std::string ProcText(const std::string& Path) {
    const int fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string();
    char text[4096];
    std::size_t size = 0;
    for (;;) {
        const ssize_t got = read(fd, text + size, sizeof text - size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        size += static_cast<std::size_t>(got);
        if (size == sizeof text) break;
    }
    const int error = errno;
    close(fd);
    errno = error;
    return std::string(text, size);
}

TWaiting ProcessWaitsForInput(const std::string& Process, const std::string& Terminal) {
    std::istringstream calls(ProcText(Process + "/syscall"));
    std::string call;
    std::string first;
    if (!(calls >> call)) return FailedLook();
    calls >> first;
    char* end = nullptr;
    const long number = std::strtol(call.c_str(), &end, 10);
    if (end == call.c_str()) return TWaiting::No;
    long fd = 0;
    if (OneOf(number, ReadingCalls))
        fd = std::strtol(first.c_str(), nullptr, 16);
    else if (!OneOf(number, WaitingCalls))
        return TWaiting::No;
    char target[PATH_MAX];
    const ssize_t length =
        readlink((Process + "/fd/" + std::to_string(fd)).c_str(), target, sizeof(target) - 1);
    if (length < 0) return FailedLook();
    return std::string(target, static_cast<std::size_t>(length)) == Terminal ? TWaiting::Yes : TWaiting::No;
}

// The most processes the look for a waiting one goes through.
constexpr std::size_t MaxLookedAt = 64;

// The process group of a process; -1 where it is gone.
pid_t GroupOf(const std::string& Process) {
    Posix::ProcessStat stat;
    if (!Posix::ReadProcessStat(AT_FDCWD, (Process + "/stat").c_str(), stat)) return -1;
    return static_cast<pid_t>(stat.Group);
}

// Whether this system tells what call a process sleeps in: Linux with
// /proc does.
bool SystemTellsWaits() {
    static const bool tells = access("/proc/self/syscall", R_OK) == 0;
    return tells;
}

// A process of the terminal's foreground group waits for input from it:
// the group's leader mostly, else one of its descendants in the group (a
// shell without job control runs its commands in its own group). Unknown
// where the system does not say, or does not let us look at the leader.
TWaiting ForegroundWaitsForInput(int Terminal, const std::string& ChildPath) {
    if (!SystemTellsWaits()) return TWaiting::Unknown;
    const pid_t group = tcgetpgrp(Terminal);
    if (group <= 0) return TWaiting::Unknown;
    std::vector<pid_t> next = {group};
    for (std::size_t at = 0; at < next.size() && at < MaxLookedAt; ++at) {
        const std::string process = "/proc/" + std::to_string(next[at]);
        if (at > 0 && GroupOf(process) != group) continue;
        const TWaiting waiting = ProcessWaitsForInput(process, ChildPath);
        if (waiting == TWaiting::Yes || (at == 0 && waiting == TWaiting::Unknown)) return waiting;
        std::istringstream children(ProcText(process + "/task/" + std::to_string(next[at]) + "/children"));
        for (pid_t child = 0; children >> child;) next.push_back(child);
    }
    return TWaiting::No;
}

// Input written but still on its way to the child's side (the terminal
// takes it in on a kernel worker) wakes a child that sleeps now, which may
// then set another mode before it reads on. A look for input on the
// child's side has the terminal take in what is on its way first (Linux),
// so that a child seen asleep afterwards has had all of it.
void TakeInInputOnItsWay(const std::string& ChildPath) {
    const int fd = open(ChildPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    pollfd look{fd, POLLIN, 0};
    while (poll(&look, 1, 0) < 0 && errno == EINTR) {
    }
    close(fd);
}

}  // namespace

BOOL TTerminal::ChildWaitsForInput() {
    const auto descriptor = Posix::FindDescriptor(FOutput);
    if (!descriptor) return TRUE;
    TakeInInputOnItsWay(FChildPath);
    return ForegroundWaitsForInput(descriptor->Fd(), FChildPath) != TWaiting::No;
}

BOOL TTerminal::ChildSurelyWaitsForInput() {
    const auto descriptor = Posix::FindDescriptor(FOutput);
    return descriptor && ForegroundWaitsForInput(descriptor->Fd(), FChildPath) == TWaiting::Yes;
}

BOOL TTerminal::LineLimit(DWORD* lpLineLimit) {
    if (lpLineLimit == nullptr) return Fail(EINVAL);
    *lpLineLimit = 0;
    const auto descriptor = Posix::FindDescriptor(FInput);
    if (!descriptor) return FALSE;
    termios mode{};
    if (tcgetattr(descriptor->Fd(), &mode) < 0) return Fail(errno);
    if ((mode.c_lflag & ICANON) == 0) return TRUE;
    const long limit = fpathconf(descriptor->Fd(), _PC_MAX_CANON);
    *lpLineLimit = static_cast<DWORD>(limit > 0 ? limit : _POSIX_MAX_CANON);
    return TRUE;
}

}  // namespace Ostrel::Kernel
