// Children that misbehave and settings at their extremes: each run ends
// with a clear OnError or as documented in docs/reliability.md, never a
// crash, a hang or a child left behind by a run that terminated it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>

#include "ostrel/ostrel.hpp"
#include "support/end_events.hpp"

using namespace Ostrel;
using namespace OstrelTest;

namespace {

// The lines the rules make of Output, for comparison.
std::vector<std::string> SplitLines(const std::string& Output) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : Output) {
        if (c == '\r' || c == '\n') {
            if (!line.empty()) lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

}  // namespace

TEST(HostileChild, ExitsAtOnce) {
    TQuaybridge c(nullptr);
    TEventLog log;
    log.Attach(c);
    c.SetCommand(ChildCommand({"exit", "7"}));
    EXPECT_EQ(EndEvents(c, log), NormalEnd);
    EXPECT_TRUE(log.Lines.empty());
    EXPECT_EQ(c.GetExitCode(), 7);
}

TEST(HostileChild, ClosesItsOutputAndGoesOn) {
    // Nothing more can come; silence is counted as usual and Kill ends
    // the run and the child.
    TQuaybridge c(nullptr);
    TEventLog log;
    long pid = 0;
    int timeouts = 0;
    c.SetCommand(ChildCommand({"pid", "close-stdout", "sleep", "60000"}));
    c.SetTimeOutDelay(20);
    log.Attach(c);
    c.SetOnLine([&](TObject*, const std::string& L) { pid = std::stol(L); });
    // Counted once its output is closed: a slow start is silence too.
    c.SetOnTimeOut([&](TObject*, bool& Kill) {
        if (pid != 0) Kill = ++timeouts == 3;
    });
    c.Start();
    ASSERT_TRUE(log.WaitDone());
    EXPECT_EQ(timeouts, 3);
    ASSERT_NE(pid, 0);
    EXPECT_TRUE(WaitProcessGone(pid));
    EXPECT_EQ(c.GetExitCode(), -9);
}

TEST(HostileChild, ClosesItsOutputThenEndsByItself) {
    TQuaybridge c(nullptr);
    TEventLog log;
    log.Attach(c);
    c.SetTimeOutDelay(10000);
    c.SetCommand(ChildCommand({"print", "a\\n", "close-stdout", "sleep", "200", "exit", "4"}));
    EXPECT_EQ(EndEvents(c, log), NormalEnd);
    EXPECT_EQ(log.Lines, std::vector<std::string>{"a"});
    EXPECT_EQ(c.GetExitCode(), 4);
}

TEST(HostileChild, GrandchildrenKeepThePipeOpenWhileTheRunTerminatesIt) {
    TQuaybridge c(nullptr);
    TEventLog log;
    log.Attach(c);
    std::vector<long> pids;
    c.SetCommand(ChildCommand({"pid", "spawn-grandchild", "ignore-signals", "sleep", "60000", "--",
                               "spawn-grandchild", "sleep", "60000", "--", "sleep", "60000"}));
    c.SetOnLine([&](TObject*, const std::string& L) {
        pids.push_back(std::stol(L.substr(L.find_last_of(' ') + 1)));
        if (pids.size() == 3) c.Stop();
    });
    c.Start();
    ASSERT_TRUE(log.WaitDone());
    ASSERT_EQ(pids.size(), 3u);
    for (long pid : pids) EXPECT_TRUE(WaitProcessGone(pid)) << pid;
}

TEST(HostileChild, GrandchildKeepsThePipeOpenAfterTheChildEnded) {
    // The run ends with the child; a grandchild it left is its own
    // business, and what it writes later is not read.
    TQuaybridge c(nullptr);
    TEventLog log;
    long grandchild = 0;
    std::unique_ptr<THeldProcess> held;
    c.SetCommand(ChildCommand({"spawn-grandchild", "sleep", "300", "print", "late\\n", "sleep", "60000", "--",
                               "print", "bye\\n", "exit", "0"}));
    log.Attach(c);
    c.SetOnLine([&](TObject*, const std::string& L) {
        log.Lines.push_back(L);
        if (L.rfind("grandchild ", 0) != 0) return;
        grandchild = std::stol(L.substr(11));
        // Its write of "late" fails once the run is gone, which ends it.
        held = std::make_unique<THeldProcess>(grandchild);
    });
    c.Start();
    ASSERT_TRUE(log.WaitDone(10s));
    ASSERT_NE(grandchild, 0);
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"grandchild " + std::to_string(grandchild), "bye"}));
    EXPECT_EQ(c.GetExitCode(), 0);
    held->Kill();
    EXPECT_TRUE(held->WaitGone());
}

