#include "platform/classes/str_utils.hpp"

#include <cstring>

namespace Ostrel {

std::size_t LastDelimiter(const std::string& Delimiters, const char* S, std::size_t Length) {
    for (std::size_t i = Length; i > 0; --i) {
        if (Delimiters.find(S[i - 1]) != std::string::npos) return i;
    }
    return 0;
}

std::size_t FindLineEnd(const char* Text, std::size_t From, std::size_t Length) {
    // memchr is far faster than a byte loop; look for LF first, then for a CR
    // before it.
    const char* begin = Text + From;
    std::size_t span = Length - From;
    const void* lf = std::memchr(begin, '\n', span);
    std::size_t lfOffset = lf ? static_cast<const char*>(lf) - begin : span;
    const void* cr = std::memchr(begin, '\r', lfOffset);
    std::size_t end = cr ? static_cast<const char*>(cr) - begin : lfOffset;
    return From + end;
}

}  // namespace Ostrel
