#include "options.hpp"

namespace OstrelTool {

namespace {

// Backslashes are literal except before a quote, where they escape.
std::string QuoteWord(const std::string& Word) {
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

}  // namespace

std::string QuoteCommandLine(const std::vector<std::string>& Words) {
    std::string line;
    for (const std::string& word : Words) {
        if (!line.empty()) line += ' ';
        line += QuoteWord(word);
    }
    return line;
}

}  // namespace OstrelTool
