// Terminal mode: children on a pseudo-terminal behave as for a person.
// Real programs of the system (sh, stty, python3) are the children here:
// what they see of their terminal is the point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ostrel/ostrel.hpp"
#include "support/run_to_end.hpp"

using namespace Ostrel;
using namespace OstrelTest;

namespace {

std::string Shell(const std::string& Script) { return "sh -c " + QuoteWord(Script); }

struct TTerminalRun {
    TQuaybridge Console{nullptr};
    TEventLog Log;

    explicit TTerminalRun(const std::string& Command) {
        Log.Attach(Console);
        Console.SetTerminal(true);
        Console.SetCommand(Command);
        Console.SetTimeOutDelay(10000);
    }

    bool Has(const std::string& Line) const {
        return std::find(Log.Lines.begin(), Log.Lines.end(), Line) != Log.Lines.end();
    }
};

// Python at its own prompt: "print(6 * 7)" typed at the first, the end of
// input at the next. Runs to the end; returns the prompts seen.
int TypeAtPythonsPrompt(TTerminalRun& Run) {
    Run.Console.SetPrompt(">>> ");
    int prompts = 0;
    Run.Console.SetOnPrompt([&](TObject*, const std::string&) {
        if (++prompts == 1)
            Run.Console.WriteLN("print(6 * 7)");
        else
            Run.Console.CloseInput();
    });
    Run.Console.Start();
    EXPECT_TRUE(Run.Log.WaitDone());
    return prompts;
}

}  // namespace

TEST(TerminalPosix, TheChildHasAQuietTerminalOfItsOwn) {
    TTerminalRun run(
        Shell("test -t 0 && test -t 1 && test -t 2 && echo all three; "
              "stty size; echo \"$TERM\"; ps -o sid= -o tpgid= -p $$; echo $$; "
              "printf 'crlf\\r\\n'; read line; echo \"read $line\""));
    run.Console.SetKeepEmptyLines(true);
    run.Console.SetOnStart([&](TObject*, const std::string&) { run.Console.WriteLN("typed"); });
    run.Console.Start();
    ASSERT_TRUE(run.Log.WaitDone());
    ASSERT_EQ(run.Log.Lines.size(), 7u) << testing::PrintToString(run.Log.Lines);
    EXPECT_EQ(run.Log.Lines[0], "all three");
    EXPECT_EQ(run.Log.Lines[1], "24 80");
    EXPECT_EQ(run.Log.Lines[2], "dumb");
    // The shell leads its session and its terminal's foreground.
    const std::string pid = run.Log.Lines[4];
    std::string ids = run.Log.Lines[3];
    ids.erase(std::unique(ids.begin(), ids.end(), [](char a, char b) { return a == ' ' && b == ' '; }),
              ids.end());
    if (!ids.empty() && ids.front() == ' ') ids.erase(0, 1);
    EXPECT_EQ(ids, pid + " " + pid);
    // LF stays LF (one line end after the CR, no empty line), and what was
    // typed is not echoed.
    EXPECT_EQ(run.Log.Lines[5], "crlf");
    EXPECT_EQ(run.Log.Lines[6], "read typed");
    EXPECT_EQ(run.Console.GetExitCode(), 0);
}

TEST(TerminalPosix, TermIsDumbUnlessTheEnvironmentSetsIt) {
    struct TCase {
        std::string Environment;
        std::string Term;
    };
    SetHostVariable("TERM", "xterm-from-host");
    for (const TCase& c : std::vector<TCase>{{"", "dumb"},
                                             {std::string("HOME=/\0", 7), "dumb"},
                                             {std::string("TERM=vt100\0HOME=/\0\0", 19), "vt100"}}) {
        SCOPED_TRACE(c.Term);
        TTerminalRun run(Shell("echo \"$TERM\""));
        run.Console.SetEnvironment(c.Environment);
        run.Console.Start();
        ASSERT_TRUE(run.Log.WaitDone());
        EXPECT_EQ(run.Log.Lines, (std::vector<std::string>{c.Term}));
    }
}

