#include "ostrel/quaybridge.hpp"

#include <exception>
#include <mutex>
#include <new>

#include "component/console_lock.hpp"
#include "ostrel/runtime/application.hpp"
#include "worker/console_thread.hpp"

namespace Ostrel {

namespace {

// How often Destroy lets the GUI thread serve the worker before giving up.
constexpr int DestroyPumpLimit = 10000;

// The line end of the system the child runs on.
#ifdef _WIN32
constexpr const char* SystemLineEnd = "\r\n";
#else
constexpr const char* SystemLineEnd = "\n";
#endif

constexpr std::uint16_t DefaultTerminalColumns = 80;
constexpr std::uint16_t DefaultTerminalRows = 24;

}  // namespace

TQuaybridge::TQuaybridge(TComponent* AOwner) : TComponent(AOwner) {
    FProperties.PipeSize = ps128k;
    FProperties.BufferSize = bs1k;
    FProperties.TimeOutDelay = 50;
    FProperties.AppType = at32bit;
    FProperties.AutoTerminate = false;
    FProperties.Priority = tpNormal;
    FProperties.TerminalColumns = DefaultTerminalColumns;
    FProperties.TerminalRows = DefaultTerminalRows;
}

TQuaybridge::~TQuaybridge() {
    if (FDestroyedDuringStart) *FDestroyedDuringStart = true;
    if (!FThread) return;
    {
        // Write and Stop from other threads see the worker silenced.
        std::lock_guard<TCriticalSection> lock(*ConsoleLock);
        FThread->Silence();
    }
    if (!FThread->Terminated()) {
        FThread->Terminate();
        for (int i = 0; i < DestroyPumpLimit && FThread; ++i) Application->ProcessMessages();
    }
    // A worker that outlives the component finishes on its own and never
    // reaches it again: its events are silent and its callback is dropped.
    if (FThread) FThread->CancelSynchronize();
}

// No host code runs under ConsoleLock, which calls on every component
// share: the OnError that Start raises itself and the wake callback that
// OnStart's hand-over calls come outside it. The lock guards FThread's
// changes only; Start, the termination callback and the destructor, all in
// the GUI thread, are the only ones to make them.
void TQuaybridge::Start() {
    // A Start from a handler that this Start raises (the OnError of a log
    // file that cannot be made) meets a run that has no worker yet.
    if (FThread || FDestroyedDuringStart) {
        RaiseError({ekRunning, 0}, "Process Already Running");
        return;
    }
    bool destroyed = false;
    FDestroyedDuringStart = &destroyed;
    TConsoleThread* worker = nullptr;
    try {
        worker = new TConsoleThread(TConsoleOwner{this, FProperties, FEvents,
                                                  [this](std::int32_t ExitCode) { FExitCode = ExitCode; },
                                                  [this](const TConsoleError& Error) { FRunError = Error; }});
    } catch (const std::bad_alloc& e) {
        // No memory for the worker: as with a thread that cannot be had,
        // there is no run, and the failure is OnError's.
        if (destroyed) return;
        FDestroyedDuringStart = nullptr;
        RaiseError({ekMemory, 0}, e.what());
        return;
    } catch (...) {
        // What the log file's OnError handler threw is the host's own.
        if (!destroyed) FDestroyedDuringStart = nullptr;
        throw;
    }
    if (destroyed) {
        // The worker was never resumed: no child, nothing to stop.
        delete worker;
        return;
    }
    FDestroyedDuringStart = nullptr;
    worker->OnTerminate = [this](TObject* Sender) { Terminate(Sender); };
    worker->FreeOnTerminate = true;
    SetThread(worker);
    worker->PostStart();
    try {
        worker->StartThread();
    } catch (const std::exception& e) {
        // No thread could be made: there is no run, and no OnStart.
        SetThread(nullptr);
        worker->CancelSynchronize();
        delete worker;
        const auto* failure = dynamic_cast<const EOstrelError*>(&e);
        RaiseError(failure ? failure->Error() : TConsoleError{ekOther, 0}, e.what());
    }
}

// Stop, Interrupt, Write, WriteLN, CloseInput and GetInputPending may come from any
// thread: ConsoleLock keeps the worker alive meanwhile, as the
// termination callback takes it before the worker frees itself.
void TQuaybridge::Stop() {
    std::lock_guard<TCriticalSection> lock(*ConsoleLock);
    if (FThread) FThread->Terminate();
}

void TQuaybridge::Write(const std::string& S) {
    std::lock_guard<TCriticalSection> lock(*ConsoleLock);
    if (FThread && FThread->TakesInput()) FThread->QueueInput(S);
}

void TQuaybridge::WriteLN(const std::string& S) { Write(S + SystemLineEnd); }

void TQuaybridge::CloseInput() {
    std::lock_guard<TCriticalSection> lock(*ConsoleLock);
    if (FThread && FThread->TakesInput()) FThread->CloseInput();
}

void TQuaybridge::Interrupt() {
    std::lock_guard<TCriticalSection> lock(*ConsoleLock);
    if (FThread && FThread->TakesInput()) FThread->Interrupt();
}

void TQuaybridge::SetTerminalSize(std::uint16_t Columns, std::uint16_t Rows) {
    if (Columns == 0 || Rows == 0) return;
    FProperties.TerminalColumns = Columns;
    FProperties.TerminalRows = Rows;
    std::lock_guard<TCriticalSection> lock(*ConsoleLock);
    if (FThread && FThread->TakesInput()) FThread->SetTerminalSize(Columns, Rows);
}

std::size_t TQuaybridge::GetInputPending() const {
    std::lock_guard<TCriticalSection> lock(*ConsoleLock);
    return FThread ? FThread->InputPending() : 0;
}

void TQuaybridge::SetPrompt(const std::string& Value) {
    FProperties.Prompt = Value;
    FProperties.PromptLength = static_cast<std::int32_t>(Value.size());
}

void TQuaybridge::RaiseError(const TConsoleError& Error, const std::string& Text) {
    if (!FEvents.OnError) return;
    FRunError = Error;
    FEvents.OnError(this, Text);
}

void TQuaybridge::Terminate(TObject*) { SetThread(nullptr); }

void TQuaybridge::SetThread(TConsoleThread* Thread) {
    std::lock_guard<TCriticalSection> lock(*ConsoleLock);
    FThread = Thread;
}

}  // namespace Ostrel
