// ostrel: runs a console program through TQuaybridge and shows its run.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <unistd.h>

#include <ostrel/ostrel.hpp>

#include "answers.hpp"
#include "child_environment.hpp"
#include "event_printer.hpp"
#include "failure.hpp"
#include "input_feed.hpp"
#include "options.hpp"
#include "output.hpp"
#include "prompt_echo.hpp"
#include "quiet_timer.hpp"
#include "signals.hpp"
#include "typed_keys.hpp"

using namespace Ostrel;
using namespace OstrelTool;

namespace {

int ExitStatusOf(std::int32_t ExitCode) {
    if (ExitCode < 0) return 128 + ((-ExitCode) & 0x7F);
    return ExitCode & 0xFF;
}

// How long the output stays quiet after text without a line end before
// the program is taken to wait there: a program that writes a line in
// pieces (python's print, the value and its line end) writes on sooner.
constexpr std::chrono::milliseconds AnswerDelay(100);

int ShowVersion() {
    std::fputs("ostrel " OSTREL_VERSION "\n", stdout);
    return 0;
}

// What ended the run from outside, and how the command then exits.
struct TRunEnd {
    int Signal = 0;             // the signal that stopped the run, or 0
    bool OutputClosed = false;  // standard output failed: its reader is gone
    int OutputError = 0;
};

int Run(const TRunOptions& Options) {
    const TEventPrinter printer;
    // What would fail only once the run is under way is refused first.
    for (const TFailure& refusal : {CheckDirectory(Options.Directory), CheckLogFile(Options.LogFile)}) {
        if (refusal.ExitStatus == 0) continue;
        printer.Error(refusal.Message);
        return refusal.ExitStatus;
    }

    TQuaybridge console(nullptr);
    console.SetCommand(CommandLineOf(Options.Program));
    console.SetPrompt(Options.Prompt);
    console.SetTimeOutDelay(Options.TimeOut);
    console.SetInstantPrompt(Options.InstantPrompt);
    console.SetAutoTerminate(Options.AutoTerminate);
    console.SetLogFile(Options.LogFile);
    console.SetHomeDirectory(Options.Directory);
    console.SetEnvironment(ChildEnvironment(Options));
    console.SetBufferSize(Options.BufferSize);
    console.SetPipeSize(Options.PipeSize);
    console.SetPriority(Options.Priority);
    console.SetTerminal(Options.Terminal);
    // A terminal shows what is typed, or sent, once.
    console.SetTerminalEcho(Options.Terminal);
    console.SetKeepEmptyLines(Options.KeepEmptyLines);
    console.SetTerminalSize(Options.Columns, Options.Rows);
    // On a terminal the child's terminal echoes what it is sent, and what
    // is typed reaches it key by key; on pipes a person's terminal echoes
    // what they type, and the rest is shown here.
    TPromptEcho screen(Options.Terminal || isatty(STDIN_FILENO) == 1, Options.Terminal);
    std::optional<TTypedKeys> keys;
    if (Options.Terminal && Options.Send.empty()) keys.emplace();
    TAnswers answers(Options.Send);

    bool done = false;
    TFailure failure;
    TRunEnd end;
    bool outputSinceTimeOut = true;

    // The program waits after Output: the next --send text, when it is due.
    auto answer = [&](const std::string& Output) {
        std::string text;
        if (!answers.Next(Output, text)) return;
        screen.ShowInput(text, true);
        console.WriteLN(text);
        if (answers.Empty()) console.CloseInput();
    };

    // The text the program may wait after, answered once it stays quiet.
    std::string waitingAfter;
    TQuietTimer quiet(AnswerDelay, [&] { answer(waitingAfter); });

    console.SetOnStart([&](TObject*, const std::string& Command) {
        if (Options.Verbose) printer.Event("start", Command);
    });
    console.SetOnLine([&](TObject*, const std::string& Line) {
        screen.ShowLine(Line);
        quiet.Cancel();
        answers.Saw(Line);
        outputSinceTimeOut = true;
    });
    // Text that waits shows as a terminal shows it; the prompt shows with
    // its event, which comes first. Once the output has stayed quiet after
    // other text, the program waits there: the next answer goes.
    console.SetOnPending([&](TObject*, const std::string& Text) {
        const std::string& prompt = Options.Prompt;
        if (!prompt.empty() && Text.size() >= prompt.size() &&
            Text.compare(Text.size() - prompt.size(), prompt.size(), prompt) == 0)
            return;
        screen.ShowPending(Text);
        answers.Saw(Text);
        if (answers.Empty()) return;
        waitingAfter = Text;
        quiet.Restart();
    });
    console.SetOnPrompt([&](TObject*, const std::string& Line) {
        // The event first: the prompt stays where typing goes on.
        printer.Event("prompt", "waiting for input");
        screen.ShowPending(Line);
        // This silence is reported: no time-out follows it.
        outputSinceTimeOut = false;
        quiet.Cancel();
        answer(Line);
    });
    console.SetOnTimeOut([&](TObject*, bool&) {
        // Once per silence, not once per time-out period; never a reason to
        // stop (--auto-terminate is).
        if (Options.ShowTimeOuts() && outputSinceTimeOut)
            printer.Event("time-out", "no output for " + std::to_string(Options.TimeOut) + " ms");
        outputSinceTimeOut = false;
    });
    // Unassigned, the status costs the run no call in this thread.
    if (Options.Verbose)
        console.SetOnStatus([&](TObject*, const std::string& Status) { printer.Event("status", Status); });
    console.SetOnError([&](TObject*, const std::string& Error) {
        if (failure.ExitStatus != 0) return;
        failure = DescribeRunError(console.GetRunError(), Error, Options.Program.front());
        printer.Error(failure.Message);
    });
    // A run that failed has said so; no exit of a child follows.
    console.SetOnDone([&](TObject*) {
        screen.EndLine();
        done = true;
        if (failure.ExitStatus != 0) return;
        const std::int32_t code = console.GetExitCode();
        if (end.Signal != 0)
            printer.Event("exit", "stopped by " + SignalText(end.Signal));
        else if (end.OutputClosed)
            printer.Event("exit", end.OutputError == EPIPE ? "stopped, as standard output was closed"
                                                           : "stopped, as standard output cannot be written");
        else if (code == -9 && Options.AutoTerminate)
            printer.Event("exit", "stopped after " + std::to_string(Options.TimeOut) +
                                      " ms of silence (--auto-terminate)");
        else
            printer.Event("exit", ExitText(code));
    });

    // Signals and typed lines arrive on threads of their own and are handed
    // to the GUI thread, where the component lives.
    // Ctrl-C interrupts the child, which decides what follows, as in a
    // terminal; a second one within a second stops the run, as the other
    // signals do.
    std::chrono::steady_clock::time_point lastInterrupt;
    auto onSignal = [&](TSignalKind Kind, int Number) {
        const auto now = std::chrono::steady_clock::now();
        const bool twice = lastInterrupt != std::chrono::steady_clock::time_point() &&
                           now - lastInterrupt < std::chrono::seconds(1);
        if (Kind == TSignalKind::Interrupt && !twice) {
            lastInterrupt = now;
            console.Interrupt();
            return;
        }
        if (end.Signal == 0) end.Signal = Number;
        console.Stop();
    };
    OnSignals([&onSignal](TSignalKind Kind, int Number) {
        Application->Synchronize([&] { onSignal(Kind, Number); });
    });
    // Typed keys go to the child's terminal as they come, which echoes and
    // edits them; other input goes line by line.
    if (Options.Send.empty()) {
        if (keys && keys->Active())
            FeedKeys(console, [&] { onSignal(TSignalKind::Interrupt, SIGINT); });
        else
            FeedLines(console, [&](const std::string& Line) { screen.ShowInput(Line, false); });
    }

    // The output stops whenever the GUI thread has served what came: what
    // waits in the buffer goes out then. A reader gone stops the run.
    auto flush = [&] {
        if (FlushOutput() || end.OutputClosed) return;
        end.OutputClosed = true;
        end.OutputError = errno;
        console.Stop();
    };
    console.Start();
    while (!done) {
        Application->HandleMessage();
        flush();
    }
    flush();
    if (end.Signal != 0) return 128 + end.Signal;
    if (end.OutputClosed) {
        if (end.OutputError == EPIPE) return BrokenPipeExitStatus();
        printer.Error(std::string("cannot write the output: ") + std::strerror(end.OutputError));
        return 1;
    }
    if (failure.ExitStatus != 0) return failure.ExitStatus;
    return ExitStatusOf(console.GetExitCode());
}

}  // namespace

int main(int argc, char** argv) {
    HoldSignals();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--version") return ShowVersion();
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        std::fputs(UsageText(), args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    if (args[0] != "run") {
        std::fprintf(stderr, "ostrel: unknown command '%s'\n\n%s", args[0].c_str(), UsageText());
        return 2;
    }
    args.erase(args.begin());
    TRunOptions options;
    std::string message;
    switch (ParseRunOptions(args, options, message)) {
        case TParseResult::Help:
            std::fputs(UsageText(), stdout);
            return 0;
        case TParseResult::Version:
            return ShowVersion();
        case TParseResult::Error:
            TEventPrinter().Error(message + "; ostrel run --help lists the options");
            return 2;
        case TParseResult::Run:
            break;
    }
    IgnoreBrokenPipes();
    return Run(options);
}
