#include "platform/classes/synchronize_queue.hpp"

#include <algorithm>

namespace Ostrel {

void TSynchronizeQueue::Call(const void* Channel, const std::function<void()>& Method) {
    TRequest request;
    Post(Channel, Method, request);
    Wait(request);
}

void TSynchronizeQueue::Post(const void* Channel, const std::function<void()>& Method, TCall& Call) {
    std::lock_guard<std::mutex> lock(FMutex);
    Call.Channel = Channel;
    Call.Method = &Method;
    Call.Error = nullptr;
    Call.Finished = IsCancelled(Channel);
    if (Call.Finished) return;
    FRequests.push_back(&Call);
    FPending.notify_one();
}

void TSynchronizeQueue::Wait(TCall& Call) {
    std::exception_ptr error;
    {
        std::unique_lock<std::mutex> lock(FMutex);
        Call.Done.wait(lock, [&] { return Call.Finished; });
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
        request->Finished = true;
        request->Done.notify_one();
    }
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
        try {
            (*request->Method)();
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(FMutex);
        request->Error = error;
        request->Finished = true;
        request->Done.notify_one();
    }
    return pending > 0;
}

void TSynchronizeQueue::WaitUntilPending() {
    std::unique_lock<std::mutex> lock(FMutex);
    FPending.wait(lock, [&] { return !FRequests.empty(); });
}

}  // namespace Ostrel
