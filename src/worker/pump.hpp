// TPump: the run's output pump. It reads the child's output as it comes,
// has it split and handed to the GUI thread, feeds the child's input,
// counts silence and makes the idle decisions, and drains what the child
// left behind once it has ended.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "ostrel/types.hpp"
#include "platform/runtime/thread.hpp"
#include "platform/kernel/kernel.hpp"
#include "platform/kernel/terminal.hpp"
#include "worker/child_input.hpp"
#include "worker/line_delivery.hpp"
#include "worker/line_splitter.hpp"
#include "worker/silence_clock.hpp"

namespace Ostrel {

// The events the pump raises; the run hands each to the GUI thread.
class TPumpEvents {
public:
    virtual void RaisePrompt() = 0;
    virtual void RaiseTimeOut() = 0;
    virtual void RaiseInputDrained() = 0;
    virtual void RaisePending(std::string Text) = 0;
    // Raises OnPrompt in the GUI thread's turn that delivers the lines on
    // their way, after them, if Due holds there then (Due runs in the GUI
    // thread while the pump waits). Returns whether it was raised; without
    // a handler it is not, and Due is not asked.
    virtual bool RaisePromptAfterLines(const std::function<bool()>& Due) = 0;

protected:
    ~TPumpEvents() = default;
};

class TPump {
public:
    // Worker: the thread the pump runs in, whose stop request ends it and
    // which AutoTerminate stops. Properties outlive the pump. Pending: the
    // text that waits after the last line end is reported (RaisePending)
    // when the output stops; without it the pump spends nothing on it.
    TPump(TThread& Worker, TPumpEvents& Events, const TConsoleProperties& Properties, bool Pending,
          TLineSplitter& Splitter, TLineDelivery& Delivery, TChildInput& Input);
    ~TPump();
    TPump(const TPump&) = delete;
    TPump& operator=(const TPump&) = delete;

    // The read buffer, made before the run (a size past its table or a
    // lack of memory throws) and given back after it.
    void MakeBuffer();
    void FreeBuffer() { FBuffer.reset(); }

    // Pumps the output of the child Process from Output (Terminal's when
    // it runs on one) until the child has ended and its output is drained,
    // or the run is stopped. No delivery outlives it.
    void Run(Kernel::HANDLE Output, Kernel::HANDLE Process, Kernel::TTerminal* Terminal);

    // Ends the pump's wait at once: a stop request, input queued. Any
    // thread.
    void Wake();

private:
    using Clock = std::chrono::steady_clock;

    void PumpWhileChildRuns();
    void DrainAfterChildEnd();
    bool Turn(Kernel::DWORD& Count, bool Draining, std::size_t Limit);
    bool AnswerSilence(Kernel::DWORD& Count, bool Draining, Clock::duration Looked);
    void ReadWaiting(Kernel::DWORD& Count, std::size_t Limit);
    bool Read(Kernel::DWORD& Count, Kernel::DWORD Size);
    static std::size_t BatchLimitNow();
    bool BytesWaiting(Kernel::DWORD& Count);
    bool LookForOutput(Kernel::DWORD& Count, Clock::duration Look);
    bool LookForMore(Kernel::DWORD& Count, Clock::duration Look);
    bool TerminalOutputFollows(Clock::time_point End);
    void CountSilence(bool Draining);
    void DecideIdle();
    bool InstantPromptDue(Kernel::DWORD& Count, bool Draining, Clock::duration Looked);
    bool TailUnreported() const;
    bool PendingDue(Kernel::DWORD& Count, bool Draining, Clock::duration& Looked);
    bool OutputStopped(Kernel::DWORD& Count, Clock::duration& Looked);
    bool LookedLongEnough(Kernel::DWORD& Count, Clock::duration& Looked);
    bool PromptBehindLines(Kernel::DWORD& Count, bool Draining, Clock::duration& Looked);
    void BeginAnew();
    Clock::duration FlowLook() const;
    Clock::duration PromptLook();
    bool TailAtInstantPrompt() const;
    void MeasurePause();
    void ReportPrompt();
    void SendInput();
    bool SendInputAndWait(bool OutputFound);
    bool ChildEnded();