TEST(TerminalPosix, SetTerminalSizeBeforeAndDuringARunTellsTheChild) {
    TTerminalRun run(Shell("trap 'stty size' WINCH; stty size; while :; do sleep 0.02; done"));
    run.Console.SetTerminalSize(132, 43);
    run.Console.SetOnLine([&](TObject*, const std::string& L) {
        run.Log.Lines.push_back(L);
        if (L == "43 132") run.Console.SetTerminalSize(100, 30);
        if (L == "30 100") run.Console.Stop();
    });
    run.Console.Start();
    ASSERT_TRUE(run.Log.WaitDone());
    EXPECT_EQ(run.Log.Lines, (std::vector<std::string>{"43 132", "30 100"}));
    // The next run starts with the size last set.
    EXPECT_EQ(run.Console.GetTerminalColumns(), 100);
    EXPECT_EQ(run.Console.GetTerminalRows(), 30);
}

// C stdio buffers a pipe but not a terminal: the first line arrives while
// the program still runs.
TEST(TerminalPosix, AProgramThatBuffersPipesShowsItsLinesAtOnce) {
    for (bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "terminal" : "pipes");
        // Buffered even if the host asks Python for unbuffered output.
        TTerminalRun run(
            Shell("unset PYTHONUNBUFFERED; exec python3 -c \"import time\nprint('first')\n"
                  "time.sleep(2)\nprint('last')\""));
        run.Console.SetTerminal(terminal);
        bool firstBeforeEnd = false;
        run.Console.SetOnLine([&](TObject*, const std::string& L) {
            run.Log.Lines.push_back(L);
            if (L == "first")
                firstBeforeEnd =
                    std::find(run.Log.Lines.begin(), run.Log.Lines.end(), "last") == run.Log.Lines.end();
        });
        run.Console.SetTimeOutDelay(500);
        // Where the silence of the sleep falls: before any line, or between
        // the two (however long Python takes to start).
        bool timedOutBeforeFirst = false;
        bool timedOutBetween = false;
        run.Console.SetOnTimeOut([&](TObject*, bool&) {
            timedOutBeforeFirst = timedOutBeforeFirst || run.Log.Lines.empty();
            timedOutBetween = timedOutBetween || run.Log.Lines == std::vector<std::string>{"first"};
        });
        run.Console.Start();
        ASSERT_TRUE(run.Log.WaitDone());
        EXPECT_EQ(run.Log.Lines, (std::vector<std::string>{"first", "last"}));
        EXPECT_TRUE(firstBeforeEnd);
        // Through pipes both lines come at the end, after the silence; on a
        // terminal the first comes at once, the silence after it.
        if (!terminal) {
            EXPECT_TRUE(timedOutBeforeFirst);
        }
        EXPECT_EQ(timedOutBetween, terminal);
    }
}

// python3 without -i at its own prompt, as for a person: it prompts only
// because its input is a terminal; CloseInput ends it as Ctrl-D does.
TEST(TerminalPosix, PythonAtItsOwnPrompt) {
    TTerminalRun run("python3 -q");
    run.Console.SetTimeOutDelay(200);
    EXPECT_EQ(TypeAtPythonsPrompt(run), 2);
    // Nothing echoes the typed line, so the answer follows the prompt.
    EXPECT_TRUE(run.Has(">>> 42")) << testing::PrintToString(run.Log.Lines);
    EXPECT_EQ(run.Console.GetExitCode(), 0);
}

