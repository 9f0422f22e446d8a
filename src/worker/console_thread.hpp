// TConsoleThread: the worker of one run. It starts the child, pumps its
// output into lines, feeds its input and raises every event in the GUI
// thread.
#pragma once

#include <chrono>
#include <functional>
#include <cstdint>
#include <memory>
#include <string>

#include "ostrel/types.hpp"
#include "platform/classes/thread.hpp"
#include "platform/kernel/kernel.hpp"
#include "worker/child_input.hpp"
#include "worker/console_owner.hpp"
#include "worker/line_delivery.hpp"
#include "worker/line_splitter.hpp"
#include "worker/silence_clock.hpp"

namespace Ostrel {

class TConsoleThread : public TThread {
public:
    // CreateConsole: runs in the GUI thread, suspended; copies the owner's
    // settings and handlers and creates the log file.
    explicit TConsoleThread(const TConsoleOwner& Owner);
    ~TConsoleThread() override;

    // Hands OnStart to the GUI thread; Start calls it before Resume.
    void PostStart();

    // The child's input. QueueInput queues bytes for the child's standard
    // input; they go out, in order, once the child exists and as it reads.
    // InputPending: the bytes still queued. Any thread.
    void QueueInput(const std::string& S);
    std::size_t InputPending();
    // Ends the child's input once what was queued before has gone out;
    // nothing queued later goes. Any thread.
    void CloseInput();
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
    using Clock = std::chrono::steady_clock;

    // Launch.
    void CheckSecurity();
    std::string Cmd() const;
    void CreateProcess();
    void CreatePipes(Kernel::HANDLE& ChildOutput, Kernel::HANDLE& ChildInput);

    // Terminal mode.
    void OpenTerminal(Kernel::HANDLE& ChildEnd);
    std::string TerminalEnvironment() const;

    // Pump.
    void RunPipe();
    void PumpOutput();
    bool PollPipe(Kernel::DWORD& Count, bool CountsAsPoll, std::size_t Limit);
    bool BytesWaiting(Kernel::DWORD& Count);
    bool OutputResumes(Kernel::DWORD& Count, Clock::duration Look);
    bool TerminalOutputFollows(Clock::duration& Waited);
    void CountSilence(bool CountsAsPoll);
    void HandleIdle();
    bool InstantPromptDue(Kernel::DWORD& Count, bool CountsAsPoll, Clock::duration Looked);
    Clock::duration PromptLook() const;
    bool TailAtInstantPrompt() const;
    void CountPause();
    void RaisePrompt();
    Kernel::DWORD WaitForSingleObject(Kernel::HANDLE Handle, Kernel::DWORD Milliseconds);
    Kernel::DWORD WaitForChild(bool OutputFound);
    // Sends what the child's input takes, raises OnInputDrained when due.
    void WriteInput();
    void WakePump();

    // The closing steps.
    void TerminateProcess(const std::string& Status);
    void KillChild();
    void CaptureExitCode();
    void CloseHandles();

    // Dispatchers, run in the GUI thread.
    void DoStart();
    void DoDone();
    void DoPreTerminate();
    void DoPrompt();
    void DoStatus();
    void DoError();
    void DoTimeOut();
    void DoInputDrained();
    // Runs a dispatcher in the GUI thread. Without its handler it would do
    // nothing there, so the worker does not wait for the GUI thread at all.
    template <typename THandler>
    void Raise(const THandler& Handler, void (TConsoleThread::*Dispatcher)()) {
        if (Handler) Synchronize([this, Dispatcher] { (this->*Dispatcher)(); });
    }

    TConsoleProperties FProperties;
    TConsoleEvents FEvents;
    // The Sender of every event.
    TObject* const FOwner;
    const std::function<void(std::int32_t ExitCode)> FRunDone;
    // Written in the GUI thread and read there, and by TakesInput under
    // ConsoleLock.
    bool FDestroying = false;
    Kernel::HANDLE FStdOutRead = 0;
    Kernel::HANDLE FStdOutWrite = 0;
    Kernel::HANDLE FStdInRead = 0;
    // Holds the parent's end of the child's input.
    TChildInput FChildInput;
    Kernel::PROCESS_INFORMATION FProcessInfo{};
    // Holds the pending tail and fills the batch of lines that the GUI
    // thread is handed next.
    TLineSplitter FLineSplitter;
    // What is in flight to the GUI thread: the lines, the prompt result,
    // the log.
    TLineDelivery FLineDelivery;
    Kernel::SECURITY_ATTRIBUTES FSecurityAttributes{};
    Kernel::SECURITY_ATTRIBUTES* FSecurity = nullptr;
    Kernel::STARTUPINFOA FStartupInfo{};
    std::unique_ptr<TBuffer[]> FBuffer;
    // FBuffer's length: one read takes up to this many bytes, several
    // buffers' worth. Lines do not depend on how the output is cut, so a
    // read of n buffers gives what n reads of one would.
    std::size_t FReadSize = 0;
    Kernel::DWORD FCreationFlags = 0;
    std::string FStatus;

    // OnStart, handed over by PostStart; a failure to make what the run
    // needs, raised when it begins.
    std::function<void()> FDoStart;
    TSynchronizeQueue::TCall FStartCall;
    std::exception_ptr FStartError;

    // Idle accounting: the silence since the last output or decision.
    TSilenceClock FSilenceClock;
    bool FOutputBroken = false;
    // The last poll found output.
    bool FOutputFlowing = false;
    // InstantPrompt: when the pump last emptied the pipe, and the longest
    // pause of the output since it began.
    Clock::time_point FDrained;
    Clock::duration FLongestPause{};
    // A read of the last poll that found output came back full.
    bool FReadFull = false;

    // Wakes the pump's wait: Stop, input queued.
    Kernel::HANDLE FWakeEvent = 0;

    bool FChildTerminated = false;
    std::int32_t FExitCode = 0;
};

}  // namespace Ostrel
