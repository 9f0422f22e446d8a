/*
 * Turns terminal output into runs of text that share their attributes, taking the escape sequences
 * out and obeying the SGR ones. Parse takes the text byte by byte through a state machine; the
 * parameters of a control sequence gather until its final byte, when ApplySgr changes the
 * attributes that later characters are shown with. State, parameters and attributes stay in the
 * parser between calls, so a sequence may be cut anywhere between two texts.
 */
#include "ostrel/sgr.hpp"

#include <algorithm>

namespace Ostrel {

namespace {

constexpr char Escape = '\x1B';
constexpr char Bell = '\x07';
// CAN and SUB cancel a sequence under way.
bool Cancels(unsigned char C) { return C == 0x18 || C == 0x1A; }
bool IsControl(unsigned char C) { return C < 0x20 || C == 0x7F; }
bool IsIntermediate(unsigned char C) { return C >= 0x20 && C <= 0x2F; }

// An SGR parameter: its colon-separated parts, -1 where a part is empty.
using TParameter = std::vector<int>;

// Gives at least one parameter, each with at least one part, so that p[0] can be read unchecked:
// an empty text gives {-1}, and "1;;38:5" gives {1}, {-1} and {38, 5}.
std::vector<TParameter> SplitParameters(const std::string& Text) {
    std::vector<TParameter> parameters(1, TParameter(1, -1));
    for (char c : Text) {
        if (c == ';') {
            parameters.emplace_back(1, -1);
        } else if (c == ':') {
            parameters.back().push_back(-1);
        } else if (c >= '0' && c <= '9') {
            int& part = parameters.back().back();
            // Held below any value with a meaning, without overflow.
            part = part < 0 ? c - '0' : std::min(part * 10 + (c - '0'), 100000);
        }
    }
    return parameters;
}

bool IsByte(int Value) { return Value >= 0 && Value <= 255; }
// An empty part, -1, becomes 0 here.
std::uint8_t ByteOr0(int Value) { return static_cast<std::uint8_t>(IsByte(Value) ? Value : 0); }

// The colour of 38/48 in its colon form: 5:N or 2:[space:]R:G:B.
bool ColonColour(const TParameter& P, TTextColour& Colour) {
    if (P.size() == 3 && P[1] == 5 && IsByte(P[2])) {
        Colour = TTextColour::Indexed(static_cast<std::uint8_t>(P[2]));
        return true;
    }
    if ((P.size() == 5 || P.size() == 6) && P[1] == 2) {
        // Counted from the end, which skips the colour space when there is one: 38:2::255:128:0
        // has six parts and red at 3, 38:2:255:128:0 has five and red at 2.
        const std::size_t red = P.size() - 3;
        // Only values too large are refused; an empty part passes and counts as 0.
        if (P[red] > 255 || P[red + 1] > 255 || P[red + 2] > 255) return false;
        Colour = TTextColour::Rgb(ByteOr0(P[red]), ByteOr0(P[red + 1]), ByteOr0(P[red + 2]));
        return true;
    }
    return false;
}

}  // namespace

bool TTextAttributes::operator==(const TTextAttributes& Other) const {
    return Foreground == Other.Foreground && Background == Other.Background && Bold == Other.Bold &&
           Faint == Other.Faint && Italic == Other.Italic && Underline == Other.Underline &&
           Blink == Other.Blink && Inverse == Other.Inverse && Hidden == Other.Hidden &&
           Strikeout == Other.Strikeout;
}

// Also forgets a sequence under way, so the next text is read from the plain text state.
void TSgrParser::Reset() { *this = TSgrParser(); }

std::vector<TTextRun> TSgrParser::Parse(const std::string& Text) {
    std::vector<TTextRun> runs;
    const auto show = [&](char C) {
        // A run begins only when a character is shown, so no run is empty, and sequences that
        // leave the attributes as they were do not split the text.
        if (runs.empty() || runs.back().Attributes != FAttributes)
            runs.push_back({std::string(), FAttributes});
        runs.back().Text += C;
    };
    std::size_t i = 0;
    while (i < Text.size()) {
        const char c = Text[i];
        const auto u = static_cast<unsigned char>(c);
        // The string states are left out: there a byte beyond ASCII is content, and an ESC may
        // belong to the string's end.
        if (FState == stEscape || FState == stEscapeFinal || FState == stControl) {
            // In any sequence: ESC begins another, CAN and SUB cancel it, and
            // a byte beyond ASCII ends it and is read again as text.
            if (c == Escape || Cancels(u) || u >= 0x80) {
                FState = c == Escape ? stEscape : stText;
                if (u < 0x80) ++i;
                continue;
            }
        }
        // Every other state takes the byte, but for an ESC that ends a string
        // and begins a sequence, read again as such.
        bool taken = true;
        switch (FState) {
            case stText:
                // Of the control characters only the tab is shown; line feeds and carriage returns
                // are dropped too, so no run holds one.
                if (c == Escape)
                    FState = stEscape;
                else if (!IsControl(u) || c == '\t')
                    show(c);
                break;
            case stEscape:
                if (c == '[') {
                    FState = stControl;
                    FParameters.clear();
                    // Once this turns false the sequence is still read up to its final byte, but
                    // changes nothing.
                    FPlainControl = true;
                } else if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') {
                    // OSC, DCS, SOS, PM and APC: their content is dropped up to the string's end.
                    FState = stString;
                } else if (IsIntermediate(u)) {
                    // As in ESC ( B, where the B belongs to the sequence and must not be shown.
                    FState = stEscapeFinal;
                } else if (u >= 0x30 && u <= 0x7E) {
                    // ESC c resets the terminal, its attributes with it.
                    if (c == 'c') FAttributes = TTextAttributes();
                    FState = stText;
                }
                // Other controls are dropped.
                break;
            case stEscapeFinal:
                if (u >= 0x30 && u <= 0x7E) FState = stText;
                break;
            case stControl:
                if (u >= 0x30 && u <= 0x3F) {
                    // A private marker (<=>?), parameters after an intermediate
                    // or too many of them: not an SGR.
                    if ((u >= 0x3C && FParameters.empty()) || FParameters.size() >= MaximumParameters)
                        FPlainControl = false;
                    // The raw characters are kept, so MaximumParameters limits their number,
                    // separators included, and not that of the values.
                    if (FPlainControl) FParameters += c;
                } else if (IsIntermediate(u)) {
                    FPlainControl = false;
                } else if (u >= 0x40 && u <= 0x7E) {
                    // Other final bytes, such as those of cursor moves, end the sequence without
                    // effect.
                    if (c == 'm' && FPlainControl) ApplySgr();
                    FState = stText;
                }
                break;
            case stString:
                if (c == Bell || Cancels(u))
                    FState = stText;
                else if (c == Escape)
                    FState = stStringEscape;
                break;
            case stStringEscape:
                if (c == '\\') {
                    FState = stText;
                } else if (c != Escape) {
                    // ESC ends the string and begins a sequence of its own.
                    FState = stEscape;
                    taken = false;
                }
                break;
        }
        if (taken) ++i;
    }
    return runs;
}

