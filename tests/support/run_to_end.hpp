// Runs a component to the end of its run, for GoogleTest tests.
#pragma once

#include <gtest/gtest.h>

#include "support/run_helpers.hpp"

namespace OstrelTest {

// Runs the component to its end and returns the recorded events.
inline std::vector<std::string> RunToEnd(Ostrel::TQuaybridge& C, TEventLog& Log) {
    Log.Attach(C);
    C.Start();
    EXPECT_TRUE(Log.WaitDone());
    return Log.Events;
}

// A run whose child cannot be started: OnStart with the command line,
// then OnError with Error, then OnDone.
inline void ExpectStartFails(const std::string& Command, const std::string& HomeDirectory,
                             const std::string& Error) {
    SCOPED_TRACE(Command);
    Ostrel::TQuaybridge q(nullptr);
    TEventLog log;
    q.SetCommand(Command);
    q.SetHomeDirectory(HomeDirectory);
    EXPECT_EQ(RunToEnd(q, log), (std::vector<std::string>{"start:" + Command, "error:" + Error, "done"}));
}

}  // namespace OstrelTest
