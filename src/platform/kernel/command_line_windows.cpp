/*
 * Quotes one argument for a Windows command line.
 */
#include "ostrel/command_line.hpp"

namespace Ostrel {

std::string QuoteArgument(const std::string& Word) {
    if (!Word.empty() && Word.find_first_of(" \t\n\v\"") == std::string::npos) return Word;
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : Word) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Only backslashes before a quote need doubling: one backslash and a quote become three
        // backslashes and the quote.
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    // Doubled so the closing quote is not escaped.
    quoted.append(2 * backslashes, '\\');
    return quoted + "\"";
}

}  // namespace Ostrel
