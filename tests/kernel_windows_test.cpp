// The Windows kernel layer, against real children (the test child program):
// what it adds to the system's calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/kernel.hpp"
#include "support/run_helpers.hpp"

namespace {

using namespace Ostrel;
using OstrelTest::ChildCommand;

// Upper bound for waits that are expected to succeed. They return as soon as their handle is
// signalled, so the 20 seconds are spent only when something hangs.
constexpr DWORD kLongWaitMs = 20000;
// Exit codes are unsigned DWORDs, so -9 is written as 0x100000000 - 9 = 0xFFFFFFF7.
constexpr DWORD kKilledExitCode = 0xFFFFFFF7;

// A child started as the worker starts one: two child pipes, inheritable
// duplicates of the child's ends, the duplicates closed after the start.
struct Child {
    HANDLE output = nullptr;  // reads the child's stdout and stderr
    HANDLE input = nullptr;   // writes the child's stdin
    PROCESS_INFORMATION info{};
    bool started = false;
    DWORD error = 0;

    // A constructor can't return a failure, so a test must check started before it uses info. On
    // an early return info stays zeroed and error tells why.
    explicit Child(const std::vector<std::string>& script) {
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE outputWrite = nullptr;
        HANDLE inputRead = nullptr;
        HANDLE childOutput = nullptr;
        HANDLE childInput = nullptr;
        const HANDLE self = GetCurrentProcess();
        // DUPLICATE_CLOSE_SOURCE closes the original end, so the duplicate is the host's one
        // handle to it. A second one left open would keep the pipe whole after the child has gone.
        const DWORD options = DUPLICATE_CLOSE_SOURCE | DUPLICATE_SAME_ACCESS;
        // The chain stops at the first call that fails, so GetLastError belongs to that call. The
        // last argument of CreateChildPipe picks the host's end: FALSE for reading, TRUE for
        // writing.
        if (!Kernel::CreateChildPipe(&output, &outputWrite, &inheritable, 65536, FALSE) ||
            !Kernel::CreateChildPipe(&inputRead, &input, &inheritable, 65536, TRUE) ||
            !DuplicateHandle(self, outputWrite, self, &childOutput, 0, TRUE, options) ||
            !DuplicateHandle(self, inputRead, self, &childInput, 0, TRUE, options)) {
            error = GetLastError();
            return;
        }
        STARTUPINFOA startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
        startup.hStdInput = childInput;
        startup.hStdOutput = childOutput;
        // One handle for both streams, so a test finds error text in the same output it reads.
        startup.hStdError = childOutput;
        std::string commandLine = ChildCommand(script);
        started = Kernel::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                                         CREATE_NEW_PROCESS_GROUP | NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                                         &startup, &info) != 0;
        // Read before the closes below, which could overwrite the thread's last error.
        if (!started) error = GetLastError();
        // Closed whether or not the start succeeded. While the host held childOutput, the pipe
        // would still have a writer and reading would not end with the child.
        Kernel::CloseHandle(childInput);
        Kernel::CloseHandle(childOutput);
    }

    // Runs also when an ASSERT leaves a test early, so a child that sleeps for a minute doesn't
    // outlive it. For a child that has already ended the terminate call just fails, and its result
    // is ignored.
    ~Child() {
        if (started) {
            Kernel::TerminateProcess(info.hProcess, 1);
            Kernel::CloseHandle(info.hThread);
            Kernel::CloseHandle(info.hProcess);
        }
        CloseInput();
        if (output) Kernel::CloseHandle(output);
    }

    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The child then sees the end of its stdin. Clearing the handle makes a second call, such as
    // the destructor's, do nothing.
    void CloseInput() {
        if (input) Kernel::CloseHandle(input);
        input = nullptr;
    }

    // Searches all the text so far after each read, so "up\n" is found even if it comes as "u" and
    // "p\n". Returns everything read, including what followed the wanted text. If reading fails
    // first, the result lacks it, so callers check the content.
    std::string ReadUntil(const std::string& wanted) {
        std::string text;
        char buffer[4096];
        DWORD got = 0;
        while (text.find(wanted) == std::string::npos &&
               Kernel::ReadFile(output, buffer, sizeof buffer, &got, nullptr))
            text.append(buffer, got);
        return text;
    }

    // Meaningful only after the process has ended: for a running one the system gives STILL_ACTIVE
    // (259). Tests wait on info.hProcess first.
    DWORD ExitCode() const {
        DWORD code = 0;
        GetExitCodeProcess(info.hProcess, &code);
        return code;
    }
};

