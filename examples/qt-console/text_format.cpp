/*
 * Turns the attributes of a run of text into a Qt character format. TextFormat gets both colours
 * from ColourOf, which falls back to the palette, then applies inverse, hidden and faint in that
 * order, each to the colours left by the one before.
 */
#include "text_format.hpp"

using namespace Ostrel;

namespace {

QColor ColourOf(const TTextColour& Colour, const QColor& Default) {
    switch (Colour.Kind) {
        case ckIndexed:
            return ColourOf(PaletteRgb(Colour.Index), Default);
        case ckRgb:
            return QColor(Colour.Red, Colour.Green, Colour.Blue);
        case ckDefault:
            break;
    }
    return Default;
}

}  // namespace

QTextCharFormat TextFormat(const TTextAttributes& Attributes, const QPalette& Palette) {
    QTextCharFormat format;
    QColor foreground = ColourOf(Attributes.Foreground, Palette.color(QPalette::Text));
    QColor background = ColourOf(Attributes.Background, Palette.color(QPalette::Base));
    if (Attributes.Inverse) std::swap(foreground, background);
    if (Attributes.Hidden) foreground = background;
    if (Attributes.Faint && !Attributes.Hidden) foreground.setAlphaF(0.6f);
    format.setForeground(foreground);
    // A default background stays unset, except under inverse, where it now holds the text colour.
    if (Attributes.Background.Kind != ckDefault || Attributes.Inverse) format.setBackground(background);
    if (Attributes.Bold) format.setFontWeight(QFont::Bold);
    format.setFontItalic(Attributes.Italic);
    format.setFontUnderline(Attributes.Underline);
    format.setFontStrikeOut(Attributes.Strikeout);
    return format;
}
