// The calls that threads hand to the GUI thread, each waited for by the
// thread that made it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>

namespace Ostrel {

class TSynchronizeQueue {
public:
    // A call handed to the GUI thread; it lives with its caller until it has
    // finished.
    struct TCall {
        const void* Channel = nullptr;
        const std::function<void()>* Method = nullptr;
        std::exception_ptr Error;
        // Written under the queue's lock; read without it only to spin.
        std::atomic<bool> Finished{true};
        std::condition_variable Done;
    };

    // Runs Method in the GUI thread and returns once it has run; what it
    // throws is thrown again here. Returns at once, without running it, when
    // the caller's channel is cancelled (now or while waiting).
    void Call(const void* Channel, const std::function<void()>& Method);
    // The same in two steps, so that the caller can go on meanwhile: Post
    // queues Method, which must outlive the call, and returns at once; Wait
    // returns once it has run or was dropped, and throws what it threw.
    void Post(const void* Channel, const std::function<void()>& Method, TCall& Call);
    void Wait(TCall& Call);

    // Drops the channel's pending calls and makes its later ones return at
    // once. A call already running finishes.
    void Cancel(const void* Channel);
    // Forgets a cancelled channel whose owner is gone.
    void Release(const void* Channel);

    // Runs the calls pending now. Returns whether there were any.
    bool RunPending();
    void WaitUntilPending();

private:
    using TRequest = TCall;

    bool IsCancelled(const void* Channel) const;

    std::mutex FMutex;
    std::condition_variable FPending;
    std::deque<TRequest*> FRequests;
    // The size of FRequests, to look at without the lock.
    std::atomic<std::size_t> FQueued{0};
    std::deque<const void*> FCancelled;
};

}  // namespace Ostrel