// An interactive shell with job control: a job in its own process group,
// the shell's own exit status.
TEST(TerminalPosix, InteractiveShellWithJobControl) {
    // The prompt of every user, root's too.
    SetHostVariable("PS1", "$ ");
    TTerminalRun run("sh -i");
    run.Console.SetPrompt("$ ");
    run.Console.SetTimeOutDelay(200);
    const std::vector<std::string> commands = {"sleep 30 &", "ps -o pgid= -p $! | tr -d ' '; echo $!",
                                               "kill %1; wait; echo waited", "exit 7"};
    std::size_t sent = 0;
    run.Console.SetOnPrompt([&](TObject*, const std::string&) {
        if (sent < commands.size()) run.Console.WriteLN(commands[sent++]);
    });
    run.Console.Start();
    ASSERT_TRUE(run.Log.WaitDone());
    EXPECT_EQ(sent, commands.size());
    // Typed lines are not echoed: an answer follows the prompts before it.
    std::vector<std::string> answers;
    for (std::string line : run.Log.Lines) {
        while (line.compare(0, 2, "$ ") == 0) line.erase(0, 2);
        answers.push_back(line);
    }
    // The job leads a process group of its own.
    ASSERT_GE(answers.size(), 3u) << testing::PrintToString(run.Log.Lines);
    EXPECT_EQ(answers[0], answers[1]);
    EXPECT_GT(std::stol(answers[0]), 0);
    EXPECT_EQ(answers[2], "waited");
    EXPECT_EQ(run.Console.GetExitCode(), 7);
}

// Everything written before CloseInput is read, then the end of input,
// also after a line begun.
TEST(TerminalPosix, CloseInputSendsTheEndOfFileAfterWhatWaits) {
    struct TCase {
        std::string Text;
        std::string Count;
    };
    for (const TCase& c : std::vector<TCase>{{"", "0"}, {"a\nb\nc\n", "6"}, {"a\nb", "3"}}) {
        SCOPED_TRACE(testing::PrintToString(c.Text));
        TTerminalRun run(Shell("sleep 0.2; wc -c"));
        run.Console.SetOnStart([&](TObject*, const std::string&) {
            run.Console.Write(c.Text);
            run.Console.CloseInput();
            run.Console.Write("after the end\n");
        });
        run.Console.Start();
        ASSERT_TRUE(run.Log.WaitDone());
        ASSERT_EQ(run.Log.Lines.size(), 1u) << testing::PrintToString(run.Log.Lines);
        EXPECT_EQ(run.Log.Lines[0].substr(run.Log.Lines[0].find_first_not_of(' ')), c.Count);
        EXPECT_EQ(run.Console.GetExitCode(), 0);
    }
}

// Stop ends the whole session: the shell, which ignores SIGHUP, and a job
// in a process group of its own.
TEST(TerminalPosix, StopEndsTheSessionOfAChildThatIgnoresHangUp) {
    TTerminalRun run(Shell("trap '' HUP; set -m; sleep 60 & echo $!; sleep 60; echo survived"));
    long job = 0;
    run.Console.SetOnLine([&](TObject*, const std::string& L) {
        run.Log.Lines.push_back(L);
        job = std::stol(L);
        run.Console.Stop();
    });
    run.Console.Start();
    ASSERT_TRUE(run.Log.WaitDone());
    ASSERT_GT(job, 0);
    EXPECT_TRUE(WaitProcessGone(job));
    EXPECT_EQ(run.Console.GetExitCode(), -9);
    EXPECT_EQ(run.Log.Lines.size(), 1u);
}

// What a child wrote just before it ended is still on its way through the
// terminal when its end is seen: all of it arrives. A background job that
// holds the terminal open does not hold the run.
TEST(TerminalPosix, TheLastOutputOfAChildThatEndsArrivesWhole) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        TTerminalRun run("seq 100000");
        run.Console.Start();
        ASSERT_TRUE(run.Log.WaitDone());
        ASSERT_EQ(run.Log.Lines.size(), 100000u) << "attempt " << attempt;
        EXPECT_EQ(run.Log.Lines.back(), "100000");
    }
    TTerminalRun held(Shell("sleep 5 & echo started; exit 3"));
    held.Console.Start();
    ASSERT_TRUE(held.Log.WaitDone());
    EXPECT_TRUE(held.Has("started"));
    EXPECT_EQ(held.Console.GetExitCode(), 3);
}

