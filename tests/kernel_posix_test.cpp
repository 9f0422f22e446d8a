// The POSIX kernel layer, against real children (the test child program).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "ostrel/command_line.hpp"
#include "platform/kernel/command_line_posix.hpp"
#include "platform/kernel/kernel.hpp"
#include "platform/kernel/process_posix.hpp"
#include "platform/kernel/terminal.hpp"

// Drives the Windows-shaped calls of the kernel layer against real processes, pipes, events and
// terminals, and checks their results together with the errno values that GetLastError reports.
// Many tests go through Child, which makes two pipes, starts the test program with a script of
// words and closes the ends that the program took over. The test then writes to it, reads up to an
// expected text or to the end, and waits for the exit code; the destructor ends and closes what is
// left. Some tests change the whole process, such as PATH, the working directory, signals or
// descriptors 0 to 2, while a child starts.
extern char** environ;

namespace {

using namespace Ostrel::Kernel;

// The path comes from the build as a macro. Tests use it both as a program to start and as the
// source of a directory, so it needs a slash in it.
const std::string kChild = OSTREL_TEST_CHILD;

// The limit for waits that are expected to succeed. It is used up only when something hangs, so it
// can be generous without slowing a passing run.
constexpr DWORD kLongWaitMs = 30000;

// Puts the program before the script and quotes every word, so that an empty word or one with
// blanks reaches the child as a single argument.
std::string ChildCommand(const std::vector<std::string>& script) {
    std::vector<std::string> words{kChild};
    words.insert(words.end(), script.begin(), script.end());
    return Ostrel::CommandLineOf(words);
}

// "/a/b/child" gives "/a/b". Without a slash, rfind gives npos and the whole path comes back.
std::string Directory(const std::string& path) { return path.substr(0, path.rfind('/')); }

// A child started with pipes on its stdin and on its stdout and stderr
// together. Whatever a test leaves running is killed and closed.
struct Child {
    PROCESS_INFORMATION info{};
    HANDLE input = 0;   // writes the child's stdin
    HANDLE output = 0;  // reads its stdout and stderr
    // Tells the destructor whether there is a process to end and close. A test that closes the
    // process handles itself sets it to FALSE, or they would be closed twice.
    BOOL started = FALSE;
    // The reason of a failed start. After a successful one it means nothing.
    DWORD error = 0;

    // Null and empty command lines are different cases and are passed on as such. The checks are
    // EXPECT, not ASSERT, because ASSERT returns from the function, which a constructor does not
    // allow. A failed start is no test failure here: the test looks at started and error.
    Child(const char* applicationName, const char* commandLine, void* environment, const char* directory) {
        HANDLE childInput = 0;
        HANDLE childOutput = 0;
        EXPECT_TRUE(CreatePipe(&childInput, &input, nullptr, 0));
        EXPECT_TRUE(CreatePipe(&output, &childOutput, nullptr, 0));
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
        startup.hStdInput = childInput;
        startup.hStdOutput = childOutput;
        // One pipe for both streams keeps their output in the order in which the child wrote it,
        // so tests can compare it as one text.
        startup.hStdError = childOutput;
        // CreateProcessA takes a writable buffer for the command line, hence a copy of its own.
        std::string line = commandLine != nullptr ? commandLine : "";
        started =
            CreateProcessA(applicationName, commandLine != nullptr ? line.data() : nullptr, nullptr, nullptr,
                           TRUE, CREATE_NEW_PROCESS_GROUP, environment, directory, &startup, &info);
        // Read before the CloseHandle calls below, as a failing call there would replace the
        // error.
        error = GetLastError();
        // The test must not keep the child's ends. With its own copy of the output's write end
        // open, ReadAll would never see the end; with a copy of the input's read end, a write to
        // an ended child would not fail.
        CloseHandle(childInput);
        CloseHandle(childOutput);
    }

    // The temporary command line lives until the delegated constructor has returned, so its
    // c_str() stays valid throughout the start.
    explicit Child(const std::vector<std::string>& script, void* environment = nullptr)
        : Child(nullptr, ChildCommand(script).c_str(), environment, nullptr) {}

    // TerminateProcess fails for a child that has already ended, which is fine here, so its result
    // is not looked at. The pipes are closed even when the start failed.
    ~Child() {
        if (started) {
            TerminateProcess(info.hProcess, 1);
            CloseHandle(info.hProcess);
            CloseHandle(info.hThread);
        }
        CloseInput();
        CloseHandle(output);
    }

    // A copy would own the same handles and close them a second time.
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return static_cast<pid_t>(info.dwProcessId); }

    // The child sees the end of its stdin, which is how tests let scripts with wait-stdin or
    // echolines go on. Setting input to 0 keeps the destructor from closing the handle again.
    void CloseInput() {
        if (input != 0) CloseHandle(input);
        input = 0;
    }

    // A single WriteFile has to take the whole text, however long. A failed ASSERT leaves just
    // this function, and the calling test runs on.
    void Write(const std::string& text) {
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(input, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
        ASSERT_EQ(written, text.size());
    }

    // Stops as soon as the wanted text is in, and may return more than that, since a read takes
    // whatever has arrived. If the output ends first, the caller gets what came until then and its
    // comparison fails.
    std::string ReadUntil(const std::string& wanted) {
        std::string text;
        while (text.find(wanted) == std::string::npos && ReadMore(text)) {
        }
        return text;
    }

    // All output up to the end, which ReadFile reports as EPIPE.
    std::string ReadAll() {
        std::string text;
        while (ReadMore(text)) {
        }
        // Tells a proper end from another read error; nothing may come between the failing read
        // and this check, as it could change the last error.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(EPIPE));
        return text;
    }

    // Blocks until something arrives. Returns false at the end of the output or on an error and
    // then leaves text as it was.
    bool ReadMore(std::string& text) {
        char buffer[4096];
        DWORD got = 0;
        if (!ReadFile(output, buffer, sizeof buffer, &got, nullptr)) return false;
        text.append(buffer, got);
        return true;
    }

    // A child ended by a signal reports the negated signal number as an unsigned value: SIGKILL,
    // 9, gives 0xFFFFFFF7.
    DWORD WaitForExitCode() {
        EXPECT_EQ(WaitForSingleObject(info.hProcess, kLongWaitMs), WAIT_OBJECT_0);
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
        return code;
    }
};

// Not running: gone, or a zombie left for a parent that is not this test.
bool IsGone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // No stat file means no such process, or a system without /proc; signal 0 then asks the kernel
    // without sending anything.
    if (!std::getline(stat, line)) return kill(pid, 0) != 0;
    // The line reads "pid (name) state ...", and the name may itself hold blanks and parentheses,
    // so the last ')' counts. In "12 (a) b) Z 1" the state Z stands two characters after it.
    const std::size_t nameEnd = line.rfind(')');
    return nameEnd + 2 < line.size() && (line[nameEnd + 2] == 'Z' || line[nameEnd + 2] == 'X');
}

