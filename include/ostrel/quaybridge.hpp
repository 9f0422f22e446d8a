// TQuaybridge: runs a console program as a hidden child, feeds its standard
// input and hands each line of its output to the GUI thread as an event.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ostrel/runtime/component.hpp"
#include "ostrel/types.hpp"

namespace Ostrel {

class TConsoleThread;

// Threads: Stop, Interrupt, Write, WriteLN, CloseInput and GetInputPending
// may be called from any thread, at any time (one that finds no run does nothing,
// or reads 0). Everything else (construction and destruction, Start, the
// properties, SetTerminalSize, IsRunning and GetExitCode) belongs to the
// GUI thread, where every event is raised.
class TQuaybridge : public TComponent {
public:
    explicit TQuaybridge(TComponent* AOwner);
    // Silences a running worker and asks it to stop; the child does not
    // outlive the run.
    ~TQuaybridge() override;

    // Publishes TComponent's Name, then the properties and events in the
    // order of their stored forms: the twenty that every form may hold, then
    // Terminal, KeepEmptyLines, InstantPrompt, TerminalEcho, OnInputDrained
    // and OnPending, which a form holds only when they are set.
    const TComponentClass& ClassType() const override;

    // Starts a run; returns at once. While a run exists, and from a
    // handler that Start itself raises: OnError with "Process Already
    // Running". A run that cannot be made (no memory for its worker, no
    // thread for it) is OnError's too, raised inside Start, without
    // OnStart or OnDone; only what a handler throws reaches the caller.
    void Start();
    // Asks the run to end; returns at once. Any thread. A run stopped
    // before its child was created creates none.
    void Stop();
    // What Ctrl+C does in a terminal; the run goes on and the child
    // decides what follows. On a terminal: its interrupt character, ahead
    // of the input still queued, so the foreground job gets it. On pipes:
    // SIGINT to the child's process group; on Windows the console's
    // CTRL_BREAK event to it (AppType at16bit: no group of its own,
    // nothing). Nothing before the child exists, or while the run stops.
    // Returns at once. Any thread.
    void Interrupt();
    // Queue S for the child's standard input. Never blocks and never
    // reports; sends nothing while no run is going or it is stopping.
    // Any thread.
    void Write(const std::string& S);
    // S followed by the line end of the system the child runs on (LF on
    // POSIX, CR LF on Windows), sent together. Any thread.
    void WriteLN(const std::string& S);
    // Ends the child's input once everything written before has gone out:
    // on pipes the input is closed, on a terminal the end-of-file
    // character is sent. Write and WriteLN send nothing after it until the
    // next run. Never blocks. Any thread.
    void CloseInput();
    // The bytes that Write queued and the child's input pipe has not taken
    // yet; 0 without a run. Any thread. When bytes had to wait and the
    // queue is empty again, OnInputDrained is raised.
    std::size_t GetInputPending() const;
    // The terminal's size in characters, 80 x 24 until set. Applies to the
    // next run and, in terminal mode, to the running child, which is told.
    // A size of 0 either way is no size and changes nothing.
    void SetTerminalSize(std::uint16_t Columns, std::uint16_t Rows);
    std::uint16_t GetTerminalColumns() const { return FProperties.TerminalColumns; }
    std::uint16_t GetTerminalRows() const { return FProperties.TerminalRows; }

    // Whether a run exists: from Start until its end has been fully
    // handled; Start is refused meanwhile.
    bool IsRunning() const { return FThread != nullptr; }

    // The exit status of the last run's child: its own code; -9 when the
    // run terminated it (a stopped run, a failed one, one stopped before
    // its child existed); -N when signal N ended it; -1 when the run never
    // had a child (the program could not be started, OnStart threw); 0
    // before any run ended.
    std::int32_t GetExitCode() const { return FExitCode; }

    // What the failure that the latest OnError reported was: the step that
    // failed and the system's error code, beside OnError's text. Set as
    // that OnError is raised; ekNone before any.
    const TConsoleError& GetRunError() const { return FRunError; }

