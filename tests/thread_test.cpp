// The threads on purpose: many workers against one GUI thread, handlers
// that call back into their component or tear it down, destruction while
// the worker is busy. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ostrel/ostrel.hpp"
#include "support/run_helpers.hpp"

using namespace Ostrel;
using namespace OstrelTest;

namespace {

// A component whose child prints its pid, then the script's output; the
// test learns the pid from the first line.
struct TWatched {
    std::unique_ptr<TQuaybridge> Component = std::make_unique<TQuaybridge>(nullptr);
    long Pid = 0;
    std::vector<std::string> Lines;
    bool Done = false;

    explicit TWatched(std::vector<std::string> Script) {
        Script.insert(Script.begin(), "pid");
        Component->SetCommand(ChildCommand(Script));
        Component->SetOnLine([this](TObject*, const std::string& L) {
            if (Pid == 0)
                Pid = std::stol(L);
            else
                Lines.push_back(L);
        });
        Component->SetOnDone([this](TObject*) { Done = true; });
    }
};

}  // namespace

TEST(Threads, ManyComponentsStartedStoppedAndDestroyedAtOnce) {
    constexpr int Count = PerSystem(48, 16);
    std::vector<std::unique_ptr<TWatched>> all;
    for (int i = 0; i < Count; ++i)
        all.push_back(
            std::make_unique<TWatched>(std::vector<std::string>{"lines", "2000", "sleep", "60000"}));
    for (auto& w : all) w->Component->Start();
    ASSERT_TRUE(PumpUntil(
        [&] {
            for (auto& w : all)
                if (w->Pid == 0) return false;
            return true;
        },
        60s));
    std::vector<long> pids;
    for (int i = 0; i < Count; ++i) {
        pids.push_back(all[i]->Pid);
        switch (i % 4) {
            case 0:
                all[i]->Component->Stop();
                break;
            case 1:
                all[i]->Component.reset();
                break;
            case 2:
                all[i]->Component->Stop();
                all[i]->Component.reset();
                break;
            default:
                break;  // destroyed below, after the others
        }
    }
    for (int i = 3; i < Count; i += 4) all[i]->Component.reset();
    EXPECT_TRUE(PumpUntil(
        [&] {
            for (int i = 0; i < Count; i += 4)
                if (!all[i]->Done) return false;
            return true;
        },
        60s));
    all.clear();
    for (long pid : pids) EXPECT_TRUE(WaitProcessGone(pid)) << pid;
    PumpFor(50ms);
}

TEST(Threads, HandlerCallsBackIntoItsComponent) {
    TQuaybridge c(nullptr);
    TEventLog log;
    log.Attach(c);
    std::vector<std::string> errors;
    c.SetOnError([&](TObject*, const std::string& E) { errors.push_back(E); });
    c.SetCommand(ChildCommand({"echolines"}));
    c.SetOnStart([&](TObject*, const std::string&) { c.WriteLN("first"); });
    c.SetOnLine([&](TObject*, const std::string& L) {
        log.Lines.push_back(L);
        // Refused while the run exists; serving the GUI thread from inside
        // a handler must not deliver this worker's next event early.
        c.Start();
        const std::size_t before = log.Lines.size();
        Application->ProcessMessages();
        EXPECT_EQ(log.Lines.size(), before);
        if (log.Lines.size() < 5)
            c.WriteLN("again " + std::to_string(log.Lines.size()));
        else
            c.Stop();
    });
    c.Start();
    ASSERT_TRUE(log.WaitDone());
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"first", "again 1", "again 2", "again 3", "again 4"}));
    EXPECT_EQ(errors, std::vector<std::string>(5, "Process Already Running"));
}

