/*
 * Writes marked messages to standard error and puts exit codes and signals into words. Both
 * printing methods flush the buffered output first, and colour is decided once, at construction.
 */
#include "event_printer.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "output.hpp"

namespace OstrelTool {

namespace {

// A NO_COLOR that is set but empty does not turn colour off.
bool ColourWanted() {
    const char* noColour = std::getenv("NO_COLOR");
    if (noColour && *noColour) return false;
    return isatty(STDERR_FILENO) == 1;
}

}  // namespace

TEventPrinter::TEventPrinter() : FColour(ColourWanted()) {}

void TEventPrinter::Event(const char* Kind, const std::string& Text) const {
    // The child's lines so far come first.
    FlushOutput();
    if (FColour)
        std::fprintf(stderr, "\033[1;36m[ostrel %s]\033[0m %s\n", Kind, Text.c_str());
    else
        std::fprintf(stderr, "[ostrel %s] %s\n", Kind, Text.c_str());
}

void TEventPrinter::Error(const std::string& Text) const {
    FlushOutput();
    if (FColour)
        std::fprintf(stderr, "\033[1;31mostrel:\033[0m %s\n", Text.c_str());
    else
        std::fprintf(stderr, "ostrel: %s\n", Text.c_str());
}

// Outside Windows a negative code is a signal's number negated: -9 gives "ended by signal 9" with
// the system's name for it in brackets.
std::string ExitText(int ExitCode) {
    if (ExitCode >= 0) return "exit status " + std::to_string(ExitCode);
#ifdef _WIN32
    return "exit code " + std::to_string(ExitCode);
#else
    return "ended by " + SignalText(-ExitCode);
#endif
}

std::string SignalText(int Signal) {
#ifdef _WIN32
    return "signal " + std::to_string(Signal);
#else
    return "signal " + std::to_string(Signal) + " (" + strsignal(Signal) + ")";
#endif
}

}  // namespace OstrelTool
