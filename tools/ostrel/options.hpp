// The command line of `ostrel run`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <ostrel/ostrel.hpp>

namespace OstrelTool {

// One text to send, and the pattern (ECMAScript) that some output must
// match before it goes; an empty pattern: none.
struct TSendText {
    std::string Text;
    std::string Expect;
};

struct TRunOptions {
    std::vector<std::string> Program;  // the program and its arguments
    std::string Prompt;
    Ostrel::TTimeOutDelay TimeOut = 1000;
    // The prompt at once, unless --prompt-delay asks for the silence.
    bool InstantPrompt = true;
    // Time-outs are reported when --timeout names one or with --verbose,
    // unless --no-timeouts.
    bool TimeOutGiven = false;
    bool NoTimeOuts = false;
    bool AutoTerminate = false;
    std::string LogFile;
    std::string Directory;
    bool ClearEnvironment = false;
    std::vector<std::string> Environment;  // NAME=VALUE, over the inherited ones
    Ostrel::TBufferSize BufferSize = Ostrel::bs8k;
    Ostrel::TPipeSize PipeSize = Ostrel::ps128k;
    Ostrel::TThreadPriority Priority = Ostrel::tpNormal;
    bool Terminal = false;
    bool KeepEmptyLines = false;
    std::uint16_t Columns = 80;
    std::uint16_t Rows = 24;
    // Sent one each time the program waits, in order, instead of
    // standard input.
    std::vector<TSendText> Send;
    bool Verbose = false;  // the component's own status texts too

    bool ShowTimeOuts() const { return (TimeOutGiven || Verbose) && !NoTimeOuts; }
};

enum class TParseResult { Run, Help, Version, Error };

// Fills Options from the arguments after `run`; on Error, Message says why.
TParseResult ParseRunOptions(const std::vector<std::string>& Args, TRunOptions& Options,
                             std::string& Message);

const char* UsageText();

}  // namespace OstrelTool
