// Children that misbehave and settings at their extremes: each run ends
// with a clear OnError or as documented in docs/reliability.md, never a
// crash, a hang or a child left behind by a run that terminated it.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "ostrel/ostrel.hpp"
#include "support/run_helpers.hpp"

using namespace Ostrel;
using namespace OstrelTest;

namespace {

// Runs to the end; the events without the start and the lines. Log must
// be attached. A slow start on a loaded machine raises no time-out.
std::vector<std::string> EndEvents(TQuaybridge& C, TEventLog& Log, std::chrono::milliseconds Limit = 30s) {
    C.SetTimeOutDelay(TimeOutDelayMax);
    C.Start();
    EXPECT_TRUE(Log.WaitDone(Limit));
    std::vector<std::string> kept;
    for (const std::string& e : Log.Events)
        if (e.rfind("start:", 0) != 0 && e.rfind("line:", 0) != 0) kept.push_back(e);
    return kept;
}

const std::vector<std::string> NormalEnd = {"preterminate", "status:Normal Thread Termination", "done"};

std::string TempPath(const std::string& Name) {
    return testing::TempDir() + "ostrel-hostile-" + std::to_string(::getpid()) + "-" + Name;
}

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

TEST(HostileChildPosix, ExitsAtOnce) {
    TQuaybridge c(nullptr);
    TEventLog log;
    log.Attach(c);
    c.SetCommand(PosixChildCommand("exit 7"));
    EXPECT_EQ(EndEvents(c, log), NormalEnd);
    EXPECT_TRUE(log.Lines.empty());
    EXPECT_EQ(c.GetExitCode(), 7);
}

TEST(HostileChildPosix, ClosesItsOutputAndGoesOn) {
    // Nothing more can come; silence is counted as usual and Kill ends
    // the run and the child.
    TQuaybridge c(nullptr);
    TEventLog log;
    long pid = 0;
    int timeouts = 0;
    c.SetCommand(PosixChildCommand("pid close-stdout sleep 60000"));
    c.SetTimeOutDelay(20);
    log.Attach(c);
    c.SetOnLine([&](TObject*, const std::string& L) { pid = std::stol(L); });
    c.SetOnTimeOut([&](TObject*, bool& Kill) { Kill = ++timeouts == 3; });
    c.Start();
    ASSERT_TRUE(log.WaitDone());
    EXPECT_EQ(timeouts, 3);
    ASSERT_NE(pid, 0);
    EXPECT_TRUE(WaitProcessGone(pid));
    EXPECT_EQ(c.GetExitCode(), -9);
}

TEST(HostileChildPosix, ClosesItsOutputThenEndsByItself) {
    TQuaybridge c(nullptr);
    TEventLog log;
    log.Attach(c);
    c.SetTimeOutDelay(10000);
    c.SetCommand(PosixChildCommand("print 'a\\n' close-stdout sleep 200 exit 4"));
    EXPECT_EQ(EndEvents(c, log), NormalEnd);
    EXPECT_EQ(log.Lines, std::vector<std::string>{"a"});
    EXPECT_EQ(c.GetExitCode(), 4);
}

TEST(HostileChildPosix, IgnoresTermAndHangup) {
    TQuaybridge c(nullptr);
    TEventLog log;
    long pid = 0;
    log.Attach(c);
    c.SetCommand(PosixChildCommand("ignore-signals pid sleep 60000"));
    c.SetOnLine([&](TObject*, const std::string& L) {
        pid = std::stol(L);
        // Whoever sends these, the child stays.
        ::kill(static_cast<pid_t>(pid), SIGTERM);
        ::kill(static_cast<pid_t>(pid), SIGHUP);
        c.Stop();
    });
    c.Start();
    ASSERT_TRUE(log.WaitDone());
    ASSERT_NE(pid, 0);
    EXPECT_TRUE(WaitProcessGone(pid));
    EXPECT_EQ(c.GetExitCode(), -9);
}

TEST(HostileChildPosix, GrandchildrenKeepThePipeOpenWhileTheRunTerminatesIt) {
    TQuaybridge c(nullptr);
    TEventLog log;
    log.Attach(c);
    std::vector<long> pids;
    c.SetCommand(PosixChildCommand("pid spawn-grandchild ignore-signals sleep 60000 -- "
                              "spawn-grandchild sleep 60000 -- sleep 60000"));
    c.SetOnLine([&](TObject*, const std::string& L) {
        pids.push_back(std::stol(L.substr(L.find_last_of(' ') + 1)));
        if (pids.size() == 3) c.Stop();
    });
    c.Start();
    ASSERT_TRUE(log.WaitDone());
    ASSERT_EQ(pids.size(), 3u);
    for (long pid : pids) EXPECT_TRUE(WaitProcessGone(pid)) << pid;
}

TEST(HostileChildPosix, GrandchildKeepsThePipeOpenAfterTheChildEnded) {
    // The run ends with the child; a grandchild it left is its own
    // business, and what it writes later is not read.
    TQuaybridge c(nullptr);
    TEventLog log;
    long grandchild = 0;
    c.SetCommand(PosixChildCommand("spawn-grandchild sleep 300 print 'late\\n' sleep 60000 -- print 'bye\\n' exit 0"));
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
    ::kill(static_cast<pid_t>(grandchild), SIGKILL);
    EXPECT_TRUE(WaitProcessGone(grandchild));
}

TEST(HostileChildPosix, HugeLineArrivesWhole) {
    // 1 GiB in the full stress run; enough here to cross every buffer.
    constexpr std::size_t Size = 64u << 20;
    TQuaybridge c(nullptr);
    TEventLog log;
    std::size_t length = 0;
    bool allX = false;
    int lines = 0;
    c.SetCommand(PosixChildCommand("bytes " + std::to_string(Size) + " print '\\nend\\n'"));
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

TEST(HostileChildPosix, BinaryNoiseIsCutByTheRulesAndLosesNothing) {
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
        c.SetCommand(PosixChildCommand("noise " + std::to_string(Count) + " " + std::to_string(Seed)));
        EXPECT_EQ(EndEvents(c, log, 60s), NormalEnd);
        EXPECT_TRUE(log.Lines == SplitLines(noise)) << log.Lines.size();
    }
}

TEST(HostSettingsPosix, TimeOutDelayExtremes) {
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
        c.SetCommand(PosixChildCommand("sleep 60000"));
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

TEST(HostSettingsPosix, EverySizeCarriesEveryLine) {
    for (int pipe = ps1k; pipe <= ps256k; ++pipe) {
        for (int buffer = bs256; buffer <= bs8k; ++buffer) {
            SCOPED_TRACE(std::to_string(pipe) + "/" + std::to_string(buffer));
            TQuaybridge c(nullptr);
            TEventLog log;
            log.Attach(c);
            c.SetPipeSize(static_cast<TPipeSize>(pipe));
            c.SetBufferSize(static_cast<TBufferSize>(buffer));
            c.SetCommand(PosixChildCommand("lines 5000"));
            EXPECT_EQ(EndEvents(c, log), NormalEnd);
            ASSERT_EQ(log.Lines.size(), 5000u);
            EXPECT_EQ(log.Lines.back(), "5000");
        }
    }
}

TEST(HostSettingsPosix, SizesOutsideTheirTablesAreRefused) {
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
        c.SetCommand(PosixChildCommand("print 'x\\n'"));
        EXPECT_EQ(EndEvents(c, log), (std::vector<std::string>{t.Error, "done"}));
    }
}

TEST(HostSettingsPosix, CommandsThatCannotStart) {
    struct TCase {
        std::string Application;
        std::string Command;
        std::string Error;
    };
    const std::string child = OSTREL_TEST_CHILD;
    for (const TCase& t : std::vector<TCase>{
             {"", "", "Error Creating Process  Error Code :22"},
             {"", "   ", "Error Creating Process  Error Code :22"},
             {"", PosixChildCommand("print 'unbalanced"), "Error Creating Process  Error Code :22"},
             {"", PosixChildCommand("print \"unbalanced"), "Error Creating Process  Error Code :22"},
             {child, "print 'x", "Error Creating Process  Error Code :22"},
             {"", PosixChildCommand("print x\\"), "Error Creating Process  Error Code :22"},
             {"", PosixChildCommand("bytes 1 " + std::string(8 << 20, 'a')), "Error Creating Process  Error Code :7"},
             {"", "no-such-program-anywhere", "Error Creating Process  Error Code :2"},
             {"/", "", "Error Creating Process  Error Code :13"}}) {
        SCOPED_TRACE(t.Command.substr(0, 80));
        TQuaybridge c(nullptr);
        TEventLog log;
        log.Attach(c);
        c.SetApplication(t.Application);
        c.SetCommand(t.Command);
        EXPECT_EQ(EndEvents(c, log), (std::vector<std::string>{"error:" + t.Error, "done"}));
    }
}

TEST(HostSettingsPosix, HugeCommandThatFitsRuns) {
    TQuaybridge c(nullptr);
    TEventLog log;
    log.Attach(c);
    const std::string word(100000, 'w');
    c.SetCommand(PosixChildCommand("print '" + word + "\\n'"));
    EXPECT_EQ(EndEvents(c, log), NormalEnd);
    EXPECT_EQ(log.Lines, std::vector<std::string>{word});
}

TEST(HostSettingsPosix, EnvironmentBlocksOfEveryShape) {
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
        c.SetCommand(PosixChildCommand("env"));
        EXPECT_EQ(EndEvents(c, log), NormalEnd);
        EXPECT_EQ(log.Lines, t.Seen);
    }
}

