#include "platform/runtime/memory_stream.hpp"

#include <cstdlib>
#include <cstring>
#include <new>

namespace Ostrel {

TMemoryStream::~TMemoryStream() { std::free(FMemory); }

std::int64_t TMemoryStream::Write(const void* Buffer, std::int64_t Count) {
    if (Count <= 0) return 0;
    const std::int64_t end = FPosition + Count;
    if (end > FCapacity) {
        // Doubling keeps appending linear; realloc moves large blocks by
        // remapping, so growth costs no second copy of the content.
        std::int64_t capacity = FCapacity ? FCapacity : 256;
        while (capacity < end) capacity *= 2;
        void* grown = std::realloc(FMemory, static_cast<std::size_t>(capacity));
        if (!grown) throw std::bad_alloc();
        FMemory = static_cast<char*>(grown);
        FCapacity = capacity;
    }
    std::memcpy(FMemory + FPosition, Buffer, static_cast<std::size_t>(Count));
    FPosition = end;
    if (end > FSize) FSize = end;
    return Count;
}

}  // namespace Ostrel
