// The GUI thread: the thread that initialised the library serves the calls
// that other threads synchronise with it.
#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "ostrel/classes/object.hpp"

namespace Ostrel {

class TSynchronizeQueue;

class TApplication : public TObject {
public:
    TApplication();
    ~TApplication() override;

    // Runs every synchronised call pending now; returns at once when none is.
    void ProcessMessages();
    // Blocks, without spinning, until a call is pending; then runs the
    // pending ones.
    void HandleMessage();

    // Runs Method in the GUI thread while the caller waits (at once when
    // called there); what it throws is thrown again in the caller. For a
    // host's own threads.
    void Synchronize(const std::function<void()>& Method);

    bool InGuiThread() const;
    std::thread::id GuiThread() const { return FGuiThread; }

    TSynchronizeQueue& Queue() { return *FQueue; }

private:
    std::thread::id FGuiThread;
    std::unique_ptr<TSynchronizeQueue> FQueue;
};

// Lives for the whole process, so that threads still running at exit never
// meet a destroyed queue.
extern TApplication* Application;

}  // namespace Ostrel
