// TSilenceClock: the pump's idle accounting, with no child and no waits of
// its own: it is told the time. A silence is counted in polls of 5 ms; an
// empty poll stands for as many as have passed since the silence began,
// so that a pump that slept until the next decision counts the whole
// sleep. Each poll adds 5 to the idle count; once that reaches
// TimeOutDelay an idle decision is due and the count starts from 0.
#pragma once

#include <chrono>
#include <cstdint>

namespace Ostrel {

class TSilenceClock {
public:
    using Clock = std::chrono::steady_clock;
    // The nominal length of one poll of silence.
    static constexpr std::chrono::milliseconds PollPeriod{5};

    explicit TSilenceClock(std::int32_t TimeOutDelay) : FTimeOutDelay(TimeOutDelay) {}

    // The pump starts at Now with no idle; its first poll already counts
    // as one of silence.
    void Start(Clock::time_point Now);
    // The silence begins anew at Now: the polls before it are done with.
    // The idle count stands.
    void Restart(Clock::time_point Now);
    // A poll found output: the idle count starts from 0.
    void ClearIdle() { FIdle = 0; }
    // Counts the polls of silence that Now stands for and are not counted
    // yet, at least one for a poll that counts on its own. Returns whether
    // an idle decision is due; it stops counting there, and the caller
    // restarts the silence once the decision is made.
    bool CountSilence(Clock::time_point Now, bool CountsAsPoll);
    // How long from Now until the next idle decision is due, rounded up to
    // whole milliseconds; 0 once it is due.
    std::chrono::milliseconds TimeToDecision(Clock::time_point Now) const;

private:
    static constexpr std::int32_t IdleStep = 5;

    const std::int32_t FTimeOutDelay;
    // The idle count, in steps of 5 per poll of silence.
    std::int32_t FIdle = 0;
    Clock::time_point FSilenceStart;
    std::int64_t FPollsCounted = 0;
};

}  // namespace Ostrel
