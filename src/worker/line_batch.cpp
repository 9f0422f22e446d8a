#include "worker/line_batch.hpp"

#include <algorithm>

#include "platform/classes/str_utils.hpp"

namespace Ostrel {

namespace {

// Longer lines get a string of their own: copied once, then handed on.
constexpr std::size_t ShortLine = 128;
// Storage beyond these is given back once a batch has been delivered.
constexpr std::size_t KeptBytes = 1024 * 1024;
constexpr std::size_t KeptLine = 64 * 1024;
// Short lines are looked at byte by byte, cheaper than a search call;
// past this the search takes over.
constexpr std::size_t ScannedBytes = 16;

bool IsLineEnd(char C) { return C == '\r' || C == '\n'; }

// The offset of the first CR or LF of Text[From, Length), or Length.
std::size_t LineEnd(const char* Text, std::size_t From, std::size_t Length) {
    const std::size_t scanned = std::min(Length, From + ScannedBytes);
    for (std::size_t i = From; i < scanned; ++i) {
        if (IsLineEnd(Text[i])) return i;
    }
    return scanned == Length ? Length : FindLineEnd(Text, scanned, Length);
}

}  // namespace

void TLineBatch::AddLines(const char* Tail, std::size_t TailLength, const char* Head, std::size_t HeadLength) {
    std::size_t from = 0;
    if (TailLength > 0) {
        from = LineEnd(Head, 0, HeadLength);
        Add(Tail, TailLength, Head, from);
    }
    // Runs of short lines are copied into the store in one piece; a longer
    // line ends the run and gets a string of its own.
    std::size_t runStart = from;
    std::size_t runBase = FBytes.size();
    while (from < HeadLength) {
        const std::size_t end = LineEnd(Head, from, HeadLength);
        const std::size_t length = end - from;
        if (length > ShortLine) {
            FBytes.insert(FBytes.end(), Head + runStart, Head + from);
            Add(nullptr, 0, Head + from, length);
            runStart = end;
            runBase = FBytes.size();
        } else if (length > 0) {
            FLines.emplace_back(static_cast<std::uint32_t>(runBase + (from - runStart)),
                                static_cast<std::uint32_t>(length));
        }
        from = end + 1;
    }
    FBytes.insert(FBytes.end(), Head + runStart, Head + HeadLength);
}

void TLineBatch::AddLine(const char* Text, std::size_t Length) { Add(nullptr, 0, Text, Length); }

// One line: Tail, then Text.
void TLineBatch::Add(const char* Tail, std::size_t TailLength, const char* Text, std::size_t Length) {
    const std::size_t length = TailLength + Length;
    if (length == 0) return;
    if (length <= ShortLine) {
        const std::size_t start = FBytes.size();
        FBytes.insert(FBytes.end(), Tail, Tail + TailLength);
        FBytes.insert(FBytes.end(), Text, Text + Length);
        FLines.emplace_back(static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(length));
        return;
    }
    if (FOwnCount == FOwnLines.size()) FOwnLines.emplace_back();
    std::string& line = FOwnLines[FOwnCount];
    line.reserve(length);
    line.assign(Tail, TailLength).append(Text, Length);
    FLines.emplace_back(static_cast<std::uint32_t>(FOwnCount++), OwnLine);
}

void TLineBatch::Take(std::size_t Index, std::string& Line) {
    const TLine& line = FLines[Index];
    if (line.Length == OwnLine) {
        Line.swap(FOwnLines[line.Start]);
    } else {
        Line.assign(FBytes.data() + line.Start, line.Length);
    }
}

const char* TLineBatch::Data(std::size_t Index) const {
    const TLine& line = FLines[Index];
    return line.Length == OwnLine ? FOwnLines[line.Start].data() : FBytes.data() + line.Start;
}

std::size_t TLineBatch::Length(std::size_t Index) const {
    const TLine& line = FLines[Index];
    return line.Length == OwnLine ? FOwnLines[line.Start].size() : line.Length;
}

void TLineBatch::Clear() {
    FLines.clear();
    for (std::size_t i = 0; i < FOwnCount; ++i) {
        if (FOwnLines[i].capacity() > KeptLine) FOwnLines[i] = std::string();
    }
    FOwnCount = 0;
    if (FBytes.capacity() > KeptBytes) {
        std::vector<char>().swap(FBytes);
    } else {
        FBytes.clear();
    }
}

}  // namespace Ostrel
