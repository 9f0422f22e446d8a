/*
 * Implements manual-reset events on descriptors, so that a set event shows as a readable
 * descriptor. Linux uses one eventfd for both sides, other systems a pipe; Signal and Clear hide
 * the difference from the calls below. Both sides are non-blocking, so setting a set event or
 * clearing a clear one returns at once with EAGAIN, which counts as success.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#ifdef __linux__
#include <sys/eventfd.h>
#endif

#include "platform/kernel/handles_posix.hpp"

namespace Ostrel::Kernel {

using Posix::Fail;

namespace {

// An event is set while its read side is readable.
#ifdef __linux__
std::shared_ptr<Posix::Event> NewEvent() {
    const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return nullptr;
    return std::make_shared<Posix::Event>(fd, fd);
}

bool Signal(const Posix::Event& event) {
    const std::uint64_t one = 1;
    // EAGAIN means the counter is full, so the event is set already.
    return write(event.WriteFd(), &one, sizeof one) == sizeof one || errno == EAGAIN;
}

bool Clear(const Posix::Event& event) {
    std::uint64_t count;
    // One read takes the whole count and resets it to zero, however often the event was signalled.
    return read(event.ReadFd(), &count, sizeof count) == sizeof count || errno == EAGAIN;
}
#else
std::shared_ptr<Posix::Event> NewEvent() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) < 0) return nullptr;
    return std::make_shared<Posix::Event>(fds[0], fds[1]);
}

// A full pipe is set already.
bool Signal(const Posix::Event& event) {
    const char one = 1;
    return write(event.WriteFd(), &one, 1) == 1 || errno == EAGAIN;
}

bool Clear(const Posix::Event& event) {
    char drain[64];
    // Each signal left a byte, so reading goes on until the pipe is empty, which ends in EAGAIN.
    while (read(event.ReadFd(), drain, sizeof drain) > 0) {
    }
    return errno == EAGAIN;
}
#endif

}  // namespace

HANDLE CreateEventA(SECURITY_ATTRIBUTES* /*lpEventAttributes*/, BOOL bManualReset, BOOL bInitialState,
                    const char* lpName) {
    // Only unnamed manual-reset events exist here.
    if (!bManualReset || lpName != nullptr) {
        Fail(EINVAL);
        return 0;
    }
    const auto event = NewEvent();
    if (!event) {
        Fail(errno);
        return 0;
    }
    if (bInitialState && !Signal(*event)) {
        // No handle exists yet; the shared pointer closes the descriptors on return.
        Fail(errno);
        return 0;
    }
    return Posix::AddHandle(event);
}

BOOL SetEvent(HANDLE hEvent) {
    const auto event = Posix::FindEvent(hEvent);
    // FindEvent has already set EBADF.
    if (!event) return FALSE;
    return Signal(*event) ? TRUE : Fail(errno);
}

BOOL ResetEvent(HANDLE hEvent) {
    const auto event = Posix::FindEvent(hEvent);
    if (!event) return FALSE;
    return Clear(*event) ? TRUE : Fail(errno);
}

}  // namespace Ostrel::Kernel
