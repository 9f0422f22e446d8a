// The look of a run of terminal text in the output pane.
#pragma once

#include <QPalette>
#include <QTextCharFormat>

#include <ostrel/sgr.hpp>

// The format that shows Attributes over the pane's own colours: the
// default colours are the palette's text and base, bold is a heavier
// weight, faint a paler colour, inverse swaps the two colours.
QTextCharFormat TextFormat(const Ostrel::TTextAttributes& Attributes, const QPalette& Palette);