// Applies the parameters from left to right on top of the present attributes: 0;1;31 clears them
// all, then sets bold and palette colour 1.
void TSgrParser::ApplySgr() {
    const std::vector<TParameter> parameters = SplitParameters(FParameters);
    TTextAttributes& a = FAttributes;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const TParameter& p = parameters[i];
        // An empty parameter counts as 0, so ESC [ m resets everything and 1;;3 leaves only
        // italic.
        const int code = p[0] < 0 ? 0 : p[0];
        if (p.size() > 1) {
            // Colon forms: the extended colours and the underline styles.
            TTextColour colour;
            if (code == 38 && ColonColour(p, colour)) a.Foreground = colour;
            if (code == 48 && ColonColour(p, colour)) a.Background = colour;
            // Every style but 0 becomes a plain underline, an empty one included; 4:0 removes it.
            if (code == 4) a.Underline = p[1] != 0;
            continue;
        }
        // 58, the underline's colour, is not kept, but its values must be skipped: in 58;5;1 the 5
        // and the 1 would otherwise set blink and bold.
        if (code == 38 || code == 48 || code == 58) {
            // 5;N or 2;R;G;B follow; a colour out of range is not set, one
            // cut short or of another kind ends the sequence, whose
            // remaining parameters cannot be told apart from its values.
            const auto value = [&](std::size_t k) {
                // -2 stands for a parameter that is not there, as against -1 for an empty one.
                return i + k < parameters.size() ? parameters[i + k][0] : -2;
            };
            TTextColour colour;
            bool valid = false;
            if (value(1) == 5 && value(2) != -2) {
                valid = IsByte(value(2));
                if (valid) colour = TTextColour::Indexed(static_cast<std::uint8_t>(value(2)));
                // Steps over the values; the loop steps over the code itself. In 38;5;196;1, i
                // goes from 0 to 2 and then to 3, where the 1 sets bold.
                i += 2;
            } else if (value(1) == 2 && value(4) != -2) {
                // Empty components count as 0: 38;2;255;;0 gives 255, 0, 0.
                valid = value(2) <= 255 && value(3) <= 255 && value(4) <= 255;
                if (valid) colour = TTextColour::Rgb(ByteOr0(value(2)), ByteOr0(value(3)), ByteOr0(value(4)));
                i += 4;
            } else {
                // What earlier parameters of the sequence have set stays.
                return;
            }
            if (valid && code == 38) a.Foreground = colour;
            if (valid && code == 48) a.Background = colour;
            continue;
        }
        switch (code) {
            case 0:
                a = TTextAttributes();
                break;
            case 1:
                a.Bold = true;
                break;
            case 2:
                a.Faint = true;
                break;
            case 3:
                a.Italic = true;
                break;
            case 4:
            // 21, a double underline, is kept as a plain one.
            case 21:
                a.Underline = true;
                break;
            case 5:
            case 6:
                a.Blink = true;
                break;
            case 7:
                a.Inverse = true;
                break;
            case 8:
                a.Hidden = true;
                break;
            case 9:
                a.Strikeout = true;
                break;
            case 22:
                // Bold and faint have no codes of their own to end them; 22 ends both.
                a.Bold = a.Faint = false;
                break;
            case 23:
                a.Italic = false;
                break;
            case 24:
                a.Underline = false;
                break;
            case 25:
                a.Blink = false;
                break;
            case 27:
                a.Inverse = false;
                break;
            case 28:
                a.Hidden = false;
                break;
            case 29:
                a.Strikeout = false;
                break;
            case 39:
                a.Foreground = TTextColour();
                break;
            case 49:
                a.Background = TTextColour();
                break;
            // A code in none of these ranges is ignored, and the parameters after it still apply.
            default:
                if (code >= 30 && code <= 37)
                    a.Foreground = TTextColour::Indexed(static_cast<std::uint8_t>(code - 30));
                if (code >= 40 && code <= 47)
                    a.Background = TTextColour::Indexed(static_cast<std::uint8_t>(code - 40));
                // The bright colours follow the first eight: 91 gives index 9, which PaletteRgb
                // turns into 255, 0, 0.
                if (code >= 90 && code <= 97)
                    a.Foreground = TTextColour::Indexed(static_cast<std::uint8_t>(code - 90 + 8));
                if (code >= 100 && code <= 107)
                    a.Background = TTextColour::Indexed(static_cast<std::uint8_t>(code - 100 + 8));
                break;
        }
    }
}

}  // namespace Ostrel