// The id that "spawn-grandchild" printed.
DWORD GrandchildId(const std::string& Output) {
    // The prefix is 11 characters long and stoul stops at the first non-digit, so "grandchild
    // 4242\n" gives 4242. Without the prefix the result is 0, which the tests treat as a failure.
    const auto at = Output.find("grandchild ");
    return at == std::string::npos ? 0 : static_cast<DWORD>(std::stoul(Output.substr(at + 11)));
}

// The rights cover waiting, reading the exit code and ending the process. An open handle keeps the
// process object, so its code can still be read after it ends. The caller closes it.
HANDLE OpenToWatch(DWORD ProcessId) {
    return OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, ProcessId);
}

TEST(KernelWindows, PipeEndsAreNeverInheritable) {
    // Asks for inheritable ends on purpose: the flag must be clear on both even so.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    ASSERT_TRUE(Kernel::CreatePipe(&read, &write, &inheritable, 4096));
    for (HANDLE end : {read, write}) {
        DWORD flags = 0;
        ASSERT_TRUE(GetHandleInformation(end, &flags));
        EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
    }
    Kernel::CloseHandle(read);
    Kernel::CloseHandle(write);
}

TEST(KernelWindows, ChildInheritsNoHandleButItsStandardOnes) {
    // An inheritable handle of the host's, as another run's child ends are
    // while that run starts its child.
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    ASSERT_TRUE(Kernel::CreatePipe(&read, &write, nullptr, 4096));
    // With the source closed, stray is the host's only handle to the write end, and write must not
    // be used again.
    HANDLE stray = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), write, GetCurrentProcess(), &stray, 0, TRUE,
                                DUPLICATE_CLOSE_SOURCE | DUPLICATE_SAME_ACCESS));
    // Started while stray is open and inheritable, which is when plain inheritance would copy it.
    // The long sleep keeps the child alive during the check below.
    Child child({"sleep", "60000"});
    ASSERT_TRUE(child.started) << child.error;
    Kernel::CloseHandle(stray);
    // Had the child taken the write end, the pipe would stay whole.
    DWORD available = 0;
    EXPECT_FALSE(PeekNamedPipe(read, nullptr, 0, nullptr, &available, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    Kernel::CloseHandle(read);
}

TEST(KernelWindows, TerminateEndsTheChildAndItsGrandchildWithMinusNine) {
    // The words before "--" are the grandchild's script, those after it the child's own.
    Child child({"spawn-grandchild", "sleep", "60000", "--", "sleep", "60000"});
    ASSERT_TRUE(child.started) << child.error;
    const DWORD grandchildId = GrandchildId(child.ReadUntil("\n"));
    ASSERT_NE(grandchildId, 0u);
    // Opened before the kill, since the id alone may no longer lead to the process afterwards.
    const HANDLE grandchild = OpenToWatch(grandchildId);
    ASSERT_NE(grandchild, nullptr);

    // A fresh handle found by id, with only the right to terminate, must be enough to reach the
    // grandchild too.
    const HANDLE process = Kernel::OpenProcess(PROCESS_TERMINATE, FALSE, child.info.dwProcessId);
    ASSERT_NE(process, nullptr);
    EXPECT_TRUE(Kernel::TerminateProcess(process, kKilledExitCode));
    Kernel::CloseHandle(process);

    ASSERT_EQ(WaitForSingleObject(child.info.hProcess, kLongWaitMs), WAIT_OBJECT_0);
    EXPECT_EQ(child.ExitCode(), kKilledExitCode);
    ASSERT_EQ(WaitForSingleObject(grandchild, kLongWaitMs), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(grandchild, &code));
    // The same code shows that the call ended the grandchild, and that its sleep didn't simply run
    // out.
    EXPECT_EQ(code, kKilledExitCode);
    CloseHandle(grandchild);
}

TEST(KernelWindows, ChildThatEndedByItselfKeepsItsCodeAndWhatItLeft) {
    Child child({"spawn-grandchild", "sleep", "60000", "--", "exit", "3"});
    ASSERT_TRUE(child.started) << child.error;
    const DWORD grandchildId = GrandchildId(child.ReadUntil("\n"));
    ASSERT_NE(grandchildId, 0u);
    const HANDLE grandchild = OpenToWatch(grandchildId);
    ASSERT_NE(grandchild, nullptr);
    ASSERT_EQ(WaitForSingleObject(child.info.hProcess, kLongWaitMs), WAIT_OBJECT_0);

    // Opening by id works although the child has ended, because info.hProcess still keeps its
    // process object.
    const HANDLE process = Kernel::OpenProcess(PROCESS_TERMINATE, FALSE, child.info.dwProcessId);
    ASSERT_NE(process, nullptr);
    // The child ended by itself, so the call must report failure, keep exit code 3 and leave the
    // grandchild alone.
    EXPECT_FALSE(Kernel::TerminateProcess(process, kKilledExitCode));
    Kernel::CloseHandle(process);
    EXPECT_EQ(child.ExitCode(), 3u);
    // Running out is the expected result here, so the wait is short: each passing run spends it in
    // full.
    EXPECT_EQ(WaitForSingleObject(grandchild, 200), static_cast<DWORD>(WAIT_TIMEOUT));
    // The system's own call, because ending the child no longer reaches this grandchild, which
    // would otherwise sleep on.
    TerminateProcess(grandchild, 0);
    CloseHandle(grandchild);
}

// A host without a console borrows its child's for the moment of an
// interrupt: afterwards it has the console it had (none or its own) and
// its standard handles as they were.
TEST(KernelWindows, AnInterruptLeavesTheHostsConsoleAndStandardHandlesAsTheyWere) {
    Child child({"catch-interrupt", "print", "up\\n", "wait-interrupt", "print", "after\\n", "exit", "3"});
    ASSERT_TRUE(child.started) << child.error;
    // "up" is printed after catch-interrupt, so the interrupt isn't sent before the child is ready
    // for it.
    ASSERT_NE(child.ReadUntil("up\n").find("up"), std::string::npos);
    const DWORD kinds[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    std::vector<HANDLE> before;
    for (const DWORD kind : kinds) before.push_back(GetStdHandle(kind));
    DWORD processes[1];
    // The call returns the number of processes on the console even if the array is too small, and
    // 0 without a console, so one element is enough.
    const bool hadConsole = GetConsoleProcessList(processes, 1) > 0;

    const BOOL sent = Kernel::InterruptProcess(child.info.hProcess);

    std::vector<HANDLE> after;
    for (const DWORD kind : kinds) after.push_back(GetStdHandle(kind));
    EXPECT_EQ(after, before);
    EXPECT_EQ(GetConsoleProcessList(processes, 1) > 0, hadConsole);
    // The checks above hold whether or not an interrupt can be delivered; those below need a child
    // that got it.
    if (!OstrelTest::ChildrenCanBeInterrupted()) return;
    EXPECT_TRUE(sent) << GetLastError();
    // "after" comes behind wait-interrupt in the script, so it shows that the child caught the
    // interrupt and went on.
    EXPECT_NE(child.ReadUntil("after\n").find("after"), std::string::npos);
    ASSERT_EQ(WaitForSingleObject(child.info.hProcess, kLongWaitMs), WAIT_OBJECT_0);
    EXPECT_EQ(child.ExitCode(), 3u);
}

TEST(KernelWindows, ChildPipeWriteNeverBlocksAndReportsWhatWentOnceDone) {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    ASSERT_TRUE(Kernel::CreateChildPipe(&read, &write, nullptr, 4096, TRUE));
    // 1 MiB is 256 times the 4096 asked for the pipe, so the writer has to wait for the reader
    // many times.
    const std::string data(1 << 20, 'n');
    std::string received;
    std::size_t sent = 0;
    char buffer[65536];
    std::thread reader([&] {
        DWORD got = 0;
        // The child's end is an ordinary one: a blocking read.
        while (received.size() < data.size() && ReadFile(read, buffer, sizeof buffer, &got, nullptr))
            received.append(buffer, got);
    });
    while (sent < data.size()) {
        DWORD written = 0;
        ASSERT_TRUE(Kernel::WriteFile(write, data.data() + sent, static_cast<DWORD>(data.size() - sent),
                                      &written, nullptr));
        sent += written;
        // Success with 0 written means the write is still under way. sent doesn't move, so the
        // next call offers the same bytes again and learns how many went.
        if (written == 0) {
            ASSERT_NE(Kernel::WaitForPumpActivity(nullptr, nullptr, nullptr, write, kLongWaitMs),
                      static_cast<DWORD>(WAIT_TIMEOUT));
        }
    }
    // The reader thread fills received, so it may be looked at only after the join.
    reader.join();
    ASSERT_EQ(received.size(), data.size());
    // Compared inside EXPECT_TRUE so that a failure doesn't print two strings of 1 MiB.
    EXPECT_TRUE(received == data);
    Kernel::CloseHandle(read);
    DWORD written = 0;
    EXPECT_FALSE(Kernel::WriteFile(write, "x", 1, &written, nullptr));  // reader gone
    Kernel::CloseHandle(write);
}

// A child that never reads: the write waits, and closing the end ends it.
TEST(KernelWindows, ChildPipeWriteUnderWayIsCancelledByClosing) {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    ASSERT_TRUE(Kernel::CreateChildPipe(&read, &write, nullptr, 4096, TRUE));
    const std::string data(65536, 'w');
    DWORD written = 0;
    ASSERT_TRUE(Kernel::WriteFile(write, data.data(), static_cast<DWORD>(data.size()), &written, nullptr));
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(Kernel::WaitForPumpActivity(nullptr, nullptr, nullptr, write, 100),
              static_cast<DWORD>(WAIT_TIMEOUT));
    // Offering the same data while the first write is still waiting must neither fail nor block,
    // and again counts nothing as sent.
    ASSERT_TRUE(Kernel::WriteFile(write, data.data(), static_cast<DWORD>(data.size()), &written, nullptr));
    EXPECT_EQ(written, 0u);
    // The read end is still open here, so it is this close that ends the write, not the loss of
    // the reader.
    EXPECT_TRUE(Kernel::CloseHandle(write));
    Kernel::CloseHandle(read);
}

// The host's end reads ahead into two buffers in turn: what the child wrote
// comes back whole and in order, a wait that saw output leaves a count to
// read, reading that count never blocks, and what was written just before
// the child's end closed is read before the end is reported.
TEST(KernelWindows, ChildPipeReadGivesBackWhatCameInOrderAndCountsItAll) {
    const std::vector<std::vector<std::size_t>> writesOfEachRound = {
        {3},              // less than a read-ahead
        {5, 7, 11},       // pieces one behind the other
        {4096, 4096, 1},  // as large as the read-aheads, and one more
        {20000},          // larger than both
        {1, 10000, 2, 3}};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    ASSERT_TRUE(Kernel::CreateChildPipe(&read, &write, nullptr, 4096, FALSE));
    std::string written;
    std::string received;
    char next = 'a';
    for (const auto& writes : writesOfEachRound) {
        std::string round;
        for (const std::size_t size : writes) {
            for (std::size_t i = 0; i < size; ++i) {
                // The letters run on across writes and rounds, so misplaced pieces show. Two
                // neighbouring blocks of 4096 differ, since 4096 is 14 more than a multiple of 26.
                next = next == 'z' ? 'a' : static_cast<char>(next + 1);
                round += next;
            }
        }
        // The child's end is an ordinary one, whose writes wait for the pipe
        // to take them.
        std::thread writer([&] {
            std::size_t at = 0;
            for (const std::size_t size : writes) {
                DWORD sent = 0;
                WriteFile(write, round.data() + at, static_cast<DWORD>(size), &sent, nullptr);
                at += size;
            }
        });
        const std::size_t wanted = received.size() + round.size();
        while (received.size() < wanted) {
            ASSERT_EQ(Kernel::WaitForPumpActivity(read, nullptr, nullptr, nullptr, kLongWaitMs),
                      WAIT_OBJECT_0);
            DWORD count = 0;
            ASSERT_TRUE(Kernel::PeekNamedPipe(read, nullptr, 0, nullptr, &count, nullptr));
            ASSERT_GT(count, 0u);
            char buffer[65536];
            // Takes exactly the counted bytes without another wait. If count is 5 and a read gives
            // 3, the next asks for 2.
            for (DWORD got = 0; count > 0; count -= got) {
                ASSERT_TRUE(
                    Kernel::ReadFile(read, buffer, std::min<DWORD>(count, sizeof buffer), &got, nullptr));
                ASSERT_GT(got, 0u);
                received.append(buffer, got);
            }
        }
        // Joined before round, which the writer still reads from, goes out of scope.
        writer.join();
        written += round;
        ASSERT_EQ(received.size(), written.size());
        EXPECT_TRUE(received == written);
    }
    DWORD sent = 0;
    ASSERT_TRUE(WriteFile(write, "end", 3, &sent, nullptr));
    // Closed before anything is read, so the three bytes and the end of the pipe are both waiting.
    // The data must come first, and only then the broken pipe.
    CloseHandle(write);
    ASSERT_EQ(Kernel::WaitForPumpActivity(read, nullptr, nullptr, nullptr, kLongWaitMs), WAIT_OBJECT_0);
    char buffer[16];
    DWORD got = 0;
    ASSERT_TRUE(Kernel::ReadFile(read, buffer, sizeof buffer, &got, nullptr));
    EXPECT_EQ(std::string(buffer, got), "end");
    DWORD count = 0;
    EXPECT_FALSE(Kernel::PeekNamedPipe(read, nullptr, 0, nullptr, &count, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    EXPECT_FALSE(Kernel::ReadFile(read, buffer, sizeof buffer, &got, nullptr));
    Kernel::CloseHandle(read);
}

// The pipe's full name, from the name the system gives for its handle.
std::string PipeName(HANDLE Pipe) {
    // FILE_NAME_INFO ends in a name of variable length, so 1024 bytes are added for it: room for
    // 512 more characters. A plain char array wouldn't have the alignment the record needs.
    alignas(FILE_NAME_INFO) char buffer[sizeof(FILE_NAME_INFO) + 1024] = {};
    if (!GetFileInformationByHandleEx(Pipe, FileNameInfo, buffer, sizeof buffer)) return std::string();
    const auto* info = reinterpret_cast<const FILE_NAME_INFO*>(buffer);
    std::string name = "\\\\.\\pipe";
    // FileNameLength counts bytes and the name has no terminator: 40 bytes are 20 characters.
    for (DWORD i = 0; i < info->FileNameLength / sizeof(WCHAR); ++i)
        name += static_cast<char>(info->FileName[i]);
    return name;
}

TEST(KernelWindows, NoOtherProcessOpensAChildPipeByItsNameNorMakesAnotherOfIt) {
    Child child({"sleep", "60000"});
    ASSERT_TRUE(child.started) << child.error;
    // Each in the direction its child's end goes.
    for (const auto& [pipe, opening] :
         {std::pair{child.output, "open-write"}, std::pair{child.input, "open-read"}}) {
        const std::string name = PipeName(pipe);
        ASSERT_NE(name.find("\\pipe\\ostrel-"), std::string::npos) << name;
        Child opener({opening, name});
        ASSERT_TRUE(opener.started) << opener.error;
        // ERROR_PIPE_BUSY says that the name exists but has no free instance. A wrong name would
        // give a different error, so this also confirms PipeName.
        EXPECT_EQ(opener.ReadUntil("\n"), "refused " + std::to_string(ERROR_PIPE_BUSY) + "\n") << name;
        // A further instance under the same name must be refused even to the host's own process.
        const HANDLE another = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE,
                                                PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
        EXPECT_EQ(another, INVALID_HANDLE_VALUE) << name;
        if (another != INVALID_HANDLE_VALUE) CloseHandle(another);
    }
}

TEST(KernelWindows, PumpWaitWakesOnOutputOnTheEventAndOnTheChildsEnd) {
    Child child({"echolines"});
    ASSERT_TRUE(child.started) << child.error;
    // Manual reset: once set it stays set until ResetEvent, however many waits it ends.
    const HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(Kernel::WaitForPumpActivity(child.output, child.info.hProcess, event, nullptr, 100),
              static_cast<DWORD>(WAIT_TIMEOUT));

    DWORD written = 0;
    ASSERT_TRUE(WriteFile(child.input, "line\n", 5, &written, nullptr));
    // Output that is there before the wait ends it before it looks at the
    // child.
    const DWORD woken =
        Kernel::WaitForPumpActivity(child.output, child.info.hProcess, event, nullptr, kLongWaitMs);
    // Both results are right, depending on whether the echoed line came before the wait began or
    // during it.
    EXPECT_TRUE(woken == WAIT_OBJECT_0 || woken == Kernel::PumpWokenWhileChildRuns) << woken;
    EXPECT_EQ(child.ReadUntil("\n"), "line\n");

    std::thread setter([event] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        SetEvent(event);
    });
    // The output has been read and the child still runs, so only the event can end this wait.
    EXPECT_EQ(Kernel::WaitForPumpActivity(child.output, child.info.hProcess, event, nullptr, kLongWaitMs),
              Kernel::PumpWokenWhileChildRuns);
    setter.join();
    // Left set, the event would end the next wait before the child does.
    ResetEvent(event);

    child.CloseInput();
    // No pipe is passed, so the child's end is all that can wake this wait. Closing its stdin is
    // what makes it exit.
    EXPECT_EQ(Kernel::WaitForPumpActivity(nullptr, child.info.hProcess, event, nullptr, kLongWaitMs),
              WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(child.info.hProcess, kLongWaitMs), WAIT_OBJECT_0);
    EXPECT_EQ(child.ExitCode(), 0u);
    CloseHandle(event);
}

TEST(KernelWindows, VersionIsNtForTheRecordsOwnSize) {
    OSVERSIONINFOA version{};
    // Five DWORDs make 20 bytes, and the 128 characters of the service pack text bring it to 148.
    EXPECT_EQ(sizeof version, 148u);
    version.dwOSVersionInfoSize = sizeof version;
    ASSERT_TRUE(GetVersionExA(&version));
    EXPECT_EQ(version.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
}

}  // namespace
