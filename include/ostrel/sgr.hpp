// TSgrParser: turns what a program writes to a terminal into runs of text,
// each with the attributes (colours, bold, underline...) that its SGR
// escape sequences set. Every other control sequence is dropped, so no
// escape sequence ever shows as text. For any host; it knows no toolkit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Ostrel {

enum TColourKind : std::uint8_t {
    ckDefault,  // the host's own colour
    ckIndexed,  // Index in the 256-colour palette: 0-7 normal, 8-15 bright
    ckRgb       // Red, Green, Blue
};

struct TTextColour {
    TColourKind Kind = ckDefault;
    std::uint8_t Index = 0;
    std::uint8_t Red = 0;
    std::uint8_t Green = 0;
    std::uint8_t Blue = 0;

    static TTextColour Indexed(std::uint8_t I) { return {ckIndexed, I, 0, 0, 0}; }
    static TTextColour Rgb(std::uint8_t R, std::uint8_t G, std::uint8_t B) { return {ckRgb, 0, R, G, B}; }
    bool operator==(const TTextColour& Other) const;
    bool operator!=(const TTextColour& Other) const { return !(*this == Other); }
};

// The red, green and blue of palette entry Index as xterm shows it by
// default: 16 system colours, a 6x6x6 cube, 24 greys.
TTextColour PaletteRgb(std::uint8_t Index);

struct TTextAttributes {
    TTextColour Foreground;
    TTextColour Background;
    bool Bold = false;
    bool Faint = false;
    bool Italic = false;
    bool Underline = false;
    bool Blink = false;
    bool Inverse = false;
    bool Hidden = false;
    bool Strikeout = false;

    bool operator==(const TTextAttributes& Other) const;
    bool operator!=(const TTextAttributes& Other) const { return !(*this == Other); }
};

struct TTextRun {
    std::string Text;
    TTextAttributes Attributes;
};

class TSgrParser {
public:
    // The runs of Text, in order, none empty; adjacent runs differ in
    // their attributes. The attributes, and a sequence that Text leaves
    // unfinished, carry over to the next call, so a sequence may be split
    // between calls (or between lines). The parser is a value: a copy
    // parses ahead without moving the original on.
    std::vector<TTextRun> Parse(const std::string& Text);

    // The attributes that the next text gets.
    const TTextAttributes& Attributes() const { return FAttributes; }
    // Back to plain text, with nothing pending.
    void Reset();

    // The longest parameter text of a control sequence that is read; a
    // longer one is dropped whole, without effect.
    static constexpr std::size_t MaximumParameters = 256;

private:
    enum TState : std::uint8_t {
        stText,
        stEscape,       // after ESC
        stEscapeFinal,  // ESC and intermediates: up to the final byte
        stControl,      // CSI: parameters, intermediates, final byte
        stString,       // OSC, DCS, SOS, PM, APC: up to BEL or ST
        stStringEscape  // an ESC inside a string: ST if a backslash follows
    };

    void ApplySgr();

    TState FState = stText;
    TTextAttributes FAttributes;
    // The CSI being read: its parameter bytes, and whether it can still be
    // an SGR (no private marker, no intermediates, not too long).
    std::string FParameters;
    bool FPlainControl = true;
};

}  // namespace Ostrel
