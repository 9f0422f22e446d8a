// The line splitter alone, in one thread, each line taken out as the
// delivery takes it and handed to a handler that counts lines: bytes per
// second over the kinds of output that stress it.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ostrel/ostrel.hpp"
#include "worker/line_splitter.hpp"

namespace {

using namespace Ostrel;

// Reads as the pump makes them: pieces of one output.
std::vector<std::string> Cut(const std::string& Output, std::size_t Piece) {
    std::vector<std::string> reads;
    for (std::size_t at = 0; at < Output.size(); at += Piece) reads.push_back(Output.substr(at, Piece));
    return reads;
}

void Split(benchmark::State& State, const std::vector<std::string>& Reads) {
    std::int64_t lines = 0;
    const TSendLine onLine = [&](TObject*, const std::string& Line) {
        lines += static_cast<std::int64_t>(Line.size() > 0);
    };
    TLineSplitter splitter("", false);
    std::string line;
    std::int64_t bytes = 0;
    for (const std::string& read : Reads) bytes += static_cast<std::int64_t>(read.size());
    for (auto _ : State) {
        for (const std::string& read : Reads) {
            splitter.WriteBuffer(read.data(), read.size());
            TLineBatch& batch = splitter.Lines();
            for (std::size_t i = 0; i < batch.Count(); ++i) {
                batch.Take(i, line);
                onLine(nullptr, line);
            }
            batch.Clear();
        }
    }
    benchmark::DoNotOptimize(lines);
    State.SetBytesProcessed(bytes * static_cast<std::int64_t>(State.iterations()));
}

std::string NumberedLines(int Count) {
    std::string text;
    for (int i = 1; i <= Count; ++i) text += std::to_string(i) + "\n";
    return text;
}

// Lines as seq prints them, read by the size of the buffer.
void ShortLines(benchmark::State& State) {
    Split(State, Cut(NumberedLines(100000), static_cast<std::size_t>(State.range(0))));
}
BENCHMARK(ShortLines)->Arg(1024)->Arg(8192);

// One line of 4 MiB, then its line end, read by the size of the buffer.
void LongLine(benchmark::State& State) {
    Split(State, Cut(std::string(4 << 20, 'x') + "\n", static_cast<std::size_t>(State.range(0))));
}
BENCHMARK(LongLine)->Arg(1024)->Arg(8192);

// Lines ended by CR LF with every pair cut between its CR and its LF.
void SplitCrLf(benchmark::State& State) {
    const std::string line(static_cast<std::size_t>(State.range(0)), 'y');
    std::vector<std::string> reads(20000, "\n" + line + "\r");
    Split(State, reads);
}
BENCHMARK(SplitCrLf)->Arg(8)->Arg(80)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
