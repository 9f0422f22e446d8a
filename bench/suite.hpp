// The whole suite: every scenario, component and limit interleaved, each
// run in a fresh process, medians printed as one table.
#pragma once

namespace OstrelBench {

struct TSuiteOptions {
    bool Smoke = false;  // each scenario once, at a small size, no verdicts
    int Repetitions = 5;
};

int RunSuite(const TSuiteOptions& Options);

}  // namespace OstrelBench