// Looks every 10 ms for up to 30 seconds, for things that happen without a call to wait on. The
// condition is tried before the clock, so it runs at least once.
template <typename Condition>
bool Eventually(Condition condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// True once the layer has reaped it: waitid without reaping finds no child.
bool IsReaped(pid_t pid) {
    siginfo_t info{};
    // WNOHANG and WNOWAIT keep the question free of effects: a child that runs or is a zombie
    // gives 0 and stays as it is. ECHILD alone means that the pid is no longer a child of this
    // process.
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD;
}

// The 11 skips "grandchild " itself: "grandchild 4711" gives 4711. Without that text the result is
// 0, which callers must rule out before they pass it to kill, where 0 means the caller's own
// process group.
pid_t GrandchildPid(const std::string& output) {
    const std::size_t at = output.find("grandchild ");
    return at == std::string::npos ? 0 : std::atoi(output.c_str() + at + 11);
}

// Command lines

struct SplitCase {
    const char* line;
    // False for a quote left open or a backslash with nothing after it.
    bool valid;
    std::vector<std::string> words;
};

TEST(CommandLinePosix, SplitsLikeAShellAndExpandsNothing) {
    const SplitCase cases[] = {
        {"", true, {}},
        {" \t\n ", true, {}},
        {"a b\tc\nd", true, {"a", "b", "c", "d"}},
        {"  a   b  ", true, {"a", "b"}},
        {"'a b' \"c d\"", true, {"a b", "c d"}},
        {"a'b'\"c\"d", true, {"abcd"}},
        {"'' \"\" a ''", true, {"", "", "a", ""}},
        {"'a\\b \"c\"'", true, {"a\\b \"c\""}},
        {"\"a\\$b\\`c\\\"d\\\\e\\xf 'g'\"", true, {"a$b`c\"d\\e\\xf 'g'"}},
        {"a\\ b \\'c \\\"d \\\\", true, {"a b", "'c", "\"d", "\\"}},
        {"a\\\nb \"c\\\nd\" 'e\\\nf'", true, {"ab", "cd", "e\\\nf"}},
        {"a \\\n b", true, {"a", "b"}},
        {"\"multi\nline\"\t'tab\there'", true, {"multi\nline", "tab\there"}},
        {"$HOME ~ *.txt `id` $(id) a=$b", true, {"$HOME", "~", "*.txt", "`id`", "$(id)", "a=$b"}},
        {"\"'\" '\"'", true, {"'", "\""}},
        {"'abc", false, {}},
        {"\"abc", false, {}},
        {"a \"b\\\"", false, {}},
        {"ends\\", false, {}},
        {"a 'b\"", false, {}},
    };
    for (const SplitCase& test : cases) {
        // The word put in beforehand checks two rules: a failed split leaves the vector untouched,
        // and a successful one replaces its contents instead of adding to them.
        std::vector<std::string> words{"left alone on failure"};
        const std::vector<std::string> before = words;
        EXPECT_EQ(Posix::SplitCommandLine(test.line, words), test.valid) << test.line;
        EXPECT_EQ(words, test.valid ? test.words : before) << test.line;
    }
}

struct ArgumentsCase {
    const char* applicationName;
    const char* line;
    bool valid;
    std::vector<std::string> words;
};

// The line's first word is dropped whether or not it names the application, so "other a b" gives a
// and b. If the line starts with the application name as it stands, that whole name is dropped,
// even with a blank in it: "/my dir/prog x" gives x. The name has to end at a blank or at the
// line's end, so "/bin/progx" counts as an ordinary first word.
TEST(CommandLinePosix, ArgumentsFollowTheApplicationName) {
    const ArgumentsCase cases[] = {
        {"/bin/prog", "/bin/prog a 'b c'", true, {"a", "b c"}},
        {"/bin/prog", "/bin/prog", true, {}},
        {"/bin/prog", "/bin/prog\ta", true, {"a"}},
        {"/bin/prog", "/bin/progx a", true, {"a"}},
        {"/bin/prog", "'/bin/prog' a", true, {"a"}},
        {"/bin/prog", "other a b", true, {"a", "b"}},
        {"/bin/prog", "", true, {}},
        {"/my dir/prog", "/my dir/prog x", true, {"x"}},
        {"/bin/prog", "/bin/prog 'a", false, {}},
    };
    for (const ArgumentsCase& test : cases) {
        std::vector<std::string> words;
        EXPECT_EQ(Posix::SplitArgumentsAfter(test.applicationName, test.line, words), test.valid)
            << test.line;
        EXPECT_EQ(words, test.words) << test.line;
    }
}

// Quoting and splitting have to agree on every special character, or an argument would change on
// its way to the child. The words cover the empty one, both kinds of quotes, a lone backslash, a
// tab and a newline.
TEST(CommandLinePosix, QuotedWordsSplitBackUnchanged) {
    const std::vector<std::string> words = {"plain", "",          "two words", "it's",     "'",
                                            "\\",    "\"$HOME\"", "tab\there", "new\nline"};
    const std::string line = Ostrel::CommandLineOf(words);
    std::vector<std::string> split;
    ASSERT_TRUE(Posix::SplitCommandLine(line, split)) << line;
    EXPECT_EQ(split, words) << line;
}

// Starting children

TEST(ProcessPosix, TalksThroughPipesAndReportsTheExitCode) {
    // The script runs in order: two prints, then echolines, which answers lines until stdin ends,
    // and only then the exit with 3.
    Child child({"print", "hello\\n", "err", "oops\\n", "echolines", "exit", "3"});
    ASSERT_TRUE(child.started) << child.error;
    EXPECT_EQ(child.ReadUntil("oops\n"), "hello\noops\n");
    child.Write("a\r\nb\n");
    EXPECT_EQ(child.ReadUntil("b\n"), "a\nb\n");

    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(child.info.hProcess, &code));
    // STILL_ACTIVE stands in for a code while the child runs, as on Windows, and the short wait
    // below has to time out for the same reason.
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(child.info.hProcess, 100), WAIT_TIMEOUT);
    // The two handles must differ because the owner closes both, as Windows code does. The ids may
    // be the same, as a new process has its pid as the id of its main thread.
    EXPECT_NE(child.info.hThread, child.info.hProcess);
    EXPECT_EQ(child.info.dwThreadId, child.info.dwProcessId);

    // The end of stdin finishes echolines and lets the script reach its exit.
    child.CloseInput();
    EXPECT_EQ(child.ReadAll(), "");
    EXPECT_EQ(child.WaitForExitCode(), 3u);
}

