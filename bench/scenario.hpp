// The scenarios of the suite: what each child does and what one run
// measures. A run happens in a fresh process, so that its peak memory and
// its wake-ups are its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace OstrelBench {

// What one run of a scenario measured.
struct TResult {
    double Seconds = 0;     // wall time of the measured span
    double CpuSeconds = 0;  // CPU time of the whole process in it
    long Wakeups = 0;       // voluntary context switches of all its threads in it
    long PeakRssKb = 0;     // peak resident memory of the process
    std::uint64_t Lines = 0;
    std::uint64_t Bytes = 0;
};

// The child program and the amounts of one scenario run.
struct TWorkload {
    std::vector<std::string> Child;  // argv; the first word is found on PATH
    std::uint64_t ExpectedLines = 0;
    std::uint64_t ExpectedBytes = 0;        // line bytes, line ends excluded
    int Rounds = 1;                         // round trips, runs or children
    int BufferSizeIndex = 2;                // TBufferSize of the component
    int SilenceMs = 0;                      // idle: how long the child stays silent
    std::size_t LimitReadSize = 64 * 1024;  // the most one read() of a limit takes
    bool Terminal = false;                  // the component runs the child on a terminal
};

// The part of an idle run that is measured: the silence less its first
// and last tenth, where the run starts and ends.
inline std::chrono::milliseconds SilenceWindowStart(const TWorkload& Work) {
    return std::chrono::milliseconds(Work.SilenceMs / 10);
}
inline std::chrono::milliseconds SilenceWindowEnd(const TWorkload& Work) {
    return std::chrono::milliseconds(Work.SilenceMs - Work.SilenceMs / 10);
}

// Scenario names: lines, bytes, longline, pingpong, idle, start, many;
// prompt and promptsilence (python3 -i driven through its prompts, the
// component with InstantPrompt and with the silence rule), runs (runs of
// /bin/echo one after another), pending (a question without a line end,
// answered at each OnPending; the limit at each sight of it), command (seq's lines through the ostrel
// command into a pipe), consoles and consolesshort (64 at once, each
// seq 1 200000 or seq 1 20000). Small is the size of a smoke run.
TWorkload MakeWorkload(const std::string& Scenario, int BufferSizeIndex, bool Small);

TResult RunComponent(const std::string& Scenario, const TWorkload& Work);
TResult RunLimit(const std::string& Scenario, const TWorkload& Work);
// A reader thread on a terminal that hands each read to a second, waiting
// thread, which answers: pingpong and prompt.
TResult RunTwoThreads(const std::string& Scenario, const TWorkload& Work);
// Qt's QProcess in Qt's event loop: prompt, promptsilence, runs, consoles
// and consolesshort.
TResult RunQProcess(const std::string& Scenario, const TWorkload& Work);
// The command scenario: the child's output into `wc`, as a shell
// pipeline, through `ostrel run` (Side component), cat (limit) or the
// two-thread relay (two-threads).
TResult RunCommandPipeline(const TWorkload& Work, const std::string& Side);
// The two-thread relay: Child's output, line by line, to the standard
// output; returns the exit status of the relay.
int RunTwoThreadRelay(const std::vector<std::string>& Child);
// Whether the suite was built with Qt.
bool HasQProcess();

// The interpreter's input for the prompt Number: "print(Number*2)".
std::string PromptAnswerInput(int Number);

}  // namespace OstrelBench
