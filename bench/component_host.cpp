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

std::string CommandLine(const std::vector<std::string>& Words) {
    std::string line;
    for (const std::string& word : Words) {
        if (!line.empty()) line += ' ';
        line += "'" + word + "'";
    }
    return line;
}

void ServeUntil(const bool& Done) {
    while (!Done) Application->HandleMessage();
}

// One component with counting handlers.
struct THost {
    TQuaybridge Console{nullptr};
    std::uint64_t Lines = 0;
    std::uint64_t Bytes = 0;
    bool Done = false;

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

TResult Stream(const TWorkload& Work) {
    THost host(Work);
    TResult result;
    TMeter meter;
    meter.Begin();
    host.Console.Start();
    ServeUntil(host.Done);
    meter.End(result);
    result.Lines = host.Lines;
    result.Bytes = host.Bytes;
    return result;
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
        meter.End(result);
        finished = true;
        host.Console.Stop();
    });
    meter.Begin();
    host.Console.Start();
    host.Console.WriteLN("ping");
    ServeUntil(host.Done);
    if (!finished) meter.End(result);
    result.Lines = host.Lines;
    result.Bytes = host.Bytes;
    return result;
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
        const std::uint64_t linesBefore = host.Lines;
        host.Done = false;
        const auto start = std::chrono::steady_clock::now();
        host.Console.Start();
        while (host.Lines == linesBefore && !host.Done) Application->HandleMessage();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        while (host.Console.IsRunning()) Application->HandleMessage();
    }
    meter.End(result);
    result.Seconds = seconds;
    result.Lines = host.Lines;
    result.Bytes = host.Bytes;
    return result;
}

TResult Many(const TWorkload& Work) {
    std::vector<std::unique_ptr<THost>> hosts;
    for (int i = 0; i < Work.Rounds; ++i) hosts.push_back(std::make_unique<THost>(Work));
    TResult result;
    TMeter meter;
    meter.Begin();
    for (auto& host : hosts) host->Console.Start();
    for (auto& host : hosts) ServeUntil(host->Done);
    meter.End(result);
    for (auto& host : hosts) {
        result.Lines += host->Lines;
        result.Bytes += host->Bytes;
    }
    return result;
}

}  // namespace

TResult RunComponent(const std::string& Scenario, const TWorkload& Work) {
    if (Scenario == "pingpong") return PingPong(Work);
    if (Scenario == "idle") return Idle(Work);
    if (Scenario == "start") return Starts(Work);
    if (Scenario == "many") return Many(Work);
    return Stream(Work);
}

}  // namespace OstrelBench
