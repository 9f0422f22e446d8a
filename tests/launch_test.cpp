// Starting real children: the command line, environment, working
// directory, handles and input of a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <thread>

#include "ostrel/ostrel.hpp"
#include "support/run_to_end.hpp"

using namespace Ostrel;
using namespace OstrelTest;

TEST(Launch, CommandLineOfTheThreeCases) {
    struct TCase {
        std::string Application;
        std::string Command;
        std::string Started;
        std::string Line;
    };
    const std::string child = OSTREL_TEST_CHILD;
    // The cases are a command alone, an application with a command, and an application alone. In
    // the second, OnStart's text is the two joined by a space and the application becomes the
    // child's first argument. In the third, OnStart's text is empty and the child, given no
    // script, prints nothing.
    for (const TCase& c :
         std::vector<TCase>{{"", ChildCommand({"args"}), ChildCommand({"args"}), "[" + child + "][args]"},
                            {child, "args " + QuoteWord("two words"),
                             child + " args " + QuoteWord("two words"), "[" + child + "][args][two words]"},
                            {child, "", "", ""}}) {
        SCOPED_TRACE(c.Application + " | " + c.Command);
        TQuaybridge q(nullptr);
        TEventLog log;
        q.SetApplication(c.Application);
        q.SetCommand(c.Command);
        RunToEnd(q, log);
        EXPECT_EQ(log.Events.front(), "start:" + c.Started);
        EXPECT_EQ(log.Lines, c.Line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Line});
    }
}

// The system's quoting carries every word through the child's own
// argument splitting unchanged.
TEST(Launch, TrickyWordsReachTheChildIntact) {
    const std::vector<std::string> words = {"plain",
                                            "two words",
                                            "",
                                            "tab\there",
                                            "\"quoted\"",
                                            "in\"side",
                                            "back\\slash",
                                            "back\\\"quote",
                                            "trailing\\",
                                            "trailing two\\\\",
                                            "\\\\server\\share",
                                            "'single'",
                                            "$HOME",
                                            "*",
                                            "a;b|c&d",
                                            " ",
                                            "\""};
    std::vector<std::string> script = {"args"};
    script.insert(script.end(), words.begin(), words.end());
    TQuaybridge q(nullptr);
    TEventLog log;
    q.SetCommand(ChildCommand(script));
    RunToEnd(q, log);
    std::string expected = "[" + std::string(OSTREL_TEST_CHILD) + "][args]";
    // The brackets make an empty word visible as [] and show a word that was split or merged,
    // which plain spaces would hide.
    for (const std::string& word : words) expected += "[" + word + "]";
    EXPECT_EQ(log.Lines, std::vector<std::string>{expected});
}

TEST(Launch, MissingProgramReportsErrorCode2) {
    TQuaybridge q(nullptr);
    TEventLog log;
    q.SetCommand("no-such-program-anywhere");
    // OnStart still comes first, because it is raised before the system is asked for the program.
    // The failure then arrives as an error event, and the run ends with OnDone like any other.
    EXPECT_EQ(RunToEnd(q, log),
              (std::vector<std::string>{"start:no-such-program-anywhere",
                                        "error:Error Creating Process  Error Code :2", "done"}));
}

TEST(Launch, WorkingDirectory) {
    TQuaybridge q(nullptr);
    TEventLog log;
    // The system's own spelling of the directory, without a final separator.
    std::string directory = std::filesystem::temp_directory_path().make_preferred().string();
    // The size test keeps a bare root: "/tmp/" becomes "/tmp", but "/" stays as it is.
    while (directory.size() > 1 && (directory.back() == '/' || directory.back() == '\\'))
        directory.pop_back();
    q.SetCommand(ChildCommand({"cwd"}));
    q.SetHomeDirectory(directory);
    RunToEnd(q, log);
    EXPECT_EQ(log.Lines, (std::vector<std::string>{directory}));
}

