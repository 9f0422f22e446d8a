// The calls that threads hand to the GUI thread, each waited for by the
// thread that made it.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>

namespace Ostrel {

class TSynchronizeQueue {
public:
    // Runs Method in the GUI thread and returns once it has run; what it
    // throws is thrown again here. Returns at once, without running it, when
    // the caller's channel is cancelled (now or while waiting).
    void Call(const void* Channel, const std::function<void()>& Method);

    // Drops the channel's pending calls and makes its later ones return at
    // once. A call already running finishes.
    void Cancel(const void* Channel);
    // Forgets a cancelled channel whose owner is gone.
    void Release(const void* Channel);

    // Runs the calls pending now. Returns whether there were any.
    bool RunPending();
    void WaitUntilPending();
    // Whether the GUI thread is inside a call now. GUI thread only.
    bool InCall() const { return FCallDepth > 0; }

private:
    struct TRequest {
        const void* Channel;
        const std::function<void()>* Method;
        std::exception_ptr Error;
        bool Finished = false;
        std::condition_variable Done;
    };

    bool IsCancelled(const void* Channel) const;

    std::mutex FMutex;
    std::condition_variable FPending;
    std::deque<TRequest*> FRequests;
    std::deque<const void*> FCancelled;
    int FCallDepth = 0;
};

}  // namespace Ostrel
