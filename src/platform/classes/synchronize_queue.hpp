// The calls that threads hand to the GUI thread, each waited for by the
// thread that made it, and the wake that tells the GUI thread's loop.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

#include "ostrel/classes/application.hpp"

namespace Ostrel {

class TWakeSignal;

class TSynchronizeQueue {
public:
    TSynchronizeQueue();
    ~TSynchronizeQueue();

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

    void SetWakeCallback(TWakeCallback Callback);
    TWakeHandle WakeHandle();

private:
    struct TRequest {
        const void* Channel;
        const std::function<void()>* Method;
        std::exception_ptr Error;
        bool Finished = false;
        std::condition_variable Done;
    };
    using TSharedCallback = std::shared_ptr<const TWakeCallback>;

    bool IsCancelled(const void* Channel) const;
    // Under FMutex. Marks the queue woken and returns the callback to
    // deliver, unless a wake has gone out already.
    TSharedCallback Wake();
    // Under FMutex, once the queue is empty: the next call wakes again.
    void Settle();
    // Under FMutex: counts a callback about to be delivered.
    TSharedCallback Claim(const TSharedCallback& Callback);
    // Outside FMutex: calls a claimed callback, if any.
    void Deliver(const TSharedCallback& Callback);

    std::mutex FMutex;
    std::condition_variable FPending;
    std::deque<TRequest*> FRequests;
    std::deque<const void*> FCancelled;

    // Set from the first call made pending until a RunPending or a Cancel
    // leaves the queue empty; the wake signal is raised exactly while set.
    bool FWoken = false;
    TSharedCallback FWakeCallback;
    // Claimed callbacks not yet returned.
    int FWakesInFlight = 0;
    std::condition_variable FWakesDone;
    std::unique_ptr<TWakeSignal> FWakeSignal;
    int FCallDepth = 0;
};

}  // namespace Ostrel
