// Splitting a command line into argument words (ostrel/command_line.hpp
// quotes them into one).
#pragma once

#include <string>
#include <vector>

namespace Ostrel::Kernel::Posix {

// Splits the line into words as a POSIX shell does, without expanding
// anything: blanks separate words; single quotes keep everything; in
// double quotes a backslash escapes only $ ` " \ and newline; elsewhere
// it escapes any character; backslash-newline outside single quotes is
// removed. Returns false, leaving words unchanged, for an unbalanced
// quote or a trailing lone backslash.
bool SplitCommandLine(const std::string& line, std::vector<std::string>& words);

// The words of the line that follow the application name: the words of
// the rest when the line begins with the name's exact text followed by a
// blank or the end, otherwise all words after the first.
bool SplitArgumentsAfter(const std::string& applicationName, const std::string& line,
                         std::vector<std::string>& words);

}  // namespace Ostrel::Kernel::Posix
