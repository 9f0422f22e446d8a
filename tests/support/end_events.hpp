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

inline const std::vector<std::string> NormalEnd = {"preterminate", "status:Normal Thread Termination", "done"};

// A path for a file of this test process's own in the temporary folder.
inline std::string TempPath(const std::string& Name) {
    return testing::TempDir() + "ostrel-hostile-" + std::to_string(OwnProcessId()) + "-" + Name;
}

}  // namespace OstrelTest
