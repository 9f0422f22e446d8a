// The pending tail of the child's output: the bytes after the last line
// end. Held in a string rather than in a memory stream, so that when its
// line ends the tail becomes that line without a copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Ostrel {

class TLineStream {
public:
    // Appends at the position; the stream ends there.
    void Write(const char* Buffer, std::size_t Count);
    const char* Memory() const { return FText.data(); }
    std::int64_t GetPosition() const { return static_cast<std::int64_t>(FText.size()); }
    // Moves the position back; what lay past it is gone.
    void SeekFromBeginning(std::size_t Position) { FText.resize(Position); }
    // Hands the content over to Line and starts empty again, on storage
    // Line gives back.
    void TakeInto(std::string& Line);

    // The byte at Index of the content, read or replaced; the position
    // stays. An Index outside the content reads NUL and changes nothing.
    // The line splitting itself uses neither.
    void SetChar(std::int32_t Index, char Value);
    char GetChar(std::int32_t Index) const;

private:
    std::string FText;
};

}  // namespace Ostrel
