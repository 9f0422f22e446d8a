// The `ostrel` command as a person meets it: what it says on standard
// error and the status it exits with, for runs that cannot be made and
// for runs that end.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/run_helpers.hpp"

namespace {

struct TCommandRun {
    std::string Errors;  // or the output, for runs that show it
    int ExitStatus = -1;
};

TCommandRun RunShellLine(const std::string& Line);

// The command with Arguments after "run", in colourless words; standard
// input empty, standard output dropped.
TCommandRun RunCommand(const std::vector<std::string>& Arguments) {
    std::string line = "NO_COLOR=1 " + OstrelTest::QuoteWord(OSTREL_COMMAND) + " run";
    for (const std::string& word : Arguments) line += " " + OstrelTest::QuoteWord(word);
    return RunShellLine(line + " 2>&1 >/dev/null </dev/null");
}

// What the shell command line writes to standard output, and its status.
TCommandRun RunShellLine(const std::string& Line) {
    TCommandRun run;
    FILE* command = ::popen(Line.c_str(), "r");
    if (!command) return run;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, command)) run.Errors.append(buffer, n);
    const int status = ::pclose(command);
    if (WIFEXITED(status)) run.ExitStatus = WEXITSTATUS(status);
    return run;
}

std::string Replaced(std::string Text, const std::string& Dir) {
    for (std::size_t at; (at = Text.find("{dir}")) != std::string::npos;) Text.replace(at, 5, Dir);
    return Text;
}

class OstrelCommandPosix : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ostrel-command-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        FDir = pattern;
        std::ofstream(FDir + "/plain") << "echo not run\n";
    }
    void TearDown() override { std::system(("rm -rf " + OstrelTest::QuoteWord(FDir)).c_str()); }

    std::string FDir;
};

struct TCase {
    const char* Name;
    std::vector<std::string> Arguments;  // {dir}: a scratch folder holding a file "plain"
    const char* Errors;
    int ExitStatus;
};

