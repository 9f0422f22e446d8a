// The pending tail of the child's output: the bytes after the last line end.
#pragma once

#include <cstdint>

#include "platform/classes/memory_stream.hpp"

namespace Ostrel {

class TLineStream : public TMemoryStream {
public:
    // Neither looks at size or position: Index must lie within the stream.
    void SetChar(std::int32_t Index, char Value) { Memory()[Index] = Value; }
    char GetChar(std::int32_t Index) const { return Memory()[Index]; }
};

}  // namespace Ostrel
