// TConsoleThread: the worker of one run. It has the child started
// (TLaunch) and its output pumped (TPump), closes the run and raises every
// event in the GUI thread.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "ostrel/types.hpp"
#include "platform/runtime/thread.hpp"
#include "worker/child_input.hpp"
#include "worker/console_owner.hpp"
#include "worker/launch.hpp"
#include "worker/line_delivery.hpp"
#include "worker/line_splitter.hpp"
#include "worker/pump.hpp"
#include "worker/run_counter.hpp"

namespace Ostrel {

class TConsoleThread : public TThread, private TPumpEvents {
public:
    // Made in the GUI thread, suspended: copies the owner's settings and
    // handlers and creates the log file.
    explicit TConsoleThread(const TConsoleOwner& Owner);
    ~TConsoleThread() override;

    // Hands OnStart to the GUI thread; Start calls it before StartThread.
    void PostStart();
    // Resume; what keeps the thread from being made fails as a process
    // start does.
    void StartThread();

    // The child's input. QueueInput queues bytes for the child's standard
    // input; they go out, in order, once the child exists and as it reads.
    // InputPending: the bytes still queued. Any thread.
    void QueueInput(const std::string& S);
    std::size_t InputPending();
    // Ends the child's input once what was queued before has gone out;
    // nothing queued later goes. Any thread.
    void CloseInput();
    // What Ctrl+C does, for the child to decide. Any thread.
    void Interrupt();
    // The terminal's size for this run, told to the child when it runs on
    // one. Any thread.
    void SetTerminalSize(std::uint16_t Columns, std::uint16_t Rows);

    // The component is being destroyed: every event is silenced, and no
    // more input is taken. In the GUI thread, under ConsoleLock.
    void Silence() { FDestroying = true; }
    // Input still reaches the run: it is neither silenced nor stopping.
    // Under ConsoleLock.
    bool TakesInput() const { return !FDestroying && !Terminated(); }

protected:
    void Execute() override;
    void TerminateRequested() override;

private:
    // The pump's events.
    void RaisePrompt() override;
    void RaiseTimeOut() override;
    void RaiseInputDrained() override;
    void RaisePending(std::string Text) override;
    bool RaisePromptAfterLines(const std::function<bool()>& Due) override;

    // The closing steps.
    void TerminateProcess(const std::string& Status);
    void CloseRun();

    // Dispatchers, run in the GUI thread.
    void DoStart();
    void DoDone();
    void DoPreTerminate();
    void DoPrompt();
    void DoStatus();
    void DoError();
    void DoTimeOut();
    void DoInputDrained();
    void DoPending();
    // Runs a dispatcher in the GUI thread. Without its handler it would do
    // nothing there, so the worker does not wait for the GUI thread at all.
    template <typename THandler>
    void Raise(const THandler& Handler, void (TConsoleThread::*Dispatcher)()) {
        if (Handler) Synchronize([this, Dispatcher] { (this->*Dispatcher)(); });
    }

    // Counts this run among the process's while the worker exists.
    const TRunCounter FRunCounter;
    TConsoleProperties FProperties;
    TConsoleEvents FEvents;
    // The Sender of every event.
    TObject* const FOwner;
    const std::function<void(std::int32_t ExitCode)> FRunDone;
    const std::function<void(const TConsoleError& Error)> FRunFailed;
    // Written in the GUI thread and read there, and by TakesInput under
    // ConsoleLock.
    bool FDestroying = false;
    // The text of the status or failure being raised, and the failure.
    std::string FStatus;
    TConsoleError FError;

    // Holds the terminal that the child's input may write to.
    TLaunch FLaunch;
    // The parent's end of the child's input.
    TChildInput FChildInput;
    // Holds the pending tail and fills the batch of lines that the GUI
    // thread is handed next.
    TLineSplitter FLineSplitter;
    // What is in flight to the GUI thread: the lines, the prompt result,
    // the log.
    TLineDelivery FLineDelivery;
    TPump FPump;

    // OnStart, handed over by PostStart; a failure to make what the run
    // needs, raised when it begins.
    std::function<void()> FDoStart;
    TSynchronizeQueue::TCall FStartCall;
    // The text handed to OnPending.
    std::string FPending;
    std::exception_ptr FStartError;

    // The child's, once it has ended; -1 for a run that never had one.
    std::int32_t FExitCode = -1;
};

}  // namespace Ostrel
