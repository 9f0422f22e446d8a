// Built without Qt: the suite leaves the QProcess rows out.
#include <stdexcept>

#include "scenario.hpp"

namespace OstrelBench {

bool HasQProcess() { return false; }

TResult RunQProcess(const std::string& Scenario, const TWorkload&) {
    throw std::invalid_argument("built without Qt: no QProcess peer for " + Scenario);
}

}  // namespace OstrelBench