TEST(HostileChild, HugeLineArrivesWhole) {
    // 1 GiB in the full stress run; enough here to cross every buffer.
    constexpr std::size_t Size = PerSystem(64u << 20, 16u << 20);
    TQuaybridge c(nullptr);
    TEventLog log;
    std::size_t length = 0;
    bool allX = false;
    int lines = 0;
    c.SetCommand(ChildCommand({"bytes", std::to_string(Size), "print", "\\nend\\n"}));
    c.SetBufferSize(bs8k);
    log.Attach(c);
    c.SetOnLine([&](TObject*, const std::string& L) {
        if (++lines == 1) {
            length = L.size();
            allX = L.find_first_not_of('x') == std::string::npos;
        }
    });
    EXPECT_EQ(EndEvents(c, log, 120s), NormalEnd);
    EXPECT_EQ(lines, 2);
    EXPECT_EQ(length, Size);
    EXPECT_TRUE(allX);
}

TEST(HostileChild, BinaryNoiseIsCutByTheRulesAndLosesNothing) {
    constexpr long long Count = 1 << 20;
    constexpr std::uint64_t Seed = 12345;
    std::string noise;
    std::uint64_t state = Seed;
    for (long long i = 0; i < Count; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        noise += static_cast<char>(state >> 56);
    }
    for (TBufferSize size : {bs256, bs8k}) {
        TQuaybridge c(nullptr);
        TEventLog log;
        log.Attach(c);
        c.SetBufferSize(size);
        c.SetPipeSize(ps1k);
        c.SetCommand(ChildCommand({"noise", std::to_string(Count), std::to_string(Seed)}));
        EXPECT_EQ(EndEvents(c, log, 60s), NormalEnd);
        EXPECT_TRUE(log.Lines == SplitLines(noise)) << log.Lines.size();
    }
}

TEST(HostSettings, TimeOutDelayExtremes) {
    struct TCase {
        TTimeOutDelay Delay;
        bool TimesOutWithinASecond;
    };
    for (const TCase& t : std::vector<TCase>{{0, true}, {10, true}, {10000, false}, {65535, false}}) {
        SCOPED_TRACE(t.Delay);
        TQuaybridge c(nullptr);
        TEventLog log;
        int timeouts = 0;
        c.SetTimeOutDelay(t.Delay);
        c.SetCommand(ChildCommand({"sleep", "60000"}));
        log.Attach(c);
        c.SetOnTimeOut([&](TObject*, bool& Kill) { Kill = ++timeouts == 5; });
        c.Start();
        PumpUntil([&] { return log.Done; }, 1s);
        c.Stop();
        ASSERT_TRUE(log.WaitDone());
        EXPECT_EQ(timeouts > 0, t.TimesOutWithinASecond) << timeouts;
        EXPECT_LE(timeouts, 5);
    }
}

TEST(HostSettings, EverySizeCarriesEveryLine) {
    constexpr int Lines = PerSystem(5000, 1000);
    for (int pipe = ps1k; pipe <= ps256k; ++pipe) {
        for (int buffer = bs256; buffer <= bs8k; ++buffer) {
            SCOPED_TRACE(std::to_string(pipe) + "/" + std::to_string(buffer));
            TQuaybridge c(nullptr);
            TEventLog log;
            log.Attach(c);
            c.SetPipeSize(static_cast<TPipeSize>(pipe));
            c.SetBufferSize(static_cast<TBufferSize>(buffer));
            c.SetCommand(ChildCommand({"lines", std::to_string(Lines)}));
            EXPECT_EQ(EndEvents(c, log), NormalEnd);
            ASSERT_EQ(log.Lines.size(), static_cast<std::size_t>(Lines));
            EXPECT_EQ(log.Lines.back(), std::to_string(Lines));
        }
    }
}