TEST(ProcessPosix, BlockingWriteDeliversEverything) {
    Child child({"count-stdin"});
    ASSERT_TRUE(child.started) << child.error;
    // 4 MiB, or 4194304 bytes, is far more than a pipe normally holds, so the write has to go on
    // in parts while the child reads. The count that the child prints shows that nothing was lost.
    const std::string data(4 << 20, 'd');
    child.Write(data);
    child.CloseInput();
    EXPECT_EQ(child.ReadAll(), std::to_string(data.size()) + "\n");
}

struct ArgvCase {
    bool withApplicationName;
    std::string commandLine;
    bool nullCommandLine;
    std::string expected;
};

// Without an application name, the line's first word is both the program and argv[0]. With one,
// the name becomes argv[0] and the line gives the arguments after its own first word, so "anything
// args x" still starts the test program. A null line means no arguments at all; the child then
// prints nothing and exits with 0.
TEST(ProcessPosix, BuildsArgvFromCommandLineAndApplicationName) {
    const std::string self = "[" + kChild + "]";
    const ArgvCase cases[] = {
        {false, Ostrel::QuoteArgument(kChild) + " args 'a b' \"c\" \\$d ''", false,
         self + "[args][a b][c][$d][]\n"},
        {true, kChild + " args x", false, self + "[args][x]\n"},
        {true, "anything args x", false, self + "[args][x]\n"},
        {true, kChild + "x args", false, self + "[args]\n"},
        {true, "", true, ""},
    };
    for (const ArgvCase& test : cases) {
        Child child(test.withApplicationName ? kChild.c_str() : nullptr,
                    test.nullCommandLine ? nullptr : test.commandLine.c_str(), nullptr, nullptr);
        ASSERT_TRUE(child.started) << test.commandLine << ": " << child.error;
        EXPECT_EQ(child.ReadAll(), test.expected) << test.commandLine;
        EXPECT_EQ(child.WaitForExitCode(), 0u) << test.commandLine;
    }
}

TEST(ProcessPosix, LooksUpTheProgramOnTheHostPath) {
    const std::string hostPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    // Puts the test program's directory first on the host's PATH, where a bare name has to be
    // found.
    ASSERT_EQ(setenv("PATH", (Directory(kChild) + ":" + hostPath).c_str(), 1), 0);
    // The child's own PATH leads nowhere, so a lookup through the block handed to the child would
    // fail. Two NULs end the block: one for the entry, one for the list.
    std::vector<char> environment{'P', 'A', 'T', 'H', '=', '/', 'n', 'o', 'n', 'e', '\0', '\0'};
    Child child(nullptr, "ostrel-test-child args", environment.data(), nullptr);
    // Restored before the ASSERT, which may leave the test, so that later tests do not run with
    // the changed PATH.
    setenv("PATH", hostPath.c_str(), 1);
    ASSERT_TRUE(child.started) << child.error;
    EXPECT_EQ(child.ReadAll(), "[ostrel-test-child][args]\n");
}

TEST(ProcessPosix, RelativeApplicationNameIsFoundFromTheHostDirectory) {
    char hostDirectory[4096];
    ASSERT_NE(getcwd(hostDirectory, sizeof hostDirectory), nullptr);
    ASSERT_EQ(chdir(Directory(kChild).c_str()), 0);
    // The child's directory is "/", where the program is not. It starts just if the relative name
    // is resolved from the host's directory, and it has to report "/" as its own. The x takes the
    // place of argv[0] and is dropped.
    Child child("ostrel-test-child", "x cwd", nullptr, "/");
    ASSERT_EQ(chdir(hostDirectory), 0);
    ASSERT_TRUE(child.started) << child.error;
    EXPECT_EQ(child.ReadAll(), "/\n");
}

struct FailureCase {
    const char* applicationName;
    const char* commandLine;
    const char* directory;
    int error;
};

// The call itself has to report why the program could not be run, even where that shows only at
// the last step, such as a missing directory for an existing program or a file without execute
// permission (EACCES). Lines that cannot be split and lines without a word give EINVAL.
TEST(ProcessPosix, FailsToStartWithTheReason) {
    const FailureCase cases[] = {
        {nullptr, "ostrel-no-such-program", nullptr, ENOENT},
        {"/nonexistent/program", nullptr, nullptr, ENOENT},
        {nullptr, "/nonexistent/program arg", nullptr, ENOENT},
        {kChild.c_str(), "x cwd", "/nonexistent/directory", ENOENT},
        {"/etc/passwd", nullptr, nullptr, EACCES},
        {nullptr, "'unbalanced", nullptr, EINVAL},
        {nullptr, "trailing\\", nullptr, EINVAL},
        {kChild.c_str(), "x \"open", nullptr, EINVAL},
        {nullptr, " \t ", nullptr, EINVAL},
        {nullptr, nullptr, nullptr, EINVAL},
    };
    for (const FailureCase& test : cases) {
        Child child(test.applicationName, test.commandLine, nullptr, test.directory);
        // A null const char* cannot be streamed or added to a string, so it is shown as a dash.
        const std::string label = std::string(test.applicationName ? test.applicationName : "-") + " | " +
                                  (test.commandLine ? test.commandLine : "-");
        EXPECT_FALSE(child.started) << label;
        EXPECT_EQ(child.error, static_cast<DWORD>(test.error)) << label;
    }
}