TEST(HostSettingsPosix, HomeDirectoryThatIsAFile) {
    TQuaybridge c(nullptr);
    TEventLog log;
    log.Attach(c);
    c.SetHomeDirectory(OSTREL_TEST_CHILD);
    c.SetCommand(PosixChildCommand("cwd"));
    EXPECT_EQ(EndEvents(c, log), (std::vector<std::string>{"error:Error Creating Process  Error Code :20", "done"}));
}

TEST(HostSettingsPosix, LogFilesThatCannotBeWritten) {
    const std::string fifo = TempPath("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct TCase {
        std::string Path;
        std::string Reason;
    };
    for (const TCase& t : std::vector<TCase>{{TempPath("missing/log"), "No such file or directory"},
                                             {testing::TempDir(), "Is a directory"},
                                             {fifo, "No such device or address"},
                                             {std::string("a\0b", 3), "Invalid argument"}}) {
        SCOPED_TRACE(t.Path);
        TQuaybridge c(nullptr);
        TEventLog log;
        log.Attach(c);
        c.SetLogFile(t.Path);
        c.SetCommand(PosixChildCommand("print 'a\\n'"));
        const std::vector<std::string> events = EndEvents(c, log);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front(), "error:Cannot create file \"" + t.Path + "\". " + t.Reason);
        EXPECT_EQ(std::vector<std::string>(events.begin() + 1, events.end()), NormalEnd);
        EXPECT_EQ(log.Lines, std::vector<std::string>{"a"});
    }
    std::remove(fifo.c_str());
}

