// A thread of the class library: created suspended or running, asked to
// stop through a flag, able to run calls in the GUI thread, optionally
// freeing itself when its work is done.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "ostrel/runtime/object.hpp"
#include "ostrel/runtime/thread_priority.hpp"
#include "platform/runtime/synchronize_queue.hpp"

namespace Ostrel {

using TNotifyEvent = std::function<void(TObject* Sender)>;

class TThread;

// The running threads of one package, so that its finalisation can stop
// them and wait until none of them still runs the package's code.
class TThreadGroup {
public:
    // Asks every thread of the group to terminate, makes their
    // synchronised calls return at once (their owners may be gone), and
    // waits until each has left the code of its class, its destructor
    // included. Returns false, without waiting, inside a synchronised call
    // in the GUI thread, where a thread may be waiting for that very call.
    bool StopAndWait();

private:
    friend class TThread;
    void Enter(TThread* Thread);
    // The thread is about to be freed: StopAndWait no longer touches it.
    void Detach(TThread* Thread);
    // The thread has left its class's code.
    void Leave();

    std::mutex FMutex;
    std::condition_variable FEmpty;
    std::vector<TThread*> FThreads;
    int FCount = 0;
};

class TThread : public TObject {
public:
    // Created suspended: Resume starts it.
    TThread() = default;
    // A thread that does not free itself is asked to stop and waited for.
    ~TThread() override;

    void Resume();
    // Only sets Terminated (and lets the thread know at once).
    void Terminate();
    bool Terminated() const { return FTerminated.load(std::memory_order_acquire); }

    TThreadPriority GetPriority() const { return FPriority; }
    void SetPriority(TThreadPriority Value);

    // Runs Method in the GUI thread while this thread waits; at once when
    // called from the GUI thread. What Method throws is thrown again here.
    void Synchronize(const std::function<void()>& Method);

    // Synchronize in two steps, so that the thread can work on meanwhile:
    // Begin hands Method, which must outlive the call, to the GUI thread
    // (runs it at once when called there); End waits for it and throws
    // what it threw. Each Begin is followed by its End.
    void BeginSynchronize(const std::function<void()>& Method, TSynchronizeQueue::TCall& Call);
    void EndSynchronize(TSynchronizeQueue::TCall& Call);
    // Like BeginSynchronize, but queued for the GUI thread's next turn even
    // when called there.
    void PostSynchronize(const std::function<void()>& Method, TSynchronizeQueue::TCall& Call);
    // The thread's last call: Method, then OnTerminate, in one call of the
    // GUI thread (OnTerminate even when Method throws, not once Method has
    // cancelled the thread's calls; what Method threw is thrown again
    // here). A call the GUI thread posts from Method thus
    // finds OnTerminate done. Execute makes no call after it.
    void SynchronizeLast(const std::function<void()>& Method);

    // Cuts the thread off from the GUI thread: its pending and later
    // synchronised calls, OnTerminate included, return without running.
    // Called in the GUI thread when whatever those calls reach goes away.
    void CancelSynchronize();

    bool FreeOnTerminate = false;
    // Set before Resume: the group that counts this thread while it runs.
    TThreadGroup* Group = nullptr;
    // Called in the GUI thread once Execute has returned.
    TNotifyEvent OnTerminate;

protected:
    virtual void Execute() = 0;
    // Called by Terminate, in the thread that called it.
    virtual void TerminateRequested() {}

private:
    friend struct TThreadRunner;
    // Returns whether the native thread is left as it came: its priority
    // never set.
    bool Run();

    std::atomic<bool> FTerminated{false};
    TThreadPriority FPriority = tpNormal;
    std::atomic<bool> FNativePrioritySet{false};
    std::atomic<std::uint64_t> FNativeId{0};
    bool FStarted = false;
    std::thread FThread;
};

}  // namespace Ostrel
