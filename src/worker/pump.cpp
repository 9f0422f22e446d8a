// The output pump: reads the child's output as it comes, feeds its input,
// counts silence and makes the idle decisions, and drains what the child
// left behind once it has ended.
#include "worker/console_thread.hpp"

#include <algorithm>

namespace Ostrel {

namespace {

using namespace Kernel;

// How long the pump looks for more output after a read before it counts
// silence.
constexpr auto FlowSpin = std::chrono::microseconds(50);
// Before an instant prompt the pump looks for more output for twice the
// longest pause the output has made since it began, at least the time a
// program takes from one write to its next, at most the longest: output
// that comes in pieces has stopped only when a piece is late. Output after
// a longer pause begins anew.
constexpr auto ShortestPromptLook = std::chrono::microseconds(10);
constexpr auto LongestPromptLook = std::chrono::milliseconds(2);
// After an instant prompt, how long the pump looks for the program's
// answer to the input the handler gave it before it sleeps.
constexpr auto AnswerLook = std::chrono::microseconds(300);
// After a read that came back full the pipe may have been full, and its
// writer waiting: woken by the read, it needs a while to go on.
constexpr auto FullPipeLook = std::chrono::milliseconds(1);
// The most output one hand-over to the GUI thread carries.
constexpr std::size_t BatchLimit = 256 * 1024;
// More than a terminal holds on its way from the program to the reader
// (on Linux 64 KiB of buffers and 4 KiB of line discipline).
constexpr std::size_t TerminalQueue = 128 * 1024;
// How long the drain waits for a terminal's last output, or for the
// terminal to say that its other side is closed, which comes at once
// unless a grandchild still holds it.
constexpr DWORD TerminalSettleMs = 20;
// The most the drain waits for a terminal in all: the child's last output
// is on its way within moments, and a grandchild that holds the terminal
// and writes on is cut off then, however slowly it writes.
constexpr auto TerminalDrainWait = std::chrono::milliseconds(50);

[[noreturn]] void RaiseWaitError() {
    throw EWaitError(CreateFmt, "Process Error Error Code :%0d",
                     {static_cast<std::int64_t>(static_cast<std::int32_t>(GetLastError()))});
}

}  // namespace

void TConsoleThread::RunPipe() {
    try {
        PumpOutput();
        FLineDelivery.Finish();
    } catch (...) {
        // No delivery may outlive the pump, whatever ends it.
        try {
            FLineDelivery.Wait();
        } catch (...) {
        }
        throw;
    }
}

void TConsoleThread::PumpOutput() {
    FChildInput.Open();
    FSilenceClock.Start(Clock::now());
    FLineSplitter.Restart();
    DWORD count = 0;
    for (;;) {
        const bool found = PollPipe(count, false, BatchLimit);
        if (WaitForChild(found) == WAIT_OBJECT_0) break;
        if (Terminated()) break;
    }
    if (Terminated()) return;
    // The drain takes what the pipe holds as the child's end is seen (at
    // most the pipe's size) and the reads under way, then ends: a
    // grandchild that keeps the pipe open and writes on never holds the
    // run, however fast it writes or slow the handlers are. A terminal
    // hands the child's last output to the reader through queues of its
    // own, which the count does not show yet: its drain also takes what
    // those hold, until the terminal says that its other side is closed or
    // it has waited TerminalDrainWait for them. The handlers' time does not
    // count: a slow handler loses nothing of the child's.
    DWORD held = 0;
    BytesWaiting(held);
    const std::size_t limit = held + (FProperties.Terminal ? TerminalQueue : 0);
    Clock::duration waited{};
    for (std::size_t drained = 0;;) {
        PollPipe(count, true, std::clamp<std::size_t>(limit - drained, 1, BatchLimit));
        drained += count;
        if (drained >= limit || Terminated()) break;
        if (count < FReadSize && !(FProperties.Terminal && TerminalOutputFollows(waited))) break;
    }
    // The child has ended by itself: output without a final line end is
    // still a line.
    if (!Terminated()) FLineDelivery.DeliverTail();
}

// The terminal has more of the child's output, or says that its other side
// is closed, within a moment. Waited: the drain's waits so far, this one
// added; none is made once they reach TerminalDrainWait.
bool TConsoleThread::TerminalOutputFollows(Clock::duration& Waited) {
    if (FOutputBroken || Waited >= TerminalDrainWait) return false;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(TerminalDrainWait - Waited).count();
    const auto start = Clock::now();
    const DWORD result =
        WaitForPumpActivity(FStdOutRead, 0, 0, 0, std::min(TerminalSettleMs, static_cast<DWORD>(left)));
    Waited += Clock::now() - start;
    if (result == WAIT_FAILED) RaiseWaitError();
    return result == WAIT_OBJECT_0;
}

// Count: the bytes this poll took; it stops reading once it has Limit.
bool TConsoleThread::PollPipe(DWORD& Count, bool CountsAsPoll, std::size_t Limit) {
    const bool flowing = FOutputFlowing;
    FOutputFlowing = false;
    // Output that stopped at the prompt is looked at only as long as an
    // instant prompt needs.
    const Clock::duration look = flowing && !CountsAsPoll ? (TailAtInstantPrompt() ? PromptLook() : FlowSpin)
                                                          : Clock::duration::zero();
    if (!BytesWaiting(Count) && !(look > Clock::duration::zero() && OutputResumes(Count, look))) {
        // The idle logic needs the state after the last lines; silence
        // starts once they are delivered.
        if (FLineDelivery.Finish()) FSilenceClock.Restart(Clock::now());
        if (InstantPromptDue(Count, CountsAsPoll, look)) {
            FSilenceClock.ClearIdle();
            RaisePrompt();
            FSilenceClock.Restart(Clock::now());
            // The answer mostly comes within moments: a pump that looks for
            // it needs no wake-up.
            return OutputResumes(Count, AnswerLook);
        }
        CountSilence(CountsAsPoll);
        return false;
    }
    FSilenceClock.ClearIdle();
    FOutputFlowing = true;
    if (FProperties.InstantPrompt) CountPause();
    FReadFull = false;
    // While more is waiting, the lines of several reads go over in one
    // hand-over.
    // The pump is the pipe's only reader: bytes the peek counted stay
    // there, and reading them cannot block, so it peeks again only once
    // they are taken.
    const auto readSize = static_cast<DWORD>(FReadSize);
    DWORD known = Count;
    std::size_t batched = 0;
    bool split = false;
    while (ReadFile(FStdOutRead, FBuffer.get(), readSize, &Count, nullptr)) {
        FLineSplitter.WriteBuffer(reinterpret_cast<const char*>(FBuffer.get()), Count);
        split = true;
        FReadFull = FReadFull || Count == readSize;
        batched += Count;
        known = Count < known ? known - Count : 0;
        // A drain's poll ends at the first short read; while the child
        // runs, a short read only means the child has not written more yet.
        if ((CountsAsPoll && Count < readSize) || batched >= Limit || Terminated()) break;
        if (known == 0 && !BytesWaiting(known)) break;
    }
    Count = static_cast<DWORD>(batched);
    if (FProperties.InstantPrompt) FDrained = Clock::now();
    // A failed read delivers nothing.
    if (split) FLineDelivery.HandOver();
    // Silence starts after the lines were handed over: handlers' time
    // does not count.
    FSilenceClock.Restart(Clock::now());
    return true;
}

// The peek asks only for the count of waiting bytes, which is all the pump
// needs: nothing is copied or taken out of the pipe.
bool TConsoleThread::BytesWaiting(DWORD& Count) {
    DWORD leftInMessage = 0;
    if (!PeekNamedPipe(FStdOutRead, nullptr, 0, nullptr, &Count, &leftInMessage)) {
        // Broken or gone: nothing will come, so the wait leaves it out. A
        // failed peek may leave the count as it was.
        FOutputBroken = true;
        Count = 0;
    }
    return static_cast<std::int32_t>(Count) > 0;
}

// Output that pauses mostly goes on within moments, while the GUI thread
// still delivers what came before: the pump looks for it a short while
// before it waits for the delivery and sleeps. A pump that slept would be
// woken by the child's next write and moved to the child's processor, and
// the two would take turns instead of working side by side.
bool TConsoleThread::OutputResumes(DWORD& Count, Clock::duration Look) {
    const auto end = Clock::now() + Look;
    while (!Terminated() && !FOutputBroken && Clock::now() < end) {
        if (BytesWaiting(Count)) return true;
    }
    return false;
}

// How long the output must have stopped before an instant prompt.
TConsoleThread::Clock::duration TConsoleThread::PromptLook() const {
    Clock::duration look = std::max<Clock::duration>(ShortestPromptLook, 2 * FLongestPause);
    if (FReadFull) look = std::max<Clock::duration>(look, FullPipeLook);
    return std::min<Clock::duration>(look, LongestPromptLook);
}

// The pending tail ends with the prompt. (A prompt that ends a complete
// line is known only once the line has been delivered.)
bool TConsoleThread::TailAtInstantPrompt() const {
    return FProperties.InstantPrompt && FLineSplitter.TailEndsWithPrompt();
}

// How long the pipe stood empty before this output came.
void TConsoleThread::CountPause() {
    if (FDrained == Clock::time_point()) return;
    const Clock::duration pause = Clock::now() - FDrained;
    FLongestPause = pause < LongestPromptLook ? std::max(FLongestPause, pause) : Clock::duration::zero();
}

// With InstantPrompt the output that stopped at the prompt is answered
// without waiting for silence: once the look for more found nothing and,
// as the delivery of the last lines may have taken a while, nothing came
// meanwhile either. Not in the drain: the child has ended.
bool TConsoleThread::InstantPromptDue(DWORD& Count, bool CountsAsPoll, Clock::duration Looked) {
    if (!FProperties.InstantPrompt || !FLineDelivery.PromptFound() || CountsAsPoll) return false;
    const Clock::duration look = PromptLook();
    if (look > Looked && OutputResumes(Count, look - Looked)) return false;
    if (BytesWaiting(Count)) return false;
    // The answer to the prompt is output anew.
    FDrained = Clock::time_point();
    FLongestPause = Clock::duration::zero();
    return true;
}

// An empty poll: the silence clock counts it, and the idle decision is
// made when due. Silence begins anew after it: handlers' time does not
// count.
void TConsoleThread::CountSilence(bool CountsAsPoll) {
    if (!FSilenceClock.CountSilence(Clock::now(), CountsAsPoll)) return;
    HandleIdle();
    FSilenceClock.Restart(Clock::now());
}

// The silence has lasted TimeOutDelay: the prompt, the run's end or a
// time-out.
void TConsoleThread::HandleIdle() {
    if (FLineDelivery.PromptFound()) {
        RaisePrompt();
    } else if (FProperties.AutoTerminate) {
        Terminate();
    } else {
        Raise(FEvents.OnTimeOut, &TConsoleThread::DoTimeOut);
    }
}

// The prompt is reported once; later output has to find it again.
void TConsoleThread::RaisePrompt() {
    Raise(FEvents.OnPrompt, &TConsoleThread::DoPrompt);
    FLineDelivery.PromptReported();
}

DWORD TConsoleThread::WaitForSingleObject(HANDLE Handle, DWORD Milliseconds) {
    const DWORD result = Kernel::WaitForSingleObject(Handle, Milliseconds);
    if (result == WAIT_FAILED) RaiseWaitError();
    return result;
}

void TConsoleThread::WriteInput() {
    if (FChildInput.Send()) Raise(FEvents.OnInputDrained, &TConsoleThread::DoInputDrained);
}

// After a poll that found output there is no pause. After an empty one
// the worker sleeps until the next idle decision is due, unless output,
// the child's end, a stop request or the child's readiness for waiting
// input comes first. Returns whether the child has ended.
DWORD TConsoleThread::WaitForChild(bool OutputFound) {
    if (FWakeEvent) ResetEvent(FWakeEvent);
    WriteInput();
    if (!OutputFound && !Terminated()) {
        std::int64_t timeout = FSilenceClock.TimeToDecision(Clock::now()).count();
        // Without a wake event a stop request is seen at the next poll.
        if (!FWakeEvent) timeout = std::min<std::int64_t>(timeout, TSilenceClock::PollPeriod.count());
        const DWORD result =
            WaitForPumpActivity(FOutputBroken ? 0 : FStdOutRead, FProcessInfo.hProcess, FWakeEvent,
                                FChildInput.WaitingPipe(), static_cast<DWORD>(timeout));
        if (result == WAIT_FAILED) RaiseWaitError();
    }
    return WaitForSingleObject(FProcessInfo.hProcess, 0);
}

}  // namespace Ostrel
