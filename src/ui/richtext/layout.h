// The one rich-text layout of the window layer, for the screen and for print:
// the document laid out into a rectangle of a surface of the drawing contract
// (ui/paint/surface.h), one piece at a time, measured and drawn with the
// surface's own fonts, so that what is measured is what is drawn.
//
// Each call lays out the lines that fit from a first character on and answers
// where it stopped; the next call (the next page) goes on from there, so that
// every character is drawn exactly once. The rectangle is given as an origin in
// device pixels and a size in twips (the units of a rich-edit format
// rectangle); fonts and lengths are scaled to the surface's resolution. Nothing
// is drawn outside the rectangle but for a line (or table row) that alone is
// higher than it: it is drawn anyway, so that every call makes progress. A page
// break before a paragraph ends the piece there.
//
// What is drawn: fonts, sizes, bold, italic, underline, strike, colours, raised
// and lowered text; paragraphs with their alignment, indents, spacing, line
// spacing and tab stops; table rows as cells side by side, the text of each cell
// wrapped within it, every cell framed; footnotes at the foot of the piece whose
// text holds their mark, below a short rule. Text is drawn in the code page of
// the system (CP1252); a character it lacks shows as '?'.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/paint/surface.h"
#include "ui/richtext/document.h"

namespace ui {
class PrintDevice;
}

namespace ui::richtext {

struct FormatArea {
    int32_t left = 0;  // device pixels of the top left corner
    int32_t top = 0;
    int32_t widthTwips = 0;
    int32_t heightTwips = 0;
};

struct LaidOut {
    size_t next = 0;          // first character not drawn; the document's length when all was
    int32_t heightTwips = 0;  // the height the drawn lines take
};

// Draws the document from character `first` into the area of the surface (a
// screen or image context, or a print surface on its open page).
LaidOut DrawRichText(Surface& surface, const Document& doc, const FormatArea& area, size_t first);

// The same without drawing, measured by the surface.
LaidOut FitRichTextOn(Surface& surface, const Document& doc, const FormatArea& area, size_t first);

// The same without drawing, measured by the screen's fonts at `dpi` pixels per
// inch.
LaidOut FitRichText(const Document& doc, const FormatArea& area, size_t first, int dpi);

// On the page being printed by a print device; without an open page nothing is
// drawn and the answer is `first`.
LaidOut PrintRichTextOn(PrintDevice& device, const Document& doc, const FormatArea& area, size_t first);

// As a print call asks: the first character not drawn, or 0 when the text was
// drawn to its end.
size_t PrintRichTextRange(Surface& surface, const Document& doc, const FormatArea& area, size_t first);

}  // namespace ui::richtext
