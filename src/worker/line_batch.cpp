#include "worker/line_batch.hpp"

#include <algorithm>

#include "platform/classes/str_utils.hpp"

namespace Ostrel {

namespace {

// A line longer than this gets a string of its own, handed on without a
// further copy.
constexpr std::size_t LongLine = 64 * 1024;
// A batch holds up to about a quarter megabyte; more storage is given back.
constexpr std::size_t KeptBytes = 1024 * 1024;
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
        const std::size_t rest = LineEnd(Head, 0, HeadLength);
        if (TailLength + rest > LongLine) {
            std::string line;
            line.reserve(TailLength + rest);
            line.append(Tail, TailLength).append(Head, rest);
            FLongLines.push_back(std::move(line));
            FLines.emplace_back(FLongLines.size() - 1, TailLength + rest, true);
            from = rest;
        } else {
            const std::size_t start = FBytes.size();
            FBytes.insert(FBytes.end(), Tail, Tail + TailLength);
            FBytes.insert(FBytes.end(), Head, Head + rest);
            AddSpan(start, TailLength + rest);
            from = rest;
        }
    }
    // The rest of the head goes in whole; its lines are found in place.
    const std::size_t base = FBytes.size() - from;
    FBytes.insert(FBytes.end(), Head + from, Head + HeadLength);
    const char* bytes = FBytes.data() + base;
    while (from < HeadLength) {
        const std::size_t end = LineEnd(bytes, from, HeadLength);
        AddSpan(base + from, end - from);
        from = end + 1;
    }
}

void TLineBatch::AddLine(const char* Text, std::size_t Length) {
    if (Length == 0) return;
    if (Length > LongLine) {
        FLongLines.emplace_back(Text, Length);
        FLines.emplace_back(FLongLines.size() - 1, Length, true);
        return;
    }
    const std::size_t start = FBytes.size();
    FBytes.insert(FBytes.end(), Text, Text + Length);
    AddSpan(start, Length);
}

void TLineBatch::AddSpan(std::size_t Start, std::size_t Length) {
    if (Length > 0) FLines.emplace_back(Start, Length, false);
}

void TLineBatch::Take(std::size_t Index, std::string& Line) {
    const TLine& line = FLines[Index];
    if (line.Long) {
        Line.swap(FLongLines[line.Start]);
        FLongLines[line.Start] = std::string();
    } else {
        Line.assign(FBytes.data() + line.Start, line.Length);
    }
}

const char* TLineBatch::Data(std::size_t Index) const {
    const TLine& line = FLines[Index];
    return line.Long ? FLongLines[line.Start].data() : FBytes.data() + line.Start;
}

void TLineBatch::Clear() {
    FLines.clear();
    FLongLines.clear();
    if (FBytes.capacity() > KeptBytes) {
        std::vector<char>().swap(FBytes);
    } else {
        FBytes.clear();
    }
}

}  // namespace Ostrel
