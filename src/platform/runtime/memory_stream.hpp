// A stream held in memory. Its allocation only grows; Seek moves the
// position without touching content or size.
#pragma once

#include <cstdint>

#include "ostrel/runtime/object.hpp"

namespace Ostrel {

class TMemoryStream : public TObject {
public:
    ~TMemoryStream() override;

    // Copies Count bytes to the position, growing the stream as needed, and
    // moves the position past them. Throws std::bad_alloc when memory is out.
    std::int64_t Write(const void* Buffer, std::int64_t Count);
    void SeekFromBeginning(std::int64_t Offset) { FPosition = Offset; }

    std::int64_t GetPosition() const { return FPosition; }
    std::int64_t GetSize() const { return FSize; }
    char* Memory() { return FMemory; }
    const char* Memory() const { return FMemory; }

private:
    char* FMemory = nullptr;
    std::int64_t FCapacity = 0;
    std::int64_t FSize = 0;
    std::int64_t FPosition = 0;
};

}  // namespace Ostrel
