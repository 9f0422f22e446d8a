#include "worker/line_batch.hpp"

#include <algorithm>

#include "worker/line_ends.hpp"

namespace Ostrel {

namespace {

// Longer lines get a string of their own: copied once, then handed on.
constexpr std::size_t ShortLine = 128;
// Storage beyond these is given back once a batch has been delivered.
constexpr std::size_t KeptBytes = 1024 * 1024;
constexpr std::size_t KeptLine = 64 * 1024;

// The line end at End follows a line end, and is not the LF of a CR LF.
bool IsEmptyLine(const char* Text, std::size_t End, char Before) {
    const char previous = End == 0 ? Before : Text[End - 1];
    if (previous != '\r' && previous != '\n') return false;
    return !(previous == '\r' && Text[End] == '\n');
}

}  // namespace

void TLineBatch::AddLines(const char* Text, std::size_t Length, bool KeepEmpty, char Before) {
    // Runs of short lines are copied into the store in one piece; a longer
    // line ends the run and gets a string of its own.
    std::size_t from = 0;
    std::size_t runStart = 0;
    std::size_t runBase = FBytes.size();
    ForEachLineEnd(Text, Length, [&](std::size_t End) {
        const std::size_t length = End - from;
        const std::size_t start = runBase + (from - runStart);
        if (length > ShortLine || start > LastStart) {
            FBytes.insert(FBytes.end(), Text + runStart, Text + from);
            Add(Text + from, length);
            runStart = End;
            runBase = FBytes.size();
        } else if (length > 0 || (KeepEmpty && IsEmptyLine(Text, End, Before))) {
            FLines.push_back(LineAt(start, length));
        }
        from = End + 1;
    });
    FBytes.insert(FBytes.end(), Text + runStart, Text + Length);
}

void TLineBatch::Add(const char* Text, std::size_t Length) {
    static_assert(ShortLine < OwnLine, "a short line's length is told from an own line's mark");
    if (Length == 0) return;
    const std::size_t start = FBytes.size();
    if (Length <= ShortLine && start <= LastStart) {
        FBytes.insert(FBytes.end(), Text, Text + Length);
        FLines.push_back(LineAt(start, Length));
        return;
    }
    NextOwnLine().assign(Text, Length);
}

void TLineBatch::AdoptLine(std::string& Line) {
    if (Line.size() <= ShortLine && FBytes.size() <= LastStart) {
        Add(Line.data(), Line.size());
        Line.clear();
        return;
    }
    NextOwnLine().swap(Line);
    Line.clear();
}

// A string of the batch's own for the next line, already in the list.
std::string& TLineBatch::NextOwnLine() {
    if (FOwnCount == FOwnLines.size()) FOwnLines.emplace_back();
    FLines.push_back(LineAt(FOwnCount, OwnLine));
    return FOwnLines[FOwnCount++];
}

const char* TLineBatch::Data(std::size_t Index) const {
    const TLine line = FLines[Index];
    return LengthOf(line) == OwnLine ? FOwnLines[StartOf(line)].data() : FBytes.data() + StartOf(line);
}

std::size_t TLineBatch::Length(std::size_t Index) const {
    const TLine line = FLines[Index];
    return LengthOf(line) == OwnLine ? FOwnLines[StartOf(line)].size() : LengthOf(line);
}

void TLineBatch::Clear() {
    FLines.clear();
    for (std::size_t i = 0; i < FOwnCount; ++i) {
        // An assignment would keep the storage; a swap gives it back.
        if (FOwnLines[i].capacity() > KeptLine) std::string().swap(FOwnLines[i]);
    }
    FOwnCount = 0;
    if (FBytes.capacity() > KeptBytes) {
        decltype(FBytes)().swap(FBytes);
    } else {
        FBytes.clear();
    }
}

void TLineBatch::Release() {
    Clear();
    decltype(FBytes)().swap(FBytes);
    decltype(FLines)().swap(FLines);
    std::vector<std::string>().swap(FOwnLines);
}

}  // namespace Ostrel
