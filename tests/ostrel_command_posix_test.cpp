// The `ostrel` command as a person meets it: what it says on standard
// error and the status it exits with, for runs that cannot be made and
// for runs that end.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/run_helpers.hpp"

namespace {

struct TCommandRun {
    std::string Errors;
    int ExitStatus = -1;
};

// The command with Arguments after "run", in colourless words; standard
// input empty, standard output dropped.
TCommandRun RunCommand(const std::vector<std::string>& Arguments) {
    std::string line = "NO_COLOR=1 " + OstrelTest::QuoteWord(OSTREL_COMMAND) + " run";
    for (const std::string& word : Arguments) line += " " + OstrelTest::QuoteWord(word);
    line += " 2>&1 >/dev/null </dev/null";
    TCommandRun run;
    FILE* command = ::popen(line.c_str(), "r");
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
        {"program missing", {"--", "ostrel-no-such-program"},
         "ostrel: cannot start 'ostrel-no-such-program': No such file or directory (Error Creating Process  Error Code :2)\n", 127},
        {"program not executable", {"--", "{dir}/plain"},
         "ostrel: cannot start '{dir}/plain': Permission denied (Error Creating Process  Error Code :13)\n", 126},
        {"program a folder", {"--", "{dir}"},
         "ostrel: cannot start '{dir}': it is a folder (Error Creating Process  Error Code :13)\n", 126},
        {"directory missing", {"--dir", "{dir}/none", "--", "sh", "-c", "touch {dir}/started"},
         "ostrel: --dir: no folder '{dir}/none': No such file or directory\n", 2},
        {"directory a file", {"--dir", "{dir}/plain", "--", "sh", "-c", "touch {dir}/started"},
         "ostrel: --dir: '{dir}/plain' is not a folder\n", 2},
        {"log file in no folder", {"--log", "{dir}/none/run.log", "--", "sh", "-c", "touch {dir}/started"},
         "ostrel: --log: cannot create '{dir}/none/run.log': No such file or directory\n", 2},
        {"log file a folder", {"--log", "{dir}", "--", "sh", "-c", "touch {dir}/started"},
         "ostrel: --log: cannot create '{dir}': Is a directory\n", 2},
        {"time-out below its range", {"--timeout", "9", "sh", "-c", "touch {dir}/started"},
         "ostrel: --timeout takes milliseconds from 10 to 10000, not '9'; ostrel run --help lists the options\n", 2},
        {"time-out 0", {"--timeout", "0", "sh", "-c", "touch {dir}/started"},
         "ostrel: --timeout takes milliseconds from 10 to 10000, not '0'; ostrel run --help lists the options\n", 2},
        {"time-out above its range", {"--timeout", "10001", "sh", "-c", "touch {dir}/started"},
         "ostrel: --timeout takes milliseconds from 10 to 10000, not '10001'; ostrel run --help lists the options\n", 2},
        {"time-out no number", {"--timeout", "1e3", "sh", "-c", "touch {dir}/started"},
         "ostrel: --timeout takes milliseconds from 10 to 10000, not '1e3'; ostrel run --help lists the options\n", 2},
        {"unknown short option", {"-x", "sh", "-c", "touch {dir}/started"}, "ostrel: unknown option -x; ostrel run --help lists the options\n", 2},
        {"unknown long option", {"--frobnicate", "1", "sh", "-c", "touch {dir}/started"},
         "ostrel: unknown option --frobnicate; ostrel run --help lists the options\n", 2},
        {"option without its value", {"--prompt"}, "ostrel: option --prompt needs a value; ostrel run --help lists the options\n", 2},
        {"no program", {"--timeout", "10"}, "ostrel: no program given; ostrel run --help lists the options\n", 2},
        // Runs that end, in the user's terms; no status of the component.
        {"time-out at its bounds", {"--timeout", "10", "--timeout", "10000", "--", "true"}, "[ostrel exit] exit status 0\n", 0},
        {"exit status", {"--", "sh", "-c", "exit 3"}, "[ostrel exit] exit status 3\n", 3},
        {"ended by a signal", {"--", "sh", "-c", "kill -TERM $$"}, "[ostrel exit] ended by signal 15 (Terminated)\n", 143},
        {"verbose", {"--verbose", "--", "true"},
         "[ostrel start] 'true'\n[ostrel status] Normal Thread Termination\n[ostrel exit] exit status 0\n", 0},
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

}  // namespace