TEST_F(OstrelCommandPosix, SaysWhatFailedAndExitsAsShellsDo) {
    const TCase cases[] = {
        {"program missing",
         {"--", "ostrel-no-such-program"},
         "ostrel: cannot start 'ostrel-no-such-program': No such file or directory (Error Creating Process  "
         "Error Code :2)\n",
         127},
        {"program not executable",
         {"--", "{dir}/plain"},
         "ostrel: cannot start '{dir}/plain': Permission denied (Error Creating Process  Error Code :13)\n",
         126},
        {"program a folder",
         {"--", "{dir}"},
         "ostrel: cannot start '{dir}': it is a folder (Error Creating Process  Error Code :13)\n",
         126},
        {"directory missing",
         {"--dir", "{dir}/none", "--", "sh", "-c", "touch {dir}/started"},
         "ostrel: --dir: no folder '{dir}/none': No such file or directory\n",
         2},
        {"directory a file",
         {"--dir", "{dir}/plain", "--", "sh", "-c", "touch {dir}/started"},
         "ostrel: --dir: '{dir}/plain' is not a folder\n",
         2},
        {"log file in no folder",
         {"--log", "{dir}/none/run.log", "--", "sh", "-c", "touch {dir}/started"},
         "ostrel: --log: cannot create '{dir}/none/run.log': No such file or directory\n",
         2},
        {"log file a folder",
         {"--log", "{dir}", "--", "sh", "-c", "touch {dir}/started"},
         "ostrel: --log: cannot create '{dir}': Is a directory\n",
         2},
        {"time-out below its range",
         {"--timeout", "9", "sh", "-c", "touch {dir}/started"},
         "ostrel: --timeout takes milliseconds from 10 to 10000, not '9'; ostrel run --help lists the "
         "options\n",
         2},
        {"time-out 0",
         {"--timeout", "0", "sh", "-c", "touch {dir}/started"},
         "ostrel: --timeout takes milliseconds from 10 to 10000, not '0'; ostrel run --help lists the "
         "options\n",
         2},
        {"time-out above its range",
         {"--timeout", "10001", "sh", "-c", "touch {dir}/started"},
         "ostrel: --timeout takes milliseconds from 10 to 10000, not '10001'; ostrel run --help lists the "
         "options\n",
         2},
        {"time-out no number",
         {"--timeout", "1e3", "sh", "-c", "touch {dir}/started"},
         "ostrel: --timeout takes milliseconds from 10 to 10000, not '1e3'; ostrel run --help lists the "
         "options\n",
         2},
        {"unknown short option",
         {"-x", "sh", "-c", "touch {dir}/started"},
         "ostrel: unknown option -x; ostrel run --help lists the options\n",
         2},
        {"unknown long option",
         {"--frobnicate", "1", "sh", "-c", "touch {dir}/started"},
         "ostrel: unknown option --frobnicate; ostrel run --help lists the options\n",
         2},
        {"option without its value",
         {"--prompt"},
         "ostrel: option --prompt needs a value; ostrel run --help lists the options\n",
         2},
        {"no program",
         {"--timeout", "10"},
         "ostrel: no program given; ostrel run --help lists the options\n",
         2},
        {"--size without rows",
         {"--size", "80", "--", "sh", "-c", "touch {dir}/started"},
         "ostrel: --size takes COLUMNSxROWS, each from 1 to 65535, not '80'; ostrel run --help lists the "
         "options\n",
         2},
        {"--size of 0",
         {"--size", "0x24", "--", "sh", "-c", "touch {dir}/started"},
         "ostrel: --size takes COLUMNSxROWS, each from 1 to 65535, not '0x24'; ostrel run --help lists the "
         "options\n",
         2},
        {"--columns above its range",
         {"--columns", "65536", "--", "sh", "-c", "touch {dir}/started"},
         "ostrel: --columns takes a number of characters from 1 to 65535, not '65536'; ostrel run --help "
         "lists the options\n",
         2},
        {"--expect not a pattern",
         {"--prompt", "> ", "--expect", "(", "--send", "x", "--", "sh", "-c", "touch {dir}/started"},
         "ostrel: --expect takes an ECMAScript regular expression (Mismatched '(' and ')' in regular "
         "expression), not '('; "
         "ostrel run --help lists the options\n",
         2},
        {"--expect without a --send after it",
         {"--prompt", "> ", "--send", "x", "--expect", "y", "--", "sh", "-c", "touch {dir}/started"},
         "ostrel: --expect needs a --send after it: the text that waits for the pattern; ostrel run --help "
         "lists the options\n",
         2},
        {"--prompt-delay and another --timeout",
         {"--prompt-delay", "100", "--timeout", "200", "--", "sh", "-c", "touch {dir}/started"},
         "ostrel: --prompt-delay and --timeout are one silence: give one of them, or the same for both; "
         "ostrel run --help lists the options\n",
         2},
        {"--rows no number",
         {"--rows", "x", "--", "sh", "-c", "touch {dir}/started"},
         "ostrel: --rows takes a number of lines from 1 to 65535, not 'x'; ostrel run --help lists the "
         "options\n",
         2},
        // Runs that end, in the user's terms; no status of the component.
        {"time-out at its bounds",
         {"--timeout", "10", "--timeout", "10000", "--", "true"},
         "[ostrel exit] exit status 0\n",
         0},
        {"exit status", {"--", "sh", "-c", "exit 3"}, "[ostrel exit] exit status 3\n", 3},
        {"ended by a signal",
         {"--", "sh", "-c", "kill -TERM $$"},
         "[ostrel exit] ended by signal 15 (Terminated)\n",
         143},
        // A silence is shown only when asked for.
        {"silence, not shown", {"--", "sleep", "1.2"}, "[ostrel exit] exit status 0\n", 0},
        {"silence, --timeout",
         {"--timeout", "100", "--", "sleep", "0.4"},
         "[ostrel time-out] no output for 100 ms\n[ostrel exit] exit status 0\n",
         0},
        {"verbose",
         {"--verbose", "--", "true"},
         "[ostrel start] 'true'\n[ostrel status] Normal Thread Termination\n[ostrel exit] exit status 0\n",
         0},
    };
    ASSERT_EQ(::chmod((FDir + "/plain").c_str(), 0644), 0);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> arguments;
        for (const std::string& word : c.Arguments) arguments.push_back(Replaced(word, FDir));
        const TCommandRun run = RunCommand(arguments);
        EXPECT_EQ(run.Errors, Replaced(c.Errors, FDir));
        EXPECT_EQ(run.ExitStatus, c.ExitStatus);
        // Nothing refused ever starts the child ("sh -c 'touch {dir}/started'").
        if (c.ExitStatus == 2) {
            EXPECT_NE(::access((FDir + "/started").c_str(), F_OK), 0);
        }
    }
}

