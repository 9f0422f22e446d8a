// The command line that starts a program with exactly the given words, for
// SetCommand: each word quoted as the system the child runs on splits its
// command line again.
#pragma once

#include <string>
#include <vector>

namespace Ostrel {

// One word. On POSIX it is put in single quotes, as a POSIX shell takes it
// back (a single quote inside becomes '\''). On Windows, as the C runtime
// of the started program splits its command line: a word without blanks
// or quotes stays as it is; otherwise it is put in double quotes, where a
// quote is escaped by a backslash and backslashes are doubled only before
// a quote (the closing one included); the empty word becomes "".
std::string QuoteArgument(const std::string& Word);

// The words quoted and joined by single spaces.
std::string CommandLineOf(const std::vector<std::string>& Words);

}  // namespace Ostrel
