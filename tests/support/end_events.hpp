// Runs to the end for tests that look at how a run ends.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_helpers.hpp"

namespace OstrelTest {

// Runs to the end; the events without the start and the lines. Log must
// be attached. A slow start on a loaded machine raises no time-out.
inline std::vector<std::string> EndEvents(Ostrel::TQuaybridge& C, TEventLog& Log,
                                          std::chrono::milliseconds Limit = 30s) {
    C.SetTimeOutDelay(Ostrel::TimeOutDelayMax);
    C.Start();
    EXPECT_TRUE(Log.WaitDone(Limit));
    std::vector<std::string> kept;
    for (const std::string& e : Log.Events)
        if (e.rfind("start:", 0) != 0 && e.rfind("line:", 0) != 0) kept.push_back(e);
    return kept;
}

inline const std::vector<std::string> NormalEnd = {"preterminate", "status:Normal Thread Termination",
                                                   "done"};

// A run whose log file cannot be created: OnError inside Start with
// Reason, then the run goes on without a log.
inline void ExpectRunWithoutLog(const std::string& Path, const std::string& Reason) {
    SCOPED_TRACE(Path);
    Ostrel::TQuaybridge c(nullptr);
    TEventLog log;
    log.Attach(c);
    c.SetLogFile(Path);
    c.SetCommand(ChildCommand({"print", "a\\n"}));
    const std::vector<std::string> events = EndEvents(c, log);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "error:Cannot create file \"" + Path + "\". " + Reason);
    EXPECT_EQ(std::vector<std::string>(events.begin() + 1, events.end()), NormalEnd);
    EXPECT_EQ(log.Lines, std::vector<std::string>{"a"});
}

// A path for a file of this test process's own in the temporary folder.
inline std::string TempPath(const std::string& Name) {
    return testing::TempDir() + "ostrel-hostile-" + std::to_string(OwnProcessId()) + "-" + Name;
}

}  // namespace OstrelTest
