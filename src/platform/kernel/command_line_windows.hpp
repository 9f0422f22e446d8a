// Quoting argument words into a Windows command line. It depends on
// nothing but the standard library, so that plain programs (the test
// child) can build it in too.
#pragma once

#include <string>
#include <vector>

namespace Ostrel::Kernel::Windows {

// One word, quoted as the C runtime of the started program splits its
// command line again: a word without blanks or quotes stays as it is;
// otherwise it is put in double quotes, where a quote is escaped by a
// backslash and backslashes are doubled only before a quote (the closing
// one included). The empty word becomes "".
std::string QuoteArgument(const std::string& Word);

// The words quoted and joined by single spaces.
std::string CommandLineOf(const std::vector<std::string>& Words);

}  // namespace Ostrel::Kernel::Windows
