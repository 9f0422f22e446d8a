#include "worker/console_thread.hpp"

#include <exception>
#include <new>
#include <system_error>

#include "worker/worker_threads.hpp"

namespace Ostrel {

namespace {

// The text OnError reports for a failure, and what it was.
void Describe(const std::exception_ptr& Failure, std::string& Text, TConsoleError& Error) {
    try {
        std::rethrow_exception(Failure);
    } catch (const EOstrelError& e) {
        Text = e.Message();
        Error = e.Error();
    } catch (const EFCreateError& e) {
        // Whole, a NUL in it included (a file name can carry one).
        Text = e.Message();
        Error = {ekLogFile, e.SystemCode()};
    } catch (const Exception& e) {
        Text = e.Message();
        Error = {ekOther, 0};
    } catch (const std::bad_alloc& e) {
        Text = e.what();
        Error = {ekMemory, 0};
    } catch (const std::exception& e) {
        Text = e.what();
        Error = {ekOther, 0};
    } catch (...) {
        Text = "Unknown exception";
        Error = {ekOther, 0};
    }
}

// The prompt the run looks for: the first PromptLength bytes of Prompt;
// none when the length is not within the text.
std::string PromptOf(const TConsoleProperties& Properties) {
    if (Properties.PromptLength <= 0 ||
        static_cast<std::size_t>(Properties.PromptLength) > Properties.Prompt.size())
        return std::string();
    return Properties.Prompt.substr(0, static_cast<std::size_t>(Properties.PromptLength));
}

}  // namespace

TConsoleThread::TConsoleThread(const TConsoleOwner& Owner)
    : FProperties(Owner.Properties),
      FEvents(Owner.Events),
      FOwner(Owner.Sender),
      FRunDone(Owner.RunDone),
      FRunFailed(Owner.RunFailed),
      FLaunch(FProperties),
      FLineSplitter(PromptOf(FProperties), FProperties.KeepEmptyLines),
      FLineDelivery(*this, FLineSplitter, FOwner, FEvents.OnLine, FDestroying),
      FPump(*this, *this, FProperties, static_cast<bool>(FEvents.OnPending), FLineSplitter, FLineDelivery,
            FChildInput),
      FDoStart([this] { DoStart(); }) {
    Group = &WorkerThreads();
    // Made before the run, so that Start can hand OnStart to the GUI thread
    // at once: a run that cannot have its buffer fails without OnStart.
    try {
        FPump.MakeBuffer();
    } catch (...) {
        FStartError = std::current_exception();
    }
    if (FProperties.LogFile.empty()) return;
    try {
        FLineDelivery.LogTo(std::make_unique<TLogFile>(FProperties.LogFile, fmCreate));
    } catch (...) {
        Describe(std::current_exception(), FStatus, FError);
        Raise(FEvents.OnError, &TConsoleThread::DoError);
    }
}

TConsoleThread::~TConsoleThread() = default;

void TConsoleThread::TerminateRequested() { FPump.Wake(); }

// OnStart goes to the GUI thread from Start itself, handler or not: the
// GUI thread runs it on its next turn, mostly before the worker runs at
// all, so the run's start costs no round trip.
void TConsoleThread::PostStart() {
    if (FStartError) return;
    PostSynchronize(FDoStart, FStartCall);
}

// A thread that cannot be had meets the limits that a process start meets
// (memory, processes): the run fails in the same words, whether its worker
// was to have a new thread or one that waits.
void TConsoleThread::StartThread() {
    try {
        Resume();
    } catch (const std::system_error& e) {
        RaiseProcessCreateError(e.code().value());
    }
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
            FExitCode = TLaunch::KilledExitCode;
        } else {
            FLaunch.Start(FChildInput);
            // The child runs at the priority of the thread that started the
            // run (on Linux it takes its creator's nice value); the setting
            // is the worker's own, from here on.
            if (FProperties.Priority != tpNormal) SetPriority(FProperties.Priority);
            FPump.Run(FLaunch.Output(), FLaunch.Process(), FLaunch.Terminal());
        }
        Raise(FEvents.OnPreTerminate, &TConsoleThread::DoPreTerminate);
        TerminateProcess("Normal Thread Termination");
    } catch (...) {
        // A run that fails ends its child: nothing else could reach it.
        FLaunch.Kill();
        Describe(std::current_exception(), FStatus, FError);
        try {
            Raise(FEvents.OnError, &TConsoleThread::DoError);
        } catch (...) {
            handlerError = std::current_exception();
        }
    }
    CloseRun();
    // With the termination callback in the same call: what OnDone posts
    // to the GUI thread finds the run gone.
    SynchronizeLast([this] { DoDone(); });
    if (handlerError) std::rethrow_exception(handlerError);
}

void TConsoleThread::TerminateProcess(const std::string& Status) {
    FStatus = Status;
    Raise(FEvents.OnStatus, &TConsoleThread::DoStatus);
    FLaunch.Kill();
}

// After a terminate the child is waited for up to a few seconds, so that
// OnDone reports its exit code; what it holds is closed after that.
void TConsoleThread::CloseRun() {
    FChildInput.Discard();
    FLaunch.EndChildCalls();
    FLaunch.ExitCode(FExitCode);
    FChildInput.CloseHandle();
    FLaunch.Close();
    FPump.FreeBuffer();
}

void TConsoleThread::RaisePrompt() { Raise(FEvents.OnPrompt, &TConsoleThread::DoPrompt); }

bool TConsoleThread::RaisePromptAfterLines(const std::function<bool()>& Due) {
    if (!FEvents.OnPrompt) return false;
    bool raised = false;
    Synchronize([&] {
        raised = Due();
        if (raised) DoPrompt();
    });
    return raised;
}

void TConsoleThread::RaiseTimeOut() { Raise(FEvents.OnTimeOut, &TConsoleThread::DoTimeOut); }

void TConsoleThread::RaiseInputDrained() { Raise(FEvents.OnInputDrained, &TConsoleThread::DoInputDrained); }

void TConsoleThread::RaisePending(std::string Text) {
    FPending = std::move(Text);
    Raise(FEvents.OnPending, &TConsoleThread::DoPending);
}

// The child's input, for the component: the pump is woken when input
// waits for it.
void TConsoleThread::QueueInput(const std::string& S) {
    if (FChildInput.Queue(S)) FPump.Wake();
}

std::size_t TConsoleThread::InputPending() { return FChildInput.Pending(); }

void TConsoleThread::CloseInput() {
    if (FChildInput.Close()) FPump.Wake();
}

void TConsoleThread::Interrupt() { FLaunch.Interrupt(); }

void TConsoleThread::SetTerminalSize(std::uint16_t Columns, std::uint16_t Rows) {
    FLaunch.SetTerminalSize(Columns, Rows);
}

}  // namespace Ostrel
