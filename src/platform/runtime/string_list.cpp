/*
 * Appends the lines of a text to the list, finding each end with FindLineEnd.
 */
#include "platform/runtime/string_list.hpp"

#include "platform/runtime/str_utils.hpp"

namespace Ostrel {

void TStringList::AddText(const char* Text, std::size_t Length) {
    std::size_t start = 0;
    while (start < Length) {
        std::size_t end = FindLineEnd(Text, start, Length);
        FStrings.emplace_back(Text + start, end - start);
        if (end == Length) break;
        // For "a\r\nb" end is 1 and the next start 3.
        start = end + ((Text[end] == '\r' && end + 1 < Length && Text[end + 1] == '\n') ? 2 : 1);
    }
}

}  // namespace Ostrel
