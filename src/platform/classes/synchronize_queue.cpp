#include "platform/classes/synchronize_queue.hpp"

#include <algorithm>

#include "platform/classes/wake_signal.hpp"

namespace Ostrel {

namespace {

// Whether this thread is inside a wake callback, which cannot wait for
// itself to end.
thread_local bool InWakeCallback = false;

}  // namespace

TSynchronizeQueue::TSynchronizeQueue() = default;

TSynchronizeQueue::~TSynchronizeQueue() = default;

void TSynchronizeQueue::Call(const void* Channel, const std::function<void()>& Method) {
    TRequest request;
    request.Channel = Channel;
    request.Method = &Method;
    TSharedCallback wake;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        if (IsCancelled(Channel)) return;
        FRequests.push_back(&request);
        FPending.notify_one();
        wake = Wake();
    }
    Deliver(wake);
    {
        std::unique_lock<std::mutex> lock(FMutex);
        request.Done.wait(lock, [&] { return request.Finished; });
    }
    if (request.Error) std::rethrow_exception(request.Error);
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
        request->Finished = true;
        request->Done.notify_one();
    }
    if (FRequests.empty()) Settle();
}

void TSynchronizeQueue::Release(const void* Channel) {
    std::lock_guard<std::mutex> lock(FMutex);
    FCancelled.erase(std::remove(FCancelled.begin(), FCancelled.end(), Channel), FCancelled.end());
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
    for (std::size_t i = 0; i < pending; ++i) {
        TRequest* request;
        {
            std::lock_guard<std::mutex> lock(FMutex);
            if (FRequests.empty()) break;
            request = FRequests.front();
            FRequests.pop_front();
        }
        std::exception_ptr error;
        ++FCallDepth;
        try {
            (*request->Method)();
        } catch (...) {
            error = std::current_exception();
        }
        --FCallDepth;
        std::lock_guard<std::mutex> lock(FMutex);
        request->Error = error;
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
    return pending > 0;
}

void TSynchronizeQueue::WaitUntilPending() {
    std::unique_lock<std::mutex> lock(FMutex);
    FPending.wait(lock, [&] { return !FRequests.empty(); });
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

TSynchronizeQueue::TSharedCallback TSynchronizeQueue::Wake() {
    if (FWoken) return nullptr;
    FWoken = true;
    if (FWakeSignal) FWakeSignal->Raise();
    return Claim(FWakeCallback);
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