    const std::string& GetApplication() const { return FProperties.Application; }
    void SetApplication(const std::string& Value) { FProperties.Application = Value; }
    TAppType GetAppType() const { return FProperties.AppType; }
    void SetAppType(TAppType Value) { FProperties.AppType = Value; }
    const std::string& GetEnvironment() const { return FProperties.Environment; }
    void SetEnvironment(const std::string& Value) { FProperties.Environment = Value; }
    const std::string& GetCommand() const { return FProperties.Command; }
    void SetCommand(const std::string& Value) { FProperties.Command = Value; }
    const std::string& GetHomeDirectory() const { return FProperties.HomeDirectory; }
    void SetHomeDirectory(const std::string& Value) { FProperties.HomeDirectory = Value; }
    const std::string& GetLogFile() const { return FProperties.LogFile; }
    void SetLogFile(const std::string& Value) { FProperties.LogFile = Value; }
    const std::string& GetPrompt() const { return FProperties.Prompt; }
    void SetPrompt(const std::string& Value);
    std::int32_t GetPromptLength() const { return FProperties.PromptLength; }
    bool GetAutoTerminate() const { return FProperties.AutoTerminate; }
    void SetAutoTerminate(bool Value) { FProperties.AutoTerminate = Value; }
    TPipeSize GetPipeSize() const { return FProperties.PipeSize; }
    void SetPipeSize(TPipeSize Value) { FProperties.PipeSize = Value; }
    TBufferSize GetBufferSize() const { return FProperties.BufferSize; }
    void SetBufferSize(TBufferSize Value) { FProperties.BufferSize = Value; }
    TTimeOutDelay GetTimeOutDelay() const { return FProperties.TimeOutDelay; }
    void SetTimeOutDelay(TTimeOutDelay Value) { FProperties.TimeOutDelay = Value; }
    TThreadPriority GetPriority() const { return FProperties.Priority; }
    void SetPriority(TThreadPriority Value) { FProperties.Priority = Value; }
    bool GetTerminal() const { return FProperties.Terminal; }
    void SetTerminal(bool Value) { FProperties.Terminal = Value; }
    bool GetKeepEmptyLines() const { return FProperties.KeepEmptyLines; }
    void SetKeepEmptyLines(bool Value) { FProperties.KeepEmptyLines = Value; }
    bool GetInstantPrompt() const { return FProperties.InstantPrompt; }
    void SetInstantPrompt(bool Value) { FProperties.InstantPrompt = Value; }
    bool GetTerminalEcho() const { return FProperties.TerminalEcho; }
    void SetTerminalEcho(bool Value) { FProperties.TerminalEcho = Value; }

    const TStartEvent& GetOnStart() const { return FEvents.OnStart; }
    void SetOnStart(TStartEvent Value) {
        FEvents.OnStart = std::move(Value);
        SetHandlerName("OnStart", "");
    }
    const TDoneEvent& GetOnDone() const { return FEvents.OnDone; }
    void SetOnDone(TDoneEvent Value) {
        FEvents.OnDone = std::move(Value);
        SetHandlerName("OnDone", "");
    }
    const TSendLine& GetOnLine() const { return FEvents.OnLine; }
    void SetOnLine(TSendLine Value) {
        FEvents.OnLine = std::move(Value);
        SetHandlerName("OnLine", "");
    }
    const TError& GetOnError() const { return FEvents.OnError; }
    void SetOnError(TError Value) {
        FEvents.OnError = std::move(Value);
        SetHandlerName("OnError", "");
    }
    const TTimeOut& GetOnTimeOut() const { return FEvents.OnTimeOut; }
    void SetOnTimeOut(TTimeOut Value) {
        FEvents.OnTimeOut = std::move(Value);
        SetHandlerName("OnTimeOut", "");
    }
    const TStatusEvent& GetOnStatus() const { return FEvents.OnStatus; }
    void SetOnStatus(TStatusEvent Value) {
        FEvents.OnStatus = std::move(Value);
        SetHandlerName("OnStatus", "");
    }
    const TPromptEvent& GetOnPrompt() const { return FEvents.OnPrompt; }
    void SetOnPrompt(TPromptEvent Value) {
        FEvents.OnPrompt = std::move(Value);
        SetHandlerName("OnPrompt", "");
    }
    const TPreTerminateEvent& GetOnPreTerminate() const { return FEvents.OnPreTerminate; }
    void SetOnPreTerminate(TPreTerminateEvent Value) {
        FEvents.OnPreTerminate = std::move(Value);
        SetHandlerName("OnPreTerminate", "");
    }

    const TInputDrainedEvent& GetOnInputDrained() const { return FEvents.OnInputDrained; }
    void SetOnInputDrained(TInputDrainedEvent Value) {
        FEvents.OnInputDrained = std::move(Value);
        SetHandlerName("OnInputDrained", "");
    }
    const TPendingEvent& GetOnPending() const { return FEvents.OnPending; }
    void SetOnPending(TPendingEvent Value) {
        FEvents.OnPending = std::move(Value);
        SetHandlerName("OnPending", "");
    }

private:
    // OnError from the component itself.
    void RaiseError(const TConsoleError& Error, const std::string& Text);
    // The worker's termination callback: the run is gone.
    void Terminate(TObject* Sender);
    // Changes the worker under ConsoleLock, which calls from other threads
    // take to find it.
    void SetThread(TConsoleThread* Thread);

    TConsoleProperties FProperties;
    TConsoleEvents FEvents;
    TConsoleThread* FThread = nullptr;
    std::int32_t FExitCode = 0;
    TConsoleError FRunError;
    // Set while Start builds a worker: an OnError handler raised from there
    // may destroy the component, and Start must then not touch it again.
    bool* FDestroyedDuringStart = nullptr;
};

}  // namespace Ostrel
