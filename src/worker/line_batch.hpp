// The lines of one or more reads waiting for one hand-over to the GUI
// thread: their bytes side by side and where each lies, so that a line
// costs no allocation of its own.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Ostrel {

class TLineBatch {
public:
    // Adds the lines of Head, which ends with a line end; the first line
    // begins with Tail, which holds none. A line ends at CR, at LF or at
    // CR LF; every other byte, NUL included, belongs to its line; empty
    // lines are left out.
    void AddLines(const char* Tail, std::size_t TailLength, const char* Head, std::size_t HeadLength);
    // Adds Text, which holds no line end, as one line.
    void AddLine(const char* Text, std::size_t Length);

    std::size_t Count() const { return FLines.size(); }
    // Puts line Index into Line; a long line is moved there.
    void Take(std::size_t Index, std::string& Line);
    const char* Data(std::size_t Index) const;
    std::size_t Length(std::size_t Index) const { return FLines[Index].Length; }

    // Empties the batch; storage is kept for the next one unless large.
    void Clear();

private:
    struct TLine {
        TLine(std::size_t AStart, std::size_t ALength, bool ALong) : Start(AStart), Length(ALength), Long(ALong) {}
        std::size_t Start;  // in FBytes, or the index in FLongLines
        std::size_t Length;
        bool Long;
    };

    void AddSpan(std::size_t Start, std::size_t Length);

    std::vector<char> FBytes;
    std::vector<TLine> FLines;
    // Lines too long to copy once more: each kept in a string of its own.
    std::vector<std::string> FLongLines;
};

}  // namespace Ostrel
