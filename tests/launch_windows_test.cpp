// Starting real children: what only Windows has (its error codes, start-up
// information, window and priority class).
#include <gtest/gtest.h>

#include "ostrel/ostrel.hpp"
#include "support/run_to_end.hpp"

using namespace Ostrel;
using namespace OstrelTest;

TEST(LaunchWindows, FailuresReportTheSystemsErrorCode) {
    struct TCase {
        std::string Command;
        std::string HomeDirectory;
        std::string Error;
    };
    for (const TCase& c : std::vector<TCase>{
             {"", "", "Error Creating Process  Error Code :87"},
             {ChildCommand({"cwd"}), "Z:\\nonexistent\\folder", "Error Creating Process  Error Code :267"}}) {
        ExpectStartFails(c.Command, c.HomeDirectory, c.Error);
    }
}

// STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW, SW_HIDE, NORMAL_PRIORITY_CLASS;
// the same for a 16-bit AppType, whose flag only 16-bit programs heed.
TEST(LaunchWindows, ChildStartsHiddenAtNormalPriority) {
    for (const TAppType type : {at32bit, at16bit, atDontCare}) {
        TQuaybridge q(nullptr);
        TEventLog log;
        q.SetAppType(type);
        q.SetCommand(ChildCommand({"startup"}));
        RunToEnd(q, log);
        EXPECT_EQ(log.Lines, (std::vector<std::string>{"flags 0x101 show 0 priority 0x20"}))
            << static_cast<int>(type);
    }
}
