/*
 * Waits for pipes, events and children with poll(). Both public functions look up their handles,
 * add the objects to an ActivityWait and return what its Run gives. Children that have a
 * descriptor for their end join the poll set; the others are asked between short polls. No pipe or
 * event is read here, and WAIT_OBJECT_0 does not tell which object was ready, so the caller has to
 * look.
 */
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <memory>
#include <vector>

#include "platform/kernel/handles_posix.hpp"
#include "platform/kernel/process_posix.hpp"

namespace Ostrel::Kernel {

using Posix::Fail;

namespace {

using Clock = std::chrono::steady_clock;

// Fixes the end time once, so that the repeated polls in Run share one limit instead of each
// starting anew.
class Deadline {
public:
    explicit Deadline(DWORD milliseconds)
        : FInfinite(milliseconds == INFINITE), FEnd(Clock::now() + std::chrono::milliseconds(milliseconds)) {}

    bool Passed() const { return !FInfinite && Clock::now() >= FEnd; }

    // For poll(): -1 forever, rounded up so it never spins below 1 ms.
    int RemainingMs() const {
        if (FInfinite) return -1;
        // With 0.3 ms left this gives 1. A time already past gives 0, and one beyond INT_MAX is
        // cut, Run polling again for the rest.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(FEnd - Clock::now());
        return static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
    }

private:
    bool FInfinite;
    Clock::time_point FEnd;
};

// Without process descriptors a child's end is polled this often.
constexpr int ChildPollMs = 1;

// One poll() over everything a waiter watches; any of it ready ends it.
class ActivityWait {
public:
    void AddReadPipe(const std::shared_ptr<Posix::Descriptor>& pipe) {
        Watch(pipe->Fd(), POLLIN);
        FHeld.emplace_back(pipe);
    }

    void AddWritePipe(const std::shared_ptr<Posix::Descriptor>& pipe) {
        Watch(pipe->Fd(), POLLOUT);
        FHeld.emplace_back(pipe);
    }

    void AddEvent(const std::shared_ptr<Posix::Event>& event) {
        Watch(event->ReadFd(), POLLIN);
        FHeld.emplace_back(event);
    }

    void AddChild(const std::shared_ptr<Posix::ChildProcess>& child) {
        if (child->EndFd() >= 0)
            Watch(child->EndFd(), POLLIN);
        else
            FPolledChildren.push_back(child);
        FHeld.emplace_back(child);
    }

    DWORD Run(DWORD milliseconds) {
        const Deadline deadline(milliseconds);
        for (;;) {
            // Asked before the first poll, so that a child already ended is found even with a
            // limit of 0.
            if (AnyPolledChildEnded()) return WAIT_OBJECT_0;
            int timeout = deadline.RemainingMs();
            // With 500 ms left and such a child, the poll lasts 1 ms at most; without a limit, -1
            // becomes 1 too.
            if (!FPolledChildren.empty())
                timeout = timeout < 0 ? ChildPollMs : std::min(timeout, ChildPollMs);
            const int ready = poll(FFds.data(), FFds.size(), timeout);
            // A hangup or error on a descriptor counts as ready too, since poll() reports these
            // unasked.
            if (ready > 0) return WAIT_OBJECT_0;
            if (ready < 0 && errno != EINTR) {
                Fail(errno);
                return WAIT_FAILED;
            }
            // An interrupted or short poll goes round again with the time left. The last look
            // catches a child that ended during the final poll.
            if (deadline.Passed()) return AnyPolledChildEnded() ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
        }
    }

private:
    void Watch(int fd, short events) { FFds.push_back(pollfd{fd, events, 0}); }

    bool AnyPolledChildEnded() const {
        return std::any_of(FPolledChildren.begin(), FPolledChildren.end(),
                           [](const auto& child) { return child->HasEnded(); });
    }

    std::vector<pollfd> FFds;
    std::vector<std::shared_ptr<Posix::ChildProcess>> FPolledChildren;
    std::vector<Posix::KernelObject> FHeld;  // keeps the watched fds open
};

}  // namespace

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    const std::optional<Posix::KernelObject> object = Posix::FindObject(hHandle);
    if (!object) return WAIT_FAILED;
    ActivityWait wait;
    if (const auto* child = std::get_if<std::shared_ptr<Posix::ChildProcess>>(&*object))
        wait.AddChild(*child);
    else if (const auto* event = std::get_if<std::shared_ptr<Posix::Event>>(&*object))
        wait.AddEvent(*event);
    else {
        Fail(EBADF);  // a pipe is not waited on by itself
        return WAIT_FAILED;
    }
    return wait.Run(dwMilliseconds);
}

// A zero handle is left out; any other that is not found fails the whole wait. With all four zero
// it sleeps until the time is up.
DWORD WaitForPumpActivity(HANDLE hReadPipe, HANDLE hProcess, HANDLE hEvent, HANDLE hWritePipe,
                          DWORD dwMilliseconds) {
    ActivityWait wait;
    if (hReadPipe != 0) {
        const auto pipe = Posix::FindDescriptor(hReadPipe);
        if (!pipe) return WAIT_FAILED;
        wait.AddReadPipe(pipe);
    }
    if (hProcess != 0) {
        const auto child = Posix::FindProcess(hProcess);
        if (!child) return WAIT_FAILED;
        wait.AddChild(child);
    }
    if (hEvent != 0) {
        const auto event = Posix::FindEvent(hEvent);
        if (!event) return WAIT_FAILED;
        wait.AddEvent(event);
    }
    if (hWritePipe != 0) {
        const auto pipe = Posix::FindDescriptor(hWritePipe);
        if (!pipe) return WAIT_FAILED;
        wait.AddWritePipe(pipe);
    }
    return wait.Run(dwMilliseconds);
}

}  // namespace Ostrel::Kernel