// Runs the command with Input on its standard input; its output as it
// shows it, its events dropped.
TCommandRun RunWithInput(const std::vector<std::string>& Arguments, const std::string& Input,
                         const std::string& Dir) {
    const std::string inputFile = Dir + "/input";
    std::ofstream(inputFile, std::ios::binary) << Input;
    std::string line = OstrelTest::QuoteWord(OSTREL_COMMAND) + " run";
    for (const std::string& word : Arguments) line += " " + OstrelTest::QuoteWord(word);
    return RunShellLine(line + " 2>/dev/null <" + OstrelTest::QuoteWord(inputFile));
}

// Real programs through the command, as a person runs them: the end of
// standard input ends the program's, which then ends by itself with its
// own status; a prompt shows once, with what is sent after it.
TEST_F(OstrelCommandPosix, RealProgramsEndWhenTheirInputEnds) {
    struct TProgramCase {
        const char* Name;
        std::vector<std::string> Arguments;
        std::string Input;
        std::string Output;
        int ExitStatus;
    };
    const std::string python = "import time\ntime.sleep(0.3)\nprint('finished')";
    const std::vector<TProgramCase> cases = {
        {"bc", {"--", "bc", "-q"}, "2+3\nquit\n", "5\n", 0},
        {"sort", {"--", "sort"}, "3\n1\n2\n", "1\n2\n3\n", 0},
        {"wc", {"--", "wc", "-l"}, "a\nb\nc\n", "3\n", 0},
        {"sh", {"--", "sh"}, "cd /tmp\npwd\nexit 4\n", "/tmp\n", 4},
        {"sqlite3",
         {"--", "sqlite3"},
         "create table t(a);\ninsert into t values (1), (2);\nselect sum(a) from t;\n",
         "3\n",
         0},
        {"silent, then output", {"--timeout", "50", "--", "python3", "-c", python}, "", "finished\n", 0},
        {"silent, with --auto-terminate",
         {"--timeout", "50", "--auto-terminate", "--", "python3", "-c", python},
         "",
         "",
         137},
        {"--send at each prompt",
         {"--prompt", ">>> ", "--timeout", "100", "--send", "print(6*7)", "--send", "x = 1", "--send",
          "exit(5)", "--", "python3", "-i", "-q"},
         "print('standard input is not read')\n",
         ">>> print(6*7)\n42\n>>> x = 1\n>>> exit(5)\n",
         5},
        // Answered at once, where the silence would take ten seconds a prompt.
        {"the prompt at once",
         {"--prompt", ">>> ", "--timeout", "10000", "--send", "print(6*7)", "--send", "exit(5)", "--",
          "python3", "-i", "-q"},
         "",
         ">>> print(6*7)\n42\n>>> exit(5)\n",
         5},
        {"--prompt-delay",
         {"--prompt", ">>> ", "--prompt-delay", "100", "--send", "print(6*7)", "--send", "exit(5)", "--",
          "python3", "-i", "-q"},
         "",
         ">>> print(6*7)\n42\n>>> exit(5)\n",
         5},
        // The first prompt goes unanswered: the answer waits for "ready".
        {"--expect",
         {"--prompt", "> ", "--expect", "^rea", "--send", "go", "--", "sh", "-c",
          "printf '> '; sleep 0.3; echo; echo ready; printf '> '; read x; echo \"x=$x\""},
         "",
         "> \nready\n> go\nx=go\n",
         0},
        // Input that came before the prompt showed: nothing echoes it, as
        // in a terminal whose program reads a pipe.
        {"piped lines before the prompt",
         {"--prompt", ">>> ", "--timeout", "100", "--", "python3", "-i", "-q"},
         "x = 1\n",
         ">>> >>> \n",
         0},
        {"--keep-empty-lines", {"--keep-empty-lines", "--", "printf", "x\\n\\ny\\n"}, "", "x\n\ny\n", 0},
        {"empty lines dropped", {"--", "printf", "x\\n\\ny\\n"}, "", "x\ny\n", 0},
        {"--terminal",
         {"--terminal", "--", "sh", "-c", "test -t 0 && test -t 1 && stty size"},
         "",
         "24 80\n",
         0},
        {"--size", {"--terminal", "--size", "100x30", "--", "stty", "size"}, "", "30 100\n", 0},
        {"--columns and --rows",
         {"--terminal", "--columns", "90", "--rows", "20", "--", "stty", "size"},
         "",
         "20 90\n",
         0},
        {"--terminal at python's own prompt",
         {"--terminal", "--prompt", ">>> ", "--timeout", "100", "--send", "print(6*7)", "--", "python3",
          "-q"},
         "",
         ">>> print(6*7)\n42\n>>> \n",
         0},
        // The terminal echoes what it is sent, once.
        {"--terminal, input ended", {"--terminal", "--", "wc", "-l"}, "a\nb\n", "a\nb\n2\n", 0},
    };
    for (const TProgramCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TCommandRun run = RunWithInput(c.Arguments, c.Input, FDir);
        EXPECT_EQ(run.Errors, c.Output);
        EXPECT_EQ(run.ExitStatus, c.ExitStatus);
    }
}

}  // namespace

