// Interrupt: what Ctrl+C does; the child decides and the run goes on.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "ostrel/ostrel.hpp"
#include "support/run_helpers.hpp"

using namespace Ostrel;
using namespace OstrelTest;

namespace {

// Ended by the interrupt itself: SIGINT; STATUS_CONTROL_C_EXIT on Windows.
const std::int32_t EndedByInterrupt = PerSystem<std::int32_t>(-2, static_cast<std::int32_t>(0xC000013A));

}  // namespace

// A case with RunsOn false has to end by the interrupt or by its own script; one with RunsOn true
// has to outlive the interrupt, so that Stop is what ends it and gives -9. The exit code thus
// tells which of the two did it.
TEST(Interrupt, TheChildDecidesWhatFollows) {
    if (!ChildrenCanBeInterrupted()) GTEST_SKIP() << "no console control events here";
    struct TCase {
        std::string Name;
        std::vector<std::string> Script;
        std::vector<std::string> Lines;
        // Still running a while after the interrupt: stopped then.
        bool RunsOn;
        std::int32_t ExitCode;
    };
    for (const TCase& t : std::vector<TCase>{
             {"caught, the child goes on",
              {"catch-interrupt", "print", "up\\n", "wait-interrupt", "print", "after\\n", "exit", "3"},
              {"up", "interrupted", "after"},
              false,
              3},
             {"not caught, it ends the child",
              {"print", "up\\n", "sleep", "60000"},
              {"up"},
              false,
              EndedByInterrupt},
             {"ignored, the child runs on",
              {"ignore-signals", "print", "up\\n", "sleep", "60000"},
              {"up"},
              true,
              -9}}) {
        SCOPED_TRACE(t.Name);
        TQuaybridge q(nullptr);
        TEventLog log;
        log.Attach(q);
        q.SetTimeOutDelay(TimeOutDelayMax);
        q.SetCommand(ChildCommand(t.Script));
        // Outlives the callback that fills it, so the test can join it once the run is over.
        std::thread other;
        q.SetOnLine([&](TObject*, const std::string& L) {
            log.Lines.push_back(L);
            // From another thread, as Stop may be.
            if (L == "up") other = std::thread([&] { q.Interrupt(); });
        });
        q.Start();
        if (t.RunsOn) {
            // This wait has to time out: had the interrupt ended the child, done would come within
            // the half second.
            EXPECT_FALSE(log.WaitDone(500ms));
            q.Stop();
        }
        const bool done = log.WaitDone();
        // Joined before the ASSERT, which may leave the test: destroying a std::thread that is
        // still joinable ends the whole program.
        if (other.joinable()) other.join();
        ASSERT_TRUE(done);
        EXPECT_EQ(log.Lines, t.Lines);
        EXPECT_EQ(q.GetExitCode(), t.ExitCode);
    }
}

// Interrupts before a command is set, from OnStart, right after Start and after the end. Exit code
// 4 and the single line show that no call cut the script short.
TEST(Interrupt, WithoutARunOrBeforeTheChildExistsDoesNothing) {
    TQuaybridge q(nullptr);
    q.Interrupt();
    TEventLog log;
    log.Attach(q);
    q.SetCommand(ChildCommand({"print", "up\\n", "exit", "4"}));
    q.SetOnStart([&](TObject*, const std::string&) { q.Interrupt(); });
    q.Start();
    q.Interrupt();
    ASSERT_TRUE(log.WaitDone());
    q.Interrupt();
    EXPECT_EQ(log.Lines, std::vector<std::string>{"up"});
    EXPECT_EQ(q.GetExitCode(), 4);
}
