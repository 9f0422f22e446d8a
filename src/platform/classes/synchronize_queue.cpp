#include "platform/classes/synchronize_queue.hpp"

#include <algorithm>

namespace Ostrel {

void TSynchronizeQueue::Call(const void* Channel, const std::function<void()>& Method) {
    TRequest request;
    request.Channel = Channel;
    request.Method = &Method;
    {
        std::unique_lock<std::mutex> lock(FMutex);
        if (IsCancelled(Channel)) return;
        FRequests.push_back(&request);
        FPending.notify_one();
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
    return pending > 0;
}

void TSynchronizeQueue::WaitUntilPending() {
    std::unique_lock<std::mutex> lock(FMutex);
    FPending.wait(lock, [&] { return !FRequests.empty(); });
}

}  // namespace Ostrel
