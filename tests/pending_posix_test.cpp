// OnPending with real programs of the system: a question that waits for
// its answer without a line end is seen while the program waits.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "ostrel/ostrel.hpp"
#include "support/end_events.hpp"

using namespace Ostrel;
using namespace OstrelTest;

namespace {

// Runs Command, answering each pending text with Answer once; returns the
// pending texts and the lines.
std::vector<std::string> Answered(const std::string& Command, bool Terminal, const std::string& Answer) {
    TQuaybridge q(nullptr);
    TEventLog log;
    log.Attach(q);
    q.SetCommand(Command);
    q.SetTerminal(Terminal);
    q.SetTimeOutDelay(TimeOutDelayMax);
    q.SetOnPending([&](TObject*, const std::string& T) {
        log.Events.push_back("pending:" + T);
        q.WriteLN(Answer);
    });
    q.Start();
    EXPECT_TRUE(log.WaitDone());
    std::vector<std::string> kept;
    for (const std::string& e : log.Events)
        if (e.rfind("pending:", 0) == 0 || e.rfind("line:", 0) == 0) kept.push_back(e);
    return kept;
}

}  // namespace

TEST(PendingPosix, RmAsksAndWaitsOnPipesAndOnATerminal) {
    for (const bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "terminal" : "pipes");
        const std::string file = TempPath("remove-me");
        std::ofstream(file).close();
        const std::string question = "rm: remove regular empty file '" + file + "'? ";
        EXPECT_EQ(Answered("rm -i " + QuoteWord(file), terminal, "y"),
                  (std::vector<std::string>{"pending:" + question, "line:" + question}));
        EXPECT_NE(::access(file.c_str(), F_OK), 0);
    }
}

TEST(PendingPosix, AShellsReadPromptOnATerminal) {
    EXPECT_EQ(Answered("bash -c " + QuoteWord("read -p 'name? ' n; echo \"hi $n\""), true, "bob"),
              (std::vector<std::string>{"pending:name? ", "line:name? hi bob"}));
}