TEST(ProcessPosix, ChildHasOnlyStandardDescriptorsInASessionOfItsOwn) {
    // Opened without O_CLOEXEC on purpose: an ordinary fork and exec would hand it to the child,
    // whose list of descriptors would then be longer than 0, 1 and 2.
    const int inheritable = open("/dev/null", O_RDONLY);
    ASSERT_GE(inheritable, 3);
    // wait-stdin keeps the child alive while its session and group are asked for below.
    Child child({"fds", "wait-stdin"});
    close(inheritable);
    ASSERT_TRUE(child.started) << child.error;
    EXPECT_EQ(child.ReadUntil("\n"), "0 1 2\n");
    // The leader of a session has its own pid as session id and as group id.
    EXPECT_EQ(getsid(child.Pid()), child.Pid());
    EXPECT_EQ(getpgid(child.Pid()), child.Pid());
}

TEST(ProcessPosix, StartsFromAHostWithoutStandardDescriptors) {
    // A GUI host may start with 0, 1 and 2 closed, so the layer's pipes
    // take them. Arranged so that setting up the child's stdin at 0 would
    // overwrite the descriptor its stdout comes from.
    int saved[3];
    for (int fd = 0; fd < 3; ++fd) {
        // The copies go to 10 or above, so that 0 to 2 are free for the pipes, and are closed on
        // exec, so that the child does not get them.
        saved[fd] = fcntl(fd, F_DUPFD_CLOEXEC, 10);
        close(fd);
    }
    const HANDLE self = GetCurrentProcess();
    HANDLE outputRead = 0;
    HANDLE outputWrite = 0;
    HANDLE movedRead = 0;
    HANDLE movedWrite = 0;
    HANDLE inputRead = 0;
    HANDLE inputWrite = 0;
    // The system hands out the lowest free descriptor, which leads to the numbers on the right. In
    // the end the child's stdout comes from 0 and its stdin from 1: copying 1 to 0 first would
    // lose the stdout pipe. Results are gathered in ready, as leaving early would skip the
    // restoring.
    bool ready = CreatePipe(&outputRead, &outputWrite, nullptr, 0) &&  // 0, 1
                 DuplicateHandle(self, outputRead, self, &movedRead, 0, FALSE,
                                 DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE) &&  // 2
                 DuplicateHandle(self, outputWrite, self, &movedWrite, 0, FALSE,
                                 DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE) &&  // 0
                 CreatePipe(&inputRead, &inputWrite, nullptr, 0);                    // 1, 3
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inputRead;
    startup.hStdOutput = movedWrite;
    startup.hStdError = movedWrite;
    PROCESS_INFORMATION info{};
    std::string line = ChildCommand({"echo"});
    ready = ready && CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                    &startup, &info);
    CloseHandle(inputRead);
    // With this write end still open in the test, the read loop below would never end.
    CloseHandle(movedWrite);
    DWORD count = 0;
    ready = ready && WriteFile(inputWrite, "ping", 4, &count, nullptr);
    // The end of stdin is what makes the echoing child finish.
    CloseHandle(inputWrite);
    std::string echoed;
    char buffer[16];
    while (ready && ReadFile(movedRead, buffer, sizeof buffer, &count, nullptr)) echoed.append(buffer, count);
    CloseHandle(movedRead);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    for (int fd = 0; fd < 3; ++fd) {
        dup2(saved[fd], fd);
        close(saved[fd]);
    }
    // Checked after the standard descriptors are back, as a failure message needs them to be seen.
    EXPECT_TRUE(ready);
    EXPECT_EQ(echoed, "ping");
}

struct SignalCase {
    const char* name;
    bool block;
};

// Blocked and ignored signals both survive an exec, so without a reset the child would not react
// to SIGTERM and the wait would run out. Ended by it, the child reports -15.
TEST(ProcessPosix, ChildDoesNotInheritBlockedOrIgnoredSignals) {
    for (const SignalCase test : {SignalCase{"blocked", true}, SignalCase{"ignored", false}}) {
        sigset_t previousMask;
        pthread_sigmask(SIG_SETMASK, nullptr, &previousMask);
        struct sigaction previousAction {};
        sigaction(SIGTERM, nullptr, &previousAction);
        if (test.block) {
            sigset_t term;
            sigemptyset(&term);
            sigaddset(&term, SIGTERM);
            pthread_sigmask(SIG_BLOCK, &term, nullptr);
        } else {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigaction(SIGTERM, &ignore, nullptr);
        }

        Child child({"wait-stdin"});

        // The test's own signal state comes back before any ASSERT can leave the loop.
        pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
        sigaction(SIGTERM, &previousAction, nullptr);
        ASSERT_TRUE(child.started) << child.error;
        ASSERT_EQ(kill(child.Pid(), SIGTERM), 0);
        EXPECT_EQ(child.WaitForExitCode(), static_cast<DWORD>(-SIGTERM)) << test.name;
    }
}

struct EnvironmentCase {
    std::string block;  // without the terminating NUL a std::string's c_str() adds
    std::string expected;
};

// Entries pass through as they are, even one without an equals sign. An empty entry ends the
// block, so "B=never read" after two NULs is not seen. An empty block gives an empty environment
// and not the host's, unlike a null pointer.
TEST(ProcessPosix, EnvironmentBlockReachesTheChildExactly) {
    const EnvironmentCase cases[] = {
        {std::string("A=1\0B=two words\0NOEQUALS\0", 25), "A=1\nB=two words\nNOEQUALS\n"},
        {std::string("ONLY=x\0", 7), "ONLY=x\n"},
        {std::string("A=1\0\0B=never read\0", 19), "A=1\n"},
        {"", ""},
    };
    for (const EnvironmentCase& test : cases) {
        // Exactly sized, so reading past the end is caught by sanitizers.
        std::vector<char> block(test.block.begin(), test.block.end());
        // This NUL closes the list after the one that ends the last entry.
        block.push_back('\0');
        Child child({"env"}, block.data());
        ASSERT_TRUE(child.started) << child.error;
        EXPECT_EQ(child.ReadAll(), test.expected);
    }
}

