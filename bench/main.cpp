// ostrel-bench: the component against the limits.
//
//   ostrel-bench [--smoke] [--repetitions N]   the whole suite, one table
//   ostrel-bench one SCENARIO SIDE BUFFER SIZE one run in this process;
//       SIDE component, limit, limit-sized (reads no larger than the
//       component's buffer), component-terminal, limit-terminal or
//       two-threads-terminal (the child on a terminal; the last a reader
//       thread that hands each read to the answering thread: pingpong and
//       prompt only) or qprocess (Qt's QProcess), BUFFER a
//       TBufferSize index, SIZE full or
//       small; prints: seconds cpu-seconds wake-ups peak-rss-kb lines bytes
//       (the command scenario's sides: component, limit, two-threads)
//   ostrel-bench relay PROGRAM ARGS...       the command scenario's
//       two-thread relay: PROGRAM's lines to the standard output
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "ostrel/types.hpp"
#include "scenario.hpp"
#include "suite.hpp"

namespace {

using namespace OstrelBench;

int RunOne(const std::string& Scenario, const std::string& Side, int Buffer, bool Small) {
    TWorkload work = MakeWorkload(Scenario, Buffer, Small);
    if (Side == "limit-sized")
        work.LimitReadSize =
            static_cast<std::size_t>(Ostrel::BufferSizes.at(static_cast<std::size_t>(Buffer)));
    work.Terminal =
        Side == "component-terminal" || Side == "limit-terminal" || Side == "two-threads-terminal";
    const bool component = Side == "component" || Side == "component-terminal";
    const TResult result = Scenario == "command"            ? RunCommandPipeline(work, Side)
                           : component                      ? RunComponent(Scenario, work)
                           : Side == "qprocess"             ? RunQProcess(Scenario, work)
                           : Side == "two-threads-terminal" ? RunTwoThreads(Scenario, work)
                                                            : RunLimit(Scenario, work);
    if (result.Lines != work.ExpectedLines || result.Bytes != work.ExpectedBytes) {
        std::fprintf(stderr, "%s %s lost output: %llu lines, %llu bytes; expected %llu, %llu\n",
                     Scenario.c_str(), Side.c_str(), static_cast<unsigned long long>(result.Lines),
                     static_cast<unsigned long long>(result.Bytes),
                     static_cast<unsigned long long>(work.ExpectedLines),
                     static_cast<unsigned long long>(work.ExpectedBytes));
        return 1;
    }
    std::printf("%.9f %.9f %ld %ld %llu %llu\n", result.Seconds, result.CpuSeconds, result.Wakeups,
                result.PeakRssKb, static_cast<unsigned long long>(result.Lines),
                static_cast<unsigned long long>(result.Bytes));
    return 0;
}

int Usage() {
    std::fprintf(stderr, "usage: ostrel-bench [--smoke] [--repetitions N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc >= 3 && std::string(argv[1]) == "relay")
            return RunTwoThreadRelay(std::vector<std::string>(argv + 2, argv + argc));
        if (argc == 6 && std::string(argv[1]) == "one")
            return RunOne(argv[2], argv[3], std::atoi(argv[4]), std::string(argv[5]) == "small");
        TSuiteOptions options;
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--smoke") {
                options.Smoke = true;
            } else if (arg == "--repetitions" && i + 1 < argc) {
                options.Repetitions = std::atoi(argv[++i]);
                if (options.Repetitions < 1) return Usage();
            } else {
                return Usage();
            }
        }
        return RunSuite(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ostrel-bench: %s\n", e.what());
        return 1;
    }
}
