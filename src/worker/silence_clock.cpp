/*
 * Turns elapsed time into whole polls and keeps two tallies, the idle count and the polls already
 * counted since the silence began, so that no stretch of time is counted twice.
 */
#include "worker/silence_clock.hpp"

#include <algorithm>

namespace Ostrel {

void TSilenceClock::Start(Clock::time_point Now) {
    FIdle = 0;
    Restart(Now - PollPeriod);
}

void TSilenceClock::Restart(Clock::time_point Now) {
    FSilenceStart = Now;
    FPollsCounted = 0;
}

bool TSilenceClock::CountSilence(Clock::time_point Now, bool CountsAsPoll) {
    std::int64_t polls = (Now - FSilenceStart) / PollPeriod - FPollsCounted;
    if (CountsAsPoll) polls = std::max<std::int64_t>(polls, 1);
    for (; polls > 0; --polls) {
        ++FPollsCounted;
        FIdle += IdleStep;
        if (FIdle >= FTimeOutDelay) {
            FIdle = 0;
            return true;
        }
    }
    return false;
}

std::chrono::milliseconds TSilenceClock::TimeToDecision(Clock::time_point Now) const {
    // Rounds up: with a delay of 12 and an idle count of 5, (7 + 4) / 5 gives 2 more polls.
    const std::int64_t pollsToDecision =
        std::max<std::int64_t>(1, (FTimeOutDelay - FIdle + IdleStep - 1) / IdleStep);
    const Clock::time_point due = FSilenceStart + PollPeriod * (FPollsCounted + pollsToDecision);
    return std::max(std::chrono::milliseconds::zero(),
                    std::chrono::ceil<std::chrono::milliseconds>(due - Now));
}

}  // namespace Ostrel
