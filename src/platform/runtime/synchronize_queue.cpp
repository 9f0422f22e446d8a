#include "platform/runtime/synchronize_queue.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/runtime/wake_signal.hpp"

namespace Ostrel {

namespace {

// Whether this thread is inside a wake callback, which cannot wait for
// itself to end.
thread_local bool InWakeCallback = false;

// Threads that hand calls over one after another meet the next call, or
// its end, within this while still awake: a short look before sleeping
// saves a sleep and a wake-up each time.
constexpr auto PendingSpin = std::chrono::microseconds(50);

// After this many calls in a row that came later than the look, the GUI
// thread's waits no longer look.
constexpr int LateCallsBeforeSleeping = 4;

template <typename TCondition>
void Spin(const TCondition& Holds) {
    const auto spinEnd = std::chrono::steady_clock::now() + PendingSpin;
    while (!Holds() && std::chrono::steady_clock::now() < spinEnd) {
    }
}

}  // namespace

struct TSynchronizeQueue::TDetachedCall : TCall {
    std::function<void()> Held;
};

TSynchronizeQueue::TSynchronizeQueue() = default;

TSynchronizeQueue::~TSynchronizeQueue() {
    for (TRequest* request : FRequests) {
        if (request->Detached) delete static_cast<TDetachedCall*>(request);
    }
}

void TSynchronizeQueue::Call(const void* Channel, const std::function<void()>& Method) {
    TRequest request;
    Post(Channel, Method, request);
    Wait(request);
}

void TSynchronizeQueue::Post(const void* Channel, const std::function<void()>& Method, TCall& Call) {
    TWakeUp wake;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        Call.Channel = Channel;
        Call.Method = &Method;
        Call.Error = nullptr;
        Call.Finished = IsCancelled(Channel);
        if (Call.Finished) return;
        wake = Enqueue(Call);
    }
    Deliver(wake);
}

void TSynchronizeQueue::Post(std::function<void()> Method) {
    auto call = std::make_unique<TDetachedCall>();
    call->Held = std::move(Method);
    call->Method = &call->Held;
    call->Detached = true;
    call->Finished = false;
    TWakeUp wake;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        wake = Enqueue(*call.release());
    }
    Deliver(wake);
}

TSynchronizeQueue::TWakeUp TSynchronizeQueue::Enqueue(TRequest& Request) {
    FRequests.push_back(&Request);
    FLastQueued = std::chrono::steady_clock::now();
    FQueued.store(FRequests.size(), std::memory_order_release);
    FPending.notify_one();
    return Wake();
}

void TSynchronizeQueue::Wait(TCall& Call) {
    Spin([&] { return Call.Finished.load(std::memory_order_acquire); });
    std::exception_ptr error;
    {
        std::unique_lock<std::mutex> lock(FMutex);
        Call.Done.wait(lock, [&] { return Call.Finished.load(); });
        std::swap(error, Call.Error);
    }
    if (error) std::rethrow_exception(error);
}

void TSynchronizeQueue::Cancel(const void* Channel) {
    std::lock_guard<std::mutex> lock(FMutex);
    if (!IsCancelled(Channel)) FCancelled.push_back(Channel);
    for (auto it = FRequests.begin(); it != FRequests.end();) {
        TRequest* request = *it;
        if (request->Channel != Channel) {
            ++it;
            continue;
        }
        it = FRequests.erase(it);
        FQueued.store(FRequests.size(), std::memory_order_release);
        request->Finished = true;
        request->Done.notify_one();
    }
    if (FRequests.empty()) Settle();
}

void TSynchronizeQueue::Release(const void* Channel) {
    std::lock_guard<std::mutex> lock(FMutex);
    FCancelled.erase(std::remove(FCancelled.begin(), FCancelled.end(), Channel), FCancelled.end());
}

bool TSynchronizeQueue::Cancelled(const void* Channel) {
    std::lock_guard<std::mutex> lock(FMutex);
    return IsCancelled(Channel);
}

bool TSynchronizeQueue::IsCancelled(const void* Channel) const {
    return std::find(FCancelled.begin(), FCancelled.end(), Channel) != FCancelled.end();
}

