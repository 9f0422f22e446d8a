// The lines of one or more reads waiting for one hand-over to the GUI
// thread. Short lines lie side by side in one store; longer ones each in
// a string of their own that is handed on without a copy. The storage is
// used again batch after batch, so a line costs no allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/pages.hpp"

namespace Ostrel {

// The worker fills one batch while the GUI thread delivers another: each
// keeps to cache lines of its own, or every line added would stall the
// delivery.
class alignas(64) TLineBatch {
public:
    // Adds the lines of Text, which ends with a line end. A line ends at
    // CR, at LF or at CR LF; every other byte, NUL included, belongs to its
    // line. Empty lines are left out, or with KeepEmpty added where a line
    // end follows a line end; Before is the byte that came before Text, CR
    // or LF, or any other when a line's text came before it.
    void AddLines(const char* Text, std::size_t Length, bool KeepEmpty = false, char Before = '\n');
    // Adds Line, which holds no line end, as one line; a longer one is
    // taken over, and Line gets storage back in its place.
    void AdoptLine(std::string& Line);

    std::size_t Count() const { return FLines.size(); }
    // The bytes of short lines the batch holds without growing.
    std::size_t TextCapacity() const { return FBytes.capacity(); }
    // Puts line Index into Line, whose storage the batch may take over.
    void Take(std::size_t Index, std::string& Line) {
        const TLine line = FLines[Index];
        if (LengthOf(line) == OwnLine) {
            Line.swap(FOwnLines[StartOf(line)]);
            return;
        }
        const char* text = FBytes.data() + StartOf(line);
        const std::size_t length = LengthOf(line);
        if (length > Line.size()) {
            Line.assign(text, length);
            return;
        }
        // Most lines are no longer than the one before: copied over it,
        // and the rest cut, with no call into the string's routines.
        if (length > 0) std::memcpy(&Line[0], text, length);
        Line.erase(length);
    }
    const char* Data(std::size_t Index) const;
    std::size_t Length(std::size_t Index) const;

    // Empties the batch; storage is kept for the next one unless large.
    void Clear();
    // Empties the batch and gives its storage back.
    void Release();

private:
    // Where a line lies: its start in the upper bits, its length in the
    // lowest byte; in FBytes, or, with the length OwnLine, in FOwnLines at
    // the start. Four bytes, so that a batch of short lines stays compact
    // (the lines of seq take fewer bytes than a place of eight would).
    using TLine = std::uint32_t;
    static constexpr std::uint32_t OwnLine = 0xFF;
    // Short lines that would start past this get strings of their own.
    static constexpr std::size_t LastStart = (std::size_t{1} << 24) - 1;
    static TLine LineAt(std::size_t Start, std::size_t Length) {
        return static_cast<TLine>(Start << 8 | Length);
    }
    static std::size_t StartOf(TLine Line) { return Line >> 8; }
    static std::size_t LengthOf(TLine Line) { return Line & 0xFF; }

    void Add(const char* Text, std::size_t Length);
    std::string& NextOwnLine();

    // Taken from the system's pages once large: storage a batch gives back
    // (after a hand-over larger than the run's share is now) goes back to
    // the system, instead of staying with the worker's heap.
    std::vector<char, Kernel::TPagesAllocator<char>> FBytes;
    std::vector<TLine, Kernel::TPagesAllocator<TLine>> FLines;
    // Strings for the longer lines; the first FOwnCount belong to the batch.
    std::vector<std::string> FOwnLines;
    std::size_t FOwnCount = 0;
};

}  // namespace Ostrel