// A grandchild that ignores the hang-up and holds the terminal, writing a
// line every few milliseconds: the run ends soon after the child with the
// child's last output, whatever the grandchild writes on. A handler slower
// than the grandchild finds its next line waiting after each of its own,
// so the terminal is never empty when the pump looks after a hand-over.
// The grandchild writes each line in one call: print writes a line and its
// end in two, and the child's line could come between them.
TEST(TerminalPosix, AGrandchildThatWritesOnDoesNotHoldTheEnd) {
    for (const auto handling : {0ms, 10ms}) {
        SCOPED_TRACE("each line after the child's last takes " + std::to_string(handling.count()) + " ms");
        TTerminalRun run(
            Shell("trap '' HUP; python3 -c 'import os, time\nwhile True: os.write(1, b\"tick\\n\"); "
                  "time.sleep(0.005)' & "
                  "echo \"job $!\"; sleep 0.3; echo child-done"));
        std::unique_ptr<THeldProcess> job;
        run.Console.SetOnLine([&](TObject*, const std::string& L) {
            if (run.Has("child-done")) std::this_thread::sleep_for(handling);
            run.Log.Lines.push_back(L);
            if (L.rfind("job ", 0) == 0) job = std::make_unique<THeldProcess>(std::stol(L.substr(4)));
        });
        run.Console.Start();
        const bool done = run.Log.WaitDone(10s);
        ASSERT_TRUE(job);
        job->Kill();
        ASSERT_TRUE(done);
        EXPECT_TRUE(run.Has("child-done")) << testing::PrintToString(run.Log.Lines);
        EXPECT_EQ(run.Console.GetExitCode(), 0);
    }
}

// A line longer than the terminal takes in its line mode (4096 bytes on
// Linux) reaches the child whole, as do the lines around it, on a quiet
// terminal and on one that echoes; a child that has the terminal pass
// bytes on as they come gets them unchanged.
TEST(TerminalPosix, LinesLongerThanTheTerminalTakesArriveWhole) {
    struct TCase {
        std::string Script;
        std::string Input;
        std::string Count;
    };
    const std::string longLine = std::string(10000, 'x') + "\n";
    const std::vector<TCase> cases = {
        {"echo ready; wc -c", longLine, "10001"},
        {"echo ready; wc -c", "ab\n" + longLine + "c\t" + longLine + std::string(300, 'y'), "20307"},
        {"stty -icanon; echo ready; head -c 10001 | tr -d x | wc -c", longLine, "1"},
    };
    for (const bool echo : {false, true}) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.Script + (echo ? " (echo)" : ""));
            TTerminalRun run(Shell(c.Script));
            run.Console.SetTerminalEcho(echo);
            run.Console.SetOnLine([&](TObject*, const std::string& L) {
                run.Log.Lines.push_back(L);
                if (L != "ready") return;
                run.Console.Write(c.Input);
                run.Console.CloseInput();
            });
            run.Console.Start();
            ASSERT_TRUE(run.Log.WaitDone());
            // What the terminal echoed comes before the count, a tail
            // without a line end on the count's own line. A terminal that
            // passes bytes on as they come echoes the end-of-file
            // character as one more ("^D"), when the child reads up to it:
            // that may be after the count.
            ASSERT_GE(run.Log.Lines.size(), 2u);
            if (!echo) {
                EXPECT_EQ(run.Log.Lines.size(), 2u);
            }
            const auto counted =
                std::find_if(run.Log.Lines.rbegin(), run.Log.Lines.rend(), [](const std::string& L) {
                    return !L.empty() && std::isdigit(static_cast<unsigned char>(L.back()));
                });
            ASSERT_NE(counted, run.Log.Lines.rend()) << testing::PrintToString(run.Log.Lines);
            EXPECT_EQ(counted->substr(counted->find_last_not_of("0123456789") + 1), c.Count);
            EXPECT_LE(counted - run.Log.Lines.rbegin(), 1);
            EXPECT_EQ(run.Console.GetExitCode(), 0);
        }
    }
}

