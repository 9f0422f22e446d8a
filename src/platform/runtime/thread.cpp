#include "platform/runtime/thread.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "ostrel/runtime/application.hpp"
#include "platform/runtime/synchronize_queue.hpp"
#include "platform/runtime/thread_priority_native.hpp"
#include "platform/runtime/thread_runners.hpp"

namespace Ostrel {

void TThreadGroup::Enter(TThread* Thread) {
    std::lock_guard<std::mutex> lock(FMutex);
    FThreads.push_back(Thread);
    ++FCount;
}

void TThreadGroup::Detach(TThread* Thread) {
    std::lock_guard<std::mutex> lock(FMutex);
    FThreads.erase(std::remove(FThreads.begin(), FThreads.end(), Thread), FThreads.end());
}

void TThreadGroup::Leave() {
    // Notified under the lock: the waiter cannot go on, and free the
    // group, before this thread is done with it.
    std::lock_guard<std::mutex> lock(FMutex);
    if (--FCount == 0) FEmpty.notify_all();
}

bool TThreadGroup::StopAndWait() {
    std::unique_lock<std::mutex> lock(FMutex);
    // Held meanwhile, so that no thread listed can be freed under us.
    for (TThread* thread : FThreads) {
        thread->CancelSynchronize();
        thread->Terminate();
    }
    // Inside a synchronised call (the process exits from an event handler)
    // the thread that made the call waits for it to return: waiting for
    // that thread would never end.
    if (Application->InGuiThread() && Application->Queue().InCall()) return false;
    FEmpty.wait(lock, [this] { return FCount == 0; });
    return true;
}

TThread::~TThread() {
    if (FThread.joinable()) {
        Terminate();
        FThread.join();
    }
    Application->Queue().Release(this);
}

void TThread::Resume() {
    if (FStarted) return;
    FStarted = true;
    if (Group) Group->Enter(this);
    try {
        // A thread that frees itself is waited for by nobody: its work may
        // go to a native thread that is there already.
        if (FreeOnTerminate)
            StartOnRunner(*this);
        else
            FThread = std::thread(&TThread::Run, this);
    } catch (...) {
        if (Group) {
            Group->Detach(this);
            Group->Leave();
        }
        throw;
    }
}

void TThread::Terminate() {
    FTerminated.store(true, std::memory_order_release);
    TerminateRequested();
}

void TThread::SetPriority(TThreadPriority Value) {
    FPriority = Value;
    if (std::uint64_t id = FNativeId.load()) {
        FNativePrioritySet = true;
        SetNativeThreadPriority(id, Value);
    }
}

void TThread::Synchronize(const std::function<void()>& Method) {
    if (Application->InGuiThread()) {
        Method();
        return;
    }
    // The thread's own channel, so that CancelSynchronize can cut it off.
    Application->Queue().Call(this, Method);
}

void TThread::SynchronizeLast(const std::function<void()>& Method) {
    Synchronize([this, &Method] {
        // Taken in the GUI thread: Run, after Execute, finds it gone.
        TNotifyEvent onTerminate;
        std::swap(onTerminate, OnTerminate);
        std::exception_ptr error;
        try {
            Method();
        } catch (...) {
            error = std::current_exception();
        }
        // Unless Method cut the thread off (its handler destroyed what
        // OnTerminate reaches).
        if (onTerminate && !Application->Queue().Cancelled(this)) onTerminate(this);
        if (error) std::rethrow_exception(error);
    });
}

void TThread::BeginSynchronize(const std::function<void()>& Method, TSynchronizeQueue::TCall& Call) {
    if (!Application->InGuiThread()) {
        Application->Queue().Post(this, Method, Call);
        return;
    }
    Call.Error = nullptr;
    Call.Finished = true;
    try {
        Method();
    } catch (...) {
        Call.Error = std::current_exception();
    }
}

void TThread::EndSynchronize(TSynchronizeQueue::TCall& Call) { Application->Queue().Wait(Call); }

void TThread::PostSynchronize(const std::function<void()>& Method, TSynchronizeQueue::TCall& Call) {
    Application->Queue().Post(this, Method, Call);
}

void TThread::CancelSynchronize() { Application->Queue().Cancel(this); }

bool TThreadRunner::Run(TThread& Thread) { return Thread.Run(); }

bool TThread::Run() {
    FNativeId = CurrentNativeThreadId();
    if (FPriority != tpNormal) {
        FNativePrioritySet = true;
        SetNativeThreadPriority(FNativeId, FPriority);
    }
    try {
        Execute();
    } catch (...) {
        // An exception that leaves Execute ends the thread like a return.
    }
    if (OnTerminate) {
        try {
            Synchronize([this] { OnTerminate(this); });
        } catch (...) {
        }
    }
    // From here on only the class library's code runs: the group may let
    // the package that holds the thread's class go.
    TThreadGroup* group = Group;
    const bool untouched = !FNativePrioritySet;
    RunnerReturning(untouched);
    if (group) group->Detach(this);
    if (FreeOnTerminate) delete this;
    if (group) group->Leave();
    return untouched;
}

}  // namespace Ostrel