TEST(ProcessPosix, NullEnvironmentInheritsTheHosts) {
    ASSERT_EQ(setenv("OSTREL_KERNEL_TEST_MARK", "inherited value", 1), 0);
    Child child({"env"});
    unsetenv("OSTREL_KERNEL_TEST_MARK");
    ASSERT_TRUE(child.started) << child.error;
    // The added newline lets the search ask for a whole line even when the variable is the first
    // one printed.
    EXPECT_NE(("\n" + child.ReadAll()).find("\nOSTREL_KERNEL_TEST_MARK=inherited value\n"),
              std::string::npos);
}

// Ending children

TEST(ProcessPosix, TerminateKillsTheChildAndItsGrandchild) {
    // The words up to "--" are the grandchild's script, the rest is the child's. As the child
    // ignores signals, a polite one would not end it.
    Child child({"ignore-signals", "spawn-grandchild", "sleep", "60000", "--", "sleep", "60000"});
    ASSERT_TRUE(child.started) << child.error;
    const pid_t grandchild = GrandchildPid(child.ReadUntil("\n"));
    ASSERT_GT(grandchild, 0);

    EXPECT_TRUE(TerminateProcess(child.info.hProcess, 1));
    // The code comes from SIGKILL, -9, and not from the 1 passed to TerminateProcess.
    EXPECT_EQ(child.WaitForExitCode(), 0xFFFFFFF7u);
    // The grandchild is no child of this process, so it cannot be waited for and is polled
    // instead.
    EXPECT_TRUE(Eventually([&] { return IsGone(grandchild); }));
    EXPECT_EQ(child.ReadAll(), "");  // the grandchild's stdout is closed too

    EXPECT_FALSE(TerminateProcess(child.info.hProcess, 1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ESRCH));
}

TEST(ProcessPosix, ChildThatEndedByItselfKeepsItsCodeAndWhatItLeft) {
    Child child({"spawn-grandchild", "sleep", "60000", "--", "exit", "7"});
    ASSERT_TRUE(child.started) << child.error;
    const pid_t grandchild = GrandchildPid(child.ReadUntil("\n"));
    ASSERT_GT(grandchild, 0);
    EXPECT_EQ(child.WaitForExitCode(), 7u);

    // Once the child has ended, a late terminate must fail, must not change the code 7 and must
    // not reach the grandchild, which is still running.
    EXPECT_FALSE(TerminateProcess(child.info.hProcess, 1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ESRCH));
    EXPECT_EQ(child.WaitForExitCode(), 7u);
    EXPECT_FALSE(IsGone(grandchild));
    // Nothing else ends it before its minute is over.
    kill(grandchild, SIGKILL);
}

// A host that ignores SIGCHLD has the kernel reap its children at once; the
// status then comes from the process descriptor, which the kernel fills a
// moment after the child has stopped being waitable. Asked for as soon as
// the child's end is seen, every status comes through.
TEST(ProcessPosix, EveryExitCodeSurvivesAHostThatIgnoresSigchld) {
    struct sigaction saved {};
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGCHLD, &ignore, &saved), 0);
    int lost = 0;
    // Many rounds, because a loss depends on the exact moment of the question. The remainder keeps
    // codes within the 0 to 255 that an exit status can carry.
    for (DWORD code = 0; code < 1000; ++code) {
        Child child({"exit", std::to_string(code % 256)});
        ASSERT_TRUE(child.started) << child.error;
        // Counted instead of checked one by one, so that the loop reaches its end and SIGCHLD gets
        // its old action back first.
        if (child.WaitForExitCode() != code % 256) ++lost;
    }
    sigaction(SIGCHLD, &saved, nullptr);
    EXPECT_EQ(lost, 0);
}

TEST(ProcessPosix, LastClosedHandleReapsAnEndedChild) {
    // The host's own child, which the layer must not reap.
    char* hostArguments[] = {const_cast<char*>(kChild.c_str()), const_cast<char*>("exit"),
                             const_cast<char*>("4"), nullptr};
    pid_t hostChild = 0;
    ASSERT_EQ(posix_spawn(&hostChild, kChild.c_str(), nullptr, nullptr, hostArguments, environ), 0);

    pid_t pid = 0;
    {
        Child child({"exit", "0"});
        ASSERT_TRUE(child.started) << child.error;
        pid = child.Pid();
        EXPECT_EQ(child.WaitForExitCode(), 0u);

        // A second handle to the same child, which has to keep it known after both handles from
        // the start are closed.
        const HANDLE opened = OpenProcess(PROCESS_TERMINATE, FALSE, child.info.dwProcessId);
        ASSERT_NE(opened, 0);
        CloseHandle(child.info.hProcess);
        CloseHandle(child.info.hThread);
        // Both handles are closed already, so the destructor must leave them alone.
        child.started = FALSE;
        EXPECT_FALSE(IsReaped(pid));  // still named by the opened handle
        DWORD code = 1;
        EXPECT_TRUE(GetExitCodeProcess(opened, &code));
        EXPECT_EQ(code, 0u);
        EXPECT_TRUE(CloseHandle(opened));
    }
    EXPECT_TRUE(IsReaped(pid));
    // A reaped pid may be given to a stranger, so the layer has to forget it. The test's own pid
    // is refused as well, though it exists: OpenProcess knows just the children that the layer
    // started.
    EXPECT_EQ(OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid)), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ESRCH));
    EXPECT_EQ(OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(getpid())), 0);

    int status = 0;
    // Had the layer waited for any child instead of its own, this status would be gone and waitpid
    // would fail.
    EXPECT_EQ(waitpid(hostChild, &status, 0), hostChild);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4);
}

TEST(ProcessPosix, RunningChildIsReapedAfterItsLastHandleCloses) {
    Child child({"wait-stdin"});
    ASSERT_TRUE(child.started) << child.error;
    const pid_t pid = child.Pid();
    EXPECT_TRUE(CloseHandle(child.info.hProcess));
    EXPECT_TRUE(CloseHandle(child.info.hThread));
    child.started = FALSE;
    // The child still runs, yet without a handle it can no longer be opened by its pid.
    EXPECT_EQ(OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid)), 0);

    EXPECT_FALSE(IsGone(pid));  // closing handles leaves it running
    child.CloseInput();
    // The test makes no further call about this child: its end alone has to get it reaped, or it
    // would stay a zombie as long as the host lives.
    EXPECT_TRUE(Eventually([&] { return IsReaped(pid); }));
}

