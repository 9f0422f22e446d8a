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

}  // namespace OstrelTest