TEST(Launch, EnvironmentBlockReachesTheChildExactly) {
    // The length is given because a string built from the literal alone would end at its first
    // NUL. The 30 bytes include the NUL after NOEQUALS; the 7 bytes below stop right after B=2.
    const std::string withFinalNul("A=1\0B=two words\0=odd\0NOEQUALS\0", 30);
    const std::string withoutFinalNul("A=1\0B=2", 7);
    for (const std::string& block : {withFinalNul, withoutFinalNul}) {
        TQuaybridge q(nullptr);
        TEventLog log;
        q.SetCommand(ChildCommand({"env"}));
        q.SetEnvironment(block);
        RunToEnd(q, log);
        // Variables that the system itself puts into a child's environment are taken out first, so
        // that the rest can be compared with the block entry by entry.
        log.Lines.erase(std::remove_if(log.Lines.begin(), log.Lines.end(), AddedBySystem), log.Lines.end());
        std::vector<std::string> expected;
        std::size_t at = 0;
        while (at < block.size()) {
            // The last entry may have no NUL, and then find gives npos, which min cuts to the
            // block's size. For the 7-byte block the ends are 3 and 7, giving A=1 and B=2. With a
            // final NUL the loop stops at the block's size and adds no empty entry.
            std::size_t end = std::min(block.find('\0', at), block.size());
            expected.push_back(block.substr(at, end - at));
            at = end + 1;
        }
        EXPECT_EQ(log.Lines, expected);
    }
}

TEST(Launch, EmptyEnvironmentIsInherited) {
    SetHostVariable("OSTREL_INHERITED", "yes");
    TQuaybridge q(nullptr);
    TEventLog log;
    q.SetCommand(ChildCommand({"env"}));
    RunToEnd(q, log);
    // Only this one variable is looked for, since the rest of the host's environment differs
    // between machines.
    EXPECT_NE(std::find(log.Lines.begin(), log.Lines.end(), "OSTREL_INHERITED=yes"), log.Lines.end());
}

TEST(Launch, StandardErrorAndOutputShareThePipeInOrder) {
    TQuaybridge q(nullptr);
    TEventLog log;
    // The writes alternate between the two streams. With a pipe for each, nothing would fix the
    // order in which their lines are read.
    q.SetCommand(ChildCommand({"print", "a\\n", "err", "b\\n", "print", "c\\n", "err", "d\\n"}));
    RunToEnd(q, log);
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST(Input, WrittenFromOnStartReachesTheChild) {
    TQuaybridge q(nullptr);
    TEventLog log;
    log.Attach(q);
    q.SetCommand(ChildCommand({"echolines"}));
    // OnStart runs after Start has returned, so the line written below is queued ahead of these.
    // The child is sent "never lost", "first" and "second", the last one joined from two writes.
    // The empty Write adds nothing.
    q.SetOnStart([&](TObject*, const std::string&) {
        q.WriteLN("first");
        q.Write("");
        q.Write("sec");
        q.WriteLN("ond");
    });
    q.SetOnLine([&](TObject*, const std::string& L) {
        log.Lines.push_back(L);
        // Stopping at the second line keeps "second" out of the log. Without a Stop, echolines
        // would go on waiting, as its input is never closed.
        if (log.Lines.size() == 2) q.Stop();
    });
    q.Start();
    // Right after Start, before the child exists.
    q.WriteLN("never lost");
    ASSERT_TRUE(log.WaitDone());
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"never lost", "first"}));
}

TEST(Input, OneMebibyteFromOneHandlerComesBackWhole) {
    // Small pipes: a Write that blocked would deadlock with a child whose
    // own output is not read meanwhile.
    std::string text;
    // Each line holds a different number, so a lost, repeated or swapped piece changes the text.
    for (int i = 0; text.size() < (1 << 20); ++i) text += std::to_string(i) + "\n";
    TQuaybridge q(nullptr);
    TEventLog log;
    log.Attach(q);
    q.SetPipeSize(ps4k);
    q.SetCommand(ChildCommand({"echo"}));
    std::string received;
    q.SetOnStart([&](TObject*, const std::string&) { q.Write(text); });
    q.SetOnLine([&](TObject*, const std::string& L) {
        received += L + "\n";
        // The child echoes for as long as its input is open, so the run is ended by counting
        // bytes. The line end that OnLine's text lacks was added back above.
        if (received.size() == text.size()) q.Stop();
    });
    q.Start();
    ASSERT_TRUE(log.WaitDone(60s));
    EXPECT_EQ(received.size(), text.size());
    // Compared inside EXPECT_TRUE so that a failure does not print both texts of a mebibyte each.
    EXPECT_TRUE(received == text);
}