TEST(ProcessPosix, RemainingChildrenAreKilledAtExit) {
    Child running({"wait-stdin"});
    ASSERT_TRUE(running.started) << running.error;
    // Stands for what happens at the host's exit. The child still has open handles and open stdin,
    // so nothing else would end it.
    Posix::KillRemainingChildren();
    EXPECT_EQ(running.WaitForExitCode(), 0xFFFFFFF7u);
}

TEST(ProcessPosixDeathTest, HostReturningFromMainLeavesNoChild) {
    // EXPECT_EXIT runs its statement in a process of its own, so the pid has to come back through
    // a pipe and not through a variable.
    int pidPipe[2];
    ASSERT_EQ(pipe(pidPipe), 0);
    EXPECT_EXIT(
        {
            Child child({"sleep", "60000"});  // an end of stdin does not end it
            const pid_t pid = child.Pid();
            if (write(pidPipe[1], &pid, sizeof pid) != sizeof pid) std::_Exit(1);
            std::exit(0);  // runs no destructor: the child still has its handles
        },
        testing::ExitedWithCode(0), "");
    pid_t pid = 0;
    ASSERT_EQ(read(pidPipe[0], &pid, sizeof pid), static_cast<ssize_t>(sizeof pid));
    close(pidPipe[0]);
    close(pidPipe[1]);
    // The child belonged to the process that has exited, so this test cannot wait for it and has
    // to poll.
    EXPECT_TRUE(Eventually([&] { return IsGone(pid); }));
}

// Pipes

TEST(PipePosix, WritingToAGoneReaderFailsWithoutSigpipe) {
    signal(SIGPIPE, SIG_DFL);  // SIGPIPE would end this test process
    for (const bool nowait : {false, true}) {
        Child child({"exit", "0"});
        ASSERT_TRUE(child.started) << child.error;
        // The child has to be gone before the write, or the data could still fit into the pipe and
        // the write succeed.
        EXPECT_EQ(child.WaitForExitCode(), 0u);
        DWORD mode = nowait ? PIPE_NOWAIT : 0;
        ASSERT_TRUE(SetNamedPipeHandleState(child.input, &mode, nullptr, nullptr));

        // Starts at 1 so that the 0 checked below must have been set by the failing call.
        DWORD written = 1;
        EXPECT_FALSE(WriteFile(child.input, "data", 4, &written, nullptr)) << nowait;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(EPIPE)) << nowait;
        EXPECT_EQ(written, 0u);

        sigset_t pending;
        // The signal must not be left waiting either: a pending SIGPIPE would strike as soon as a
        // mask is lifted.
        sigpending(&pending);
        EXPECT_FALSE(sigismember(&pending, SIGPIPE)) << nowait;
    }
}

TEST(PipePosix, NowaitWriteTakesWhatFits) {
    constexpr DWORD kAskedSize = 256 * 1024;
    HANDLE readEnd = 0;
    HANDLE writeEnd = 0;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, kAskedSize));
    DWORD mode = PIPE_NOWAIT;
    ASSERT_TRUE(SetNamedPipeHandleState(writeEnd, &mode, nullptr, nullptr));
    // The empty pipe has room, so even a wait of 0 ms reports the write end as ready.
    EXPECT_EQ(WaitForPumpActivity(0, 0, 0, writeEnd, 0), WAIT_OBJECT_0);

    const std::string data(4 << 20, 'n');
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(writeEnd, data.data(), static_cast<DWORD>(data.size()), &written, nullptr));
    // The asked size is a lower limit, as the system may round it up. With 4 MiB offered, the
    // write stops where the pipe is full.
    EXPECT_GE(written, kAskedSize);
    EXPECT_LT(written, data.size());
    DWORD more = 1;
    // A full pipe is no error in this mode: the call succeeds with 0 bytes taken, and the caller
    // has to try again later.
    EXPECT_TRUE(WriteFile(writeEnd, data.data(), 100, &more, nullptr));
    EXPECT_EQ(more, 0u);
    EXPECT_EQ(WaitForPumpActivity(0, 0, 0, writeEnd, 50), WAIT_TIMEOUT);

    DWORD total = 0;
    EXPECT_TRUE(PeekNamedPipe(readEnd, nullptr, 0, nullptr, &total, nullptr));
    EXPECT_EQ(total, written);
    std::vector<char> buffer(written);
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(readEnd, buffer.data(), written, &got, nullptr));
    EXPECT_GT(got, 0u);
    // Reading has made room, so the write end becomes ready again.
    EXPECT_EQ(WaitForPumpActivity(0, 0, 0, writeEnd, kLongWaitMs), WAIT_OBJECT_0);
    CloseHandle(readEnd);
    CloseHandle(writeEnd);
}

