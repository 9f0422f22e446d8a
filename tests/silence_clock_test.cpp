// The pump's idle accounting, told the time: when a silence brings an idle
// decision, and how long the pump may sleep until the next one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "worker/silence_clock.hpp"

using namespace Ostrel;

namespace {

enum TAction { Start, Restart, ClearIdle, Poll, DrainPoll, TimeToDecision };

struct TStep {
    // Microseconds from the clock's origin.
    std::int64_t At;
    TAction Action;
    // Poll and DrainPoll: whether a decision came; TimeToDecision: in ms.
    std::int64_t Expected = 0;
};

struct TCase {
    std::string Name;
    std::int32_t TimeOutDelay;
    std::vector<TStep> Steps;
};

constexpr std::int64_t ms = 1000;

const std::vector<TCase> Cases = {
    // The first poll counts; the decision comes on the tenth, at 45 ms.
    {"the initial delay",
     50,
     {{0, Start},
      {0, TimeToDecision, 45},
      {0, Poll, 0},
      {44 * ms + 900, Poll, 0},
      {44 * ms + 900, TimeToDecision, 1},
      {45 * ms, Poll, 1},
      {46 * ms, Restart},
      {46 * ms, TimeToDecision, 50},
      {95 * ms, Poll, 0},
      {96 * ms, Poll, 1}}},
    // k polls, k the least with 5 k >= TimeOutDelay.
    {"the shortest delay", 10, {{0, Start}, {0, TimeToDecision, 5}, {0, Poll, 0}, {5 * ms, Poll, 1}}},
    {"a delay between steps",
     12,
     {{0, Start}, {0, TimeToDecision, 10}, {5 * ms, Poll, 0}, {10 * ms - 1, Poll, 0}, {10 * ms, Poll, 1}}},
    {"the longest delay",
     10000,
     {{0, Start}, {0, TimeToDecision, 9995}, {9995 * ms - 1, Poll, 0}, {9995 * ms, Poll, 1}}},
    // A pump that slept long gets one decision, and its next silence
    // starts after it.
    {"a long sleep",
     50,
     {{0, Start},
      {1000 * ms, Poll, 1},
      {1001 * ms, Restart},
      {1001 * ms, Poll, 0},
      {1001 * ms, TimeToDecision, 50}}},
    // The wait is rounded up, never cut short.
    {"part of a millisecond", 12, {{300, Restart}, {0, TimeToDecision, 16}, {300, TimeToDecision, 15}}},
    // A poll that counts on its own counts once even at once; the polls it
    // stood for are not counted again.
    {"the drain's polls",
     10,
     {{0, Restart},
      {0, DrainPoll, 0},
      {0, DrainPoll, 1},
      {0, DrainPoll, 0},
      {5 * ms, Poll, 0},
      {5 * ms, DrainPoll, 1}}},
    // Output clears the idle count; a restart alone keeps it.
    {"output and restarts",
     20,
     {{0, Start},
      {10 * ms, Poll, 0},
      {10 * ms, Restart},
      {10 * ms, TimeToDecision, 5},
      {15 * ms, Poll, 1},
      {20 * ms, Poll, 0},
      {20 * ms, ClearIdle},
      {20 * ms, Restart},
      {20 * ms, TimeToDecision, 20},
      {39 * ms, Poll, 0},
      {40 * ms, Poll, 1}}},
};

}  // namespace

TEST(SilenceClock, TableOfTimes) {
    const TSilenceClock::Clock::time_point origin{std::chrono::hours(1)};
    for (const TCase& c : Cases) {
        TSilenceClock clock(c.TimeOutDelay);
        for (std::size_t i = 0; i < c.Steps.size(); ++i) {
            const TStep& step = c.Steps[i];
            SCOPED_TRACE(c.Name + ", step " + std::to_string(i + 1));
            const auto now = origin + std::chrono::microseconds(step.At);
            switch (step.Action) {
                case Start:
                    clock.Start(now);
                    break;
                case Restart:
                    clock.Restart(now);
                    break;
                case ClearIdle:
                    clock.ClearIdle();
                    break;
                case Poll:
                    EXPECT_EQ(clock.CountSilence(now, false), step.Expected != 0);
                    break;
                case DrainPoll:
                    EXPECT_EQ(clock.CountSilence(now, true), step.Expected != 0);
                    break;
                case TimeToDecision:
                    EXPECT_EQ(clock.TimeToDecision(now).count(), step.Expected);
                    break;
            }
        }
    }
}
