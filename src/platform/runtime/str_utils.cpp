#include "platform/runtime/str_utils.hpp"

#include <cstring>

namespace Ostrel {

namespace {

// The last byte equal to C among the first Length of S, or nullptr.
const char* FindLastByte(const char* S, char C, std::size_t Length) {
#ifdef __GLIBC__
    return static_cast<const char*>(memrchr(S, C, Length));
#else
    for (std::size_t i = Length; i > 0; --i) {
        if (S[i - 1] == C) return S + i - 1;
    }
    return nullptr;
#endif
}

}  // namespace

std::size_t LastDelimiter(const std::string& Delimiters, const char* S, std::size_t Length) {
    // One backward search per delimiter (memrchr where the C library has
    // it, far faster than a byte loop); every later one only looks past the
    // best found so far.
    std::size_t found = 0;
    for (const char delimiter : Delimiters) {
        const char* at = FindLastByte(S + found, delimiter, Length - found);
        if (at) found = static_cast<std::size_t>(at - S) + 1;
    }
    return found;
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
