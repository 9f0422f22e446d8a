#include "worker/pump.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "worker/run_counter.hpp"

namespace Ostrel {

namespace {

using namespace Kernel;

// One read fills as many buffers as the pipe holds, up to this: a system
// call per buffer would cost more than the rest of the work on the bytes.
constexpr std::int32_t LargestRead = 64 * 1024;

// The size settings index their tables; a value the host forced past
// them ends the run before anything is made from it.
void CheckSizes(const TConsoleProperties& Properties) {
    if (Properties.BufferSize >= BufferSizes.size())
        throw EOstrelError({ekSettings, 0}, CreateFmt, "Invalid BufferSize %d",
                           {static_cast<std::int64_t>(Properties.BufferSize)});
    if (Properties.PipeSize >= PipeSizes.size())
        throw EOstrelError({ekSettings, 0}, CreateFmt, "Invalid PipeSize %d",
                           {static_cast<std::int64_t>(Properties.PipeSize)});
}

// A whole number of buffers, at least one.
std::size_t ReadSize(const TConsoleProperties& Properties) {
    const std::int32_t buffer = BufferSizes[Properties.BufferSize];
    const std::int32_t span = std::min(LargestRead, PipeSizes[Properties.PipeSize]);
    return static_cast<std::size_t>(buffer * std::max(1, span / buffer));
}

[[noreturn]] void RaiseWaitError() {
    const auto code = static_cast<std::int32_t>(GetLastError());
    throw EWaitError({ekWait, code}, CreateFmt, "Process Error Error Code :%0d",
                     {static_cast<std::int64_t>(code)});
}

}  // namespace

TPump::TPump(TThread& Worker, TPumpEvents& Events, const TConsoleProperties& Properties, bool Pending,
             TLineSplitter& Splitter, TLineDelivery& Delivery, TChildInput& Input)
    : FWorker(Worker),
      FEvents(Events),
      FProperties(Properties),
      FReportsPending(Pending),
      FMeasuresPauses(Properties.InstantPrompt || Pending),
      FSplitter(Splitter),
      FDelivery(Delivery),
      FInput(Input),
      FWakeEvent(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      FSilenceClock(static_cast<std::int32_t>(Properties.TimeOutDelay)) {
    // A pump that sleeps through a delivery hears at once of its failure.
    FDelivery.OnFailure([this] { Wake(); });
}

TPump::~TPump() {
    if (FWakeEvent) Kernel::CloseHandle(FWakeEvent);
}

void TPump::MakeBuffer() {
    CheckSizes(FProperties);
    FReadSize = ReadSize(FProperties);
    // Left as it comes: only what a read wrote is ever looked at.
    FBuffer.reset(new TBuffer[FReadSize]);
}

void TPump::Wake() {
    if (!FWakeEvent) return;
    Kernel::SetEvent(FWakeEvent);
    // Noted after the event is set: the pump resets the event only after a
    // wake, and every wake it resets is followed by its next look.
    FWoken = true;
}

void TPump::Run(HANDLE Output, HANDLE Process, TTerminal* Terminal) {
    FOutput = Output;
    FProcess = Process;
    FTerminal = Terminal;
    try {
        PumpWhileChildRuns();
        if (!FWorker.Terminated()) DrainAfterChildEnd();
        FDelivery.Finish();
    } catch (...) {
        // No delivery may outlive the pump, whatever ends it.
        try {
            FDelivery.Wait();
        } catch (...) {
        }
        throw;
    }
}

void TPump::PumpWhileChildRuns() {
    FInput.Open();
    FSilenceClock.Start(Clock::now());
    FSplitter.Restart();
    DWORD count = 0;
    for (;;) {
        const bool found = Turn(count, false, BatchLimitNow());
        if (SendInputAndWait(found)) break;
        if (FWorker.Terminated()) break;
    }
}

// The drain takes what the pipe holds as the child's end is seen (at most
// the pipe's size) and the reads under way, then ends: a grandchild that
// keeps the pipe open and writes on never holds the run, however fast it
// writes or slow the handlers are. A terminal hands the child's last
// output to the reader through queues of its own, which the count does
// not show yet: its drain also takes what those hold, until the terminal
// says that its other side is closed or TerminalDrainWait has passed since
// a look first found it empty. Until that look the handlers' time does not
// count, so a slow handler loses nothing of the child's; from it on it
// does, so a grandchild that writes faster than the handlers take its
// lines, and so never finds the terminal empty after a hand-over, does not
// hold the run either.
void TPump::DrainAfterChildEnd() {
    FLookedEmpty = false;
    DWORD held = 0;
    BytesWaiting(held);
    const std::size_t limit = held + (FTerminal ? TerminalQueue : 0);
    DWORD count = 0;
    std::optional<Clock::time_point> end;
    for (std::size_t drained = 0;;) {
        Turn(count, true, std::clamp<std::size_t>(limit - drained, 1, BatchLimitNow()));
        drained += count;
        if (drained >= limit || FWorker.Terminated()) break;
        // The pipe is empty: a read takes no more than what is there, and
        // one of the host's end of a Windows pipe no more than that end
        // holds, so a read that is not full does not say so.
        DWORD waiting = 0;
        const bool more = BytesWaiting(waiting);
        if (!FTerminal) {
            if (more) continue;
            break;
        }
        if (!end && FLookedEmpty) end = Clock::now() + TerminalDrainWait;
        if (!end) continue;
        if (Clock::now() >= *end || (!more && !TerminalOutputFollows(*end))) break;
    }
    // The child has ended by itself: output without a final line end is
    // still a line.
    if (!FWorker.Terminated()) FDelivery.DeliverTail();
}

// The terminal has more of the child's output, or says that its other side
// is closed, within a moment; none is waited for past End.
bool TPump::TerminalOutputFollows(Clock::time_point End) {
    const auto now = Clock::now();
    if (FOutputBroken || now >= End) return false;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(End - now).count();
    const DWORD result =
        WaitForPumpActivity(FOutput, 0, 0, 0, std::min(TerminalSettleMs, static_cast<DWORD>(left)));
    if (result == WAIT_FAILED) RaiseWaitError();
    return result == WAIT_OBJECT_0;
}

// One turn of the pump: reads what waits, or answers the silence. Count:
// the bytes this turn took; it stops reading once it has Limit. Returns
// whether output came.
bool TPump::Turn(DWORD& Count, bool Draining, std::size_t Limit) {
    const bool flowing = FOutputFlowing;
    FOutputFlowing = false;
    // Output that stopped at the prompt, or at a tail still to be reported,
    // is looked at as long as an instant prompt needs.
    const bool atTail = flowing && !Draining && (TailAtInstantPrompt() || TailUnreported());
    const Clock::duration look = atTail                 ? PromptLook()
                                 : flowing && !Draining ? FlowLook()
                                                        : Clock::duration::zero();
    const bool found = BytesWaiting(Count) || (look > Clock::duration::zero() && LookForMore(Count, look));
    if (!found) return AnswerSilence(Count, Draining, look);
    ReadWaiting(Count, Limit);
    return true;
}

// Nothing waits: the last lines are delivered, then the prompt is answered
// at once (InstantPrompt) or the silence counted. Returns whether output
// came meanwhile.
bool TPump::AnswerSilence(DWORD& Count, bool Draining, Clock::duration Looked) {
    // While the GUI thread delivers, the pump sleeps until output comes or
    // the idle decision would be due, as the answer to a line comes only
    // after its handler: it is woken once, by the answer, not by the
    // delivery's end as well. The silence is counted once the lines are
    // delivered; an instant prompt and the pending text need their state
    // at once.
    if (!Draining && !FMeasuresPauses && FDelivery.Delivering() &&
        FSilenceClock.TimeToDecision(Clock::now()).count() > 0)
        return false;
    // The pending text before the prompt it may end with. Its call goes
    // behind the lines still on their way to the GUI thread, which then
    // delivers both in one turn.
    const bool pending = PendingDue(Count, Draining, Looked);
    if (pending) {
        FPendingReported = FSplitter.TailLength();
        FEvents.RaisePending(std::string(FSplitter.Tail(), FPendingReported));
    }
    const bool promptWithLines = !pending && PromptBehindLines(Count, Draining, Looked);
    // The idle logic needs the state after the last lines; silence starts
    // once they are delivered.
    if (FDelivery.Finish() || pending) FSilenceClock.Restart(Clock::now());
    const bool prompt = promptWithLines || InstantPromptDue(Count, Draining, Looked);
    if (prompt) {
        FSilenceClock.ClearIdle();
        if (promptWithLines) {
            FDelivery.PromptReported();
        } else {
            ReportPrompt();
        }
        FSilenceClock.Restart(Clock::now());
    }
    // The answer mostly comes within moments: a pump that looks for it
    // needs no wake-up.
    if (pending || prompt) return LookForOutput(Count, AnswerLook);
    CountSilence(Draining);
    return false;
}

// Reads what waits, splits it and hands the lines over. While more is
// waiting, the lines of several reads go over in one hand-over.
void TPump::ReadWaiting(DWORD& Count, std::size_t Limit) {
    FSilenceClock.ClearIdle();
    FOutputFlowing = true;
    FChildAwaitsInput = false;
    if (FMeasuresPauses) MeasurePause();
    FReadFull = false;
    // With its share cut, the run holds one batch at a time, in the drain
    // too: the lines the GUI thread delivers now are done before more are
    // read, into their storage.
    const std::size_t share = BatchLimitNow();
    if (share < BatchLimit) FDelivery.Release(share);
    // The pump is the pipe's only reader: bytes the peek counted stay
    // there, and reading them cannot block, so it peeks again only once
    // they are taken.
    DWORD known = Count;
    std::size_t batched = 0;
    bool split = false;
    for (;;) {
        // A read takes no more than the hand-over has room for.
        const auto size = static_cast<DWORD>(std::min(FReadSize, Limit - batched));
        if (!Read(Count, size)) break;
        FSplitter.WriteBuffer(reinterpret_cast<const char*>(FBuffer.get()), Count);
        split = true;
        FReadFull = FReadFull || Count == size;
        batched += Count;
        known = Count < known ? known - Count : 0;
        if (batched >= Limit || FWorker.Terminated()) break;
        if (known == 0 && !BytesWaiting(known)) break;
    }
    Count = static_cast<DWORD>(batched);
    if (FMeasuresPauses) FDrained = Clock::now();
    if (FReportsPending && FSplitter.Lines().Count() > 0) FPendingReported = 0;
    // A failed read delivers nothing.
    if (split) FDelivery.HandOver();
    // Silence starts after the lines were handed over: handlers' time does
    // not count.
    FSilenceClock.Restart(Clock::now());
}

// One read into the buffer, through the terminal when the child runs on
// one.
bool TPump::Read(DWORD& Count, DWORD Size) {
    if (FTerminal) return FTerminal->ReadOutput(FBuffer.get(), Size, &Count);
    return ReadFile(FOutput, FBuffer.get(), Size, &Count, nullptr);
}

// How long the pump looks for more output after a read before it counts
// silence. The answer to a line on a terminal comes later than any look
// would wait (the input and the output each pass a kernel worker of the
// terminal): there the pump sleeps at once, to be woken when it comes,
// unless an instant prompt or the pending text needs to know whether the
// output goes on: a program that writes in pieces has its next one out
// within moments, or waits for input.
TPump::Clock::duration TPump::FlowLook() const {
    return FTerminal && !FMeasuresPauses ? Clock::duration::zero() : FlowSpin;
}

// The run's share of what the runs of the process may hold in hand-overs.
std::size_t TPump::BatchLimitNow() {
    const std::size_t runs = std::max<std::size_t>(1, TRunCounter::Running());
    return std::clamp(SharedBatchLimit / runs, SmallestBatchLimit, BatchLimit);
}

// The peek asks only for the count of waiting bytes, which is all the pump
// needs: nothing is copied or taken out of the pipe.
bool TPump::BytesWaiting(DWORD& Count) {
    DWORD leftInMessage = 0;
    if (!PeekNamedPipe(FOutput, nullptr, 0, nullptr, &Count, &leftInMessage)) {
        // Broken or gone: nothing will come, so the wait leaves it out. A
        // failed peek may leave the count as it was.
        FOutputBroken = true;
        Count = 0;
    }
    const bool waiting = static_cast<std::int32_t>(Count) > 0;
    FLookedEmpty = FLookedEmpty || !waiting;
    return waiting;
}

// Output that pauses mostly goes on within moments, while the GUI thread
// still delivers what came before: the pump looks for it a short while
// before it waits for the delivery and sleeps. A pump that slept would be
// woken by the child's next write and moved to the child's processor, and
// the two would take turns instead of working side by side.
bool TPump::LookForOutput(DWORD& Count, Clock::duration Look) {
    const auto end = Clock::now() + Look;
    while (!FWorker.Terminated() && !FOutputBroken && Clock::now() < end) {
        if (BytesWaiting(Count)) return true;
    }
    return false;
}

// The look for more after a read. On a terminal it ends as soon as the
// child is seen waiting for input (asked at most every WaitLookPeriod, as
// the system is asked through files): the output has stopped then, and the
// peek after that takes what came before.
bool TPump::LookForMore(DWORD& Count, Clock::duration Look) {
    if (!FTerminal) return LookForOutput(Count, Look);
    const auto end = Clock::now() + Look;
    for (auto now = Clock::now(), nextAsk = now; !FWorker.Terminated() && !FOutputBroken && now < end;
         now = Clock::now()) {
        if (now >= nextAsk) {
            if (FTerminal->ChildSurelyWaitsForInput()) {
                FChildAwaitsInput = true;
                return BytesWaiting(Count);
            }
            nextAsk = Clock::now() + WaitLookPeriod;
        }
        if (BytesWaiting(Count)) return true;
    }
    return false;
}

// How long the output must have stopped before an instant prompt. A
// program on a terminal that waits for its input has stopped already: what
// it wrote before it began to wait is passed on by the next peek.
TPump::Clock::duration TPump::PromptLook() {
    if (FTerminal && (FChildAwaitsInput || FTerminal->ChildSurelyWaitsForInput())) {
        FChildAwaitsInput = true;
        return Clock::duration::zero();
    }
    Clock::duration look = std::max<Clock::duration>(ShortestPromptLook, 2 * FLongestPause);
    if (FReadFull) look = std::max<Clock::duration>(look, FullPipeLook);
    return std::min<Clock::duration>(look, LongestPromptLook);
}

// The pending tail ends with the prompt. (A prompt that ends a complete
// line is known only once the line has been delivered.)
bool TPump::TailAtInstantPrompt() const {
    return FProperties.InstantPrompt && FSplitter.TailEndsWithPrompt();
}

// How long the pipe stood empty before this output came.
void TPump::MeasurePause() {
    if (FDrained == Clock::time_point()) return;
    const Clock::duration pause = Clock::now() - FDrained;
    FLongestPause = pause < LongestPromptLook ? std::max(FLongestPause, pause) : Clock::duration::zero();
}

// With InstantPrompt the output that stopped at the prompt is answered
// without waiting for silence: once the look for more found nothing and,
// as the delivery of the last lines may have taken a while, nothing came
// meanwhile either. Not in the drain: the child has ended.
bool TPump::InstantPromptDue(DWORD& Count, bool Draining, Clock::duration Looked) {
    if (!FProperties.InstantPrompt || !FDelivery.PromptFound() || Draining) return false;
    if (!OutputStopped(Count, Looked)) return false;
    BeginAnew();
    return true;
}

// What comes after the output stopped at a prompt or at a question is
// the answer to it: output anew, whose pauses count from here.
void TPump::BeginAnew() {
    FDrained = Clock::time_point();
    FLongestPause = Clock::duration::zero();
}

// Text waits after the last line end that was not reported as it is now.
bool TPump::TailUnreported() const {
    return FReportsPending && FSplitter.TailLength() != FPendingReported && FSplitter.TailLength() > 0;
}

// The pending text is reported once the output has stopped at it, as an
// instant prompt is; not in the drain, where it becomes the last line.
bool TPump::PendingDue(DWORD& Count, bool Draining, Clock::duration& Looked) {
    if (Draining || !TailUnreported() || !OutputStopped(Count, Looked)) return false;
    BeginAnew();
    return true;
}

// The instant prompt whose text waits behind lines still on their way to
// the GUI thread goes to it in the same turn, after them, instead of in a
// turn of its own once they are delivered: raised there as InstantPromptDue
// would decide after them, once every line was delivered and nothing came
// meanwhile. Otherwise nothing is raised, and the decision is made after
// the delivery as ever.
bool TPump::PromptBehindLines(DWORD& Count, bool Draining, Clock::duration& Looked) {
    if (Draining || !FDelivery.Delivering() || !FSplitter.TailChanged() || !TailAtInstantPrompt())
        return false;
    if (!LookedLongEnough(Count, Looked)) return false;
    const bool raised = FEvents.RaisePromptAfterLines([this, &Count] {
        if (!FDelivery.DeliveredWhole() || FWorker.Terminated() || BytesWaiting(Count)) return false;
        FDelivery.TestTail();
        return FDelivery.PromptFound();
    });
    if (raised) BeginAnew();
    return raised;
}

// Nothing more came within the prompt's look nor while the last lines were
// delivered.
bool TPump::OutputStopped(DWORD& Count, Clock::duration& Looked) {
    return LookedLongEnough(Count, Looked) && !BytesWaiting(Count);
}

// Nothing more came within the prompt's look, of which Looked has passed
// already, and then all of it has.
bool TPump::LookedLongEnough(DWORD& Count, Clock::duration& Looked) {
    const Clock::duration look = PromptLook();
    if (look > Looked && LookForMore(Count, look - Looked)) return false;
    Looked = std::max(Looked, look);
    return true;
}

// An empty turn: the silence clock counts it, and the idle decision is
// made when due. Silence begins anew after it: handlers' time does not
// count.
void TPump::CountSilence(bool Draining) {
    if (!FSilenceClock.CountSilence(Clock::now(), Draining)) return;
    DecideIdle();
    FSilenceClock.Restart(Clock::now());
}

// The silence has lasted TimeOutDelay: the prompt, the run's end or a
// time-out.
void TPump::DecideIdle() {
    if (FDelivery.PromptFound()) {
        ReportPrompt();
    } else if (FProperties.AutoTerminate) {
        FWorker.Terminate();
    } else {
        FEvents.RaiseTimeOut();
    }
}

// The prompt is reported once; later output has to find it again.
void TPump::ReportPrompt() {
    FEvents.RaisePrompt();
    FDelivery.PromptReported();
}

// Sends what the child's input takes, raises OnInputDrained when due.
void TPump::SendInput() {
    if (FInput.Send()) FEvents.RaiseInputDrained();
}

// After a turn that found output there is no pause. After an empty one
// the worker sleeps until the next idle decision is due, unless output,
// the child's end, a stop request or the child's readiness for waiting
// input comes first. Returns whether the child has ended.
bool TPump::SendInputAndWait(bool OutputFound) {
    if (FWakeEvent && FWoken.exchange(false)) ResetEvent(FWakeEvent);
    SendInput();
    if (!OutputFound && !FWorker.Terminated()) {
        std::int64_t timeout = FSilenceClock.TimeToDecision(Clock::now()).count();
        // Without a wake event a stop request is seen at the next poll, and
        // so is a child that comes to wait for the end of its input.
        if (!FWakeEvent || FInput.EndAwaitsChild())
            timeout = std::min<std::int64_t>(timeout, TSilenceClock::PollPeriod.count());
        const DWORD result = WaitForPumpActivity(FOutputBroken ? 0 : FOutput, FProcess, FWakeEvent,
                                                 FInput.WaitingPipe(), static_cast<DWORD>(timeout));
        if (result == WAIT_FAILED) RaiseWaitError();
        if (result == PumpWokenWhileChildRuns) return false;
    }
    return ChildEnded();
}

bool TPump::ChildEnded() {
    const DWORD result = Kernel::WaitForSingleObject(FProcess, 0);
    if (result == WAIT_FAILED) RaiseWaitError();
    return result == WAIT_OBJECT_0;
}

}  // namespace Ostrel
