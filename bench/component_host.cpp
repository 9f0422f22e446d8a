// The component's side: a host whose GUI thread waits in HandleMessage,
// with handlers that only count lines and bytes.
#include <memory>
#include <stdexcept>
#include <vector>

#include <ostrel/ostrel.hpp>

#include "measure.hpp"
#include "silence_sampler.hpp"
#include "scenario.hpp"

namespace OstrelBench {

namespace {

using namespace Ostrel;

// Wraps each word in single quotes as it stands and joins them with spaces, so the words cat and
// -n give 'cat' '-n'.
std::string CommandLine(const std::vector<std::string>& Words) {
    std::string line;
    for (const std::string& word : Words) {
        if (!line.empty()) line += ' ';
        line += "'" + word + "'";
    }
    return line;
}

// Done is taken by reference because a handler sets it from within HandleMessage; a copy would
// keep the loop going for good.
void ServeUntil(const bool& Done) {
    while (!Done) Application->HandleMessage();
}

// One component with counting handlers.
struct THost {
    TQuaybridge Console{nullptr};
    std::uint64_t Lines = 0;
    std::uint64_t Bytes = 0;
    bool Done = false;

    // The handlers capture this, so a host must stay at its address for as long as its component
    // can call them.
    explicit THost(const TWorkload& Work) {
        Console.SetCommand(CommandLine(Work.Child));
        Console.SetBufferSize(static_cast<TBufferSize>(Work.BufferSizeIndex));
        Console.SetTerminal(Work.Terminal);
        Console.SetOnLine([this](TObject*, const std::string& Line) {
            ++Lines;
            Bytes += Line.size();
        });
        // A run that fails is no measurement.
        Console.SetOnError([](TObject*, const std::string& Text) { throw std::runtime_error(Text); });
        Console.SetOnDone([this](TObject*) { Done = true; });
    }
};

// The span's figures with the host's counts.
TResult Counted(TResult Result, const THost& Host) {
    Result.Lines = Host.Lines;
    Result.Bytes = Host.Bytes;
    return Result;
}

TResult Stream(const TWorkload& Work) {
    THost host(Work);
    TResult result;
    TMeter meter;
    meter.Begin();
    host.Console.Start();
    ServeUntil(host.Done);
    meter.End(result);
    return Counted(result, host);
}

TResult PingPong(const TWorkload& Work) {
    THost host(Work);
    TResult result;
    TMeter meter;
    bool finished = false;
    host.Console.SetOnLine([&](TObject*, const std::string& Line) {
        ++host.Lines;
        host.Bytes += Line.size();
        if (host.Lines < static_cast<std::uint64_t>(Work.Rounds)) {
            host.Console.WriteLN("ping");
            return;
        }
        // Ended before Stop, so that taking the child down is not in the figures.
        meter.End(result);
        finished = true;
        host.Console.Stop();
    });
    meter.Begin();
    host.Console.Start();
    host.Console.WriteLN("ping");
    ServeUntil(host.Done);
    // The child ended before its last round: the span is closed here, and the short counts show in
    // the result.
    if (!finished) meter.End(result);
    return Counted(result, host);
}

TResult Idle(const TWorkload& Work) {
    THost host(Work);
    host.Console.SetTimeOutDelay(10000);
    TResult result;
    TMeter meter;
    meter.Begin();
    host.Console.Start();
    TSilenceSampler sampler(SilenceWindowStart(Work), SilenceWindowEnd(Work));
    ServeUntil(host.Done);
    meter.End(result);
    // Comes after End, which assigns the time, CPU, wake-up and memory figures whatever they held
    // before.
    sampler.Finish(result);
    return result;
}

// The span measured is Start to the first line, summed over the runs.
TResult Starts(const TWorkload& Work) {
    THost host(Work);
    TResult result;
    TMeter meter;
    meter.Begin();
    double seconds = 0;
    for (int run = 0; run < Work.Rounds; ++run) {
        // Lines runs on over all runs, so the first line of this run shows as a change from the
        // value before Start.
        const std::uint64_t linesBefore = host.Lines;
        host.Done = false;
        const auto start = std::chrono::steady_clock::now();
        host.Console.Start();
        while (host.Lines == linesBefore && !host.Done) Application->HandleMessage();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        while (host.Console.IsRunning()) Application->HandleMessage();
    }
    meter.End(result);
    // End has put the whole loop's wall time here; the sum of the start spans replaces it. CPU
    // time and wake-ups still cover the whole loop, the endings of the runs included.
    result.Seconds = seconds;
    return Counted(result, host);
}

// Start to the prompt after the last answer: at each prompt the next
// input, as a host that drives an interpreter does.
TResult Prompts(const TWorkload& Work, bool Instant) {
    THost host(Work);
    host.Console.SetPrompt(">>> ");
    host.Console.SetInstantPrompt(Instant);
    // The silence rule at its shortest.
    host.Console.SetTimeOutDelay(TimeOutDelayMin);
    TResult result;
    TMeter meter;
    int answered = 0;
    bool finished = false;
    // With Rounds at 2, prompts 1 and 2 get inputs 0 and 1, and prompt 3 ends the span: one prompt
    // more than there are answers.
    host.Console.SetOnPrompt([&](TObject*, const std::string&) {
        if (answered < Work.Rounds) {
            host.Console.Write(PromptAnswerInput(answered++));
            return;
        }
        meter.End(result);
        finished = true;
        host.Console.Stop();
    });
    meter.Begin();
    host.Console.Start();
    ServeUntil(host.Done);
    if (!finished) throw std::runtime_error("the interpreter ended before its last prompt");
    return Counted(result, host);
}

// Start to the last question seen: each answered as soon as OnPending
// shows it, the child's next question written on that answer.
TResult Pending(const TWorkload& Work) {
    THost host(Work);
    host.Console.SetTimeOutDelay(TimeOutDelayMax);
    TResult result;
    TMeter meter;
    int seen = 0;
    host.Console.SetOnPending([&](TObject*, const std::string&) {
        // Equality holds for one question only, so End runs once, and before that question is
        // answered.
        if (++seen == Work.Rounds) meter.End(result);
        host.Console.WriteLN("y");
    });
    meter.Begin();
    host.Console.Start();
    ServeUntil(host.Done);
    if (seen != Work.Rounds) throw std::runtime_error("a question was not seen");
    return Counted(result, host);
}

// Whole runs one after another: each Start once the run before is gone.
TResult Runs(const TWorkload& Work) {
    THost host(Work);
    TResult result;
    TMeter meter;
    meter.Begin();
    for (int run = 0; run < Work.Rounds; ++run) {
        // Left set by the run before, the flag would leave IsRunning alone to hold the loop below.
        host.Done = false;
        host.Console.Start();
        while (!host.Done || host.Console.IsRunning()) Application->HandleMessage();
    }
    meter.End(result);
    return Counted(result, host);
}

TResult Many(const TWorkload& Work) {
    // Held by pointer, as a vector moves its elements when it grows and the handlers keep each
    // host's address.
    std::vector<std::unique_ptr<THost>> hosts;
    for (int i = 0; i < Work.Rounds; ++i) hosts.push_back(std::make_unique<THost>(Work));
    TResult result;
    TMeter meter;
    meter.Begin();
    for (auto& host : hosts) host->Console.Start();
    // HandleMessage serves the whole application, so waiting for the first host also runs the
    // handlers of the others; a host already done by its turn is passed at once.
    for (auto& host : hosts) ServeUntil(host->Done);
    meter.End(result);
    for (auto& host : hosts) {
        result.Lines += host->Lines;
        result.Bytes += host->Bytes;
    }
    return result;
}

}  // namespace

// A scenario not named here runs as Stream.
TResult RunComponent(const std::string& Scenario, const TWorkload& Work) {
    if (Scenario == "pingpong") return PingPong(Work);
    if (Scenario == "idle") return Idle(Work);
    if (Scenario == "start") return Starts(Work);
    if (Scenario == "many" || Scenario == "consoles" || Scenario == "consolesshort") return Many(Work);
    if (Scenario == "prompt") return Prompts(Work, true);
    if (Scenario == "promptsilence") return Prompts(Work, false);
    if (Scenario == "runs") return Runs(Work);
    if (Scenario == "pending") return Pending(Work);
    return Stream(Work);
}

}  // namespace OstrelBench
