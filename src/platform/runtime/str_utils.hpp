// Text routines of the class library.
#pragma once

#include <cstddef>
#include <string>

namespace Ostrel {

// The 1-based position of the last character of S that is one of
// Delimiters; 0 when there is none.
std::size_t LastDelimiter(const std::string& Delimiters, const char* S, std::size_t Length);

// The offset of the first CR or LF of Text[From, Length), or Length.
std::size_t FindLineEnd(const char* Text, std::size_t From, std::size_t Length);

}  // namespace Ostrel
