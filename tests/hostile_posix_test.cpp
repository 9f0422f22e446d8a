// Hostile children and bad host input that only POSIX has: signals,
// FIFOs, the shell's quoting, file modes and descriptor limits.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "ostrel/ostrel.hpp"
#include "support/end_events.hpp"

using namespace Ostrel;
using namespace OstrelTest;

TEST(HostileChildPosix, IgnoresTermAndHangup) {
    TQuaybridge c(nullptr);
    TEventLog log;
    long pid = 0;
    log.Attach(c);
    c.SetCommand(ChildCommand({"ignore-signals", "pid", "sleep", "60000"}));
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
             {"", QuoteWord(child) + " print 'unbalanced", "Error Creating Process  Error Code :22"},
             {"", QuoteWord(child) + " print \"unbalanced", "Error Creating Process  Error Code :22"},
             {child, "print 'x", "Error Creating Process  Error Code :22"},
             {"", QuoteWord(child) + " print x\\", "Error Creating Process  Error Code :22"},
             {"", ChildCommand({"bytes", "1", std::string(8 << 20, 'a')}),
              "Error Creating Process  Error Code :7"},
             {"", "no-such-program-anywhere", "Error Creating Process  Error Code :2"},
             {"/", "", "Error Creating Process  Error Code :13"}}) {
        SCOPED_TRACE(t.Command.substr(0, 80));
        TQuaybridge c(nullptr);
        TEventLog log;
        log.Attach(c);
        c.SetApplication(t.Application);
        c.SetCommand(t.Command);
        EXPECT_EQ(EndEvents(c, log), (std::vector<std::string>{"error:" + t.Error, "done"}));
        // The same as data: the step and the system's code.
        EXPECT_EQ(c.GetRunError().Kind, ekProcess);
        EXPECT_EQ(std::to_string(c.GetRunError().SystemCode), t.Error.substr(t.Error.rfind(':') + 1));
        EXPECT_EQ(c.GetRunError().NotFound(), c.GetRunError().SystemCode == ENOENT);
    }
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
        ExpectRunWithoutLog(t.Path, t.Reason);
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
    c.SetCommand(ChildCommand({"print", "a\\n"}));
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
    c.SetCommand(ChildCommand({"lines", "200000"}));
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
        c->SetCommand(ChildCommand({"print", "ok\\n", "sleep", "300"}));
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

namespace {

// The nice value of a running process, from its stat.
long NiceOf(long Pid) {
    std::ifstream stat("/proc/" + std::to_string(Pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    // State is field 3; nice is field 19.
    for (int i = 3; i <= 19 && fields >> field; ++i) {
    }
    return std::stol(field);
}

// The nice value that a run's child runs at, started now with Priority.
long ChildNice(TThreadPriority Priority) {
    TQuaybridge c(nullptr);
    TEventLog log;
    log.Attach(c);
    c.SetPriority(Priority);
    c.SetCommand(ChildCommand({"pid", "sleep", "60000"}));
    long nice = 1000;
    c.SetOnLine([&](TObject*, const std::string& L) {
        nice = NiceOf(std::stol(L));
        c.Stop();
    });
    c.Start();
    EXPECT_TRUE(log.WaitDone());
    return nice;
}

}  // namespace

// On Linux a thread's nice value passes to what it starts: the child
// runs at the priority of the host, whatever the worker's setting.
TEST(HostileRunPosix, TheWorkersPriorityDoesNotReachTheChild) {
    errno = 0;
    const long host = ::getpriority(PRIO_PROCESS, 0);
    ASSERT_EQ(errno, 0);
    for (TThreadPriority priority : {tpIdle, tpLowest, tpNormal, tpHigher, tpTimeCritical}) {
        SCOPED_TRACE(static_cast<int>(priority));
        EXPECT_EQ(ChildNice(priority), host);
    }
}

// Runs one after another while the host's thread changes its nice value:
// each child runs at the value the thread had when it started the run,
// however its worker's thread was found (the last run's, waiting for more
// work, or a new one). A value below the last one needs a privilege; where
// the host has none, that run is left out.
TEST(HostileRunPosix, EachChildRunsAtTheNiceValueOfItsStart) {
    errno = 0;
    const int host = ::getpriority(PRIO_PROCESS, 0);
    ASSERT_EQ(errno, 0);
    for (const int nice : {host, host + 7, host + 3, host}) {
        SCOPED_TRACE(nice);
        if (::setpriority(PRIO_PROCESS, 0, nice) != 0) continue;
        EXPECT_EQ(ChildNice(tpNormal), nice);
    }
    ::setpriority(PRIO_PROCESS, 0, host);
}

// A host that ignores SIGCHLD (servers and some toolkits do) has the
// kernel reap its children at once: the child's status must survive it.
TEST(HostileRunPosix, TheExitStatusSurvivesAHostThatIgnoresSigchld) {
    struct sigaction saved {};
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &saved), 0);
    for (const char* code : {"3", "0", "255"}) {
        TQuaybridge c(nullptr);
        TEventLog log;
        log.Attach(c);
        c.SetCommand(ChildCommand({"print", "x\\n", "exit", code}));
        EXPECT_EQ(EndEvents(c, log), NormalEnd);
        EXPECT_EQ(c.GetExitCode(), std::stoi(code));
    }
    // A run that terminates its child reads -9 all the same.
    TQuaybridge c(nullptr);
    TEventLog log;
    log.Attach(c);
    c.SetCommand(ChildCommand({"print", "x\\n", "sleep", "60000"}));
    c.SetOnLine([&](TObject*, const std::string&) { c.Stop(); });
    c.Start();
    EXPECT_TRUE(log.WaitDone());
    EXPECT_EQ(c.GetExitCode(), -9);
    ::sigaction(SIGCHLD, &saved, nullptr);
}

