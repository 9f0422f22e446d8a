#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "platform/kernel/handles_posix.hpp"

namespace Ostrel::Kernel {

using Posix::Fail;

namespace {

// Bytes waiting in the pipe itself, or -1 with errno.
int BytesInPipe(int fd) {
    int count = 0;
    if (ioctl(fd, FIONREAD, &count) < 0) return -1;
    return count;
}

// Readable or broken right now: a read() would not block.
bool CanReadWithoutBlocking(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, 0) > 0;
}

// The bytes waiting once the descriptor has been looked at, or -1 with
// errno (EPIPE: empty and every write end closed). A terminal passes what
// its program wrote on to the reader's side in a kernel worker of its own,
// later; a look makes it pass on at once what was written before it, so a
// count of none looks and counts again.
int BytesWaitingAfterLook(int fd) {
    const int waiting = BytesInPipe(fd);
    if (waiting != 0) return waiting;
    pollfd entry{fd, POLLIN, 0};
    if (poll(&entry, 1, 0) <= 0) return 0;
    if (entry.revents & POLLIN) return BytesInPipe(fd);
    if (entry.revents & (POLLHUP | POLLERR)) {
        errno = EPIPE;
        return -1;
    }
    return 0;
}

void WaitUntilReadable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    while (poll(&entry, 1, -1) < 0 && errno == EINTR) {
    }
}

ssize_t ReadRetrying(int fd, char* buffer, std::size_t size) {
    ssize_t got;
    do {
        got = read(fd, buffer, size);
    } while (got < 0 && errno == EINTR);
    return got;
}

// One read that never blocks, whatever the descriptor's mode: what is
// waiting, 0 at the end, or -1 with EAGAIN when nothing is. Where the
// system reads without waiting in one call, that call is all it costs;
// otherwise, or when that call finds nothing, it looks first.
ssize_t ReadWithoutBlocking(int fd, char* buffer, std::size_t size) {
#ifdef RWF_NOWAIT
    iovec part{buffer, size};
    ssize_t got;
    do {
        got = preadv2(fd, &part, 1, -1, RWF_NOWAIT);
    } while (got < 0 && errno == EINTR);
    if (got >= 0 || (errno != EAGAIN && errno != EOPNOTSUPP && errno != EINVAL && errno != ENOSYS))
        return got;
#endif
    if (!CanReadWithoutBlocking(fd)) {
        errno = EAGAIN;
        return -1;
    }
    return ReadRetrying(fd, buffer, size);
}

// Flags of the descriptor; -1 with EBADF for a write-only one, which
// cannot be read or peeked.
int ReadableFlags(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_ACCMODE) == O_WRONLY) {
        errno = EBADF;
        return -1;
    }
    return flags;
}

// Blocks SIGPIPE in this thread for its lifetime, so a write to a pipe
// without reader fails with EPIPE instead of killing the host. A SIGPIPE
// the write raised is consumed; one that was pending before is kept.
class SigpipeBlock {
public:
    SigpipeBlock() {
        sigemptyset(&FPipeSignal);
        sigaddset(&FPipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &FPipeSignal, &FPreviousMask);
        sigset_t pending;
        sigpending(&pending);
        FWasPending = sigismember(&pending, SIGPIPE) == 1;
    }

    ~SigpipeBlock() { pthread_sigmask(SIG_SETMASK, &FPreviousMask, nullptr); }

    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

    void ConsumeRaised() {
        if (FWasPending) return;
        const timespec noWait{0, 0};
        while (sigtimedwait(&FPipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {
        }
    }

private:
    sigset_t FPipeSignal;
    sigset_t FPreviousMask;
    bool FWasPending = false;
};

}  // namespace

BOOL CreatePipe(HANDLE* hReadPipe, HANDLE* hWritePipe, SECURITY_ATTRIBUTES* /*lpPipeAttributes*/,
                DWORD nSize) {
    if (hReadPipe == nullptr || hWritePipe == nullptr) return Fail(EINVAL);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) < 0) return Fail(errno);
#ifdef F_SETPIPE_SZ
    // A size the system refuses leaves the default capacity.
    if (nSize > 0) fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(std::min<DWORD>(nSize, INT_MAX)));
#else
    (void)nSize;
#endif
    *hReadPipe = Posix::AddHandle(std::make_shared<Posix::Descriptor>(fds[0]));
    *hWritePipe = Posix::AddHandle(std::make_shared<Posix::Descriptor>(fds[1]));
    return TRUE;
}

BOOL CreateChildPipe(HANDLE* hReadPipe, HANDLE* hWritePipe, SECURITY_ATTRIBUTES* lpPipeAttributes,
                     DWORD nSize, BOOL bHostWrites) {
    if (!CreatePipe(hReadPipe, hWritePipe, lpPipeAttributes, nSize)) return FALSE;
    if (!bHostWrites) return TRUE;
    // A full pipe takes nothing more: the write returns at once.
    DWORD mode = PIPE_NOWAIT;
    if (SetNamedPipeHandleState(*hWritePipe, &mode, nullptr, nullptr)) return TRUE;
    const DWORD error = GetLastError();
    CloseHandle(*hReadPipe);
    CloseHandle(*hWritePipe);
    *hReadPipe = 0;
    *hWritePipe = 0;
    return Fail(static_cast<int>(error));
}