TEST(HostSettingsPosix, ReadOnlyLogFile) {
    // The system's permission rules decide; a superuser writes it anyway.
    const std::string path = TempPath("read-only");
    std::ofstream(path) << "old";
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    TQuaybridge c(nullptr);
    TEventLog log;
    log.Attach(c);
    c.SetLogFile(path);
    c.SetCommand(PosixChildCommand("print 'a\\n'"));
    const std::vector<std::string> events = EndEvents(c, log);
    if (::geteuid() == 0) {
        EXPECT_EQ(events, NormalEnd);
    } else {
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front(), "error:Cannot create file \"" + path + "\". Permission denied");
    }
    std::remove(path.c_str());
}

TEST(HostSettingsPosix, LogFileOnAFifoWithAReaderThatStopsReading) {
    // The log never blocks the GUI thread: what a full FIFO does not take
    // is lost, every line is still delivered.
    const std::string fifo = TempPath("slow-fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    TQuaybridge c(nullptr);
    TEventLog log;
    log.Attach(c);
    c.SetLogFile(fifo);
    c.SetCommand(PosixChildCommand("lines 200000"));
    EXPECT_EQ(EndEvents(c, log, 60s), NormalEnd);
    EXPECT_EQ(log.Lines.size(), 200000u);
    ::close(reader);
    std::remove(fifo.c_str());
}

TEST(HostEnvironmentPosix, DescriptorsRunOut) {
    // Every run either works or says why it could not; none is lost and
    // nothing leaks once descriptors are back.
    if (std::string(OSTREL_TEST_SANITIZERS).find("undefined") != std::string::npos) {
        // UBSan's type check tests memory through a pipe of its own and
        // reports every object as invalid when no descriptor is left.
        GTEST_SKIP() << "UndefinedBehaviorSanitizer needs free descriptors";
    }
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Beyond what is open now: room for the 40 runs' wake events and a
    // few runs more.
    int open = 0;
    DIR* fds = opendir("/proc/self/fd");
    while (dirent* entry = readdir(fds))
        if (entry->d_name[0] != '.') ++open;
    closedir(fds);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(open + 100);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    constexpr int Count = 40;
    std::vector<std::unique_ptr<TQuaybridge>> all;
    std::vector<std::string> outcomes(Count);
    int done = 0;
    for (int i = 0; i < Count; ++i) {
        auto c = std::make_unique<TQuaybridge>(nullptr);
        c->SetCommand(PosixChildCommand("print 'ok\\n' sleep 300"));
        c->SetTimeOutDelay(TimeOutDelayMax);
        c->SetOnLine([&outcomes, i](TObject*, const std::string& L) { outcomes[i] += L; });
        c->SetOnError([&outcomes, i](TObject*, const std::string& E) { outcomes[i] += "error:" + E; });
        c->SetOnDone([&done](TObject*) { ++done; });
        c->Start();
        all.push_back(std::move(c));
    }
    const bool allDone = PumpUntil([&] { return done == Count; });
    ::setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_TRUE(allDone);
    int refused = 0;
    for (const std::string& outcome : outcomes) {
        if (outcome == "ok") continue;
        ++refused;
        EXPECT_TRUE(outcome == "error:Error Opening Pipe Error Code :24" ||
                    outcome == "error:Error Creating Process  Error Code :24")
            << outcome;
    }
    EXPECT_GT(refused, 0);
    EXPECT_LT(refused, Count);
}
