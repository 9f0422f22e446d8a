/*
 * Builds one command line from words, leaving the quoting to the Windows CommandLineOf.
 */
#include "options.hpp"

#include "platform/kernel/command_line_windows.hpp"

namespace OstrelTool {

std::string QuoteCommandLine(const std::vector<std::string>& Words) {
    return Ostrel::Kernel::Windows::CommandLineOf(Words);
}

}  // namespace OstrelTool
