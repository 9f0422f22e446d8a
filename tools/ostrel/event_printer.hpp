// The run's events on standard error, marked so that they stand out from
// the child's lines: in colour where standard error is a terminal, unless
// NO_COLOR is set.
#pragma once

#include <string>

namespace OstrelTool {

class TEventPrinter {
public:
    TEventPrinter();

    // [ostrel KIND] TEXT
    void Event(const char* Kind, const std::string& Text) const;
    // ostrel: TEXT
    void Error(const std::string& Text) const;

private:
    bool FColour;
};

// The exit status of the child or the signal that ended it, in words.
std::string ExitText(int ExitCode);
// A signal in words: "signal 1 (Hangup)".
std::string SignalText(int Signal);

}  // namespace OstrelTool