TEST(PipePosix, PeekCountsWithoutTakingAndReadsKeepOrder) {
    HANDLE readEnd = 0;
    HANDLE writeEnd = 0;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    DWORD count = 0;
    ASSERT_TRUE(WriteFile(writeEnd, "hello world", 11, &count, nullptr));

    char buffer[100] = {};
    // A value that the peek must overwrite: with no buffer, it reports 0 bytes copied and puts the
    // count into total.
    DWORD got = 99;
    DWORD total = 0;
    EXPECT_TRUE(PeekNamedPipe(readEnd, nullptr, 0, &got, &total, nullptr));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(total, 11u);
    // The layer only counts: a peek that would copy is refused.
    EXPECT_FALSE(PeekNamedPipe(readEnd, buffer, sizeof buffer, &got, &total, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EINVAL));
    EXPECT_TRUE(ReadFile(readEnd, buffer, 4, &got, nullptr));
    EXPECT_EQ(std::string(buffer, got), "hell");
    EXPECT_TRUE(PeekNamedPipe(readEnd, nullptr, 0, nullptr, &total, nullptr));
    // 11 bytes less the 4 just read.
    EXPECT_EQ(total, 7u);
    EXPECT_TRUE(ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr));
    EXPECT_EQ(std::string(buffer, got), "o world");
    EXPECT_TRUE(PeekNamedPipe(readEnd, nullptr, 0, nullptr, &total, nullptr));
    EXPECT_EQ(total, 0u);

    ASSERT_TRUE(WriteFile(writeEnd, "end", 3, &count, nullptr));
    // What was written before the writer closed stays readable. The end is reported only after the
    // last byte has been taken.
    CloseHandle(writeEnd);
    EXPECT_TRUE(PeekNamedPipe(readEnd, nullptr, 0, nullptr, &total, nullptr));
    EXPECT_EQ(total, 3u);
    EXPECT_TRUE(ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr));
    EXPECT_EQ(std::string(buffer, got), "end");

    // Both start at 99, so a sum of 0 shows that the failing peek cleared them.
    total = 99;
    DWORD left = 99;
    EXPECT_FALSE(PeekNamedPipe(readEnd, nullptr, 0, nullptr, &total, &left));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EPIPE));
    EXPECT_EQ(total + left, 0u);
    EXPECT_FALSE(ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EPIPE));
    CloseHandle(readEnd);
}

TEST(PipePosix, CountsAndReadsOfAChildsOutputKeepEveryByte) {
    constexpr int kLines = 30000;
    Child child({"lines", std::to_string(kLines)});
    ASSERT_TRUE(child.started) << child.error;
    std::string expected;
    // 168894 bytes in all, so the reader has to keep up with a child that is still writing.
    for (int i = 1; i <= kLines; ++i) expected += std::to_string(i) + "\n";

    const DWORD sizes[] = {1, 7, 100, 4096, 3, 65536};
    std::string received;
    std::vector<char> buffer(65536);
    for (std::size_t step = 0;; ++step) {
        const DWORD size = sizes[step % std::size(sizes)];
        DWORD got = 0;
        DWORD total = 0;
        // Peeks and reads take turns while the child writes, so a count that took or repeated
        // bytes would show up in the text.
        if (step % 2 == 0) {
            if (!PeekNamedPipe(child.output, nullptr, 0, nullptr, &total, nullptr)) break;
            // A peek may count too little while the child writes, but never more than is still to
            // come.
            ASSERT_LE(received.size() + total, expected.size());
        } else {
            if (!ReadFile(child.output, buffer.data(), size, &got, nullptr)) break;
            received.append(buffer.data(), got);
        }
    }
    // Whichever call met the end, it has to be a proper end of the pipe.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EPIPE));
    EXPECT_EQ(received, expected);
}

TEST(PipePosix, DuplicateReadsTheSamePipe) {
    HANDLE readEnd = 0;
    HANDLE writeEnd = 0;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    DWORD count = 0;
    ASSERT_TRUE(WriteFile(writeEnd, "abc", 3, &count, nullptr));
    char buffer[8];

    HANDLE copy = 0;
    // The first argument must be the handle of the current process, so a made-up one is refused
    // and the source stays usable for the next call.
    EXPECT_FALSE(
        DuplicateHandle(12345, readEnd, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EINVAL));
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), readEnd, GetCurrentProcess(), &copy, 0, TRUE,
                                DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE));
    // DUPLICATE_CLOSE_SOURCE has already closed the old handle, while the pipe and its three bytes
    // live on under the copy.
    EXPECT_FALSE(CloseHandle(readEnd));
    EXPECT_TRUE(ReadFile(copy, buffer, sizeof buffer, &count, nullptr));
    EXPECT_EQ(std::string(buffer, count), "abc");
    CloseHandle(copy);
    CloseHandle(writeEnd);
}

// Handles, errors, version

TEST(HandlePosix, UnknownHandlesFailWithEbadf) {
    HANDLE readEnd = 0;
    HANDLE writeEnd = 0;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    EXPECT_TRUE(CloseHandle(readEnd));
    // No handle at all, one that has been closed, and one that was never given out.
    for (const HANDLE bad : {HANDLE{0}, readEnd, HANDLE{987654}}) {
        EXPECT_FALSE(CloseHandle(bad));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(EBADF));
        EXPECT_EQ(WaitForSingleObject(bad, 0), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(EBADF));
        DWORD count = 0;
        EXPECT_FALSE(WriteFile(bad, "x", 1, &count, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(EBADF));
    }
    EXPECT_EQ(WaitForPumpActivity(readEnd, 0, 0, 0, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EBADF));
    STARTUPINFOA startup{};
    startup.dwFlags = STARTF_USESTDHANDLES;
    // A stale standard handle has to stop the start, and not leave the child with a missing stdin.
    startup.hStdInput = readEnd;
    PROCESS_INFORMATION info{};
    std::string line = ChildCommand({});
    EXPECT_FALSE(
        CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EBADF));

    // Handles of another kind: a pipe is no process, a write end is not read.
    DWORD code = 0;
    EXPECT_FALSE(GetExitCodeProcess(writeEnd, &code));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EBADF));
    EXPECT_EQ(WaitForSingleObject(writeEnd, 0), WAIT_FAILED);
    char buffer[4];
    EXPECT_FALSE(ReadFile(writeEnd, buffer, sizeof buffer, &code, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EBADF));
    EXPECT_FALSE(PeekNamedPipe(writeEnd, nullptr, 0, nullptr, &code, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EBADF));
    EXPECT_TRUE(CloseHandle(writeEnd));
}

TEST(HandlePosix, LastErrorIsPerThread) {
    EXPECT_FALSE(CloseHandle(0));
    // The new thread starts with 0, though the first one has just met EBADF. Its own EINVAL, from
    // a size field of 0, must not reach the first thread, as the last check shows.
    std::thread([] {
        EXPECT_EQ(GetLastError(), 0u);
        OSVERSIONINFOA version{};
        EXPECT_FALSE(GetVersionExA(&version));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(EINVAL));
    }).join();
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EBADF));
}

