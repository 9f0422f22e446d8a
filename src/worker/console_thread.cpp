#include "worker/console_thread.hpp"

#include <algorithm>
#include <exception>

#include "component/worker_threads.hpp"

namespace Ostrel {

namespace {

using namespace Kernel;

std::string MessageOf(const std::exception_ptr& Error) {
    try {
        std::rethrow_exception(Error);
    } catch (const Exception& e) {
        // Whole, a NUL in it included (a file name can carry one).
        return e.Message();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown exception";
    }
}

// The size settings index their tables; a value the host forced past
// them ends the run before anything is made from it.
void CheckSizes(const TConsoleProperties& Properties) {
    if (Properties.BufferSize >= BufferSizes.size())
        throw EOstrelError(CreateFmt, "Invalid BufferSize %d",
                           {static_cast<std::int64_t>(Properties.BufferSize)});
    if (Properties.PipeSize >= PipeSizes.size())
        throw EOstrelError(CreateFmt, "Invalid PipeSize %d",
                           {static_cast<std::int64_t>(Properties.PipeSize)});
}

// One read fills as many buffers as the pipe holds, up to this: a system
// call per buffer would cost more than the rest of the work on the bytes.
constexpr std::int32_t LargestRead = 64 * 1024;

// A whole number of buffers, at least one.
std::size_t ReadSize(const TConsoleProperties& Properties) {
    const std::int32_t buffer = BufferSizes[Properties.BufferSize];
    const std::int32_t span = std::min(LargestRead, PipeSizes[Properties.PipeSize]);
    return static_cast<std::size_t>(buffer * std::max(1, span / buffer));
}

// The prompt the run looks for: the first PromptLength bytes of Prompt;
// none when the length is not within the text.
std::string PromptOf(const TConsoleProperties& Properties) {
    if (Properties.PromptLength <= 0 ||
        static_cast<std::size_t>(Properties.PromptLength) > Properties.Prompt.size())
        return std::string();
    return Properties.Prompt.substr(0, static_cast<std::size_t>(Properties.PromptLength));
}

constexpr Kernel::DWORD TerminatedExitCode = static_cast<Kernel::DWORD>(-9);
// How long the closing steps wait for a child just killed to be gone.
constexpr Kernel::DWORD KilledChildGrace = 5000;

}  // namespace

TConsoleThread::TConsoleThread(const TConsoleOwner& Owner)
    : FProperties(Owner.Properties),
      FEvents(Owner.Events),
      FOwner(Owner.Sender),
      FRunDone(Owner.RunDone),
      FChildInput(FProperties.Terminal, FProperties.TerminalColumns, FProperties.TerminalRows),
      FLineSplitter(PromptOf(FProperties), FProperties.KeepEmptyLines),
      FLineDelivery(*this, FLineSplitter, FOwner, FEvents.OnLine, FDestroying),
      FDoStart([this] { DoStart(); }),
      FSilenceClock(static_cast<std::int32_t>(FProperties.TimeOutDelay)) {
    Group = &WorkerThreads();
    FWakeEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Made before the run, so that Start can hand OnStart to the GUI thread
    // at once: a run that cannot have its buffer fails without OnStart.
    try {
        CheckSizes(FProperties);
        FReadSize = ReadSize(FProperties);
        // Left as it comes: only what a read wrote is ever looked at.
        FBuffer.reset(new TBuffer[FReadSize]);
    } catch (...) {
        FStartError = std::current_exception();
    }
    if (FProperties.LogFile.empty()) return;
    try {
        FLineDelivery.LogTo(std::make_unique<TLogFile>(FProperties.LogFile, fmCreate));
    } catch (...) {
        FStatus = MessageOf(std::current_exception());
        try {
            Raise(FEvents.OnError, &TConsoleThread::DoError);
        } catch (...) {
            if (FWakeEvent) Kernel::CloseHandle(FWakeEvent);
            throw;
        }
    }
}

TConsoleThread::~TConsoleThread() {
    if (FWakeEvent) Kernel::CloseHandle(FWakeEvent);
}

void TConsoleThread::TerminateRequested() { WakePump(); }

void TConsoleThread::WakePump() {
    if (FWakeEvent) Kernel::SetEvent(FWakeEvent);
}

// OnStart goes to the GUI thread from Start itself, handler or not: the
// GUI thread runs it on its next turn, mostly before the worker runs at
// all, so the run's start costs no round trip.
void TConsoleThread::PostStart() {
    if (FStartError) return;
    PostSynchronize(FDoStart, FStartCall);
}

void TConsoleThread::Execute() {
    std::exception_ptr handlerError;
    try {
        if (FStartError) std::rethrow_exception(FStartError);
        // The child is made only once OnStart has run: a worker started as
        // the host exits waits here and never reaches the process start,
        // which the exit would race (under Wine the exiting host can hang).
        EndSynchronize(FStartCall);
        // A run stopped before its child exists (Stop right after Start,
        // or from OnStart) creates none: it ends as a stopped run does.
        if (Terminated()) {
            FExitCode = static_cast<std::int32_t>(TerminatedExitCode);
        } else {
            CheckSecurity();
            CreateProcess();
            // The child runs at the priority of the thread that started the
            // run (on Linux it takes its creator's nice value); the setting
            // is the worker's own, from here on.
            if (FProperties.Priority != tpNormal) SetPriority(FProperties.Priority);
            RunPipe();
        }
        Raise(FEvents.OnPreTerminate, &TConsoleThread::DoPreTerminate);
        TerminateProcess("Normal Thread Termination");
    } catch (...) {
        // A run that fails ends its child: nothing else could reach it.
        KillChild();
        FStatus = MessageOf(std::current_exception());
        try {
            Raise(FEvents.OnError, &TConsoleThread::DoError);
        } catch (...) {
            handlerError = std::current_exception();
        }
    }
    FChildInput.Discard();
    CaptureExitCode();
    CloseHandles();
    FBuffer.reset();
    Synchronize([this] { DoDone(); });
    if (handlerError) std::rethrow_exception(handlerError);
}

void TConsoleThread::TerminateProcess(const std::string& Status) {
    FStatus = Status;
    Raise(FEvents.OnStatus, &TConsoleThread::DoStatus);
    KillChild();
}

// Ends the child (its process group, its job) if it still runs. Through
// the handle the run holds: nothing is allocated, so a run that ran out of
// memory still ends its child.
void TConsoleThread::KillChild() {
    if (!FProcessInfo.hProcess || FChildTerminated) return;
    FChildTerminated = Kernel::TerminateProcess(FProcessInfo.hProcess, TerminatedExitCode) != 0;
}

void TConsoleThread::CaptureExitCode() {
    if (!FProcessInfo.hProcess) return;
    if (FChildTerminated) Kernel::WaitForSingleObject(FProcessInfo.hProcess, KilledChildGrace);
    Kernel::DWORD code = 0;
    if (Kernel::GetExitCodeProcess(FProcessInfo.hProcess, &code)) FExitCode = static_cast<std::int32_t>(code);
}

void TConsoleThread::CloseHandles() {
    Kernel::CloseHandle(FStdOutRead);
    FStdOutRead = 0;
    FChildInput.CloseHandle();
    Kernel::CloseHandle(FProcessInfo.hThread);
    Kernel::CloseHandle(FProcessInfo.hProcess);
}

// The child's input, for the component: the pump is woken when input
// waits for it.
void TConsoleThread::QueueInput(const std::string& S) {
    if (FChildInput.Queue(S)) WakePump();
}

std::size_t TConsoleThread::InputPending() { return FChildInput.Pending(); }

void TConsoleThread::CloseInput() {
    if (FChildInput.Close()) WakePump();
}

void TConsoleThread::SetTerminalSize(std::uint16_t Columns, std::uint16_t Rows) {
    FChildInput.SetTerminalSize(Columns, Rows);
}

}  // namespace Ostrel
