/*
 * Runs the listed measurements, each in a new process of this same program, and prints how the
 * component compares with its peers. RunSuite goes through the whole list once per repetition, and
 * RunOnce starts the process and parses the six figures it writes to its standard output. The
 * results gather in a map under TMeasurement::Key, MedianOf reduces each list to one TResult, and
 * the table rows look the medians up by the same key. A row can therefore name only a measurement
 * that stands in the lists. A run that fails throws, which ends the suite before a table is
 * printed.
 */
#include "suite.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "scenario.hpp"

// POSIX leaves the declaration of environ to the program. It is handed to posix_spawn so that a
// run sees the suite's own environment, PATH included.
extern char** environ;

namespace OstrelBench {

namespace {

// Values for TWorkload::BufferSizeIndex, not sizes in bytes; bs1k is also the default there.
constexpr int bs1k = 2;
constexpr int bs8k = 5;

// Names one thing to run: the scenario, who runs it and with which buffer. The lists below fill it
// by position, so the order of the fields matters.
struct TMeasurement {
    std::string Scenario;
    std::string Side;  // component or limit
    int BufferSizeIndex;
    // Files the results and finds them again, for example "lines/component/5". Two entries with
    // the same key would mix their results in one median.
    std::string Key() const { return Scenario + "/" + Side + "/" + std::to_string(BufferSizeIndex); }
};

// What runs in every build. Side goes to the new process as a word, and besides component and
// limit it takes the forms with -sized and -terminal and the two-thread relays. A row in RunSuite
// that needs a new combination needs its entry here first.
const std::vector<TMeasurement> LimitMeasurements = {
    {"lines", "component", bs1k},
    {"lines", "component", bs8k},
    {"lines", "limit", bs1k},
    {"bytes", "component", bs8k},
    {"bytes", "limit", bs8k},
    {"longline", "component", bs8k},
    {"longline", "limit", bs8k},
    {"pingpong", "component", bs1k},
    {"pingpong", "limit", bs1k},
    {"idle", "component", bs1k},
    {"idle", "limit", bs1k},
    {"start", "component", bs1k},
    {"start", "limit", bs1k},
    {"many", "component", bs1k},
    {"many", "limit", bs1k},
    {"lines", "limit-sized", bs1k},
    {"bytes", "limit-sized", bs8k},
    {"lines", "component-terminal", bs8k},
    {"lines", "limit-terminal", bs8k},
    {"pingpong", "component-terminal", bs1k},
    {"pingpong", "limit-terminal", bs1k},
    {"prompt", "component-terminal", bs1k},
    {"prompt", "limit-terminal", bs1k},
    {"pingpong", "two-threads-terminal", bs1k},
    {"prompt", "two-threads-terminal", bs1k},
    {"command", "component", bs8k},
    {"command", "limit", bs8k},
    {"command", "two-threads", bs8k},
    {"pending", "component", bs1k},
    {"pending", "limit", bs1k},
    {"pending", "component-terminal", bs1k},
    {"pending", "limit-terminal", bs1k},
};

// Runs only in a build with Qt. The component's entries here serve the QProcess table alone, so
// they are left out together with their peers.
const std::vector<TMeasurement> PeerMeasurements = {
    {"prompt", "component", bs1k},       {"prompt", "qprocess", bs1k},   {"promptsilence", "component", bs1k},
    {"promptsilence", "qprocess", bs1k}, {"runs", "component", bs1k},    {"runs", "qprocess", bs1k},
    {"consoles", "component", bs1k},     {"consoles", "qprocess", bs1k}, {"consolesshort", "component", bs1k},
    {"consolesshort", "qprocess", bs1k},
};

// Gives the same list at each call within one build, so every repetition adds one result to every
// key.
std::vector<TMeasurement> Measurements() {
    std::vector<TMeasurement> all = LimitMeasurements;
    if (HasQProcess()) all.insert(all.end(), PeerMeasurements.begin(), PeerMeasurements.end());
    return all;
}

// Runs one measurement in a fresh process of this program.
TResult RunOnce(const TMeasurement& M, bool Smoke) {
    // The run's figures come back through this pipe, from out[1] in the new process to out[0]
    // here.
    int out[2];
    if (pipe(out) < 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The new process gets the write end as its standard output; its standard error stays that of
    // the suite, so its messages still show.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // The command line of a single run: the word "one", then scenario, side, buffer index and
    // size. The program's argument parsing has to agree with this order.
    std::vector<std::string> words = {
        "ostrel-bench",          "one", M.Scenario, M.Side, std::to_string(M.BufferSizeIndex),
        Smoke ? "small" : "full"};
    std::vector<char*> argv;
    // argv holds pointers into words, so words must stay unchanged and alive until posix_spawn has
    // returned.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // The path leads to the program that is running now, so the new process is the same build,
    // wherever the suite was started from. A failed start is reported in error and not in errno.
    const int error = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The suite must drop its own write end before it reads: while any copy is open, read would
    // wait for more and never report the end of the output.
    close(out[1]);
    std::string text;
    char buffer[256];
    ssize_t got;
    // Reads to the end before waiting for the process, so that a run can't block on a full pipe
    // while the suite waits for its exit. After a failed start there is nothing to read, and the
    // loop is skipped.
    while (error == 0 && (got = read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    close(out[0]);
    int status = 0;
    // Collects the exit status and leaves no zombie behind; pid is valid only if the start
    // succeeded.
    if (error == 0) waitpid(pid, &status, 0);
    // A run killed by a signal counts as failed, just as one with a nonzero status does. Its
    // output is then not parsed.
    if (error != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("run failed: " + M.Key());
    TResult result;
    std::istringstream fields(text);
    // Six numbers parted by white space, in the order in which TResult declares them. A change to
    // that order must be made where the run prints them too.
    fields >> result.Seconds >> result.CpuSeconds >> result.Wakeups >> result.PeakRssKb >> result.Lines >>
        result.Bytes;
    return result;
}

// Works on its own copy, so the caller's order is kept. Values must not be empty. An odd count
// gives the middle value, 2 for {3, 1, 2}; an even count the mean of the middle two, 2.5 for {4,
// 1, 2, 3}.
double Median(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    const std::size_t n = Values.size();
    return n % 2 ? Values[n / 2] : (Values[n / 2 - 1] + Values[n / 2]) / 2;
}

// The median of every figure, each on its own.
TResult MedianOf(const std::vector<TResult>& Runs) {
    // Picks one figure out of every run and takes its median. The figures of the result may thus
    // come from different runs: the median time from one, the median memory from another.
    const auto of = [&](const std::function<double(const TResult&)>& Field) {
        std::vector<double> values;
        for (const TResult& run : Runs) values.push_back(Field(run));
        return Median(values);
    };
    TResult median;
    median.Seconds = of([](const TResult& r) { return r.Seconds; });
    median.CpuSeconds = of([](const TResult& r) { return r.CpuSeconds; });
    // The cast drops a half that an even number of runs can give: 3 and 4 wake-ups have the median
    // 3.5 and are kept as 3.
    median.Wakeups = static_cast<long>(of([](const TResult& r) { return static_cast<double>(r.Wakeups); }));
    median.PeakRssKb =
        static_cast<long>(of([](const TResult& r) { return static_cast<double>(r.PeakRssKb); }));
    // The amounts are taken from the first run, as they are set by the workload and not measured.
    median.Lines = Runs.front().Lines;
    median.Bytes = Runs.front().Bytes;
    return median;
}

// One line of a table, with both figures already in Unit. Limit holds whatever the component is
// compared with: a limit, another of the component's own scenarios, the two-thread relay or
// QProcess. A Target of 0 means that the row is not judged.
struct TRow {
    std::string Name;
    std::string Unit;
    double Component;
    double Limit;
    double Target;  // the highest ratio allowed, or for absolute targets the highest value
    bool Absolute;  // the target bounds the component's figure itself
};

void PrintTable(const std::vector<TRow>& Rows, bool Judge, const char* Peer = "limit") {
    std::printf("%-36s %14s %14s %8s %10s %s\n", "scenario", "component", Peer, "ratio", "target",
                Judge ? "verdict" : "");
    for (const TRow& row : Rows) {
        // A peer figure of 0, which idle wake-ups can have, gives 0 here instead of a division by
        // zero.
        const double ratio = row.Limit > 0 ? row.Component / row.Limit : 0;
        // The verdict uses the unrounded value: 3.0 s against 2.0 s is 1.5 and meets a target of
        // 1.5, while 1.504 prints as 1.50 and is a miss.
        const double judged = row.Absolute ? row.Component : ratio;
        char component[32], limit[32], ratioText[16], target[24];
        std::snprintf(component, sizeof component, "%.3f %s", row.Component, row.Unit.c_str());
        std::snprintf(limit, sizeof limit, "%.3f %s", row.Limit, row.Unit.c_str());
        std::snprintf(ratioText, sizeof ratioText, "%.2f", ratio);
        if (row.Target <= 0)
            std::snprintf(target, sizeof target, "-");
        else if (row.Absolute)
            std::snprintf(target, sizeof target, "<= %g %s", row.Target, row.Unit.c_str());
        else
            std::snprintf(target, sizeof target, "<= %g", row.Target);
        // An absolute row shows "-" for its ratio, since its target bounds the first figure alone.
        // The verdict stays blank for a row without a target and when Judge is false.
        std::printf("%-36s %14s %14s %8s %10s %s\n", row.Name.c_str(), component, limit,
                    row.Absolute ? "-" : ratioText, target,
                    !Judge || row.Target <= 0 ? ""
                    : judged <= row.Target    ? "ok"
                                              : "MISSED");
    }
}

}  // namespace

int RunSuite(const TSuiteOptions& Options) {
    // Outside a smoke run Repetitions must be at least 1; with none the map of medians stays empty
    // and the first lookup throws.
    const int repetitions = Options.Smoke ? 1 : Options.Repetitions;
    std::map<std::string, std::vector<TResult>> runs;
    for (int rep = 0; rep < repetitions; ++rep) {
        std::fprintf(stderr, "repetition %d of %d\n", rep + 1, repetitions);
        // Each repetition goes through the whole list before the next begins, so a slow spell of
        // the machine falls on component and peers alike and not on all the runs of one side.
        for (const TMeasurement& m : Measurements()) runs[m.Key()].push_back(RunOnce(m, Options.Smoke));
    }
    std::map<std::string, TResult> median;
    for (const auto& [key, results] : runs) median[key] = MedianOf(results);
    // Throws std::out_of_range for a combination that was never measured, so a mistyped side or
    // buffer stops the suite instead of printing zeros.
    const auto at = [&](const std::string& Scenario, const std::string& Side, int Buffer) {
        return median.at(TMeasurement{Scenario, Side, Buffer}.Key());
    };

    // The limit of lines is measured under bs1k only, and this one figure serves as the peer of
    // both the bs1k and the bs8k row.
    const TResult linesLimit = at("lines", "limit", bs1k);
    const TResult lines1k = at("lines", "component", bs1k);
    const TResult bytes8k = at("bytes", "component", bs8k);
    const TResult longLine = at("longline", "component", bs8k);
    const TResult many = at("many", "component", bs1k);
    const TResult idle = at("idle", "component", bs1k);
    const TResult idleLimit = at("idle", "limit", bs1k);
    const auto perByte = [](const TResult& r) { return r.Seconds * 1e9 / static_cast<double>(r.Bytes); };
    const auto perLine = [](const TResult& r) { return r.Seconds * 1e9 / static_cast<double>(r.Lines); };
    // Divides by Lines, so it is a time per run only where each run delivers one line. The
    // per-round figures below rest on the same rule, with one line to a round.
    const auto perRun = [](const TResult& r) { return r.Seconds * 1e3 / static_cast<double>(r.Lines); };
    // Microseconds: 0.5 s over 10000 lines is 50 us.
    const auto perRound = [](const TResult& r) { return r.Seconds * 1e6 / static_cast<double>(r.Lines); };
    // Turns KiB into MiB when used once and bytes into MiB when squared. A peak of 12288 KiB is 12
    // MiB, a line of 4194304 bytes is 4 MiB, and their ratio of 3 just meets the target of the
    // memory row.
    const double mib = 1024.0;
    const auto cpuPerRound = [](const TResult& r) {
        return r.CpuSeconds * 1e6 / static_cast<double>(r.Lines);
    };

    // Each row gives name, unit, the component's figure, the peer's figure, target and whether the
    // target is absolute. The two idle rows are absolute: at most 2 wake-ups a second and 0.1 % of
    // one CPU, so 0.001 s of CPU time in a 2 s window is 0.05 % and passes.
    std::vector<TRow> rows = {
        {"lines, bs1k", "s", lines1k.Seconds, linesLimit.Seconds, 2.0, false},
        {"lines, bs8k", "s", at("lines", "component", bs8k).Seconds, linesLimit.Seconds, 1.3, false},
        {"bytes, bs8k", "s", bytes8k.Seconds, at("bytes", "limit", bs8k).Seconds, 1.3, false},
        {"long line per byte, vs bytes bs8k", "ns", perByte(longLine), perByte(bytes8k), 1.5, false},
        {"long line peak memory, vs line", "MiB", longLine.PeakRssKb / mib,
         static_cast<double>(longLine.Bytes) / (mib * mib), 3.0, false},
        {"long line, vs its limit", "s", longLine.Seconds, at("longline", "limit", bs8k).Seconds, 0, false},
        {"ping-pong", "s", at("pingpong", "component", bs1k).Seconds, at("pingpong", "limit", bs1k).Seconds,
         1.5, false},
        {"idle wake-ups", "/s", idle.Wakeups / idle.Seconds, idleLimit.Wakeups / idleLimit.Seconds, 2, true},
        {"idle CPU", "%", idle.CpuSeconds * 100 / idle.Seconds,
         idleLimit.CpuSeconds * 100 / idleLimit.Seconds, 0.1, true},
        {"start to first line, per run", "ms", perRun(at("start", "component", bs1k)),
         perRun(at("start", "limit", bs1k)), 1.5, false},
        {"many per line, vs lines bs1k", "ns", perLine(many), perLine(lines1k), 1.5, false},
        // `ostrel run -- seq 1000000 | wc -l` beside `seq 1000000 | cat | wc -l`.
        {"command into a pipe, vs cat", "s", at("command", "component", bs8k).Seconds,
         at("command", "limit", bs8k).Seconds, 1.5, false},
        // From the child's question (no line end) to OnPending, answered
        // there, per question.
        {"pending question, per round", "us", perRound(at("pending", "component", bs1k)),
         perRound(at("pending", "limit", bs1k)), 1.2, false},
        {"pending question, terminal, per round", "us", perRound(at("pending", "component-terminal", bs1k)),
         perRound(at("pending", "limit-terminal", bs1k)), 1.2, false},
        {"many, vs its limit", "s", many.Seconds, at("many", "limit", bs1k).Seconds, 0, false},
        // The floor the read size sets: the limit reading no more at a time
        // than the component may.
        {"lines, bs1k, vs 1 KiB reads", "s", lines1k.Seconds, at("lines", "limit-sized", bs1k).Seconds, 0,
         false},
        {"bytes, bs8k, vs 8 KiB reads", "s", bytes8k.Seconds, at("bytes", "limit-sized", bs8k).Seconds, 0,
         false},
        {"8 KiB reads vs 64 KiB, bytes", "s", at("bytes", "limit-sized", bs8k).Seconds,
         at("bytes", "limit", bs8k).Seconds, 0, false},
        // Terminal mode beside pipe mode: a program on a terminal writes
        // each line on its own, and the terminal passes it on in a kernel
        // worker of its own.
        {"lines, bs8k, terminal", "s", at("lines", "component-terminal", bs8k).Seconds,
         at("lines", "limit-terminal", bs8k).Seconds, 0, false},
        {"lines, bs8k, terminal vs pipes", "s", at("lines", "component-terminal", bs8k).Seconds,
         at("lines", "component", bs8k).Seconds, 0, false},
        {"ping-pong, terminal", "s", at("pingpong", "component-terminal", bs1k).Seconds,
         at("pingpong", "limit-terminal", bs1k).Seconds, 1.2, false},
        {"ping-pong, terminal, CPU per round trip", "us",
         cpuPerRound(at("pingpong", "component-terminal", bs1k)),
         cpuPerRound(at("pingpong", "limit-terminal", bs1k)), 1.5, false},
        // python3 at its own prompt on a terminal, InstantPrompt True (the
        // limit: blocking reads until ">>> ").
        {"prompt ping-pong, terminal", "s", at("prompt", "component-terminal", bs1k).Seconds,
         at("prompt", "limit-terminal", bs1k).Seconds, 1.15, false},
        // The floor of a host that reads in one thread and answers in
        // another, as the component's worker and GUI thread do.
        {"ping-pong, terminal, vs two threads", "s", at("pingpong", "component-terminal", bs1k).Seconds,
         at("pingpong", "two-threads-terminal", bs1k).Seconds, 0, false},
        {"two threads vs one, ping-pong, terminal", "s", at("pingpong", "two-threads-terminal", bs1k).Seconds,
         at("pingpong", "limit-terminal", bs1k).Seconds, 0, false},
        {"ping-pong, terminal, CPU, vs two threads", "us",
         cpuPerRound(at("pingpong", "component-terminal", bs1k)),
         cpuPerRound(at("pingpong", "two-threads-terminal", bs1k)), 0, false},
        {"prompt ping-pong, terminal, vs two threads", "s", at("prompt", "component-terminal", bs1k).Seconds,
         at("prompt", "two-threads-terminal", bs1k).Seconds, 0, false},
        {"two threads vs one, prompt, terminal", "s", at("prompt", "two-threads-terminal", bs1k).Seconds,
         at("prompt", "limit-terminal", bs1k).Seconds, 0, false},
        {"ping-pong, terminal vs pipes", "s", at("pingpong", "component-terminal", bs1k).Seconds,
         at("pingpong", "component", bs1k).Seconds, 0, false},
        // A plain relay that hands each line to another thread as an
        // event, as the command does.
        {"command into a pipe, vs two threads", "s", at("command", "component", bs8k).Seconds,
         at("command", "two-threads", bs8k).Seconds, 0, false},
        {"two threads vs cat, command into a pipe", "s", at("command", "two-threads", bs8k).Seconds,
         at("command", "limit", bs8k).Seconds, 0, false},
    };
    // Rows with no target are shown for comparison only.
    std::vector<TRow> judged;
    // Both lists keep the order of the rows above, and the test matches the one by which
    // PrintTable shows "-" for a target.
    std::vector<TRow> informative;
    for (const TRow& row : rows) (row.Target > 0 ? judged : informative).push_back(row);
    if (Options.Smoke)
        std::printf(
            "smoke run: each scenario ran once, small, and delivered every line and byte; this checks only\n"
            "that each scenario runs: the figures below are not measurements and are not judged "
            "(bench/run)\n");
    else
        std::printf("medians of %d interleaved repetition(s); every run delivered every line and byte\n",
                    repetitions);
    // A smoke run still shows the targets but gives no verdicts.
    PrintTable(judged, !Options.Smoke);
    std::printf("\nfor comparison, no target:\n");
    PrintTable(informative, false);
    std::printf("\nagainst Qt's QProcess in Qt's event loop:\n");
    // Must come before the lookups below: without Qt the peer measurements never ran, and the
    // first lookup would throw.
    if (!HasQProcess()) {
        std::printf("(built without Qt)\n");
        return 0;
    }
    const auto perPrompt = [](const TResult& r) { return r.Seconds * 1e3 / static_cast<double>(r.Lines); };
    // Millions of lines a second. More is better here, unlike in the other rows, so a target as
    // the highest ratio allowed would not fit, and these rows have none. At full size 64 consoles
    // of 200000 lines are 12.8 million lines, which in 8 s makes 1.6 M/s.
    const auto perSecond = [](const TResult& r) { return static_cast<double>(r.Lines) / r.Seconds / 1e6; };
    const TResult consoles = at("consoles", "component", bs1k);
    const TResult consolesPeer = at("consoles", "qprocess", bs1k);
    const TResult consolesShort = at("consolesshort", "component", bs1k);
    const TResult consolesShortPeer = at("consolesshort", "qprocess", bs1k);
    // QProcess stands in the Limit field here. A target of 1.0 asks that the component need no
    // more than QProcess does. Rows without a target stay in this same table.
    const std::vector<TRow> peerRows = {
        {"prompt ping-pong, InstantPrompt", "s", at("prompt", "component", bs1k).Seconds,
         at("prompt", "qprocess", bs1k).Seconds, 1.0, false},
        {"runs one after another", "s", at("runs", "component", bs1k).Seconds,
         at("runs", "qprocess", bs1k).Seconds, 1.1, false},
        // 64 consoles at once, more than the one GUI thread keeps up with:
        // the host's peak memory, and the lines it gets through a second.
        {"64 consoles, peak memory", "MiB", consoles.PeakRssKb / mib, consolesPeer.PeakRssKb / mib, 1.0,
         false},
        {"64 consoles, lines per second", "M/s", perSecond(consoles), perSecond(consolesPeer), 0, false},
        {"64 short consoles, peak memory", "MiB", consolesShort.PeakRssKb / mib,
         consolesShortPeer.PeakRssKb / mib, 0, false},
        {"64 short consoles, lines per second", "M/s", perSecond(consolesShort), perSecond(consolesShortPeer),
         0, false},
        // OnPrompt after TimeOutDelay (10) of silence: the silence is the cost.
        {"prompt ping-pong, silence, per prompt", "ms", perPrompt(at("promptsilence", "component", bs1k)),
         perPrompt(at("promptsilence", "qprocess", bs1k)), 0, false},
    };
    PrintTable(peerRows, !Options.Smoke, "QProcess");
    // The verdicts show only in the tables; a missed target does not change the return value.
    return 0;
}

}  // namespace OstrelBench