TEST(Threads, HandlerDestroysItsOwnComponent) {
    // From each event a handler can destroy its component in; the child
    // is gone afterwards and nothing more is raised.
    const std::vector<std::string> events = {"start",        "line",   "prompt", "timeout",
                                             "preterminate", "status", "done"};
    for (const std::string& event : events) {
        SCOPED_TRACE(event);
        auto* c = new TQuaybridge(nullptr);
        long pid = 0;
        int afterDestroy = 0;
        bool destroyed = false;
        auto destroy = [&](const std::string& Name) {
            if (destroyed) {
                ++afterDestroy;
                return;
            }
            if (Name != event) return;
            destroyed = true;
            delete c;
        };
        c->SetCommand(ChildCommand(event == "prompt" || event == "timeout"
                                       ? std::vector<std::string>{"pid", "print", ">", "sleep", "60000"}
                                       : std::vector<std::string>{"pid", "print", "x\\n", "exit", "0"}));
        c->SetPrompt(event == "prompt" ? ">" : "");
        c->SetTimeOutDelay(50);
        c->SetOnStart([&](TObject*, const std::string&) { destroy("start"); });
        c->SetOnLine([&](TObject*, const std::string& L) {
            if (pid == 0) pid = std::stol(L);
            destroy("line");
        });
        c->SetOnPrompt([&](TObject*, const std::string&) { destroy("prompt"); });
        c->SetOnTimeOut([&](TObject*, bool&) { destroy("timeout"); });
        c->SetOnPreTerminate([&](TObject*) { destroy("preterminate"); });
        c->SetOnStatus([&](TObject*, const std::string&) { destroy("status"); });
        c->SetOnDone([&](TObject*) { destroy("done"); });
        c->Start();
        ASSERT_TRUE(PumpUntil([&] { return destroyed; }));
        PumpFor(100ms);
        EXPECT_EQ(afterDestroy, 0);
        if (pid != 0) {
            EXPECT_TRUE(WaitProcessGone(pid));
        }
    }
}

TEST(Threads, HandlerDestroysItsComponentFromTheOnErrorOfStart) {
    // The log file cannot be made: OnError runs inside Start.
    auto* c = new TQuaybridge(nullptr);
    bool destroyed = false;
    c->SetLogFile(testing::TempDir() + "missing-folder/log.txt");
    c->SetCommand(ChildCommand({"sleep", "60000"}));
    c->SetOnError([&](TObject*, const std::string&) {
        destroyed = true;
        delete c;
    });
    c->Start();
    EXPECT_TRUE(destroyed);
    PumpFor(100ms);
}

TEST(Threads, HandlerDestroysAnotherComponent) {
    TWatched victim({"lines", "100000", "sleep", "60000"});
    TWatched killer({"print", "go\\n", "sleep", "60000"});
    bool killed = false;
    victim.Component->Start();
    ASSERT_TRUE(PumpUntil([&] { return victim.Pid != 0; }));
    killer.Component->SetOnLine([&](TObject*, const std::string& L) {
        if (killer.Pid == 0) {
            killer.Pid = std::stol(L);
            return;
        }
        victim.Component.reset();
        killed = true;
        killer.Component->Stop();
    });
    killer.Component->Start();
    ASSERT_TRUE(PumpUntil([&] { return killed && killer.Done; }));
    EXPECT_FALSE(victim.Done);
    EXPECT_TRUE(WaitProcessGone(victim.Pid));
    EXPECT_TRUE(WaitProcessGone(killer.Pid));
}

TEST(Threads, DestroyWhileLinesFloodIn) {
    for (int round = 0; round < PerSystem(20, 8); ++round) {
        TWatched w({"repeat", "10000000", "flood\\n"});
        bool destroyedInHandler = round % 2 == 1;
        w.Component->SetOnLine([&](TObject*, const std::string& L) {
            if (w.Pid == 0) {
                w.Pid = std::stol(L);
                return;
            }
            w.Lines.push_back(L);
            if (destroyedInHandler && w.Lines.size() == 1000) w.Component.reset();
        });
        w.Component->Start();
        ASSERT_TRUE(PumpUntil([&] { return w.Lines.size() >= static_cast<std::size_t>(10 * round + 1); }));
        if (!destroyedInHandler)
            w.Component.reset();
        else
            ASSERT_TRUE(PumpUntil([&] { return !w.Component; }));
        const std::size_t seen = w.Lines.size();
        PumpFor(20ms);
        EXPECT_EQ(w.Lines.size(), seen);
        EXPECT_TRUE(WaitProcessGone(w.Pid));
    }
}

