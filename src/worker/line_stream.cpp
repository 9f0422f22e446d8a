#include "worker/line_stream.hpp"

#include <algorithm>
#include <new>

namespace Ostrel {

namespace {

// Storage not yet written to costs no memory, and a fresh page costs more
// to touch than to copy into: the tail of a long line grows fourfold, so
// that little is copied and few pages are touched twice, then, past this,
// twofold, so that little address space is taken.
constexpr std::size_t FourfoldGrowthLimit = 64 * 1024 * 1024;

}  // namespace

void TLineStream::Write(const char* Buffer, std::size_t Count) {
    const std::size_t needed = FText.size() + Count;
    if (needed > FText.capacity()) {
        const std::size_t capacity = FText.capacity();
        const std::size_t factor = capacity < FourfoldGrowthLimit ? 4 : 2;
        const std::size_t grown = capacity < FText.max_size() / factor ? capacity * factor : FText.max_size();
        try {
            FText.reserve(std::max(needed, grown));
        } catch (const std::bad_alloc&) {
            // No room for the growth ahead: only what is needed.
            FText.reserve(needed);
        }
    }
    FText.append(Buffer, Count);
}

void TLineStream::TakeInto(std::string& Line) {
    Line.swap(FText);
    FText.clear();
}

void TLineStream::SetChar(std::int32_t Index, char Value) {
    if (Index >= 0 && static_cast<std::size_t>(Index) < FText.size())
        FText[static_cast<std::size_t>(Index)] = Value;
}

char TLineStream::GetChar(std::int32_t Index) const {
    if (Index < 0 || static_cast<std::size_t>(Index) >= FText.size()) return '\0';
    return FText[static_cast<std::size_t>(Index)];
}

}  // namespace Ostrel
