#include "options.hpp"

namespace OstrelTool {

std::string QuoteCommandLine(const std::vector<std::string>& Words) {
    std::string line;
    for (const std::string& word : Words) {
        if (!line.empty()) line += ' ';
        line += '\'';
        for (char c : word) {
            if (c == '\'')
                line += "'\\''";
            else
                line += c;
        }
        line += '\'';
    }
    return line;
}

}  // namespace OstrelTool
