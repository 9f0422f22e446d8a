// Bad host input that only Windows has: its command line limit, programs
// that are no programs, file names it refuses.
#include <gtest/gtest.h>

#include "support/windows.hpp"

#include <cstdio>
#include <fstream>

#include "ostrel/ostrel.hpp"
#include "support/end_events.hpp"

using namespace Ostrel;
using namespace OstrelTest;

namespace {

// The system's text for an error, as the log file's error quotes it.
std::string SystemReason(DWORD Error) {
    char text[512] = {};
    const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                          Error, 0, text, sizeof(text), nullptr);
    std::string reason(text, length);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' '))
        reason.pop_back();
    return reason;
}

}  // namespace

TEST(HostSettingsWindows, CommandsThatCannotStart) {
    const std::string notAProgram = TempPath("not-a-program.exe");
    std::ofstream(notAProgram) << "text";
    struct TCase {
        std::string Application;
        std::string Command;
        std::string Error;
    };
    for (const TCase& t : std::vector<TCase>{// Beyond the 32767 characters that a command line may have.
                                             {"", ChildCommand({"print", std::string(40000, 'a')}),
                                              "Error Creating Process  Error Code :206"},
                                             {"", "   ", "Error Creating Process  Error Code :2"},
                                             {notAProgram, "", "Error Creating Process  Error Code :193"}}) {
        SCOPED_TRACE(t.Application + " | " + t.Command.substr(0, 80));
        TQuaybridge c(nullptr);
        TEventLog log;
        log.Attach(c);
        c.SetApplication(t.Application);
        c.SetCommand(t.Command);
        EXPECT_EQ(EndEvents(c, log), (std::vector<std::string>{"error:" + t.Error, "done"}));
    }
    std::remove(notAProgram.c_str());
}

// A read-only file is not among them: Wine, run by the superuser here,
// writes it anyway, as POSIX does.
TEST(HostSettingsWindows, LogFilesThatCannotBeWritten) {
    struct TCase {
        std::string Path;
        DWORD Error;
    };
    for (const TCase& t : std::vector<TCase>{{testing::TempDir(), ERROR_ACCESS_DENIED},
                                             {TempPath("a<b>"), ERROR_INVALID_NAME},
                                             {std::string("a\0b", 3), ERROR_INVALID_PARAMETER}}) {
        ExpectRunWithoutLog(t.Path, SystemReason(t.Error));
    }
}
