// ostrel: runs a console program through TQuaybridge and shows its run.
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <unistd.h>

#include <ostrel/ostrel.hpp>

#include "interrupt.hpp"
#include "options.hpp"

using namespace Ostrel;
using namespace OstrelTool;

namespace {

// Events go to standard error, marked so that they stand out from the
// child's lines.
class TEventPrinter {
public:
    TEventPrinter() : FColour(isatty(STDERR_FILENO) == 1) {}

    void Print(const char* Kind, const std::string& Text = std::string()) const {
        std::fflush(stdout);
        if (FColour)
            std::fprintf(stderr, "\033[1;36m[ostrel %s]\033[0m %s\n", Kind, Text.c_str());
        else
            std::fprintf(stderr, "[ostrel %s] %s\n", Kind, Text.c_str());
    }

private:
    bool FColour;
};

// The child's output on standard output as a terminal would show it: a
// prompt where the program waits, once, though the component delivers it
// again with the line it begins; what is sent there after it.
class TPromptEcho {
public:
    // A person's terminal echoes what they type; other input is shown here.
    explicit TPromptEcho(bool InputEchoed) : FInputEchoed(InputEchoed) {}

    void ShowPrompt(const std::string& Tail) {
        Write(Unshown(Tail));
        FShown = Tail;
        FLineOpen = !Tail.empty();
    }

    void ShowLine(const std::string& Line) {
        const std::string unshown = Unshown(Line);
        // A prompt shown and answered is on a line of its own already.
        if (!unshown.empty() || FLineOpen || FShown.empty()) {
            Write(unshown);
            std::fputc('\n', stdout);
        }
        FShown.clear();
        FLineOpen = false;
    }

    // Input sent while a prompt shows stands after it; Sent: sent by the
    // command itself, which no terminal echoed.
    void ShowInput(const std::string& Input, bool Sent) {
        if (!FLineOpen) return;
        if (Sent || !FInputEchoed) {
            Write(Input);
            std::fputc('\n', stdout);
        }
        FLineOpen = false;
    }

    void EndLine() {
        if (FLineOpen) std::fputc('\n', stdout);
        FLineOpen = false;
    }

private:
    // What of Text is not on the screen yet.
    std::string Unshown(const std::string& Text) const {
        if (Text.compare(0, FShown.size(), FShown) == 0) return Text.substr(FShown.size());
        return Text;
    }

    static void Write(const std::string& Text) { std::fwrite(Text.data(), 1, Text.size(), stdout); }

    bool FInputEchoed;
    std::string FShown;
    bool FLineOpen = false;
};

int ExitStatusOf(std::int32_t ExitCode) {
    if (ExitCode < 0) return 128 + ((-ExitCode) & 0x7F);
    return ExitCode & 0xFF;
}

int Run(const TRunOptions& Options) {
    TQuaybridge console(nullptr);
    console.SetCommand(QuoteCommandLine(Options.Program));
    console.SetPrompt(Options.Prompt);
    console.SetTimeOutDelay(Options.TimeOut);
    console.SetAutoTerminate(Options.AutoTerminate);
    console.SetLogFile(Options.LogFile);
    console.SetHomeDirectory(Options.Directory);
    console.SetEnvironment(EnvironmentBlock(Options));
    console.SetBufferSize(Options.BufferSize);
    console.SetPipeSize(Options.PipeSize);
    console.SetPriority(Options.Priority);
    console.SetTerminal(Options.Terminal);
    console.SetKeepEmptyLines(Options.KeepEmptyLines);
    console.SetTerminalSize(Options.Columns, Options.Rows);

    const TEventPrinter printer;
    TPromptEcho screen(isatty(STDIN_FILENO) == 1);
    bool done = false;
    bool failed = false;
    bool interrupted = false;
    bool outputSinceTimeOut = true;
    std::size_t sent = 0;

    console.SetOnStart([&](TObject*, const std::string& Command) { printer.Print("start", Command); });
    console.SetOnLine([&](TObject*, const std::string& Line) {
        screen.ShowLine(Line);
        outputSinceTimeOut = true;
    });
    console.SetOnPrompt([&](TObject*, const std::string& Line) {
        screen.ShowPrompt(Line);
        printer.Print("prompt", "waiting for input");
        if (sent < Options.Send.size()) {
            screen.ShowInput(Options.Send[sent], true);
            console.WriteLN(Options.Send[sent]);
            if (++sent == Options.Send.size()) console.CloseInput();
        }
    });
    console.SetOnTimeOut([&](TObject*, bool&) {
        // Once per silence, not once per time-out period; never a reason to
        // stop (--auto-terminate is).
        if (Options.ShowTimeOuts && outputSinceTimeOut) printer.Print("time-out", "the program is silent");
        outputSinceTimeOut = false;
    });
    console.SetOnStatus([&](TObject*, const std::string& Status) { printer.Print("status", Status); });
    console.SetOnError([&](TObject*, const std::string& Error) {
        printer.Print("error", Error);
        failed = true;
    });
    console.SetOnDone([&](TObject*) {
        screen.EndLine();
        printer.Print("done", "exit code " + std::to_string(console.GetExitCode()));
        done = true;
    });

    // Ctrl-C and typed lines arrive on threads of their own and are handed to
    // the GUI thread, where the component lives.
    OnInterrupt([&console, &interrupted] {
        Application->Synchronize([&] {
            interrupted = true;
            console.Stop();
        });
    });
    // The end of standard input is the end of the child's: it ends by itself.
    if (Options.Send.empty()) {
        std::thread([&console, &screen] {
            std::string line;
            while (std::getline(std::cin, line)) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                Application->Synchronize([&] {
                    screen.ShowInput(line, false);
                    console.WriteLN(line);
                });
            }
            Application->Synchronize([&] { console.CloseInput(); });
        }).detach();
    }

    console.Start();
    while (!done) Application->HandleMessage();
    std::fflush(stdout);
    if (interrupted) return 130;
    if (failed) return 127;
    return ExitStatusOf(console.GetExitCode());
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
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
    case TParseResult::Error:
        std::fprintf(stderr, "ostrel: %s\n\n%s", message.c_str(), UsageText());
        return 2;
    case TParseResult::Run:
        break;
    }
    // The child's output is shown as it comes, not when a buffer fills.
    std::setvbuf(stdout, nullptr, _IOLBF, 1 << 16);
    return Run(options);
}
