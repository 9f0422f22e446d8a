/*
 * Runs Execute on a native thread and carries methods over to the GUI thread through the
 * application's queue. The object's address is its channel there, so a cancel cuts off this
 * thread's calls alone. Resume starts Run, which ends by handing OnTerminate to the GUI thread.
 */
#include "platform/classes/thread.hpp"

#include "ostrel/classes/application.hpp"
#include "platform/classes/synchronize_queue.hpp"
#include "platform/classes/thread_priority_native.hpp"

namespace Ostrel {

TThread::~TThread() {
    if (FThread.joinable()) {
        Terminate();
        FThread.join();
    }
    // A later thread at the same address would otherwise find its channel still cancelled.
    Application->Queue().Release(this);
}

void TThread::Resume() {
    if (FStarted) return;
    FStarted = true;
    FThread = std::thread(&TThread::Run, this);
    if (FreeOnTerminate) FThread.detach();
}

void TThread::Terminate() {
    FTerminated.store(true, std::memory_order_release);
    TerminateRequested();
}

void TThread::SetPriority(TThreadPriority Value) {
    FPriority = Value;
    // The id is 0 until Run stores it; before that the value is only kept, and Run applies it.
    if (std::uint64_t id = FNativeId.load()) SetNativeThreadPriority(id, Value);
}

void TThread::Synchronize(const std::function<void()>& Method) {
    // Queued from the GUI thread, the call would wait for the very thread that has to run it.
    if (Application->InGuiThread()) {
        Method();
        return;
    }
    // The thread's own channel, so that CancelSynchronize can cut it off.
    Application->Queue().Call(this, Method);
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
        // Kept in Call, as a posted call's error would be, rather than thrown from here.
        Call.Error = std::current_exception();
    }
}

void TThread::EndSynchronize(TSynchronizeQueue::TCall& Call) { Application->Queue().Wait(Call); }

void TThread::CancelSynchronize() { Application->Queue().Cancel(this); }

void TThread::Run() {
    FNativeId = CurrentNativeThreadId();
    if (FPriority != tpNormal) SetNativeThreadPriority(FNativeId, FPriority);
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
    if (FreeOnTerminate) delete this;
}

}  // namespace Ostrel