TEST(Threads, WriteStopCloseInputAndInputPendingFromOtherThreadsWhileRunsEnd) {
    // Hosts feed consoles from threads of their own: Write, WriteLN, Stop,
    // CloseInput and GetInputPending are safe from any thread at any time, while runs
    // start and end in the GUI thread; a call that finds no run does
    // nothing.
    constexpr int Runs = PerSystem(40, 10);
    TQuaybridge c(nullptr);
    int done = 0;
    c.SetCommand(ChildCommand({"print", "x\\n", "exit", "0"}));
    c.SetOnDone([&](TObject*) { ++done; });
    std::atomic<bool> stop{false};
    std::vector<std::thread> hosts;
    for (int t = 0; t < 4; ++t) {
        hosts.emplace_back([&, t] {
            for (long i = 0; !stop.load(); ++i) {
                switch ((i + t) % 4) {
                    case 0:
                        c.Write("input\n");
                        break;
                    case 1:
                        c.WriteLN("line");
                        break;
                    case 2:
                        if (i % 64 == 2)
                            c.Stop();
                        else if (i % 64 == 34)
                            c.CloseInput();
                        break;
                    default:
                        (void)c.GetInputPending();
                        break;
                }
            }
        });
    }
    for (int run = 0; run < Runs; ++run) {
        ASSERT_TRUE(StartWhenIdle(c));
        ASSERT_TRUE(PumpUntil([&] { return done == run + 1; }));
    }
    ASSERT_TRUE(PumpUntil([&] { return !c.IsRunning(); }));
    stop = true;
    for (std::thread& host : hosts) host.join();
    EXPECT_EQ(c.GetInputPending(), 0u);
}

// Host code that Start runs itself, the OnError it raises and the wake
// callback of the OnStart it hands over, holds no lock that calls on
// another component wait for: meanwhile another thread's Write, CloseInput,
// GetInputPending and Stop on a running component return.
TEST(Threads, HostCodeThatStartRunsHoldsUpNoOtherComponent) {
    TQuaybridge running(nullptr);
    bool runningDone = false;
    running.SetCommand(ChildCommand({"wait-stdin"}));
    running.SetTimeOutDelay(60000);
    running.SetOnDone([&](TObject*) { runningDone = true; });
    running.Start();
    ASSERT_TRUE(PumpUntil([&] { return running.IsRunning(); }));
    PumpFor(50ms);

    // Calls on the running component from another thread, waited for from
    // within the host code; true when they returned meanwhile. The threads
    // are joined after the host code: a call held up returns only then.
    std::vector<std::thread> hosts;
    const auto callsReturn = [&](bool AndStop) {
        auto returned = std::make_shared<std::promise<void>>();
        hosts.emplace_back([&running, returned, AndStop] {
            running.Write("x");
            (void)running.GetInputPending();
            if (AndStop) {
                running.CloseInput();
                running.Stop();
            }
            returned->set_value();
        });
        return returned->get_future().wait_for(5s) == std::future_status::ready;
    };

    TQuaybridge failing(nullptr);
    failing.SetCommand(ChildCommand({"exit", "0"}));
    failing.SetLogFile(testing::TempDir() + "missing-folder/log.txt");
    std::vector<std::string> errors;
    std::vector<bool> returned;
    failing.SetOnError([&](TObject*, const std::string& E) {
        errors.push_back(E);
        returned.push_back(callsReturn(false));
        // "Process Already Running", raised by Start too.
        if (errors.size() == 1) failing.Start();
    });
    const auto gui = std::this_thread::get_id();
    bool armed = true;
    Application->SetWakeCallback([&] {
        if (!armed || std::this_thread::get_id() != gui) return;
        armed = false;
        returned.push_back(callsReturn(true));
    });
    failing.Start();
    Application->SetWakeCallback(nullptr);
    for (std::thread& host : hosts) host.join();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[1], "Process Already Running");
    EXPECT_EQ(returned, (std::vector<bool>{true, true, true}));
    EXPECT_TRUE(PumpUntil([&] { return runningDone && !failing.IsRunning(); }));
}
