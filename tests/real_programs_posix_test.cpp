// Real programs of the system, which nobody here wrote, through pipes:
// WriteLN's line end is the one they expect, and CloseInput lets a filter
// finish by itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ostrel/ostrel.hpp"
#include "support/run_helpers.hpp"

using namespace Ostrel;
using namespace OstrelTest;

// Runs each command of a table in a fresh TQuaybridge, feeds it its input from the start handler,
// and compares the logged lines and the exit code with the table's.
TEST(RealProgramsPosix, AnswerTheirInputAndEndWhenItEnds) {
    struct TCase {
        std::string Command;
        std::vector<std::string> Input;
        std::vector<std::string> Lines;
        std::int32_t ExitCode;
    };
    // Input and output counts may differ: in the sh case cd and exit print nothing, so four lines
    // sent give two back, and the 4 comes from exit.
    const std::vector<TCase> cases = {
        {"bc -q", {"2+3", "scale=2; 1/4"}, {"5", ".25"}, 0},
        {"sort", {"3", "1", "2"}, {"1", "2", "3"}, 0},
        {"wc -l", {"a", "b", "c"}, {"3"}, 0},
        {"sh", {"cd /tmp", "pwd", "echo \"$((6 * 7))\"", "exit 4"}, {"/tmp", "42"}, 4},
        {"sqlite3",
         {"create table t(a);", "insert into t values (1), (2);", "select sum(a) from t;"},
         {"3"},
         0},
        {"python3 -c " + QuoteWord("import sys\nfor line in sys.stdin: print(line.rstrip('\\n')[::-1])"),
         {"abc", "xyz"},
         {"cba", "zyx"},
         0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Command);
        TQuaybridge q(nullptr);
        TEventLog log;
        log.Attach(q);
        q.SetCommand(c.Command);
        q.SetTimeOutDelay(10000);
        // sort and wc print only once their input ends, so CloseInput has to follow the last
        // WriteLN.
        q.SetOnStart([&](TObject*, const std::string&) {
            for (const std::string& line : c.Input) q.WriteLN(line);
            q.CloseInput();
        });
        q.Start();
        // A failed wait leaves the whole test, skipping the remaining cases; a failed EXPECT below
        // lets them run.
        ASSERT_TRUE(log.WaitDone());
        EXPECT_EQ(log.Lines, c.Lines);
        EXPECT_EQ(q.GetExitCode(), c.ExitCode);
    }
}
