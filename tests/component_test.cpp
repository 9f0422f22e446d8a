// The component's settings, its runs' lifecycle, events and log file.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "ostrel/design.hpp"
#include "support/run_helpers.hpp"

using namespace Ostrel;
using namespace OstrelTest;

namespace {

// Binary mode keeps CR LF as written, which the log file tests compare. A file that cannot be
// opened gives an empty string, the same as an empty file.
std::string ReadFile(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

bool FileExists(const std::string& Path) { return std::ifstream(Path).good(); }

// The process id keeps test processes that run at the same time from sharing a file.
std::string TempPath(const std::string& Name) {
    return testing::TempDir() + "ostrel-" + std::to_string(::getpid()) + "-" + Name;
}

}  // namespace

TEST(Settings, ValuesAfterConstruction) {
    TQuaybridge c(nullptr);
    EXPECT_EQ(c.GetApplication(), "");
    EXPECT_EQ(c.GetCommand(), "");
    EXPECT_EQ(c.GetEnvironment(), "");
    EXPECT_EQ(c.GetHomeDirectory(), "");
    EXPECT_EQ(c.GetLogFile(), "");
    EXPECT_EQ(c.GetPrompt(), "");
    EXPECT_EQ(c.GetPromptLength(), 0);
    EXPECT_EQ(c.GetAppType(), at32bit);
    EXPECT_FALSE(c.GetAutoTerminate());
    EXPECT_EQ(c.GetPipeSize(), ps128k);
    // The setting is only an index; the size in bytes comes from the table: 128 * 1024 = 131072.
    EXPECT_EQ(PipeSizes[c.GetPipeSize()], 131072);
    EXPECT_EQ(c.GetBufferSize(), bs1k);
    EXPECT_EQ(BufferSizes[c.GetBufferSize()], 1024);
    EXPECT_EQ(c.GetTimeOutDelay(), 50);
    EXPECT_EQ(c.GetPriority(), tpNormal);
    EXPECT_FALSE(c.GetOnStart() || c.GetOnDone() || c.GetOnLine() || c.GetOnError() || c.GetOnTimeOut() ||
                 c.GetOnStatus() || c.GetOnPrompt() || c.GetOnPreTerminate());
    EXPECT_EQ(c.GetExitCode(), 0);
}

TEST(Settings, TypesAndTables) {
    static_assert(sizeof(TPipeSize) == 1 && sizeof(TBufferSize) == 1 && sizeof(TAppType) == 1);
    static_assert(sizeof(TProcessState) == 1 && sizeof(TThreadPriority) == 1);
    // -1 wraps to 65535, which shows that the delay is an unsigned 16-bit value.
    static_assert(sizeof(TTimeOutDelay) == 2 && TTimeOutDelay(-1) == 65535);
    // These numbers are pinned at compile time: inserting or reordering an enumerator stops the
    // build. Two of these types also index the size tables, whose entries must keep the same
    // order.
    static_assert(ps256k == 9 && bs8k == 5 && atDontCare == 2 && psFinished == 2 && tpTimeCritical == 6);
    EXPECT_EQ(PipeSizes[ps96K], 98304);
    EXPECT_EQ(PipeSizes[ps1k], 1024);
    EXPECT_EQ(PipeSizes[ps256k], 262144);
    EXPECT_EQ(BufferSizes[bs256], 256);
    EXPECT_EQ(BufferSizes[bs8k], 8192);
    TQuaybridge c(nullptr);
    c.SetTimeOutDelay(TimeOutDelayMin);
    EXPECT_EQ(c.GetTimeOutDelay(), 10);
    c.SetTimeOutDelay(TimeOutDelayMax);
    EXPECT_EQ(c.GetTimeOutDelay(), 10000);
}

TEST(Settings, PromptLengthFollowsPrompt) {
    TQuaybridge c(nullptr);
    c.SetPrompt("ready> ");
    EXPECT_EQ(c.GetPromptLength(), 7);
    // The length counts every character of the prompt, an embedded NUL included, so it is 3 and
    // not 1.
    c.SetPrompt(std::string("a\0b", 3));
    EXPECT_EQ(c.GetPromptLength(), 3);
    c.SetPrompt("");
    EXPECT_EQ(c.GetPromptLength(), 0);
}

TEST(Exceptions, ClassesAndMessages) {
    EPipeCreate pipe(CreateFmt, "Error Opening Pipe Error Code :%0d", {32});
    // These two references check the class chain by compiling: EPipeCreate converts to
    // EOstrelError, and that to EAbort.
    const EOstrelError& base = pipe;
    const EAbort& abort = base;
    EXPECT_EQ(abort.Message(), "Error Opening Pipe Error Code :32");
    EXPECT_EQ(abort.HelpContext(), 0);
    EXPECT_TRUE(dynamic_cast<const EOstrelError*>(&static_cast<const Exception&>(EWaitError("x"))));
}

TEST(Run, EventsComeInTheFixedOrder) {
    TQuaybridge c(nullptr);
    TEventLog log;
    log.Attach(c);
    const std::string command = ChildCommand({"print", "one\\r\\ntwo\\n"});
    c.SetCommand(command);
    // With so long a delay, a slow machine does not add a timeout event to the exact list below.
    c.SetTimeOutDelay(10000);
    c.Start();
    // Not inside Start.
    EXPECT_TRUE(log.Events.empty());
    ASSERT_TRUE(log.WaitDone());
    // The list is compared as a whole, so an extra, missing or reordered event fails the test.
    EXPECT_EQ(log.Events,
              (std::vector<std::string>{"start:" + command, "line:one", "line:two", "preterminate",
                                        "status:Normal Thread Termination", "done"}));
    EXPECT_EQ(c.GetExitCode(), 0);
}

// OnStart is the run's first event, raised in the GUI thread once Start
// has returned, also when Start is called from another run's handler.
TEST(Run, OnStartComesAfterStartHasReturned) {
    TQuaybridge first(nullptr);
    TQuaybridge second(nullptr);
    TEventLog log;
    log.Attach(second);
    std::vector<std::string> order;
    bool firstDone = false;
    first.SetCommand(ChildCommand({"print", "go\n"}));
    first.SetOnLine([&](TObject*, const std::string&) {
        second.Start();
        // Added after Start has returned: had Start raised OnStart itself, that entry would stand
        // before this one.
        order.push_back("second started");
    });
    first.SetOnDone([&](TObject*) { firstDone = true; });
    second.SetCommand(ChildCommand({"print", "x\n"}));
    // Takes the place of the log's own OnStart handler, so the log serves here only for the lines
    // and for the end of the run.
    second.SetOnStart([&](TObject*, const std::string&) { order.push_back("second's OnStart"); });
    first.Start();
    ASSERT_TRUE(log.WaitDone());
    ASSERT_TRUE(PumpUntil([&] { return firstDone; }));
    EXPECT_EQ(order, (std::vector<std::string>{"second started", "second's OnStart"}));
    EXPECT_EQ(log.Lines, std::vector<std::string>{"x"});
}

TEST(Run, StartWhileARunExistsIsRefused) {
    TQuaybridge c(nullptr);
    TEventLog log;
    log.Attach(c);
    c.SetCommand(ChildCommand({"exit", "3"}));
    std::vector<std::string> errors;
    c.SetOnError([&](TObject* Sender, const std::string& E) {
        EXPECT_EQ(Sender, &c);
        errors.push_back(E);
    });
    // Inside OnDone the child has ended but the termination callback has
    // not run yet.
    c.SetOnDone([&](TObject*) {
        // This handler replaces the one the log attached, so it must set Done itself or WaitDone
        // would never succeed.
        log.Done = true;
        c.Start();
    });
    c.Start();
    // The run from the line above still exists, so this call gives the first of the two errors;
    // the Start inside OnDone gives the second.
    c.Start();
    ASSERT_TRUE(log.WaitDone());
    EXPECT_EQ(errors, (std::vector<std::string>{"Process Already Running", "Process Already Running"}));
    // The refusals leave the running child's result alone: its exit code 3 still arrives.
    EXPECT_EQ(c.GetExitCode(), 3);
    EXPECT_EQ(c.GetRunError().Kind, ekRunning);

    // Once the run is gone a new one starts.
    log.Done = false;
    // The old handler would call Start again and add a third error. StartWhenIdle is needed
    // because OnDone comes while the run still exists.
    c.SetOnDone([&](TObject*) { log.Done = true; });
    ASSERT_TRUE(StartWhenIdle(c));
    ASSERT_TRUE(log.WaitDone());
    EXPECT_EQ(errors.size(), 2u);
}

TEST(Run, RefusedStartWithoutOnErrorDoesNothing) {
    TQuaybridge c(nullptr);
    bool done = false;
    c.SetOnDone([&](TObject*) { done = true; });
    // Keeps the child alive long enough for the second Start to meet an existing run.
    c.SetCommand(ChildCommand({"sleep", "200"}));
    c.Start();
    c.Start();
    ASSERT_TRUE(PumpUntil([&] { return done; }));
}

TEST(Run, StopEndsTheRunAndTwiceIsOnce) {
    TQuaybridge c(nullptr);
    TEventLog log;
    log.Attach(c);
    c.Stop();  // no run: nothing
    c.SetCommand(ChildCommand({"sleep", "60000"}));
    c.Start();
    c.Stop();
    c.Stop();
    // The child would sleep for 60 seconds, so an end within 10 can only come from Stop.
    ASSERT_TRUE(log.WaitDone(10s));
    // The four are start, preterminate, status and done. A second Stop that took effect again
    // would add to them.
    ASSERT_EQ(log.Events.size(), 4u);
    EXPECT_EQ(log.Events[1], "preterminate");
    EXPECT_EQ(log.Events[2], "status:Normal Thread Termination");
    EXPECT_EQ(c.GetExitCode(), -9);
}

TEST(Run, DestroyDuringARunSilencesItAndLeavesNoChild) {
    long pid = 0;
    // Raised only after the delete has returned, so the handlers count what comes later and not
    // what the destructor itself might deliver.
    bool afterDestroy = false;
    int eventsAfterDestroy = 0;
    {
        auto* c = new TQuaybridge(nullptr);
        c->SetCommand(ChildCommand({"pid", "sleep", "60000"}));
        c->SetOnLine([&](TObject*, const std::string& L) {
            if (afterDestroy) ++eventsAfterDestroy;
            // The child prints its process id as a line, which also tells the test that it is
            // running before the component is destroyed.
            pid = std::stol(L);
        });
        c->SetOnDone([&](TObject*) {
            if (afterDestroy) ++eventsAfterDestroy;
        });
        c->Start();
        ASSERT_TRUE(PumpUntil([&] { return pid != 0; }));
        delete c;
        afterDestroy = true;
    }
    EXPECT_TRUE(WaitProcessGone(pid));
    // Calls still queued for the GUI thread would only show when it pumps, so it is given time to
    // do so before the count is checked.
    PumpFor(100ms);
    EXPECT_EQ(eventsAfterDestroy, 0);
}

TEST(Run, DestroyByTheOwnerDuringARun) {
    auto* owner = new TComponent(nullptr);
    auto* c = new TQuaybridge(owner);
    long pid = 0;
    c->SetCommand(ChildCommand({"pid", "sleep", "60000"}));
    c->SetOnLine([&](TObject*, const std::string& L) { pid = std::stol(L); });
    c->Start();
    ASSERT_TRUE(PumpUntil([&] { return pid != 0; }));
    // The owner's destructor destroys the component in the middle of its run, which must end the
    // child just as a direct delete does.
    delete owner;
    EXPECT_TRUE(WaitProcessGone(pid));
}

TEST(Run, DestroyRightAfterStopDoesNotWait) {
    auto* c = new TQuaybridge(nullptr);
    c->SetCommand(ChildCommand({"sleep", "60000"}));
    c->Start();
    c->Stop();
    delete c;
    // The component is gone while its run may still be ending, so whatever that run left for the
    // GUI thread is served here. The test passes by getting through it.
    PumpFor(200ms);
    SUCCEED();
}

TEST(Run, HandlersChangedDuringARunAffectOnlyTheNext) {
    TQuaybridge c(nullptr);
    std::vector<std::string> first;
    std::vector<std::string> second;
    bool done = false;
    // The pause puts "b" after the handler for "a" has made its changes, so that "b" shows which
    // handler the current run uses.
    c.SetCommand(ChildCommand({"print", "a\\n", "sleep", "100", "print", "b\\n"}));
    c.SetOnLine([&](TObject*, const std::string& L) {
        first.push_back(L);
        // Replaces the very handler that is executing. The run keeps to the handlers it began
        // with, so "b" still goes to first, and only the next run, with the new command, fills
        // second.
        c.SetOnLine([&](TObject*, const std::string& M) { second.push_back(M); });
        c.SetCommand(ChildCommand({"print", "c\\n"}));
    });
    c.SetOnDone([&](TObject*) { done = true; });
    c.Start();
    ASSERT_TRUE(PumpUntil([&] { return done; }));
    EXPECT_EQ(first, (std::vector<std::string>{"a", "b"}));
    done = false;
    ASSERT_TRUE(StartWhenIdle(c));
    ASSERT_TRUE(PumpUntil([&] { return done; }));
    EXPECT_EQ(second, (std::vector<std::string>{"c"}));
}

// Where a handler throws, and what the run does about it.
struct THandlerFailure {
    const char* Name;
    // Called after the log has been attached, so it replaces the log's handler for that event. The
    // replaced event is therefore absent from Expected.
    std::function<void(TQuaybridge&)> Install;
    // What the log records, without the start event, which the test filters out because it carries
    // the whole command line.
    std::vector<std::string> Expected;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter in its
// messages.
void PrintTo(const THandlerFailure& Failure, std::ostream* Out) { *Out << Failure.Name; }

class HandlerExceptions : public testing::TestWithParam<THandlerFailure> {};

TEST_P(HandlerExceptions, EndTheRunCleanly) {
    auto c = std::make_unique<TQuaybridge>(nullptr);
    TEventLog log;
    log.Attach(*c);
    c->SetCommand(ChildCommand({"print", "x\\n", "sleep", "100"}));
    c->SetTimeOutDelay(10000);
    GetParam().Install(*c);
    bool done = false;
    // The order matters: the log is attached, then Install puts in the throwing handler, and only
    // then is OnDone wrapped, so that the wrapper also covers an OnDone that Install has set.
    auto onDone = c->GetOnDone();
    c->SetOnDone([&](TObject* S) {
        // Set before the inner handler is called, since in the OnDone case that one throws and
        // nothing after it would run.
        done = true;
        onDone(S);
    });
    c->Start();
    ASSERT_TRUE(PumpUntil([&] { return done; }));
    std::vector<std::string> events;
    for (const std::string& e : log.Events)
        if (e.rfind("start:", 0) != 0) events.push_back(e);
    EXPECT_EQ(events, GetParam().Expected);
    // The termination callback still ran: the run is gone.
    EXPECT_TRUE(PumpUntil([&] { return !c->IsRunning(); }));
}

INSTANTIATE_TEST_SUITE_P(
    OnEachPath, HandlerExceptions,
    testing::Values(
        THandlerFailure{"OnStart",
                        [](TQuaybridge& c) {
                            // A throw here ends the run before any line is delivered, and neither
                            // preterminate nor status follows, only the error and done.
                            c.SetOnStart(
                                [](TObject*, const std::string&) { throw Exception("start failed"); });
                        },
                        {"error:start failed", "done"}},
        THandlerFailure{"OnLine",
                        [](TQuaybridge& c) {
                            // Not an Exception of the library, yet its what() text arrives in
                            // OnError.
                            c.SetOnLine(
                                [](TObject*, const std::string&) { throw std::runtime_error("bad line"); });
                        },
                        {"error:bad line", "done"}},
        THandlerFailure{"OnPreTerminate",
                        [](TQuaybridge& c) { c.SetOnPreTerminate([](TObject*) { throw 42; }); },
                        {"line:x", "error:Unknown exception", "done"}},
        THandlerFailure{"OnStatus",
                        [](TQuaybridge& c) {
                            // EAbort is reported like the other exceptions and not swallowed. The
                            // preterminate event was delivered before it, so it stays in the list.
                            c.SetOnStatus([](TObject*, const std::string&) { throw EAbort("status"); });
                        },
                        {"line:x", "preterminate", "error:status", "done"}},
        THandlerFailure{"OnError",
                        [](TQuaybridge& c) {
                            // OnLine throws only to bring OnError into play. What OnError then
                            // throws is not reported again, and OnDone still comes.
                            c.SetOnLine([](TObject*, const std::string&) { throw Exception("first"); });
                            c.SetOnError([](TObject*, const std::string&) { throw Exception("second"); });
                        },
                        {"done"}},
        THandlerFailure{"OnDone",
                        [](TQuaybridge& c) { c.SetOnDone([](TObject*) { throw Exception("done failed"); }); },
                        {"line:x", "preterminate", "status:Normal Thread Termination"}}),
    [](const testing::TestParamInfo<THandlerFailure>& Info) { return Info.param.Name; });

TEST(LogFile, EmptyNameTouchesNoFile) {
    TQuaybridge c(nullptr);
    TEventLog log;
    log.Attach(c);
    c.SetCommand(ChildCommand({"print", "a\\n"}));
    c.Start();
    ASSERT_TRUE(log.WaitDone());
    // A log file that cannot be created is reported as an error event, so there must be none for
    // an empty name.
    EXPECT_EQ(std::count_if(log.Events.begin(), log.Events.end(),
                            [](const std::string& e) { return e.rfind("error:", 0) == 0; }),
              0);
}

TEST(LogFile, HoldsEachDeliveredLineAndIsEmptiedAtEveryStart) {
    const std::string path = TempPath("log.txt");
    TQuaybridge c(nullptr);
    TEventLog log;
    log.Attach(c);
    c.SetLogFile(path);
    c.SetCommand(ChildCommand({"print", "one\\ntwo\\r\\n\\r\\nthree\\rtail"}));
    c.Start();
    ASSERT_TRUE(log.WaitDone());
    // Whatever ended a line in the output, the file has CR LF. The empty line between two and
    // three is not in it, while tail is, though the child never ended that line.
    EXPECT_EQ(ReadFile(path), "one\r\ntwo\r\nthree\r\ntail\r\n");

    // Still true from the first run; left so, WaitDone would return before the second run has
    // ended.
    log.Done = false;
    c.SetCommand(ChildCommand({"print", "four\\n"}));
    ASSERT_TRUE(StartWhenIdle(c));
    ASSERT_TRUE(log.WaitDone());
    EXPECT_EQ(ReadFile(path), "four\r\n");
    std::remove(path.c_str());
}

TEST(LogFile, WithoutOnLineIsCreatedEmpty) {
    const std::string path = TempPath("empty.txt");
    // The temporary stream closes at the end of this statement, so the old content is on disk
    // before Start.
    std::ofstream(path) << "old content";
    TQuaybridge c(nullptr);
    bool done = false;
    c.SetOnDone([&](TObject*) { done = true; });
    c.SetLogFile(path);
    c.SetCommand(ChildCommand({"print", "a\\nb\\n"}));
    c.Start();
    ASSERT_TRUE(PumpUntil([&] { return done; }));
    // Checked on its own because ReadFile gives an empty string for a missing file too.
    EXPECT_TRUE(FileExists(path));
    EXPECT_EQ(ReadFile(path), "");
    std::remove(path.c_str());
}

TEST(LogFile, ThatCannotBeCreatedIsReportedInsideStart) {
    TQuaybridge c(nullptr);
    TEventLog log;
    log.Attach(c);
    const std::string path = TempPath("missing-folder/log.txt");
    c.SetLogFile(path);
    c.SetCommand(ChildCommand({"print", "a\\n"}));
    c.SetTimeOutDelay(10000);
    c.Start();
    // Nothing has been pumped since Start, so the single event must have been raised inside it.
    ASSERT_EQ(log.Events.size(), 1u);
    EXPECT_EQ(log.Events[0], "error:Cannot create file \"" + path + "\". " + MissingFolderReason());
    EXPECT_EQ(c.GetRunError().Kind, ekLogFile);
    EXPECT_TRUE(c.GetRunError().NotFound());
    ASSERT_TRUE(log.WaitDone());
    // The failed log file does not stop the run: the error is followed by start, line,
    // preterminate, status and done.
    EXPECT_EQ(log.Events.size(), 6u);
    EXPECT_EQ(log.Events[2], "line:a");
}

TEST(LogFile, AnOnErrorHandlerThatThrowsInsideStartReachesTheCaller) {
    TQuaybridge c(nullptr);
    c.SetLogFile(TempPath("missing-folder/log.txt"));
    c.SetCommand(ChildCommand({"print", "a\\n"}));
    c.SetOnError([](TObject*, const std::string&) { throw std::runtime_error("refused"); });
    EXPECT_THROW(c.Start(), std::runtime_error);
    // No run exists.
    c.SetLogFile("");
    bool done = false;
    c.SetOnDone([&](TObject*) { done = true; });
    // The throwing OnError handler is still set, so a Start refused because of a leftover run
    // would throw out of the test here.
    c.Start();
    ASSERT_TRUE(PumpUntil([&] { return done; }));
}

TEST(Palette, RegisterPutsTheComponentOnHarvik) {
    Register();
    const TComponentClass* cls = FindComponentClass("TQuaybridge");
    // An assertion that stops the test, because cls is dereferenced further down.
    ASSERT_NE(cls, nullptr);
    bool onHarvik = false;
    for (const TPalettePage& page : PalettePages())
        if (page.Name == "Harvik")
            onHarvik = std::find(page.Classes.begin(), page.Classes.end(), cls) != page.Classes.end();
    EXPECT_TRUE(onHarvik);
    // Created without an owner, so the unique_ptr is the only one to delete it.
    std::unique_ptr<TComponent> made(cls->Create(nullptr));
    EXPECT_NE(dynamic_cast<TQuaybridge*>(made.get()), nullptr);
}
