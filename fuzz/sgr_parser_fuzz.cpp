// Fuzzes the SGR parser: arbitrary bytes, cut at an arbitrary point. No
// run may hold an ESC or be empty, adjacent runs must differ in their
// attributes, and the bytes parsed in two pieces must show the same text
// with the same attributes as when parsed whole.
//
// Input: a byte that chooses where the bytes after it are cut.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ostrel/sgr.hpp"

namespace {

using namespace Ostrel;

// Each byte shown, with the attributes it has.
struct TShown {
    std::string Text;
    std::vector<TTextAttributes> Attributes;
};

void Show(const std::vector<TTextRun>& Runs, TShown& Shown) {
    for (std::size_t i = 0; i < Runs.size(); ++i) {
        const TTextRun& run = Runs[i];
        if (run.Text.empty() || run.Text.find('\x1B') != std::string::npos) std::abort();
        if (i > 0 && Runs[i - 1].Attributes == run.Attributes) std::abort();
        Shown.Text += run.Text;
        Shown.Attributes.insert(Shown.Attributes.end(), run.Text.size(), run.Attributes);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    if (Size == 0) return 0;
    const std::string bytes(reinterpret_cast<const char*>(Data) + 1, Size - 1);
    const std::size_t cut = bytes.empty() ? 0 : Data[0] % (bytes.size() + 1);

    TShown whole;
    TSgrParser once;
    Show(once.Parse(bytes), whole);

    TShown pieces;
    TSgrParser twice;
    Show(twice.Parse(bytes.substr(0, cut)), pieces);
    Show(twice.Parse(bytes.substr(cut)), pieces);

    if (whole.Text != pieces.Text || whole.Attributes != pieces.Attributes) std::abort();
    if (once.Attributes() != twice.Attributes()) std::abort();
    return 0;
}
