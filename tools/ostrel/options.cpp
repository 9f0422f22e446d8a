/*
 * Turns the arguments after `run` into a TRunOptions, or into a request for help or the version,
 * or into an error message. One pass from left to right sorts each argument into a flag, an option
 * with a value, or the start of the program, which ends the pass. The small parsers only answer
 * yes or no, and the loop builds the message from the text each option sets as expected. Rules
 * that span several options are checked after the loop, when the order they came in no longer
 * matters.
 */
#include "options.hpp"

#include <cstdlib>
#include <regex>
#include <utility>
#include <vector>

namespace OstrelTool {

namespace {

// Digits only, so a sign, a space or a suffix is refused, while "007" passes as 7. The limit of 9
// digits keeps the number within a 32-bit long, so strtol cannot overflow. A number out of range
// is still stored in Value: with a Max of 65535, "70000" returns false and leaves 70000 there, so
// callers must heed the result.
bool ParseNumber(const std::string& Text, long Min, long Max, long& Value) {
    if (Text.empty() || Text.find_first_not_of("0123456789") != std::string::npos || Text.size() > 9)
        return false;
    Value = std::strtol(Text.c_str(), nullptr, 10);
    return Value >= Min && Value <= Max;
}

// Named values, in the order the usage lists them.
template <class T>
using TChoices = std::vector<std::pair<std::string, T>>;

// Names match exactly and by case: "8K" is not "8k". Value keeps what it held when nothing
// matches.
template <class T>
bool ParseChoice(const std::string& Text, const TChoices<T>& Choices, T& Value) {
    for (const auto& choice : Choices) {
        if (choice.first != Text) continue;
        Value = choice.second;
        return true;
    }
    return false;
}

// Terminal sizes, in characters.
constexpr long TerminalSizeMax = 65535;

// COLSxROWS.
bool ParseSize(const std::string& Text, std::uint16_t& Columns, std::uint16_t& Rows) {
    // For "100x30" x is 3, and the parts are "100" and "30". A second x ends up in the rows part,
    // where ParseNumber refuses it, as it does the empty part of "80x".
    const std::size_t x = Text.find('x');
    long columns = 0;
    long rows = 0;
    if (x == std::string::npos || !ParseNumber(Text.substr(0, x), 1, TerminalSizeMax, columns) ||
        !ParseNumber(Text.substr(x + 1), 1, TerminalSizeMax, rows))
        return false;
    // Both are set only once both parts have passed, so a refused size leaves the earlier one
    // whole. The range up to 65535 makes the casts lossless.
    Columns = static_cast<std::uint16_t>(columns);
    Rows = static_cast<std::uint16_t>(rows);
    return true;
}

// Joins the names with single spaces for error messages, so a name added to a table shows up there
// by itself.
template <class T>
std::string ChoiceNames(const TChoices<T>& Choices) {
    std::string names;
    for (const auto& choice : Choices) names += (names.empty() ? "" : " ") + choice.first;
    return names;
}

// UsageText spells these names out again, as it does those of the two tables below: a change here
// needs the same change there.
const TChoices<Ostrel::TBufferSize> BufferSizeNames = {{"256", Ostrel::bs256}, {"512", Ostrel::bs512},
                                                       {"1k", Ostrel::bs1k},   {"2k", Ostrel::bs2k},
                                                       {"4k", Ostrel::bs4k},   {"8k", Ostrel::bs8k}};

const TChoices<Ostrel::TPipeSize> PipeSizeNames = {
    {"1k", Ostrel::ps1k},     {"2k", Ostrel::ps2k},    {"4k", Ostrel::ps4k},   {"8k", Ostrel::ps8k},
    {"16k", Ostrel::ps16k},   {"32k", Ostrel::ps32k},  {"64k", Ostrel::ps64k}, {"96k", Ostrel::ps96K},
    {"128k", Ostrel::ps128k}, {"256k", Ostrel::ps256k}};

const TChoices<Ostrel::TThreadPriority> PriorityNames = {{"idle", Ostrel::tpIdle},
                                                         {"lowest", Ostrel::tpLowest},
                                                         {"lower", Ostrel::tpLower},
                                                         {"normal", Ostrel::tpNormal},
                                                         {"higher", Ostrel::tpHigher},
                                                         {"highest", Ostrel::tpHighest},
                                                         {"time-critical", Ostrel::tpTimeCritical}};

// The options that take no value, each with the setting it switches on.
bool* Flag(const std::string& Arg, TRunOptions& Options) {
    const std::pair<const char*, bool*> flags[] = {{"--auto-terminate", &Options.AutoTerminate},
                                                   {"--no-timeouts", &Options.NoTimeOuts},
                                                   {"--clear-env", &Options.ClearEnvironment},
                                                   {"--verbose", &Options.Verbose},
                                                   {"--terminal", &Options.Terminal},
                                                   {"--keep-empty-lines", &Options.KeepEmptyLines},
                                                   {"--instant-prompt", &Options.InstantPrompt}};
    for (const auto& flag : flags) {
        if (Arg == flag.first) return flag.second;
    }
    return nullptr;
}

std::string TimeOutRange() {
    return "milliseconds from " + std::to_string(Ostrel::TimeOutDelayMin) + " to " +
           std::to_string(Ostrel::TimeOutDelayMax);
}

}  // namespace

// A string literal, which the caller must not free. The defaults in brackets repeat the initial
// values in TRunOptions by hand, so the two have to change together.
const char* UsageText() {
    return "usage: ostrel run [options] -- PROGRAM [ARGS...]\n"
           "       ostrel --version\n"
           "\n"
           "Runs PROGRAM as a hidden child: its output (standard output and error) on\n"
           "standard output as a terminal shows it, the run's events on standard error,\n"
           "lines typed on standard input sent to it. When standard input ends, so does\n"
           "the program's input, and the run lasts until the program ends. Ctrl-C\n"
           "interrupts the program (twice within a second: stops the run); a hang-up,\n"
           "quit or terminate signal stops the run, and the command exits 128 + its\n"
           "number. The exit status is the child's (128+N when signal N ended it); 127\n"
           "when PROGRAM is not found, 126 when it cannot be run, 2 when the options,\n"
           "--dir or --log refuse the run before anything starts.\n"
           "\n"
           "options (default in brackets):\n"
           "  --prompt TEXT        report the prompt TEXT when the output stops at it, and\n"
           "                       send the next --send text there (none)\n"
           "  --prompt-delay MS    report it only after MS of silence at it (at once)\n"
           "  --timeout MS         report each silence of MS (1000, reported only when\n"
           "                       given or with --verbose)\n"
           "  --auto-terminate     end the run after that silence unless at a prompt (no)\n"
           "  --no-timeouts        never report time-outs (no)\n"
           "  --verbose            the command line, the component's status texts and\n"
           "                       the time-outs too (no)\n"
           "  --log FILE           write every line to FILE, created anew (none)\n"
           "  --dir DIR            the child's working directory (the current one)\n"
           "  --env NAME=VALUE     set a variable for the child, over the inherited ones\n"
           "                       (repeatable; none)\n"
           "  --clear-env          start the child's environment empty (no)\n"
           "  --buffer-size SIZE   read size: 256 512 1k 2k 4k 8k (8k)\n"
           "  --pipe-size SIZE     pipe size: 1k 2k 4k 8k 16k 32k 64k 96k 128k 256k (128k)\n"
           "  --priority LEVEL     worker priority: idle lowest lower normal higher highest\n"
           "                       time-critical (normal)\n"
           "  --terminal           run the program on a terminal instead of pipes (POSIX;\n"
           "                       no): TERM is dumb and PAGER, GIT_PAGER and MANPAGER\n"
           "                       are cat unless --env names them\n"
           "  --columns N, --rows N, --size COLSxROWS\n"
           "                       the terminal's size (80x24)\n"
           "  --keep-empty-lines   show empty lines too (no)\n"
           "  --send TEXT          send TEXT the next time the program waits (its output\n"
           "                       stopped after text without a line end), or at the\n"
           "                       next --prompt, instead of reading standard input\n"
           "                       (repeatable, in order; after the last the input ends)\n"
           "  --expect PATTERN     the next --send waits for a line or a prompt that\n"
           "                       matches PATTERN (ECMAScript regular expression)\n"
           "  --instant-prompt     the prompt at once (the default)\n"
           "  --help               this text\n"
           "  --version            the command's version\n";
}

// Expects a fresh Options: --env and --send append to what is there, while the other options
// overwrite, so the last one given wins. On Error, Options may be partly filled and only Message
// is meant to be used.
TParseResult ParseRunOptions(const std::vector<std::string>& Args, TRunOptions& Options,
                             std::string& Message) {
    long promptDelay = -1;
    std::string expect;
    for (std::size_t i = 0; i < Args.size(); ++i) {
        const std::string& arg = Args[i];
        // Has to come before the tests below, which would take "--" for an unknown option. What
        // follows is the program even if it starts with a dash; if nothing follows, Program stays
        // empty and is refused at the end.
        if (arg == "--") {
            Options.Program.assign(Args.begin() + static_cast<long>(i) + 1, Args.end());
            break;
        }
        // Answered at once, without looking at later arguments, but a mistake before it is
        // reported first. After the program's name it belongs to the program: `ls --help` never
        // gets here.
        if (arg == "--help" || arg == "-h") return TParseResult::Help;
        if (arg == "--version") return TParseResult::Version;
        if (bool* flag = Flag(arg, Options)) {
            *flag = true;
            continue;
        }
        // An empty argument and a lone "-" count as the program too, not as options.
        if (arg.size() < 2 || arg[0] != '-') {
            // The program starts here when no "--" came first.
            Options.Program.assign(Args.begin() + static_cast<long>(i), Args.end());
            break;
        }
        // Every option from here on takes a value: the next argument.
        const bool hasValue = i + 1 < Args.size();
        // Empty when the value is missing. The branches below run even then, and the hasValue
        // check after them returns the error before their results are used.
        const std::string value = hasValue ? Args[i + 1] : std::string();
        long number = 0;
        bool ok = true;
        std::string expected;
        if (arg == "--prompt") {
            Options.Prompt = value;
        } else if (arg == "--timeout") {
            ok = ParseNumber(value, Ostrel::TimeOutDelayMin, Ostrel::TimeOutDelayMax, number);
            // Stored even when ok is false, which does no harm because the loop then returns
            // Error.
            Options.TimeOut = static_cast<Ostrel::TTimeOutDelay>(number);
            Options.TimeOutGiven = true;
            expected = TimeOutRange();
        } else if (arg == "--prompt-delay") {
            ok = ParseNumber(value, Ostrel::TimeOutDelayMin, Ostrel::TimeOutDelayMax, promptDelay);
            expected = TimeOutRange();
        } else if (arg == "--log") {
            Options.LogFile = value;
        } else if (arg == "--dir") {
            Options.Directory = value;
        } else if (arg == "--env") {
            // "A=" passes and sets an empty value, "A" and "=x" do not. The find comes first so
            // that front is never called on an empty string.
            ok = value.find('=') != std::string::npos && value.front() != '=';
            Options.Environment.push_back(value);
            expected = "NAME=VALUE";
        } else if (arg == "--buffer-size") {
            ok = ParseChoice(value, BufferSizeNames, Options.BufferSize);
            expected = "one of " + ChoiceNames(BufferSizeNames);
        } else if (arg == "--pipe-size") {
            ok = ParseChoice(value, PipeSizeNames, Options.PipeSize);
            expected = "one of " + ChoiceNames(PipeSizeNames);
        } else if (arg == "--priority") {
            ok = ParseChoice(value, PriorityNames, Options.Priority);
            expected = "one of " + ChoiceNames(PriorityNames);
        } else if (arg == "--columns") {
            ok = ParseNumber(value, 1, TerminalSizeMax, number);
            // A refused 70000 would be cut to 4464 here, but ok is false and the parse ends in
            // Error below.
            Options.Columns = static_cast<std::uint16_t>(number);
            expected = "a number of characters from 1 to " + std::to_string(TerminalSizeMax);
        } else if (arg == "--rows") {
            ok = ParseNumber(value, 1, TerminalSizeMax, number);
            Options.Rows = static_cast<std::uint16_t>(number);
            expected = "a number of lines from 1 to " + std::to_string(TerminalSizeMax);
        } else if (arg == "--size") {
            ok = ParseSize(value, Options.Columns, Options.Rows);
            expected = "COLUMNSxROWS, each from 1 to " + std::to_string(TerminalSizeMax);
        } else if (arg == "--send") {
            // Takes the waiting pattern and clears it, so that it binds to this text alone:
            // `--expect P --send a --send b` gives {a, P} and {b, no pattern}.
            Options.Send.push_back({value, expect});
            expect.clear();
        } else if (arg == "--expect") {
            expected = "an ECMAScript regular expression";
            try {
                // Compiled only to find a bad pattern before the run starts; the object is dropped
                // and the text is kept. The constructor throws on a bad pattern, and its reason is
                // added to the message.
                std::regex pattern(value, std::regex::ECMAScript);
            } catch (const std::regex_error& error) {
                expected += " (" + std::string(error.what()) + ")";
                ok = false;
            }
            // A second --expect before any --send replaces the first.
            expect = value;
        } else {
            Message = "unknown option " + arg;
            return TParseResult::Error;
        }
        if (!hasValue) {
            Message = "option " + arg + " needs a value";
            return TParseResult::Error;
        }
        // Steps over the value, so it is never read as an option itself: in `--prompt -- ls` the
        // prompt is "--" and the program is ls.
        ++i;
        if (!ok) {
            // For example: --rows takes a number of lines from 1 to 65535, not '0'.
            Message = arg + " takes " + expected + ", not '" + value + "'";
            return TParseResult::Error;
        }
    }
    if (!expect.empty()) {
        Message = "--expect needs a --send after it: the text that waits for the pattern";
        return TParseResult::Error;
    }
    // One silence of the component serves both.
    if (promptDelay >= 0) {
        // Equal values pass, in either order. The default TimeOut of 1000 never conflicts, since
        // only a --timeout that was given is compared.
        if (Options.TimeOutGiven && Options.TimeOut != promptDelay) {
            Message = "--prompt-delay and --timeout are one silence: give one of them, or the same for both";
            return TParseResult::Error;
        }
        // TimeOutGiven stays as it was, so --prompt-delay alone sets the silence without having
        // time-outs reported.
        Options.TimeOut = static_cast<Ostrel::TTimeOutDelay>(promptDelay);
        // Done after the loop, so the delay wins over --instant-prompt wherever that stood.
        Options.InstantPrompt = false;
    }
    // Checked last, so a conflict between options is reported before a missing program.
    if (Options.Program.empty()) {
        Message = "no program given";
        return TParseResult::Error;
    }
    return TParseResult::Run;
}

}  // namespace OstrelTool
