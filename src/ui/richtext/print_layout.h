// Rich text on the print device: the document laid out into a rectangle of a
// page, one piece at a time, measured and drawn with the device's own fonts (its
// surface's metrics), so that what is measured is what prints.
//
// Each call lays out the lines that fit from a first character on and answers
// where it stopped; the next call (on the next page) goes on from there, so that
// every character prints exactly once. A line (or table row) that alone is
// higher than the rectangle prints anyway, so that every call makes progress; a
// page break before a paragraph ends the piece there.
//
// What prints: fonts, sizes, bold, italic, underline, strike, colours, raised
// and lowered text; paragraphs with their alignment, indents, spacing, line
// spacing and tab stops; table rows as cells side by side, the text of each cell
// wrapped within it, every cell framed; footnotes at the foot of the piece whose
// text holds their mark, below a short rule. Text is printed in the device's
// code page (CP1252); a character it lacks prints as '?'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ui/richtext/document.h"
#include "ui/richtext/layout.h"

namespace ui {
class PrintDevice;
class PrintSurface;
}  // namespace ui

namespace ui::richtext {

// Lays the document out from character `first` into the area of the page being
// printed and draws it. Nothing is drawn outside the area but for a line alone
// higher than it. Without an open page nothing is drawn: the answer is `first`.
LaidOut PrintRichTextOn(PrintDevice& device, const Document& doc, const FormatArea& area, size_t first);

// The same without drawing, measured by a surface.
LaidOut FitRichTextOn(PrintSurface& surface, const Document& doc, const FormatArea& area, size_t first);

// The print server's call: the RTF (at most kMaxPrintRtf bytes, cut at its first
// NUL) printed from character `first` into the area of (x, y, right, bottom) in
// the print server's units (see PrintArea; `pageTop` is the page's top edge).
// Answers the first character not printed, or 0 when the text was printed to its
// end.
size_t PrintRichText(PrintDevice& device, int32_t x, int32_t y, int32_t right, int32_t bottom, int32_t pageTop,
                     std::string_view rtf, size_t first);

}  // namespace ui::richtext