TEST(HostSettings, SizesOutsideTheirTablesAreRefused) {
    struct TCase {
        TPipeSize Pipe;
        TBufferSize Buffer;
        std::string Error;
    };
    for (const TCase& t : std::vector<TCase>{
             {static_cast<TPipeSize>(10), bs1k, "error:Invalid PipeSize 10"},
             {ps1k, static_cast<TBufferSize>(6), "error:Invalid BufferSize 6"},
             {static_cast<TPipeSize>(255), static_cast<TBufferSize>(255), "error:Invalid BufferSize 255"}}) {
        SCOPED_TRACE(t.Error);
        TQuaybridge c(nullptr);
        TEventLog log;
        log.Attach(c);
        c.SetPipeSize(t.Pipe);
        c.SetBufferSize(t.Buffer);
        c.SetCommand(ChildCommand({"print", "x\\n"}));
        EXPECT_EQ(EndEvents(c, log), (std::vector<std::string>{t.Error, "done"}));
        EXPECT_EQ(c.GetRunError().Kind, ekSettings);
    }
}

TEST(HostSettings, HugeCommandThatFitsRuns) {
    TQuaybridge c(nullptr);
    TEventLog log;
    log.Attach(c);
    // Windows takes command lines of up to 32767 characters.
    const std::string word(PerSystem(100000, 32000), 'w');
    c.SetCommand(ChildCommand({"print", word + "\\n"}));
    EXPECT_EQ(EndEvents(c, log), NormalEnd);
    EXPECT_EQ(log.Lines, std::vector<std::string>{word});
}

TEST(HostSettings, EnvironmentBlocksOfEveryShape) {
    const std::string NUL(1, '\0');
    struct TCase {
        std::string Block;
        std::vector<std::string> Seen;
    };
    for (const TCase& t : std::vector<TCase>{{"A=1" + NUL + "B=2" + NUL + NUL, {"A=1", "B=2"}},
                                             {"A=1" + NUL + "B=2", {"A=1", "B=2"}},
                                             {"A=1" + NUL + "NOEQUALS" + NUL + NUL, {"A=1", "NOEQUALS"}},
                                             {NUL, {}},
                                             {NUL + NUL + NUL, {}},
                                             {"A=1" + NUL + NUL + "HIDDEN=1" + NUL + NUL, {"A=1"}}}) {
        TQuaybridge c(nullptr);
        TEventLog log;
        log.Attach(c);
        c.SetEnvironment(t.Block);
        c.SetCommand(ChildCommand({"env"}));
        EXPECT_EQ(EndEvents(c, log), NormalEnd);
        log.Lines.erase(std::remove_if(log.Lines.begin(), log.Lines.end(), AddedBySystem), log.Lines.end());
        EXPECT_EQ(log.Lines, t.Seen);
    }
}

TEST(HostSettings, HomeDirectoryThatIsAFile) {
    TQuaybridge c(nullptr);
    TEventLog log;
    log.Attach(c);
    c.SetHomeDirectory(OSTREL_TEST_CHILD);
    c.SetCommand(ChildCommand({"cwd"}));
    // ENOTDIR; ERROR_DIRECTORY
    const std::string error =
        PerSystem("Error Creating Process  Error Code :20", "Error Creating Process  Error Code :267");
    EXPECT_EQ(EndEvents(c, log), (std::vector<std::string>{"error:" + error, "done"}));
}

// A run that fails ends its child, whichever handler fails: nothing else
// could reach the child any more.
namespace {

struct TFailingHandler {
    const char* Name;
    std::vector<std::string> Script;  // after the child's pid line
    std::string Prompt;
    // Installs the failing handler, which may wait for the child's pid
    // (Pid, 0 until its line came); Stop ends the run where it must come
    // to its end first.
    std::function<void(TQuaybridge&, const long& Pid)> Install;
    bool StopAfterPid;
    std::string Error;
};

void PrintTo(const TFailingHandler& Case, std::ostream* Out) { *Out << Case.Name; }

class FailedRun : public testing::TestWithParam<TFailingHandler> {};

}  // namespace

