#include "platform/kernel/command_line_windows.hpp"

namespace Ostrel::Kernel::Windows {

std::string QuoteArgument(const std::string& Word) {
    if (!Word.empty() && Word.find_first_of(" \t\n\v\"") == std::string::npos) return Word;
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : Word) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, '\\');
    return quoted + "\"";
}

std::string CommandLineOf(const std::vector<std::string>& Words) {
    std::string line;
    for (const std::string& word : Words) {
        if (!line.empty()) line += ' ';
        line += QuoteArgument(word);
    }
    return line;
}

}  // namespace Ostrel::Kernel::Windows