TEST(Input, NothingIsSentWithoutARunOrAfterStop) {
    TQuaybridge q(nullptr);
    // Written without a line end: had it been kept for the next run, the first line would come
    // back as "no runone".
    q.Write("no run");
    TEventLog log;
    log.Attach(q);
    q.SetCommand(ChildCommand({"echolines"}));
    q.SetOnLine([&](TObject*, const std::string& L) {
        log.Lines.push_back(L);
        q.Stop();
        q.WriteLN("after stop");
    });
    q.SetOnStart([&](TObject*, const std::string&) { q.WriteLN("one"); });
    q.Start();
    ASSERT_TRUE(log.WaitDone());
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"one"}));
}

TEST(Input, WritingToAChildThatClosedItsInputIsHarmless) {
    TQuaybridge q(nullptr);
    TEventLog log;
    log.Attach(q);
    q.SetCommand(
        ChildCommand({"close-stdin", "print", "ready\\n", "sleep", "1000", "print", "still here\\n"}));
    q.SetOnLine([&](TObject*, const std::string& L) {
        log.Lines.push_back(L);
        // About 400 KB go to a pipe that has no reader any more. The run must survive this, and
        // the child's second line, printed a second later, shows that it did.
        for (int i = 0; i < 100; ++i) q.WriteLN(std::string(4096, 'w'));
    });
    q.Start();
    ASSERT_TRUE(log.WaitDone());
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"ready", "still here"}));
}

TEST(Input, PendingBytesAreCountedAndTheirDrainIsRaised) {
    // What the child has not taken waits in the queue, counted; once it
    // has all gone, OnInputDrained comes, once.
    constexpr std::size_t Size = 4 << 20;
    TQuaybridge q(nullptr);
    TEventLog log;
    log.Attach(q);
    q.SetPipeSize(ps4k);
    EXPECT_EQ(q.GetInputPending(), 0u);
    q.SetCommand(ChildCommand({"sleep", "300", "count-stdin"}));
    std::size_t queued = 0;
    int drained = 0;
    // Starts at 1 so that the 0 expected below can only have been set by the handler.
    std::size_t pendingWhenDrained = 1;
    q.SetOnStart([&](TObject*, const std::string&) {
        q.Write(std::string(Size, 'i'));
        // OnStart runs before the child exists, so the whole 4 MiB must still be counted here.
        queued = q.GetInputPending();
    });
    q.SetOnInputDrained([&](TObject*) {
        ++drained;
        pendingWhenDrained = q.GetInputPending();
        // Pumping before the Stop leaves time for a wrongly repeated OnInputDrained to arrive and
        // be counted.
        PumpFor(100ms);
        q.Stop();
    });
    q.Start();
    ASSERT_TRUE(log.WaitDone(60s));
    // Before the child exists nothing is taken.
    EXPECT_EQ(queued, Size);
    EXPECT_EQ(drained, 1);
    EXPECT_EQ(pendingWhenDrained, 0u);
    EXPECT_EQ(q.GetInputPending(), 0u);
}

TEST(Input, AHostPacesItsWritesByTheQueue) {
    // The README's pattern: write while less than a limit waits, go on
    // when the queue has drained. The queue never holds much more than the
    // limit, and every line arrives.
    constexpr int Lines = PerSystem(200000, 50000);
    constexpr std::size_t Limit = 64 * 1024;
    TQuaybridge q(nullptr);
    TEventLog log;
    log.Attach(q);
    q.SetPipeSize(ps4k);
    q.SetCommand(ChildCommand({"echolines"}));
    int written = 0;
    std::size_t mostPending = 0;
    auto feed = [&] {
        // The limit is tested before a chunk is added, so the queue can pass it by one chunk at
        // most. A chunk is 1000 lines of up to 7 bytes ("200000" and its line end), or 7000 bytes,
        // well within the 16 KiB allowed at the end.
        while (written < Lines && q.GetInputPending() < Limit) {
            std::string chunk;
            for (int i = 0; i < 1000 && written < Lines; ++i) chunk += std::to_string(++written) + "\n";
            q.Write(chunk);
            mostPending = std::max(mostPending, q.GetInputPending());
        }
    };
    q.SetOnStart([&](TObject*, const std::string&) { feed(); });
    // The drain event restarts the loop each time, and once every line is written it finds nothing
    // to do.
    q.SetOnInputDrained([&](TObject*) { feed(); });
    int received = 0;
    bool inOrder = true;
    q.SetOnLine([&](TObject*, const std::string& L) {
        inOrder = inOrder && L == std::to_string(++received);
        if (received == Lines) q.Stop();
    });
    q.Start();
    ASSERT_TRUE(log.WaitDone(120s));
    EXPECT_EQ(received, Lines);
    EXPECT_TRUE(inOrder);
    EXPECT_LT(mostPending, Limit + 16 * 1024);
}