TEST_P(FailedRun, EndsItsChild) {
    const TFailingHandler& t = GetParam();
    TQuaybridge c(nullptr);
    TEventLog log;
    log.Attach(c);
    long pid = 0;
    std::vector<std::string> script = {"pid"};
    script.insert(script.end(), t.Script.begin(), t.Script.end());
    c.SetCommand(ChildCommand(script));
    c.SetPrompt(t.Prompt);
    c.SetTimeOutDelay(50);
    c.SetOnLine([&](TObject*, const std::string& L) {
        if (pid != 0) return;
        pid = std::stol(L);
        if (t.StopAfterPid) c.Stop();
        if (std::string(t.Name) == "OnLine") throw std::runtime_error("bad line");
        if (std::string(t.Name) == "OutOfMemory") throw std::bad_alloc();
    });
    t.Install(c, pid);
    c.Start();
    ASSERT_TRUE(log.WaitDone());
    ASSERT_NE(pid, 0);
    ASSERT_GE(log.Events.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(log.Events.end() - 2, log.Events.end()),
              (std::vector<std::string>{"error:" + t.Error, "done"}));
    EXPECT_TRUE(WaitProcessGone(pid));
    EXPECT_EQ(c.GetExitCode(), -9);
}

INSTANTIATE_TEST_SUITE_P(
    WhereTheRunFails, FailedRun,
    testing::Values(
        TFailingHandler{"OnLine",
                        {"print", "line\\n", "sleep", "60000"},
                        "",
                        [](TQuaybridge&, const long&) {},
                        false,
                        "bad line"},
        TFailingHandler{
            "OutOfMemory", {"sleep", "60000"}, "", [](TQuaybridge&, const long&) {}, false, "std::bad_alloc"},
        TFailingHandler{"OnPrompt",
                        {"print", ">", "sleep", "60000"},
                        ">",
                        [](TQuaybridge& c, const long&) {
                            c.SetOnPrompt(
                                [](TObject*, const std::string&) { throw Exception("bad prompt"); });
                        },
                        false,
                        "bad prompt"},
        TFailingHandler{"OnTimeOut",
                        {"sleep", "60000"},
                        "",
                        // A time-out before the child's pid (a slow start, under Wine)
                        // is not the one that fails.
                        [](TQuaybridge& c, const long& Pid) {
                            c.SetOnTimeOut([&Pid](TObject*, bool&) {
                                if (Pid != 0) throw Exception("bad time-out");
                            });
                        },
                        false,
                        "bad time-out"},
        TFailingHandler{"OnPreTerminate",
                        {"sleep", "60000"},
                        "",
                        [](TQuaybridge& c, const long&) {
                            c.SetOnPreTerminate([](TObject*) { throw Exception("bad end"); });
                        },
                        true,
                        "bad end"},
        TFailingHandler{"OnStatus",
                        {"sleep", "60000"},
                        "",
                        [](TQuaybridge& c, const long&) {
                            c.SetOnStatus(
                                [](TObject*, const std::string&) { throw Exception("bad status"); });
                        },
                        true,
                        "bad status"}),
    [](const testing::TestParamInfo<TFailingHandler>& Info) { return Info.param.Name; });

TEST(HostileRun, StartInsideItsOwnStartIsRefused) {
    // The OnError that Start raises for a log file that cannot be made
    // calls Start: refused like any Start during a run. Destroying the
    // component then leaves no child and raises nothing more.
    auto* c = new TQuaybridge(nullptr);
    TEventLog log;
    log.Attach(*c);
    long pid = 0;
    bool destroyed = false;
    int afterDestroy = 0;
    c->SetLogFile(TempPath("missing/log"));
    c->SetTimeOutDelay(10);
    c->SetCommand(ChildCommand({"pid", "sleep", "60000"}));
    c->SetOnError([&](TObject*, const std::string& E) {
        if (destroyed) ++afterDestroy;
        log.Events.push_back("error:" + E.substr(0, E.find(' ', E.find(' ') + 1)));
        if (log.Events.size() == 1) c->Start();
    });
    c->SetOnLine([&](TObject*, const std::string& L) {
        if (destroyed) ++afterDestroy;
        pid = std::stol(L);
    });
    auto count = [&](auto&&...) {
        if (destroyed) ++afterDestroy;
    };
    c->SetOnTimeOut([&](TObject*, bool&) { count(); });
    c->SetOnDone([&](TObject*) { count(); });
    c->SetOnStatus([&](TObject*, const std::string&) { count(); });
    c->SetOnPreTerminate([&](TObject*) { count(); });
    c->Start();
    EXPECT_EQ(log.Events, (std::vector<std::string>{"error:Cannot create", "error:Process Already"}));
    ASSERT_TRUE(PumpUntil([&] { return pid != 0; }));
    // Time-outs come every 10 ms meanwhile.
    PumpFor(50ms);
    destroyed = true;
    delete c;
    PumpFor(200ms);
    EXPECT_EQ(afterDestroy, 0);
    EXPECT_TRUE(WaitProcessGone(pid));
    ASSERT_GE(log.Events.size(), 3u);
    EXPECT_EQ(log.Events[2].rfind("start:", 0), 0u);
    EXPECT_EQ(std::count_if(log.Events.begin(), log.Events.end(),
                            [](const std::string& e) { return e.rfind("start:", 0) == 0; }),
              1);
}

