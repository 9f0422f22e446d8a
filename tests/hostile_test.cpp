// Children that misbehave and settings at their extremes: each run ends
// with a clear OnError or as documented in docs/reliability.md, never a
// crash, a hang or a child left behind by a run that terminated it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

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
    c.SetCommand(ChildCommand({"pid", "spawn-grandchild", "ignore-signals", "sleep", "60000", "--", "spawn-grandchild",
                               "sleep", "60000", "--", "sleep", "60000"}));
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
    c.SetCommand(ChildCommand({"spawn-grandchild", "sleep", "300", "print", "late\\n", "sleep", "60000", "--", "print",
                               "bye\\n", "exit", "0"}));
    log.Attach(c);
    c.SetOnLine([&](TObject*, const std::string& L) {
        log.Lines.push_back(L);
        if (L.rfind("grandchild ", 0) == 0) grandchild = std::stol(L.substr(11));
    });
    c.Start();
    ASSERT_TRUE(log.WaitDone(10s));
    ASSERT_NE(grandchild, 0);
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"grandchild " + std::to_string(grandchild), "bye"}));
    EXPECT_EQ(c.GetExitCode(), 0);
    KillProcess(grandchild);
    EXPECT_TRUE(WaitProcessGone(grandchild));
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
    for (const TCase& t : std::vector<TCase>{{static_cast<TPipeSize>(10), bs1k, "error:Invalid PipeSize 10"},
                                             {ps1k, static_cast<TBufferSize>(6), "error:Invalid BufferSize 6"},
                                             {static_cast<TPipeSize>(255), static_cast<TBufferSize>(255),
                                              "error:Invalid BufferSize 255"}}) {
        SCOPED_TRACE(t.Error);
        TQuaybridge c(nullptr);
        TEventLog log;
        log.Attach(c);
        c.SetPipeSize(t.Pipe);
        c.SetBufferSize(t.Buffer);
        c.SetCommand(ChildCommand({"print", "x\\n"}));
        EXPECT_EQ(EndEvents(c, log), (std::vector<std::string>{t.Error, "done"}));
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
    for (const TCase& t : std::vector<TCase>{
             {"A=1" + NUL + "B=2" + NUL + NUL, {"A=1", "B=2"}},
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
    const std::string error = PerSystem("Error Creating Process  Error Code :20", "Error Creating Process  Error Code :267");
    EXPECT_EQ(EndEvents(c, log), (std::vector<std::string>{"error:" + error, "done"}));
}