// The child reads everything written before CloseInput, WriteLN's line
// end as its system has it, then the end of its input.
TEST(Input, CloseInputEndsItOnceEverythingBeforeHasGoneOut) {
    TQuaybridge q(nullptr);
    TEventLog log;
    log.Attach(q);
    // Small pipes: most of the text still waits when CloseInput is called.
    q.SetPipeSize(ps4k);
    q.SetTimeOutDelay(10000);
    q.SetCommand(ChildCommand({"sleep", "100", "count-stdin", "exit", "3"}));
    const std::string text(1 << 20, 'i');
    q.SetOnStart([&](TObject*, const std::string&) {
        q.Write(text);
        q.WriteLN("ab");
        q.CloseInput();
        // The input is already closed, so these 13 bytes must not show in the child's count, and
        // closing twice changes nothing.
        q.Write("after the end");
        q.CloseInput();
    });
    q.Start();
    ASSERT_TRUE(log.WaitDone());
    const std::size_t lineEnd = PerSystem(1, 2);
    // 1048576 bytes of text, 2 for "ab" and the line end: 1048579 with a one-byte line end,
    // 1048580 with two.
    EXPECT_EQ(log.Lines, (std::vector<std::string>{std::to_string(text.size() + 2 + lineEnd)}));
    EXPECT_EQ(q.GetExitCode(), 3);
}

TEST(Input, CloseInputBeforeTheChildExistsAndANewRunHasItsInputOpen) {
    TQuaybridge q(nullptr);
    q.SetCommand(ChildCommand({"count-stdin"}));
    TEventLog first;
    first.Attach(q);
    q.Start();
    // OnStart has not run yet at this point. Both the bytes and the close must wait for the child,
    // which then counts 3.
    q.Write("abc");
    q.CloseInput();
    ASSERT_TRUE(first.WaitDone());
    EXPECT_EQ(first.Lines, (std::vector<std::string>{"3"}));

    TEventLog second;
    q.SetCommand(ChildCommand({"echolines"}));
    second.Attach(q);
    q.SetOnStart([&](TObject*, const std::string&) { q.WriteLN("open again"); });
    q.SetOnLine([&](TObject*, const std::string& L) {
        second.Lines.push_back(L);
        q.CloseInput();
    });
    // OnDone can come while the run still counts as running, so the second start waits until the
    // object is idle.
    ASSERT_TRUE(StartWhenIdle(q));
    ASSERT_TRUE(second.WaitDone());
    // echolines ended by itself at the end of its input.
    EXPECT_EQ(second.Lines, (std::vector<std::string>{"open again"}));
    // 0 is the child's own exit code; a stopped run would give -9.
    EXPECT_EQ(q.GetExitCode(), 0);
}

TEST(Input, CloseInputFromAnotherThread) {
    TQuaybridge q(nullptr);
    TEventLog log;
    log.Attach(q);
    q.SetCommand(ChildCommand({"count-stdin"}));
    std::thread writer;
    q.SetOnStart([&](TObject*, const std::string&) {
        writer = std::thread([&] {
            q.Write(std::string(100000, 'w'));
            q.CloseInput();
        });
    });
    q.SetOnLine([&](TObject*, const std::string& L) {
        // count-stdin prints once its input has ended, so CloseInput has already been called in
        // the thread and the join is short.
        writer.join();
        log.Lines.push_back(L);
    });
    q.Start();
    ASSERT_TRUE(log.WaitDone());
    // Needed when no line came: destroying a std::thread that is still joinable ends the whole
    // program.
    if (writer.joinable()) writer.join();
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"100000"}));
}

