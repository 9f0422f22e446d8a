// A pipe: raised while its read end holds a byte. Both ends are
// non-blocking, so that neither a full pipe nor an empty one ever blocks.
#include "platform/runtime/wake_signal.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "ostrel/runtime/exceptions.hpp"

namespace Ostrel {

TWakeSignal::TWakeSignal(bool /*LoweredByWait*/) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) < 0)
        throw Exception(CreateFmt, "Error Creating Wake Signal Error Code :%0d", {errno});
    FReadFd = fds[0];
    FWriteFd = fds[1];
}

TWakeSignal::~TWakeSignal() {
    close(FReadFd);
    close(FWriteFd);
}

void TWakeSignal::Raise() {
    const char one = 1;
    // A full pipe is raised already.
    while (write(FWriteFd, &one, 1) < 0 && errno == EINTR) {
    }
}

void TWakeSignal::Lower() {
    char drain[64];
    for (;;) {
        const ssize_t got = read(FReadFd, drain, sizeof drain);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
    }
}

TWakeHandle TWakeSignal::NativeHandle() const { return FReadFd; }

}  // namespace Ostrel
