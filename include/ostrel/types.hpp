// The settings, size tables, event types and exceptions that the component
// and its worker share.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "ostrel/runtime/exceptions.hpp"
#include "ostrel/runtime/object.hpp"
#include "ostrel/runtime/thread_priority.hpp"

namespace Ostrel {

enum TPipeSize : std::uint8_t { ps1k, ps2k, ps4k, ps8k, ps16k, ps32k, ps64k, ps96K, ps128k, ps256k };
enum TBufferSize : std::uint8_t { bs256, bs512, bs1k, bs2k, bs4k, bs8k };
enum TAppType : std::uint8_t { at16bit, at32bit, atDontCare };
enum TProcessState : std::uint8_t { psRunning, psTimeOut, psFinished };

// 10 to 10000 nominal milliseconds; the bounds are for design tools, the
// component makes no range test of its own.
using TTimeOutDelay = std::uint16_t;
constexpr TTimeOutDelay TimeOutDelayMin = 10;
constexpr TTimeOutDelay TimeOutDelayMax = 10000;

using TABufferSize = std::array<std::int32_t, bs8k + 1>;
using TAPipeSize = std::array<std::int32_t, ps256k + 1>;

inline constexpr TABufferSize BufferSizes = {256, 512, 1024, 2048, 4096, 8192};
inline constexpr TAPipeSize PipeSizes = {1024, 2048, 4096, 8192, 16384, 32768, 65536, 98304, 131072, 262144};

// The worker's read buffer, a whole number of BufferSizes[BufferSize]
// byte buffers.
using TBuffer = std::uint8_t;
using pTBuffer = TBuffer*;

struct TConsoleProperties {
    TTimeOutDelay TimeOutDelay = 0;
    TPipeSize PipeSize = ps1k;
    TBufferSize BufferSize = bs256;
    bool AutoTerminate = false;
    std::string LogFile;
    std::string Environment;
    std::string Application;
    TAppType AppType = at16bit;
    std::string Command;
    std::string Prompt;
    std::int32_t PromptLength = 0;
    std::string HomeDirectory;
    TThreadPriority Priority = tpIdle;
    // Off unless set: the child on a pseudo-terminal instead of pipes,
    // empty lines delivered instead of dropped, and OnPrompt as soon as the
    // output stops at the prompt instead of after TimeOutDelay.
    bool Terminal = false;
    bool KeepEmptyLines = false;
    bool InstantPrompt = false;
    // On a terminal: it echoes what is written to it, as for a person,
    // instead of staying quiet.
    bool TerminalEcho = false;
    // The terminal's size when a run starts; not published.
    std::uint16_t TerminalColumns = 0;
    std::uint16_t TerminalRows = 0;
};

using TStartEvent = std::function<void(TObject* Sender, const std::string& Command)>;
using TDoneEvent = std::function<void(TObject* Sender)>;
using TSendLine = std::function<void(TObject* Sender, const std::string& Line)>;
using TError = std::function<void(TObject* Sender, const std::string& Error)>;
using TTimeOut = std::function<void(TObject* Sender, bool& Kill)>;
using TPromptEvent = std::function<void(TObject* Sender, const std::string& Line)>;
using TStatusEvent = std::function<void(TObject* Sender, const std::string& Status)>;
using TPreTerminateEvent = std::function<void(TObject* Sender)>;
// Input that had to wait has all gone to the child (or was dropped as the
// child closed its input): a host that paces its writes writes on.
using TInputDrainedEvent = std::function<void(TObject* Sender)>;
// The output has stopped with Text waiting after the last line end (a
// question, a prompt, a progress line): raised once for each change of it;
// the line's OnLine later carries the whole line.
using TPendingEvent = std::function<void(TObject* Sender, const std::string& Text)>;

struct TConsoleEvents {
    TStartEvent OnStart;
    TDoneEvent OnDone;
    TSendLine OnLine;
    TError OnError;
    TStatusEvent OnStatus;
    TTimeOut OnTimeOut;
    TPromptEvent OnPrompt;
    TPreTerminateEvent OnPreTerminate;
    TInputDrainedEvent OnInputDrained;
    TPendingEvent OnPending;
};

// What a failure that OnError reports was, beside its text: the step that
// failed and the system's error code it failed with.
enum TErrorKind : std::uint8_t {
    ekNone,
    ekRunning,   // Start while a run exists
    ekSettings,  // a size setting past its table
    ekLogFile,
    ekPipe,
    ekTerminal,
    ekProcess,  // the child's start
    ekWait,     // the pump's wait
    ekMemory,
    ekOther  // a handler's exception, or another the run met
};

struct TConsoleError {
    TErrorKind Kind = ekNone;
    // errno on POSIX, the last-error code on Windows; 0 where the system
    // reported none.
    std::int32_t SystemCode = 0;

    // The system's text for SystemCode; empty for 0.
    std::string SystemMessage() const;
    // SystemCode says that a file or a folder on its path does not exist.
    bool NotFound() const;
};

// The run's failures; each carries its TConsoleError (ekOther unless
// given).
class EOstrelError : public EAbort {
public:
    using EAbort::EAbort;
    EOstrelError(TConsoleError Error, std::string Msg) : EAbort(std::move(Msg)), FError(Error) {}
    EOstrelError(TConsoleError Error, TCreateFmt, const std::string& Fmt, std::initializer_list<TVarRec> Args)
        : EAbort(CreateFmt, Fmt, Args), FError(Error) {}

    const TConsoleError& Error() const { return FError; }

private:
    TConsoleError FError{ekOther, 0};
};

class EPipeCreate : public EOstrelError {
public:
    using EOstrelError::EOstrelError;
};

class EProcessCreate : public EOstrelError {
public:
    using EOstrelError::EOstrelError;
};

class EWaitError : public EOstrelError {
public:
    using EOstrelError::EOstrelError;
};

}  // namespace Ostrel
