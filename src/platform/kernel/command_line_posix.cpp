/*
 * Turns a command line into argument words by shell quoting rules, and quotes a word so that the
 * same rules give it back unchanged. SplitCommandLine scans once from left to right, handing
 * double-quoted stretches to ReadDoubleQuoted, which appends to the word in progress.
 * SplitArgumentsAfter removes the application name before or after that split.
 */
#include "platform/kernel/command_line_posix.hpp"

#include "ostrel/command_line.hpp"

#include <utility>

namespace Ostrel::Kernel::Posix {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

bool IsEscapableInDoubleQuotes(char c) { return c == '$' || c == '`' || c == '"' || c == '\\' || c == '\n'; }

// Appends the double-quoted text starting after the opening quote at
// `pos`; returns the position after the closing quote, or npos.
std::size_t ReadDoubleQuoted(const std::string& line, std::size_t pos, std::string& word) {
    while (pos < line.size()) {
        const char c = line[pos];
        if (c == '"') return pos + 1;
        // A backslash before any other character is kept, so "\a" yields both characters.
        if (c == '\\' && pos + 1 < line.size() && IsEscapableInDoubleQuotes(line[pos + 1])) {
            if (line[pos + 1] != '\n') word += line[pos + 1];
            pos += 2;
            continue;
        }
        word += c;
        ++pos;
    }
    return std::string::npos;
}

}  // namespace

bool SplitCommandLine(const std::string& line, std::vector<std::string>& words) {
    std::vector<std::string> result;
    std::string word;
    bool inWord = false;
    std::size_t pos = 0;
    while (pos < line.size()) {
        const char c = line[pos];
        if (IsBlank(c)) {
            if (inWord) result.push_back(std::move(word));
            // A moved-from string has no specified content, so it is cleared before the next word.
            word.clear();
            inWord = false;
            ++pos;
        } else if (c == '\\') {
            if (pos + 1 == line.size()) return false;
            // A backslash-newline joins lines; it is no part of a word.
            if (line[pos + 1] != '\n') {
                word += line[pos + 1];
                inWord = true;
            }
            pos += 2;
        } else if (c == '\'') {
            const std::size_t close = line.find('\'', pos + 1);
            if (close == std::string::npos) return false;
            word.append(line, pos + 1, close - pos - 1);
            // Set even when nothing was appended, so that '' gives an empty word.
            inWord = true;
            pos = close + 1;
        } else if (c == '"') {
            pos = ReadDoubleQuoted(line, pos + 1, word);
            if (pos == std::string::npos) return false;
            inWord = true;
        } else {
            word += c;
            inWord = true;
            ++pos;
        }
    }
    if (inWord) result.push_back(std::move(word));
    // Assigned only on success, so a failed split leaves the caller's words untouched.
    words = std::move(result);
    return true;
}

bool SplitArgumentsAfter(const std::string& applicationName, const std::string& line,
                         std::vector<std::string>& words) {
    const std::size_t nameEnd = applicationName.size();
    // An unquoted name may contain blanks: with the name "/opt/my app", the line "/opt/my app -v"
    // leaves " -v", hence the one word "-v". A line shorter than the name fails the comparison, so
    // line[nameEnd] stays in range.
    const bool beginsWithName =
        line.compare(0, nameEnd, applicationName) == 0 && (line.size() == nameEnd || IsBlank(line[nameEnd]));
    std::vector<std::string> result;
    if (!SplitCommandLine(beginsWithName ? line.substr(nameEnd) : line, result)) return false;
    if (!beginsWithName && !result.empty()) result.erase(result.begin());
    words = std::move(result);
    return true;
}

}  // namespace Ostrel::Kernel::Posix

namespace Ostrel {

std::string QuoteArgument(const std::string& Word) {
    std::string quoted = "'";
    for (const char c : Word) {
        // Nothing can be escaped inside single quotes, so the quoting is closed, an escaped quote
        // added and the quoting reopened: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

}  // namespace Ostrel