// Counts what waits; it takes nothing out of the pipe, and copies nothing
// (a buffer is refused): the pump needs only the count.
BOOL PeekNamedPipe(HANDLE hNamedPipe, void* lpBuffer, DWORD nBufferSize, DWORD* lpBytesRead,
                   DWORD* lpTotalBytesAvail, DWORD* lpBytesLeftThisMessage) {
    for (DWORD* count : {lpBytesRead, lpTotalBytesAvail, lpBytesLeftThisMessage}) {
        if (count != nullptr) *count = 0;
    }
    if (lpBuffer != nullptr && nBufferSize > 0) return Fail(EINVAL);
    const auto descriptor = Posix::FindDescriptor(hNamedPipe);
    if (!descriptor) return FALSE;
    const int fd = descriptor->Fd();
    if (ReadableFlags(fd) < 0) return Fail(errno);
    const int waiting = BytesWaitingAfterLook(fd);
    if (waiting < 0) return Fail(errno);
    if (lpTotalBytesAvail != nullptr) *lpTotalBytesAvail = static_cast<DWORD>(waiting);
    return TRUE;
}

BOOL ReadFile(HANDLE hFile, void* lpBuffer, DWORD nNumberOfBytesToRead, DWORD* lpNumberOfBytesRead,
              void* lpOverlapped) {
    if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = 0;
    if (lpOverlapped != nullptr || (lpBuffer == nullptr && nNumberOfBytesToRead > 0)) return Fail(EINVAL);
    const auto descriptor = Posix::FindDescriptor(hFile);
    if (!descriptor) return FALSE;
    const int fd = descriptor->Fd();
    if (nNumberOfBytesToRead == 0) return ReadableFlags(fd) < 0 ? Fail(errno) : TRUE;

    char* const buffer = static_cast<char*>(lpBuffer);
    for (;;) {
        {
            const ssize_t got = ReadWithoutBlocking(fd, buffer, nNumberOfBytesToRead);
            if (got > 0) {
                if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = static_cast<DWORD>(got);
                return TRUE;
            }
            if (got == 0) return Fail(EPIPE);
            // A PIPE_NOWAIT read end that is empty says EAGAIN.
            if (errno != EAGAIN) return Fail(errno);
            const int flags = ReadableFlags(fd);
            if (flags < 0 || (flags & O_NONBLOCK)) return Fail(flags < 0 ? errno : EAGAIN);
        }
        WaitUntilReadable(fd);
    }
}

BOOL WriteFile(HANDLE hFile, const void* lpBuffer, DWORD nNumberOfBytesToWrite, DWORD* lpNumberOfBytesWritten,
               void* lpOverlapped) {
    if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = 0;
    if (lpOverlapped != nullptr || (lpBuffer == nullptr && nNumberOfBytesToWrite > 0)) return Fail(EINVAL);
    const auto descriptor = Posix::FindDescriptor(hFile);
    if (!descriptor) return FALSE;

    const char* const data = static_cast<const char*>(lpBuffer);
    std::size_t written = 0;
    int error = 0;
    {
        SigpipeBlock sigpipeBlock;
        // A PIPE_NOWAIT pipe that is full says EAGAIN: what fit is taken.
        while (written < nNumberOfBytesToWrite) {
            const ssize_t put = write(descriptor->Fd(), data + written, nNumberOfBytesToWrite - written);
            if (put >= 0)
                written += static_cast<std::size_t>(put);
            else if (errno == EAGAIN)
                break;
            else if (errno != EINTR) {
                error = errno;
                break;
            }
        }
        if (error == EPIPE) sigpipeBlock.ConsumeRaised();
    }
    if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = static_cast<DWORD>(written);
    return error == 0 ? TRUE : Fail(error);
}

BOOL SetNamedPipeHandleState(HANDLE hNamedPipe, DWORD* lpMode, DWORD* lpMaxCollectionCount,
                             DWORD* lpCollectDataTimeout) {
    // Collection settings belong to pipes between machines.
    if (lpMaxCollectionCount != nullptr || lpCollectDataTimeout != nullptr ||
        (lpMode != nullptr && (*lpMode & ~PIPE_NOWAIT) != 0))
        return Fail(EINVAL);
    const auto descriptor = Posix::FindDescriptor(hNamedPipe);
    if (!descriptor) return FALSE;
    if (lpMode == nullptr) return TRUE;
    const int fd = descriptor->Fd();
    const int flags = fcntl(fd, F_GETFL);
    const int wanted = (*lpMode & PIPE_NOWAIT) ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (flags < 0 || fcntl(fd, F_SETFL, wanted) < 0) return Fail(errno);
    return TRUE;
}

}  // namespace Ostrel::Kernel