TEST(VersionPosix, ReportsTheKernelVersionForTheRightSize) {
    OSVERSIONINFOA version{};
    // The caller has to state the size of the structure, and even one byte less is refused before
    // anything is filled in.
    version.dwOSVersionInfoSize = sizeof version - 1;
    EXPECT_FALSE(GetVersionExA(&version));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EINVAL));
    version.dwOSVersionInfoSize = sizeof version;
    ASSERT_TRUE(GetVersionExA(&version));
    EXPECT_EQ(version.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_GT(version.dwMajorVersion, 0u);
}

// Waiting

TEST(WaitPosix, PumpWaitWakesOnOutput) {
    Child child({"echolines"});
    ASSERT_TRUE(child.started) << child.error;
    const HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, 0);
    // A running child without output and an event that is not set give nothing to wake for, so the
    // full 100 ms pass.
    EXPECT_EQ(WaitForPumpActivity(child.output, child.info.hProcess, event, 0, 100), WAIT_TIMEOUT);

    child.Write("line\n");
    EXPECT_EQ(WaitForPumpActivity(child.output, child.info.hProcess, event, 0, kLongWaitMs), WAIT_OBJECT_0);
    char buffer[64];
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(child.output, buffer, sizeof buffer, &got, nullptr));
    EXPECT_EQ(std::string(buffer, got), "line\n");
    // After everything has been read, the wait has to sleep again. If it kept reporting old
    // output, a loop around it would spin.
    EXPECT_EQ(WaitForPumpActivity(child.output, child.info.hProcess, event, 0, 100), WAIT_TIMEOUT);
    CloseHandle(event);
}

TEST(WaitPosix, PumpWaitWakesOnEventAndOnTheChildsEnd) {
    Child child({"close-stdout", "wait-stdin", "exit", "5"});
    ASSERT_TRUE(child.started) << child.error;
    const HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, 0);
    // A handle of 0 leaves that source out of the wait, here the output that the child has closed
    // itself.
    EXPECT_EQ(WaitForPumpActivity(0, child.info.hProcess, event, 0, 100), WAIT_TIMEOUT);

    // Sets the event from another thread while the wait below is normally already asleep, so it
    // has to wake a sleeper.
    std::thread setter([event] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        SetEvent(event);
    });
    EXPECT_EQ(WaitForPumpActivity(0, child.info.hProcess, event, 0, kLongWaitMs), WAIT_OBJECT_0);
    setter.join();
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);  // manual reset: still set
    // The event has to be cleared here, or it would also satisfy the last wait, which is meant for
    // the child's end.
    EXPECT_TRUE(ResetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 50), WAIT_TIMEOUT);

    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(child.info.hProcess, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    child.CloseInput();
    EXPECT_EQ(WaitForPumpActivity(0, child.info.hProcess, event, 0, kLongWaitMs), WAIT_OBJECT_0);
    // The code has to be there as soon as the wait reports the end, without a second wait.
    EXPECT_TRUE(GetExitCodeProcess(child.info.hProcess, &code));
    EXPECT_EQ(code, 5u);
    CloseHandle(event);
}

TEST(WaitPosix, EventsAreManualResetAndMayStartSet) {
    const HANDLE set = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    ASSERT_NE(set, 0);
    EXPECT_EQ(WaitForSingleObject(set, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(SetEvent(set));
    EXPECT_TRUE(ResetEvent(set));
    EXPECT_EQ(WaitForSingleObject(set, 0), WAIT_TIMEOUT);
    CloseHandle(set);

    // Events that reset themselves and events with a name are refused, so a caller cannot rely on
    // either by mistake.
    EXPECT_EQ(CreateEventA(nullptr, FALSE, FALSE, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EINVAL));
    EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, "named"), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EINVAL));
}

}  // namespace

// A terminal passes what its child writes on to the host's side in a
// kernel worker of its own; the peek counts it at once all the same.
TEST(TerminalKernelPosix, PeekCountsWhatTheChildSideWroteAtOnce) {
    const auto terminal = CreateTerminal(80, 24, FALSE);
    ASSERT_TRUE(terminal);
    // O_NOCTTY keeps the test process from getting this terminal as its controlling one, which
    // could bring it the terminal's signals.
    const int childSide = open(terminal->ChildPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(childSide, 0);
    char buffer[64];
    // Many rounds, as a count that lags behind would show just now and then. Each round empties
    // the terminal again, so the next count starts from 0.
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(write(childSide, "abc\n", 4), 4);
        DWORD total = 0;
        ASSERT_TRUE(PeekNamedPipe(terminal->Output(), nullptr, 0, nullptr, &total, nullptr));
        // Four bytes also mean that the newline passes unchanged: turned into a carriage return
        // and a newline, it would make five.
        ASSERT_EQ(total, 4u) << "write " << i;
        DWORD got = 0;
        ASSERT_TRUE(terminal->ReadOutput(buffer, sizeof buffer, &got));
        ASSERT_EQ(got, 4u);
    }
    close(childSide);
}

// Sure only of a child that sleeps in a read of the terminal.
TEST(TerminalKernelPosix, AChildSurelyWaitsForInputOnlyWhileItReadsTheTerminal) {
    struct TCase {
        const char* Script;
        bool Waits;
    } const cases[] = {{"read line", true}, {"sleep 30", false}, {"while :; do :; done", false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Script);
        const auto terminal = CreateTerminal(80, 24, FALSE);
        ASSERT_TRUE(terminal);
        std::string command = "/bin/sh -c " + Ostrel::QuoteArgument(c.Script);
        PROCESS_INFORMATION info{};
        ASSERT_TRUE(CreateProcessOnTerminal(*terminal, nullptr, command.data(), 0, nullptr, nullptr, &info));
        terminal->ReleaseChildSide();
        bool waits = false;
        // A shell needs a moment to reach its read, so a yes may take up to 10 seconds. A no is
        // watched for a whole second, in which a single yes fails the case.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(c.Waits ? 10 : 1);
        while (!waits && std::chrono::steady_clock::now() < end) {
            waits = terminal->ChildSurelyWaitsForInput() != FALSE;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(waits, c.Waits);
        // The scripts do not end by themselves in time, so each child is ended before the next
        // case makes its own terminal.
        EXPECT_TRUE(TerminateProcess(info.hProcess, 1));
        EXPECT_EQ(WaitForSingleObject(info.hProcess, kLongWaitMs), WAIT_OBJECT_0);
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
    }
}