namespace {

int OpenDescriptorCount() {
    int open = 0;
    DIR* fds = opendir("/proc/self/fd");
    while (dirent* entry = readdir(fds))
        if (entry->d_name[0] != '.') ++open;
    closedir(fds);
    return open;
}

}  // namespace

// Stopping a terminal run ends its session while processes all around come
// and go; one that vanishes while the session is looked up is no failure.
// Many runs stopped at once, round after round: each ends as a stop, and
// no descriptor is left open.
TEST(HostileRunPosix, TerminalRunsStoppedTogetherEachEndAsAStop) {
    constexpr int Count = 16;
    constexpr int Rounds = 40;
    // Counted after the first round: what the library opens once for all
    // runs is open by then.
    int before = 0;
    for (int round = 0; round < Rounds; ++round) {
        SCOPED_TRACE(round);
        if (round == 1) before = OpenDescriptorCount();
        std::vector<std::unique_ptr<TQuaybridge>> all;
        std::vector<TEventLog> logs(Count);
        int ready = 0;
        for (int i = 0; i < Count; ++i) {
            auto c = std::make_unique<TQuaybridge>(nullptr);
            logs[i].Attach(*c);
            c->SetTerminal(true);
            c->SetTimeOutDelay(TimeOutDelayMax);
            c->SetCommand(ChildCommand(
                {"spawn-grandchild", "sleep", "60000", "--", "print", "ready\\n", "sleep", "60000"}));
            c->SetOnLine([&ready](TObject*, const std::string& L) { ready += L == "ready"; });
            c->Start();
            all.push_back(std::move(c));
        }
        ASSERT_TRUE(PumpUntil([&] { return ready == Count; }));
        for (auto& c : all) c->Stop();
        for (int i = 0; i < Count; ++i) {
            ASSERT_TRUE(logs[i].WaitDone());
            std::vector<std::string> ends;
            for (const std::string& e : logs[i].Events)
                if (e.rfind("start:", 0) != 0 && e.rfind("line:", 0) != 0) ends.push_back(e);
            EXPECT_EQ(ends, NormalEnd);
            EXPECT_EQ(all[i]->GetExitCode(), -9);
        }
    }
    // The last runs' threads may still be closing theirs.
    EXPECT_TRUE(PumpUntil([&] { return OpenDescriptorCount() <= before; }, 5s))
        << OpenDescriptorCount() << " open, " << before << " before";
}

// A worker thread that cannot be had, for want of memory or of processes,
// meets the limit that a process start meets: the run fails in the process
// start's words, without OnStart or a child.
TEST(HostEnvironmentPosix, NoThreadToBeHadFailsAsTheProcessStartDoes) {
    if (!std::string(OSTREL_TEST_SANITIZERS).empty())
        GTEST_SKIP() << "the sanitizers reserve address space beyond any tight limit";
    TQuaybridge c(nullptr);
    TEventLog log;
    log.Attach(c);
    c.SetCommand(ChildCommand({"print", "x\\n"}));
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &saved), 0);
    // Room for what Start allocates, none for a thread's stack (8 MiB).
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(pages * ::sysconf(_SC_PAGESIZE) + (4 << 20));
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &tight), 0);
    c.Start();
    ::setrlimit(RLIMIT_AS, &saved);
    EXPECT_EQ(log.Events, std::vector<std::string>{"error:Error Creating Process  Error Code :11"});
    EXPECT_EQ(c.GetRunError().Kind, ekProcess);
    EXPECT_EQ(c.GetRunError().SystemCode, EAGAIN);
    EXPECT_FALSE(c.IsRunning());
}
