/*
 * Joins words into one command line, putting each through QuoteArgument and separating them with
 * single spaces.
 */
#include "ostrel/command_line.hpp"

namespace Ostrel {

std::string CommandLineOf(const std::vector<std::string>& Words) {
    std::string line;
    for (const std::string& word : Words) {
        if (!line.empty()) line += ' ';
        line += QuoteArgument(word);
    }
    return line;
}

}  // namespace Ostrel
