/*
 * Works out, for a named scenario, the child to start, its repeat count or length of silence, and
 * the lines and bytes its output should come to. The expected figures are calculated here rather
 * than measured, so a change to a child's arguments must reach them too. Byte counts leave out
 * line ends. Small keeps a scenario's shape and cuts its size.
 */
#include <stdexcept>

#include "scenario.hpp"

namespace OstrelBench {

namespace {

// The bytes of "1" to "N", line ends left out, as seq prints them.
std::uint64_t DigitsUpTo(std::uint64_t N) {
    std::uint64_t total = 0;
    // Each pass adds the numbers of one length, the last group cut off at N: for 100, 9*1 + 90*2 +
    // 1*3 = 192. An N of 0 gives 0; from 10^19 on, low would wrap.
    for (std::uint64_t low = 1, digits = 1; low <= N; low *= 10, ++digits) {
        const std::uint64_t high = std::min(N, low * 10 - 1);
        total += (high - low + 1) * digits;
    }
    return total;
}

TWorkload Seq(std::uint64_t N) {
    TWorkload work;
    work.Child = {"seq", "1", std::to_string(N)};
    work.ExpectedLines = N;
    work.ExpectedBytes = DigitsUpTo(N);
    return work;
}

}  // namespace

// The line end makes the interpreter run the statement. MakeWorkload counts the digits of the
// doubled number, so the two must change together.
std::string PromptAnswerInput(int Number) { return "print(" + std::to_string(Number) + "*2)\n"; }

TWorkload MakeWorkload(const std::string& Scenario, int BufferSizeIndex, bool Small) {
    TWorkload work;
    if (Scenario == "lines" || Scenario == "command") {
        work = Seq(Small ? 10000 : 1000000);
    } else if (Scenario == "bytes") {
        const std::uint64_t count = Small ? 256 : 65536;  // 256 MiB in 4 KiB lines
        work.Child = {OSTREL_BENCH_CHILD, "repeat", std::to_string(count), std::string(4095, 'x') + "\\n"};
        work.ExpectedLines = count;
        work.ExpectedBytes = count * 4095;
    } else if (Scenario == "longline") {
        const std::uint64_t size = Small ? (1 << 20) : (64 << 20);
        work.Child = {OSTREL_BENCH_CHILD, "bytes", std::to_string(size), "print", "\\n"};
        work.ExpectedLines = 1;
        work.ExpectedBytes = size;
    } else if (Scenario == "pingpong") {
        work.Child = {OSTREL_BENCH_CHILD, "echolines"};
        work.Rounds = Small ? 100 : 10000;
        work.ExpectedLines = static_cast<std::uint64_t>(work.Rounds);
        work.ExpectedBytes = work.ExpectedLines * 4;  // "ping"
    } else if (Scenario == "idle") {
        work.SilenceMs = Small ? 300 : 5000;
        work.Child = {OSTREL_BENCH_CHILD, "sleep", std::to_string(work.SilenceMs)};
    } else if (Scenario == "start") {
        work.Child = {OSTREL_BENCH_CHILD, "print", "ready\\n"};
        work.Rounds = Small ? 10 : 200;
        work.ExpectedLines = static_cast<std::uint64_t>(work.Rounds);
        work.ExpectedBytes = work.ExpectedLines * 5;
    } else if (Scenario == "many") {
        const std::uint64_t lines = Small ? 1000 : 100000;
        work = Seq(lines);
        work.Rounds = 32;
        // Seq counted one child's output, so the factor must match Rounds: 1000 lines are 2893
        // bytes, and 32 times that is 92576.
        work.ExpectedLines *= 32;
        work.ExpectedBytes *= 32;
    } else if (Scenario == "consoles" || Scenario == "consolesshort") {
        // More consoles than the GUI thread keeps up with.
        const std::uint64_t lines = Small ? 2000 : Scenario == "consoles" ? 200000 : 20000;
        work = Seq(lines);
        work.Rounds = 64;
        work.ExpectedLines *= 64;
        work.ExpectedBytes *= 64;
    } else if (Scenario == "prompt" || Scenario == "promptsilence") {
        // The answers are numbered from 0: over 50 rounds, i*2 has one digit 5 times and two
        // digits 45 times, which makes 50*4 + 95 = 295 bytes.
        work.Child = {"/usr/bin/python3", "-i", "-q"};
        // The silence rule waits TimeOutDelay at every prompt: fewer of them.
        work.Rounds = Scenario == "prompt" ? (Small ? 50 : 2000) : (Small ? 5 : 100);
        // Each answer completes the line its prompt began: ">>> " and i*2.
        for (int i = 0; i < work.Rounds; ++i) work.ExpectedBytes += 4 + std::to_string(i * 2).size();
        work.ExpectedLines = static_cast<std::uint64_t>(work.Rounds);
    } else if (Scenario == "pending") {
        // A question without a line end, answered as soon as it is seen.
        const std::string question = "remove file? ";
        work.Rounds = Small ? 50 : 2000;
        work.Child = {OSTREL_BENCH_CHILD, "ask", std::to_string(work.Rounds), question};
        work.ExpectedLines = static_cast<std::uint64_t>(work.Rounds);
        // The question's trailing space counts too: 13 bytes a round, 650 for 50 rounds.
        work.ExpectedBytes = work.ExpectedLines * question.size();
    } else if (Scenario == "runs") {
        work.Child = {"/bin/echo", "x"};
        work.Rounds = Small ? 10 : 300;
        work.ExpectedLines = static_cast<std::uint64_t>(work.Rounds);
        work.ExpectedBytes = work.ExpectedLines;
    } else {
        throw std::invalid_argument("unknown scenario: " + Scenario);
    }
    // Set after the branches, since those that call Seq replace the whole of work and would lose
    // it.
    work.BufferSizeIndex = BufferSizeIndex;
    return work;
}

}  // namespace OstrelBench