    // How long the pump looks for more output after a read before it
    // counts silence.
    static constexpr auto FlowSpin = std::chrono::microseconds(50);
    // Before an instant prompt the pump looks for more output for twice
    // the longest pause the output has made since it began, at least the
    // time a program takes from one write to its next, at most the
    // longest: output that comes in pieces has stopped only when a piece
    // is late. Output after a longer pause begins anew.
    static constexpr auto ShortestPromptLook = std::chrono::microseconds(10);
    static constexpr auto LongestPromptLook = std::chrono::milliseconds(2);
    // How often a look on a terminal asks whether the child waits for
    // input.
    static constexpr auto WaitLookPeriod = std::chrono::microseconds(10);
    // After an instant prompt, how long the pump looks for the program's
    // answer to the input the handler gave it before it sleeps.
    static constexpr auto AnswerLook = std::chrono::microseconds(300);
    // After a read that came back full the pipe may have been full, and
    // its writer waiting: woken by the read, it needs a while to go on.
    static constexpr auto FullPipeLook = std::chrono::milliseconds(1);
    // The most output one hand-over to the GUI thread carries.
    static constexpr std::size_t BatchLimit = 256 * 1024;
    // The output in hand-overs that the runs of the process hold at once,
    // shared out among them once more than a few run: one GUI thread
    // delivers for all, so while many run it stays busy with smaller ones,
    // and what it has not taken yet waits in the pipes instead of the
    // host's memory.
    static constexpr std::size_t SharedBatchLimit = 4 * 1024 * 1024;
    static constexpr std::size_t SmallestBatchLimit = 8 * 1024;
    // More than a terminal holds on its way from the program to the
    // reader (on Linux 64 KiB of buffers and 4 KiB of line discipline).
    static constexpr std::size_t TerminalQueue = 128 * 1024;
    // How long the drain waits for a terminal's last output, or for the
    // terminal to say that its other side is closed, which comes at once
    // unless a grandchild still holds it.
    static constexpr Kernel::DWORD TerminalSettleMs = 20;
    // How long the drain goes on once a look found the terminal empty:
    // what the child wrote was on its way then and comes within moments
    // (on Linux that look has the terminal pass it on at once), and a
    // grandchild that holds the terminal and writes on is cut off then,
    // however slowly it writes or the handlers take its lines.
    static constexpr auto TerminalDrainWait = std::chrono::milliseconds(50);

    TThread& FWorker;
    TPumpEvents& FEvents;
    const TConsoleProperties& FProperties;
    const bool FReportsPending;
    // The pauses of the output are measured for an instant prompt and for
    // the pending text.
    const bool FMeasuresPauses;
    TLineSplitter& FSplitter;
    TLineDelivery& FDelivery;
    TChildInput& FInput;

    // What the run pumps, set by Run.
    Kernel::HANDLE FOutput = 0;
    Kernel::HANDLE FProcess = 0;
    Kernel::TTerminal* FTerminal = nullptr;
    // Wakes the pump's wait; FWoken once it may be set.
    Kernel::HANDLE FWakeEvent = 0;
    std::atomic<bool> FWoken{false};

    std::unique_ptr<TBuffer[]> FBuffer;
    // FBuffer's length: one read takes up to this many bytes, several
    // buffers' worth. Lines do not depend on how the output is cut, so a
    // read of n buffers gives what n reads of one would.
    std::size_t FReadSize = 0;

    // The silence since the last output or decision.
    TSilenceClock FSilenceClock;
    // The pipe is broken or gone: nothing more will come.
    bool FOutputBroken = false;
    // A look found the pipe empty since the drain began.
    bool FLookedEmpty = false;
    // The last poll found output.
    bool FOutputFlowing = false;
    // A read of the last poll that found output came back full.
    bool FReadFull = false;
    // InstantPrompt: when the pump last emptied the pipe, and the longest
    // pause of the output since it began.
    Clock::time_point FDrained;
    Clock::duration FLongestPause{};
    // The child on a terminal was seen waiting for input since the last
    // output came.
    bool FChildAwaitsInput = false;
    // The length of the tail last reported pending; 0 once a line has
    // ended since (the tail only grows between line ends).
    std::size_t FPendingReported = 0;
};

}  // namespace Ostrel