bool TSynchronizeQueue::RunPending() {
    // One at a time from the live queue: a call may cancel a channel whose
    // calls stand behind it, and those must not run.
    std::size_t pending;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        pending = FRequests.size();
    }
    std::exception_ptr detachedError;
    for (std::size_t i = 0; i < pending; ++i) {
        TRequest* request;
        {
            std::lock_guard<std::mutex> lock(FMutex);
            if (FRequests.empty()) break;
            request = FRequests.front();
            FRequests.pop_front();
            FQueued.store(FRequests.size(), std::memory_order_release);
        }
        std::exception_ptr error;
        ++FCallDepth;
        try {
            (*request->Method)();
        } catch (...) {
            error = std::current_exception();
        }
        --FCallDepth;
        if (request->Detached) {
            delete static_cast<TDetachedCall*>(request);
            if (!detachedError) detachedError = std::move(error);
            continue;
        }
        std::lock_guard<std::mutex> lock(FMutex);
        // Moved, not copied: the caller's thread holds the only reference
        // from here on and frees the exception itself, once it is done
        // with it.
        request->Error = std::move(error);
        request->Finished = true;
        request->Done.notify_one();
    }
    // Calls that came in meanwhile wait for the loop's next turn; their
    // wake went out before this drain ended, so the loop is woken again.
    TSharedCallback wake;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        if (FRequests.empty())
            Settle();
        else
            wake = Claim(FWakeCallback);
    }
    Deliver(wake);
    if (detachedError) std::rethrow_exception(detachedError);
    return pending > 0;
}

// The look before sleeping is worth its time only while calls come
// within it: once several calls in a row came later, the waits sleep at
// once (a thread that answers a terminal, whose round trip takes longer
// than the look, would spend it on every call) until one comes within it
// again. A single late call, a thread that was held up, changes nothing.
void TSynchronizeQueue::WaitUntilPending() {
    const auto start = std::chrono::steady_clock::now();
    if (FLateCalls < LateCallsBeforeSleeping)
        Spin([&] { return FQueued.load(std::memory_order_acquire) > 0; });
    std::unique_lock<std::mutex> lock(FMutex);
    FPending.wait(lock, [&] { return !FRequests.empty(); });
    FLateCalls = FLastQueued - start < PendingSpin ? 0 : FLateCalls + 1;
}

void TSynchronizeQueue::SetWakeCallback(TWakeCallback Callback) {
    TSharedCallback wake;
    {
        std::unique_lock<std::mutex> lock(FMutex);
        FWakeCallback = Callback ? std::make_shared<const TWakeCallback>(std::move(Callback)) : nullptr;
        // The callback replaced may be running in another thread: once
        // this returns, its owner may go.
        if (!InWakeCallback) FWakesDone.wait(lock, [&] { return FWakesInFlight == 0; });
        if (!FRequests.empty()) wake = Claim(FWakeCallback);
    }
    Deliver(wake);
}

TWakeHandle TSynchronizeQueue::WakeHandle() {
    std::lock_guard<std::mutex> lock(FMutex);
    if (!FWakeSignal) {
        FWakeSignal = std::make_unique<TWakeSignal>();
        if (FWoken) FWakeSignal->Raise();
    }
    return FWakeSignal->NativeHandle();
}

TWakeHandle TSynchronizeQueue::LoopWakeHandle() {
    std::lock_guard<std::mutex> lock(FMutex);
    if (!FLoopSignal) {
        FLoopSignal = std::make_unique<TWakeSignal>(true);
        if (FWoken) FLoopSignal->Raise();
    }
    return FLoopSignal->NativeHandle();
}

TSynchronizeQueue::TWakeUp TSynchronizeQueue::Wake() {
    if (FWoken) return TWakeUp();
    FWoken = true;
    return TWakeUp{FWakeSignal.get(), FLoopSignal.get(), Claim(FWakeCallback)};
}

void TSynchronizeQueue::Settle() {
    if (!FWoken) return;
    FWoken = false;
    if (FWakeSignal) FWakeSignal->Lower();
}

TSynchronizeQueue::TSharedCallback TSynchronizeQueue::Claim(const TSharedCallback& Callback) {
    if (Callback) ++FWakesInFlight;
    return Callback;
}

void TSynchronizeQueue::Deliver(const TWakeUp& WakeUp) {
    // A raise that comes after the loop ran the calls costs the loop one
    // wait that ends at once.
    if (WakeUp.LoopSignal) WakeUp.LoopSignal->Raise();
    if (WakeUp.Signal) {
        WakeUp.Signal->Raise();
        // The GUI thread may have run the call and lowered the signal
        // before it was raised: a raise that came too late goes again.
        if (!FWoken.load()) {
            std::lock_guard<std::mutex> lock(FMutex);
            if (!FWoken) WakeUp.Signal->Lower();
        }
    }
    Deliver(WakeUp.Callback);
}

void TSynchronizeQueue::Deliver(const TSharedCallback& Callback) {
    if (!Callback) return;
    InWakeCallback = true;
    try {
        (*Callback)();
    } catch (...) {
        // The callback's own failure; the call stays pending for
        // ProcessMessages and the wake handle.
    }
    InWakeCallback = false;
    std::lock_guard<std::mutex> lock(FMutex);
    if (--FWakesInFlight == 0) FWakesDone.notify_all();
}

}  // namespace Ostrel
