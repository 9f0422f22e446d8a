#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <string>

#include "platform/kernel/handles_posix.hpp"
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