TEST(Input, CloseInputWithoutARunOrAfterStopDoesNothing) {
    TQuaybridge q(nullptr);
    q.CloseInput();
    TEventLog log;
    log.Attach(q);
    // wait-stdin holds the child until its input ends, so a CloseInput that still worked after
    // Stop could let "ended" through.
    q.SetCommand(ChildCommand({"print", "up\\n", "wait-stdin", "print", "ended\\n"}));
    q.SetOnLine([&](TObject*, const std::string& L) {
        log.Lines.push_back(L);
        q.Stop();
        q.CloseInput();
    });
    q.Start();
    ASSERT_TRUE(log.WaitDone());
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"up"}));
    EXPECT_EQ(q.GetExitCode(), -9);
}

TEST(Children, StopLeavesNeitherChildNorGrandchild) {
    TQuaybridge q(nullptr);
    TEventLog log;
    log.Attach(q);
    q.SetCommand(ChildCommand({"spawn-grandchild", "sleep", "60000", "--", "pid", "sleep", "60000"}));
    std::vector<long> pids;
    q.SetOnLine([&](TObject*, const std::string& L) {
        // The process id is the line's last word. Without a space, rfind gives npos, and adding 1
        // wraps to 0, which takes the whole line.
        pids.push_back(std::stol(L.substr(L.rfind(' ') + 1)));
        // Waits for both ids, since a Stop after the first could come before the other process has
        // reported itself.
        if (pids.size() == 2) q.Stop();
    });
    q.Start();
    ASSERT_TRUE(log.WaitDone());
    ASSERT_EQ(pids.size(), 2u);
    for (long pid : pids) EXPECT_TRUE(WaitProcessGone(pid)) << pid;
    EXPECT_EQ(q.GetExitCode(), -9);
}

TEST(Launch, ExitCodeSaysHowTheRunEnded) {
    struct TCase {
        std::string Name;
        std::string Command;
        std::function<void(TQuaybridge&)> Prepare;
        std::int32_t ExitCode;
    };
    const auto none = [](TQuaybridge&) {};
    // A child that ends by itself gives its own code, a run that never got a child because of a
    // failure gives -1, and a stopped run gives -9, even when the Stop came before there was a
    // child.
    for (const TCase& t : std::vector<TCase>{
             {"its own code", ChildCommand({"exit", "5"}), none, 5},
             {"a program that cannot start", "no-such-program-anywhere", none, -1},
             {"OnStart threw", ChildCommand({"exit", "5"}),
              [](TQuaybridge& q) {
                  // The exception keeps the child from being started, hence -1 and not the 5 of
                  // its script.
                  q.SetOnStart([](TObject*, const std::string&) { throw Exception("no"); });
              },
              -1},
             {"stopped before its child existed", ChildCommand({"exit", "5"}),
              [](TQuaybridge& q) { q.SetOnStart([&q](TObject*, const std::string&) { q.Stop(); }); }, -9},
             {"stopped", ChildCommand({"print", "up\\n", "sleep", "60000"}),
              [](TQuaybridge& q) { q.SetOnLine([&q](TObject*, const std::string&) { q.Stop(); }); }, -9}}) {
        SCOPED_TRACE(t.Name);
        TQuaybridge q(nullptr);
        q.SetCommand(t.Command);
        bool done = false;
        q.SetOnDone([&](TObject*) { done = true; });
        t.Prepare(q);
        q.Start();
        // Both conditions are needed: OnDone is raised before IsRunning turns false.
        ASSERT_TRUE(PumpUntil([&] { return done && !q.IsRunning(); }));
        EXPECT_EQ(q.GetExitCode(), t.ExitCode);
    }
}

TEST(Launch, StartPostedFromOnDoneBeginsTheNextRun) {
    TQuaybridge q(nullptr);
    q.SetCommand(ChildCommand({"print", "run\\n"}));
    int runs = 0;
    std::vector<std::string> errors;
    q.SetOnError([&](TObject*, const std::string& E) { errors.push_back(E); });
    q.SetOnDone([&](TObject*) {
        // Start is posted instead of called here, because the finished run is still winding up
        // inside OnDone. The first and second OnDone each post a start and the third does not,
        // which makes three runs.
        if (++runs < 3) Application->Post([&] { q.Start(); });
    });
    q.Start();
    ASSERT_TRUE(PumpUntil([&] { return runs == 3 && !q.IsRunning(); }));
    // The streamed part is evaluated only on failure, so front() is not called on an empty vector.
    EXPECT_TRUE(errors.empty()) << errors.front();
}