// The markers are in colour only where standard error is a terminal (here
// script's), and NO_COLOR set to anything but empty turns colour off.
TEST_F(OstrelCommandPosix, ColourOnlyOnATerminalUnlessNoColor) {
    const std::string run = OstrelTest::QuoteWord(OSTREL_COMMAND) + " run -- true";
    const std::string onTerminal = "script -qec " + OstrelTest::QuoteWord(run) + " /dev/null";
    const std::string coloured = "\033[1;36m[ostrel exit]\033[0m exit status 0";
    const std::string plain = "[ostrel exit] exit status 0";
    const struct {
        const char* Name;
        std::string Line;
        std::string Shown;
    } cases[] = {
        {"terminal", "env -u NO_COLOR " + onTerminal, coloured},
        {"terminal, NO_COLOR empty", "NO_COLOR= " + onTerminal, coloured},
        {"terminal, NO_COLOR set", "NO_COLOR=1 " + onTerminal, plain},
        {"pipe", "env -u NO_COLOR " + run + " 2>&1", plain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TCommandRun result = RunShellLine(c.Line + " </dev/null");
        EXPECT_EQ(result.ExitStatus, 0);
        // script ends its lines as a terminal does, with CR LF.
        std::string shown = result.Errors;
        shown.erase(std::remove(shown.begin(), shown.end(), '\r'), shown.end());
        EXPECT_EQ(shown, c.Shown + "\n");
    }
}

namespace {

// What the shell line shows on standard output, its standard input empty,
// with the scratch folder's path for {dir}.
TCommandRun RunCommandLine(const std::string& Line, const std::string& Dir) {
    return RunShellLine("{ " + Replaced(Line, Dir) + "; } 2>/dev/null </dev/null");
}

std::string Command() { return OstrelTest::QuoteWord(OSTREL_COMMAND); }

}  // namespace

// The child's environment on a terminal: TERM dumb unless --env names it,
// whatever --env adds; the pagers cat, so that git and man end by
// themselves with all their output; on pipes the caller's TERM as it is.
TEST_F(OstrelCommandPosix, TerminalEnvironmentKeepsItsRules) {
    ASSERT_EQ(
        std::system(("git init -q " + FDir + "/repo && cd " + FDir +
                     "/repo && git -c user.name=A -c user.email=a@b commit -q --allow-empty -m first && "
                     "git -c user.name=A -c user.email=a@b commit -q --allow-empty -m second")
                        .c_str()),
        0);
    const std::string run =
        "TERM=xterm PAGER=less GIT_PAGER=less MANPAGER=less timeout 60 " + Command() + " run ";
    const struct {
        const char* Name;
        std::string Line;
        std::string Output;
    } cases[] = {
        {"terminal", run + "--terminal -- sh -c 'echo $TERM $PAGER $GIT_PAGER $MANPAGER'",
         "dumb cat cat cat\n"},
        {"terminal, --env", run + "--terminal --env LANG=C.UTF-8 -- sh -c 'echo $TERM $LANG'",
         "dumb C.UTF-8\n"},
        {"terminal, --env TERM and PAGER",
         run + "--terminal --env TERM=vt100 --env PAGER=more -- sh -c 'echo $TERM $PAGER'", "vt100 more\n"},
        {"pipes", run + "--env LANG=C.UTF-8 -- sh -c 'echo $TERM $PAGER'", "xterm less\n"},
        {"git log with its pager", run + "--terminal -- git -C {dir}/repo log --format=%s",
         "second\nfirst\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TCommandRun result = RunCommandLine(c.Line, FDir);
        EXPECT_EQ(result.Errors, c.Output);
        EXPECT_EQ(result.ExitStatus, 0);
    }
    // man formats for the terminal; its page ends, and no pager warns.
    if (std::system("man -w ls >/dev/null 2>&1") == 0) {
        const TCommandRun man = RunCommandLine(run + "--terminal -- man ls", FDir);
        EXPECT_EQ(man.ExitStatus, 0);
        EXPECT_NE(man.Errors.find("ls - list directory contents"), std::string::npos);
        EXPECT_EQ(man.Errors.find("WARNING"), std::string::npos);
    }
}

// Output to a pipe goes out in blocks, every line in order; a reader that
// goes away stops the run, as it would end the program in a shell.
TEST_F(OstrelCommandPosix, BufferedOutputKeepsEveryLineInOrder) {
    // Lines across the blocks' bounds; a line longer than a block between
    // short ones.
    for (const std::string child :
         {"seq 300000", "sh -c 'seq 20000; head -c 100000 /dev/zero | tr \"\\0\" x; echo; seq 3'"}) {
        SCOPED_TRACE(child);
        const TCommandRun run = RunCommandLine(Command() + " run -- " + child + " | cksum", FDir);
        const TCommandRun plain = RunShellLine(child + " | cksum");
        EXPECT_EQ(run.Errors, plain.Errors);
        EXPECT_EQ(run.ExitStatus, 0);
    }

    // The reader gone: the program is stopped and the command exits as a
    // shell's program that SIGPIPE ends.
    const TCommandRun closed = RunCommandLine(
        "bash -c '" + Command() +
            " run -- sh -c \"echo \\$\\$ >{dir}/pid; exec yes\" | head -n 1; echo ${PIPESTATUS[0]}'",
        FDir);
    EXPECT_EQ(closed.Errors, "y\n141\n");
    long pid = 0;
    std::ifstream(FDir + "/pid") >> pid;
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(OstrelTest::WaitProcessGone(pid));
}

// A hang-up, quit or terminate signal to the command stops the run: the
// command exits with 128 + its number, and no child of the run lives on
// (here a grandchild in the background of the child's shell).
TEST_F(OstrelCommandPosix, EndSignalsStopTheRunAndLeaveNoChild) {
    const struct {
        const char* Name;
        int Number;
    } signals[] = {{"HUP", 1}, {"QUIT", 3}, {"TERM", 15}};
    for (const char* mode : {"", "--terminal"}) {
        for (const auto& signal : signals) {
            SCOPED_TRACE(std::string(signal.Name) + " " + mode);
            const std::string out = FDir + "/out-" + signal.Name + mode;
            const TCommandRun run =
                RunCommandLine(Command() + " run " + mode + " -- sh -c 'sleep 100 & echo $!; wait' >" + out +
                                   " & p=$!; until [ -s " + out + " ]; do sleep 0.05; done; kill -" +
                                   signal.Name + " $p; wait $p; echo $?",
                               FDir);
            EXPECT_EQ(run.Errors, std::to_string(128 + signal.Number) + "\n");
            long grandchild = 0;
            std::ifstream(out) >> grandchild;
            ASSERT_GT(grandchild, 0);
            EXPECT_TRUE(OstrelTest::WaitProcessGone(grandchild));
        }
    }
}

// Ctrl-C (SIGINT to the command) interrupts the child, which decides what
// follows: dd prints its statistics and ends by the signal, python goes on
// at its prompt; a child that ignores it runs on until a second Ctrl-C
// within a second stops the run.
TEST_F(OstrelCommandPosix, InterruptGoesToTheChild) {
    // RUN, then one interrupt (or two, 0.3 s apart) once its output has
    // begun; its output and the command's status.
    const auto interrupted = [&](const std::string& Arguments, int Interrupts) {
        const std::string out = FDir + "/out";
        std::string line = "rm -f " + out + "; " + Command() + " run " + Arguments + " >" + out +
                           " 2>&1 & p=$!; until [ -s " + out + " ]; do sleep 0.05; done; sleep 0.3";
        for (int i = 0; i < Interrupts; ++i) line += "; kill -INT $p; sleep 0.3";
        const TCommandRun run = RunCommandLine(line + "; wait $p; echo $?; cat " + out, FDir);
        return run.Errors;
    };
    for (const char* mode : {"", "--terminal"}) {
        SCOPED_TRACE(mode);
        const std::string dd =
            interrupted(std::string(mode) + " -- sh -c 'echo started; exec dd if=/dev/zero of=/dev/null'", 1);
        EXPECT_EQ(dd.rfind("130\nstarted\n", 0), 0u) << dd;
        EXPECT_NE(dd.find(" records out\n"), std::string::npos) << dd;
        EXPECT_NE(dd.find("[ostrel exit] ended by signal 2 (Interrupt)"), std::string::npos) << dd;

        const std::string ignoring =
            interrupted(std::string(mode) + " -- sh -c 'trap \"\" INT; echo started; sleep 30'", 2);
        // The terminal echoes the interrupt character, as a person's does.
        EXPECT_EQ(ignoring, std::string("130\nstarted\n") + (*mode ? "^C\n" : "") +
                                "[ostrel exit] stopped by signal 2 (Interrupt)\n");
    }
    const std::string python = interrupted(
        "--prompt '>>> ' --send 'print(1); import time; time.sleep(30)' --send 'print(6*7)' -- python3 -i -q",
        1);
    EXPECT_EQ(python.rfind("0\n", 0), 0u) << python;
    EXPECT_NE(python.find("KeyboardInterrupt\n"), std::string::npos) << python;
    EXPECT_NE(python.find(">>> print(6*7)\n42\n"), std::string::npos) << python;
}

// Text that waits without a line end is shown as the program waits, as a
// terminal shows it, without --prompt: a question, each step of a progress
// line at its pause.
TEST_F(OstrelCommandPosix, PendingTextShowsWhileTheProgramWaits) {
    // The command's output once it holds Seen, while the program waits.
    const std::string out = FDir + "/out";
    const auto waitFor = [&](const std::string& Seen) {
        std::string shown;
        for (int i = 0; i < 400 && shown.find(Seen) == std::string::npos; ++i) {
            ::usleep(25000);
            std::ifstream file(out, std::ios::binary);
            shown.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        }
        return shown;
    };
    std::ofstream(FDir + "/f").close();
    ASSERT_EQ(::mkfifo((FDir + "/in").c_str(), 0600), 0);
    // rm asks and waits for its answer, which comes through the fifo.
    const std::string rm = "cd " + FDir + " && " + Command() + " run -- rm -i f <in >out 2>/dev/null &";
    ASSERT_EQ(std::system(rm.c_str()), 0);
    {
        std::ofstream answer(FDir + "/in");
        EXPECT_EQ(waitFor("? "), "rm: remove regular empty file 'f'? ");
        answer << "y\n";
    }
    EXPECT_EQ(waitFor("\n"), "rm: remove regular empty file 'f'? y\n");
    for (int i = 0; i < 400 && ::access((FDir + "/f").c_str(), F_OK) == 0; ++i) ::usleep(25000);
    EXPECT_NE(::access((FDir + "/f").c_str(), F_OK), 0);

    // Each step shows while the program pauses after it, not with the next;
    // the pauses end through a fifo of their own.
    ASSERT_EQ(::mkfifo((FDir + "/steps").c_str(), 0600), 0);
    const std::string progress =
        Command() + " run -- sh -c 'exec 3<" + FDir +
        "/steps; for p in 10 20 30; do printf \"\\r %s%%\" $p; read x <&3; done; echo' "
        "</dev/null >" +
        out + " 2>/dev/null &";
    ASSERT_EQ(std::system(progress.c_str()), 0);
    std::ofstream steps(FDir + "/steps");
    // A carriage return ends a line, as the component cuts the output.
    for (const char* step : {" 10%", " 10%\n 20%", " 10%\n 20%\n 30%"}) {
        EXPECT_EQ(waitFor(step), step);
        steps << "\n" << std::flush;
    }
    EXPECT_EQ(waitFor("30%\n"), " 10%\n 20%\n 30%\n");
}

// Real programs in terminal mode, where the child's terminal echoes: what
// is sent shows once, a password never; --send answers each time the
// program waits, its own questions too; piped input ends the program.
TEST_F(OstrelCommandPosix, TerminalModeShowsWhatATerminalShows) {
    const std::string getpass = "import getpass; p = getpass.getpass(); print('got', len(p))";
    const struct {
        const char* Name;
        std::vector<std::string> Arguments;
        std::string Input;
        std::vector<std::string> Shown;     // in this order
        std::vector<std::string> NotShown;  // anywhere
        int ExitStatus;
    } cases[] = {
        {"python3, piped input", {"--terminal", "--", "python3", "-q"}, "print(6*7)\n", {"42\n"}, {}, 0},
        {"getpass, --send",
         {"--terminal", "--send", "s3cret!", "--", "python3", "-c", getpass},
         "",
         {"Password: ", "got 7\n"},
         {"s3cret"},
         0},
        {"gdb, its own question answered",
         {"--terminal", "--prompt", "(gdb) ", "--send", "starti", "--send", "quit", "--send", "y", "--",
          "gdb", "-q", "--args", "sleep", "100"},
         "",
         {"(gdb) starti\n", "(gdb) quit\n", "Quit anyway? (y or n) y\n"},
         {},
         0},
        {"lua -i, each command once",
         {"--terminal", "--send", "print(6*7)", "--send", "os.exit(3)", "--", "lua5.4", "-i"},
         "",
         {"> print(6*7)\n42\n", "> os.exit(3)\n"},
         {"print(6*7)\nprint(6*7)"},
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> arguments = {"timeout", "60", OSTREL_COMMAND, "run"};
        arguments.insert(arguments.end(), c.Arguments.begin(), c.Arguments.end());
        std::string line;
        for (const std::string& word : arguments) line += OstrelTest::QuoteWord(word) + " ";
        std::ofstream(FDir + "/input", std::ios::binary) << c.Input;
        const TCommandRun run = RunShellLine(line + "<" + FDir + "/input 2>/dev/null");
        EXPECT_EQ(run.ExitStatus, c.ExitStatus) << run.Errors;
        std::size_t at = 0;
        for (const std::string& shown : c.Shown) {
            at = run.Errors.find(shown, at);
            EXPECT_NE(at, std::string::npos) << shown << " in " << run.Errors;
        }
        for (const std::string& hidden : c.NotShown)
            EXPECT_EQ(run.Errors.find(hidden), std::string::npos) << run.Errors;
    }
}
