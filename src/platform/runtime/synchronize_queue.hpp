// The calls that threads hand to the GUI thread, each waited for by the
// thread that made it, and the wake that tells the GUI thread's loop.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

#include "ostrel/runtime/application.hpp"

namespace Ostrel {

class TWakeSignal;

class TSynchronizeQueue {
public:
    TSynchronizeQueue();
    ~TSynchronizeQueue();

    // A call handed to the GUI thread; it lives with its caller until it has
    // finished.
    struct TCall {
        const void* Channel = nullptr;
        const std::function<void()>* Method = nullptr;
        std::exception_ptr Error;
        // Written under the queue's lock; read without it only to spin.
        std::atomic<bool> Finished{true};
        std::condition_variable Done;
        // Posted without a caller: the queue frees it once it has run.
        bool Detached = false;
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
    // A call nobody waits for: the queue holds Method and frees it once it
    // has run. What it throws leaves RunPending, once the calls pending
    // with it have run.
    void Post(std::function<void()> Method);

    // Drops the channel's pending calls and makes its later ones return at
    // once. A call already running finishes.
    void Cancel(const void* Channel);
    // Forgets a cancelled channel whose owner is gone.
    void Release(const void* Channel);
    bool Cancelled(const void* Channel);

    // Runs the calls pending now. Returns whether there were any.
    bool RunPending();
    void WaitUntilPending();
    // Whether the GUI thread is inside a call now. GUI thread only.
    bool InCall() const { return FCallDepth > 0; }

    void SetWakeCallback(TWakeCallback Callback);
    TWakeHandle WakeHandle();
    // What HandleMessage waits on where it waits on a handle (Windows):
    // raised by every wake, as the published handle is, and lowered by the
    // wait it ends, so that the loop spends no call on lowering it.
    TWakeHandle LoopWakeHandle();

private:
    using TRequest = TCall;
    struct TDetachedCall;
    using TSharedCallback = std::shared_ptr<const TWakeCallback>;
    // What a wake does once FMutex is let go: the signals to raise, if
    // any, and the callback to call.
    struct TWakeUp {
        TWakeSignal* Signal = nullptr;
        TWakeSignal* LoopSignal = nullptr;
        TSharedCallback Callback;
    };

    bool IsCancelled(const void* Channel) const;
    // Under FMutex: queues a request and returns the wake to deliver.
    TWakeUp Enqueue(TRequest& Request);
    // Under FMutex. Marks the queue woken and returns the wake to deliver,
    // unless a wake has gone out already.
    TWakeUp Wake();
    // Under FMutex, once the queue is empty: the next call wakes again.
    void Settle();
    // Under FMutex: counts a callback about to be delivered.
    TSharedCallback Claim(const TSharedCallback& Callback);
    // Outside FMutex: raises the signal and calls a claimed callback, if
    // any. The signal is raised outside the lock, so that the GUI thread it
    // wakes does not wait for the lock while the system raises it.
    void Deliver(const TWakeUp& WakeUp);
    void Deliver(const TSharedCallback& Callback);

    std::mutex FMutex;
    std::condition_variable FPending;
    std::deque<TRequest*> FRequests;
    // The size of FRequests, to look at without the lock.
    std::atomic<std::size_t> FQueued{0};
    std::deque<const void*> FCancelled;
    // When the last call was queued, and how many of the GUI thread's
    // waits in a row it came too late for their look (the thread's own).
    std::chrono::steady_clock::time_point FLastQueued;
    int FLateCalls = 0;

    // Set from the first call made pending until a RunPending or a Cancel
    // leaves the queue empty; the wake signal is raised while set (once
    // the waker has raised it) and lowered while not. Written under
    // FMutex; a waker reads it after raising, without the lock.
    std::atomic<bool> FWoken{false};
    TSharedCallback FWakeCallback;
    // Claimed callbacks not yet returned.
    int FWakesInFlight = 0;
    std::condition_variable FWakesDone;
    std::unique_ptr<TWakeSignal> FWakeSignal;
    std::unique_ptr<TWakeSignal> FLoopSignal;
    int FCallDepth = 0;
};

}  // namespace Ostrel
