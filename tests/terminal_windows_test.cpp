// Terminal mode on Windows: this system has none, and says so.
#include <gtest/gtest.h>

#include "ostrel/ostrel.hpp"
#include "support/run_to_end.hpp"

using namespace Ostrel;
using namespace OstrelTest;

TEST(TerminalWindows, ARunEndsWithAClearError) {
    TQuaybridge q(nullptr);
    TEventLog log;
    q.SetTerminal(true);
    q.SetCommand(ChildCommand({"print", "never\\n"}));
    EXPECT_EQ(RunToEnd(q, log), (std::vector<std::string>{"start:" + ChildCommand({"print", "never\\n"}),
                                                          "error:This System Has No Terminal Mode", "done"}));
}
