// The GUI thread: the thread that initialised the library, or the one the
// host names, serves the calls that other threads synchronise with it.
// Any event loop can serve them: through HandleMessage, through the wake
// callback, or by watching the wake handle.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "ostrel/runtime/object.hpp"

namespace Ostrel {

class TSynchronizeQueue;

#ifdef _WIN32
// An event handle, signalled while calls are pending.
using TWakeHandle = void*;
#else
// A descriptor, readable while calls are pending.
using TWakeHandle = int;
#endif

using TWakeCallback = std::function<void()>;

class TApplication : public TObject {
public:
    TApplication();
    ~TApplication() override;

    // Runs every synchronised call pending now; returns at once when none is.
    // Calls that arrive meanwhile wait for the next turn, so that a loop
    // that calls it on each wake keeps serving its other sources.
    void ProcessMessages();
    // Blocks, without spinning, until a call is pending; then runs the
    // pending ones. On Windows it also serves the thread's window messages:
    // it returns once it has dispatched those that came, so a host's own
    // PostMessage or PostThreadMessage wakes it too. A WM_QUIT is left in
    // the queue for the host's own loop.
    void HandleMessage();

    // Runs Method in the GUI thread while the caller waits (at once when
    // called there); what it throws is thrown again in the caller. For a
    // host's own threads.
    void Synchronize(const std::function<void()>& Method);
    // Runs Method in the GUI thread at its next turn and returns at once,
    // from any thread, the GUI thread included. Posted from a run's
    // OnDone, it runs once that run has ended, so a Start in it begins
    // the next run. What it throws leaves the ProcessMessages or
    // HandleMessage that ran it, after the other calls of that turn.
    void Post(std::function<void()> Method);

    bool InGuiThread() const;
    std::thread::id GuiThread() const { return FGuiThread.load(); }
    // Names the GUI thread, for a library loaded in another thread than
    // the one that runs the host's event loop.
    void SetGuiThread(std::thread::id Thread) { FGuiThread.store(Thread); }

    // Called whenever calls become pending, from the thread that made one
    // pending (the GUI thread too: Start queues the run's OnStart; or from
    // ProcessMessages, when it leaves calls for the next turn); the host
    // then has ProcessMessages run in its GUI thread. One call per wake: it
    // must hand the work to the GUI thread's loop, not run the calls
    // itself, and must not throw (what it throws is dropped). Called at
    // once when calls are pending already. An empty callback ends the
    // calls. Once this returns, the callback it replaced is neither running
    // nor called again (save when called from inside it).
    void SetWakeCallback(TWakeCallback Callback);

    // Ready while calls are pending (see TWakeHandle); ProcessMessages
    // lowers it when it leaves none. Created on first use, owned by the
    // application: never close it. Throws Exception when the system cannot
    // provide one.
    TWakeHandle WakeHandle();

    TSynchronizeQueue& Queue() { return *FQueue; }

private:
    std::atomic<std::thread::id> FGuiThread;
    std::unique_ptr<TSynchronizeQueue> FQueue;
};

// Lives for the whole process, so that threads still running at exit never
// meet a destroyed queue.
extern TApplication* Application;

}  // namespace Ostrel
