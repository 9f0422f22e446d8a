/*
 * Builds one command line from words, leaving the quoting to the POSIX CommandLineOf.
 */
#include "options.hpp"

#include "platform/kernel/command_line_posix.hpp"

namespace OstrelTool {

std::string QuoteCommandLine(const std::vector<std::string>& Words) {
    return Ostrel::Kernel::Posix::CommandLineOf(Words);
}

}  // namespace OstrelTool