TEST(HostileRun, StopBeforeTheChildExistsCreatesNone) {
    // A child that has side effects never runs once its run was stopped:
    // by Stop right after Start, or from OnStart.
    for (const bool fromOnStart : {false, true}) {
        SCOPED_TRACE(fromOnStart ? "from OnStart" : "right after Start");
        for (int round = 0; round < 5; ++round) {
            const std::string mark =
                TempPath("started-" + std::to_string(fromOnStart) + std::to_string(round));
            std::remove(mark.c_str());
            TQuaybridge c(nullptr);
            TEventLog log;
            log.Attach(c);
            c.SetCommand(ChildCommand({"touch", mark, "print", "ran\\n", "sleep", "60000"}));
            if (fromOnStart)
                c.SetOnStart([&](TObject*, const std::string&) {
                    log.Events.push_back("start");
                    c.Stop();
                });
            c.Start();
            if (!fromOnStart) c.Stop();
            ASSERT_TRUE(log.WaitDone());
            // A child that had been made would have run meanwhile.
            PumpFor(100ms);
            EXPECT_FALSE(std::ifstream(mark).good());
            EXPECT_EQ(std::vector<std::string>(log.Events.begin() + 1, log.Events.end()),
                      (std::vector<std::string>{"preterminate", "status:Normal Thread Termination", "done"}));
            EXPECT_EQ(c.GetExitCode(), -9);
            std::remove(mark.c_str());
        }
    }
}

TEST(HostileChild, GrandchildFloodingAfterTheChildEndedDoesNotHoldTheRun) {
    // The drain takes what the pipe held when the child's end was seen,
    // and the reads under way: a slow handler leaves every read full, and
    // the grandchild would be read for as long as it writes.
    TQuaybridge c(nullptr);
    TEventLog log;
    log.Attach(c);
    long child = 0;
    long grandchild = 0;
    long afterLast = -1;
    c.SetPipeSize(ps4k);
    c.SetCommand(ChildCommand({"pid", "spawn-grandchild", "repeat", "1000000000", "g\\n", "--", "sleep",
                               "100", "print", "last\\n", "exit", "0"}));
    // It floods until the run is gone, and then ends.
    std::unique_ptr<THeldProcess> held;
    c.SetOnLine([&](TObject*, const std::string& L) {
        if (child == 0) {
            child = std::stol(L);
        } else if (L.rfind("grandchild ", 0) == 0) {
            grandchild = std::stol(L.substr(11));
            held = std::make_unique<THeldProcess>(grandchild);
        } else if (L == "last") {
            afterLast = 0;
            // What is read while the child still exits is not the drain's:
            // the pump reads on until it sees the end, for as long as an
            // exit takes on a loaded machine.
            EXPECT_TRUE(WaitProcessGone(child));
        } else if (afterLast >= 0) {
            ++afterLast;
        }
        if (afterLast % 1000 == 999) std::this_thread::sleep_for(1ms);
    });
    EXPECT_EQ(EndEvents(c, log, 20s), NormalEnd);
    EXPECT_EQ(c.GetExitCode(), 0);
    ASSERT_NE(grandchild, 0);
    held->Kill();
    EXPECT_TRUE(held->WaitGone());
    ASSERT_GE(afterLast, 0);
    // Of 2-byte lines: the rest of the hand-over that carried the last
    // line and the one read while its handler waited for the child's end
    // (256 KiB each), then the pipe's content (Wine counts the writer's
    // write under way too: 64 KiB) and a read.
    EXPECT_LE(afterLast, (2 * 256 * 1024 + 64 * 1024 + 4 * 1024) / 2);
}