// TerminalEcho: the terminal echoes as for a person; what the child sets
// of its terminal holds.
TEST(TerminalPosix, TerminalEchoEchoesAReadLineOnce) {
    for (const bool echo : {false, true}) {
        SCOPED_TRACE(echo ? "echo" : "quiet");
        TTerminalRun run(Shell("read line; echo \"got $line\""));
        run.Console.SetTerminalEcho(echo);
        run.Console.SetOnStart([&](TObject*, const std::string&) { run.Console.WriteLN("typed"); });
        run.Console.Start();
        ASSERT_TRUE(run.Log.WaitDone());
        const std::vector<std::string> expected =
            echo ? std::vector<std::string>{"typed", "got typed"} : std::vector<std::string>{"got typed"};
        EXPECT_EQ(run.Log.Lines, expected);
    }
}

TEST(TerminalPosix, TerminalEchoNeverShowsAPasswordReadWithoutEcho) {
    TTerminalRun run("python3 -c " + QuoteWord("import getpass\np = getpass.getpass('Password: ')\n"
                                               "print('length', len(p))"));
    run.Console.SetTerminalEcho(true);
    run.Console.SetPrompt("Password: ");
    run.Console.SetInstantPrompt(true);
    run.Console.SetOnPrompt([&](TObject*, const std::string&) { run.Console.WriteLN("s3cret!"); });
    run.Console.Start();
    ASSERT_TRUE(run.Log.WaitDone());
    EXPECT_EQ(run.Log.Lines, (std::vector<std::string>{"Password: ", "length 7"}));
}

// Python's line editor sets its terminal up itself: it echoes what it
// reads, once, where the terminal echoed when it began, and nothing on a
// quiet terminal.
TEST(TerminalPosix, TerminalEchoLeavesALineEditorItsOwnEcho) {
    for (const bool echo : {false, true}) {
        SCOPED_TRACE(echo ? "echo" : "quiet");
        TTerminalRun run("python3 -q -i");
        run.Console.SetTerminalEcho(echo);
        run.Console.SetInstantPrompt(true);
        EXPECT_GE(TypeAtPythonsPrompt(run), 2);
        const auto typed =
            std::count_if(run.Log.Lines.begin(), run.Log.Lines.end(),
                          [](const std::string& L) { return L.find("print(6 * 7)") != std::string::npos; });
        EXPECT_EQ(typed, echo ? 1 : 0) << testing::PrintToString(run.Log.Lines);
        EXPECT_EQ(run.Log.Lines.size(), echo ? 3u : 2u);
        EXPECT_TRUE(run.Has(echo ? "42" : ">>> 42"));
    }
}

// CloseInput right after Start, everything written still waiting: the end
// of input reaches each program as it reads, in the mode it reads in (a
// line editor's own or the terminal's line mode), and ends it.
TEST(TerminalPosix, TheEndOfInputHoweverEarlyEndsRealPrograms) {
    struct TCase {
        std::string Command;
        std::string Input;
    };
    std::vector<TCase> cases = {{"python3 -q", "print(6*7)"},
                                {"bash --norc --noprofile -i", "echo $((6*7))"},
                                {"sqlite3", "select 6*7;"},
                                {"bc -q", "6*7"}};
    if (std::system("command -v node > /dev/null") == 0) cases.push_back({"node", "console.log(6*7)"});
    for (const TCase& c : cases) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            SCOPED_TRACE(c.Command + ", attempt " + std::to_string(attempt));
            TTerminalRun run(c.Command);
            run.Console.SetOnStart([&](TObject*, const std::string&) {
                run.Console.WriteLN(c.Input);
                run.Console.CloseInput();
            });
            run.Console.Start();
            ASSERT_TRUE(run.Log.WaitDone());
            EXPECT_TRUE(std::any_of(run.Log.Lines.begin(), run.Log.Lines.end(), [](const std::string& L) {
                return L.find("42") != std::string::npos;
            })) << testing::PrintToString(run.Log.Lines);
            EXPECT_EQ(run.Console.GetExitCode(), 0);
        }
    }
}
