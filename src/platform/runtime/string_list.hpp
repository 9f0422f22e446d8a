// A list of texts.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ostrel/runtime/object.hpp"

namespace Ostrel {

class TStringList : public TObject {
public:
    void Clear() { FStrings.clear(); }
    // Adds the lines of Text: a line ends at CR, at LF or at CR LF; what
    // follows the last line end becomes a last line. Every other byte, NUL
    // included, belongs to its line.
    void AddText(const char* Text, std::size_t Length);
    void Add(std::string S) { FStrings.push_back(std::move(S)); }

    int Count() const { return static_cast<int>(FStrings.size()); }
    const std::string& Get(int Index) const { return FStrings[static_cast<std::size_t>(Index)]; }
    std::string& Get(int Index) { return FStrings[static_cast<std::size_t>(Index)]; }

private:
    std::vector<std::string> FStrings;
};

}  // namespace Ostrel
