// Laying rich text out into a rectangle of a drawing surface, one piece at a
// time: each call draws the lines that fit from a first character on and answers
// where it stopped, so that the next call (the next page) goes on from there and
// every character is drawn exactly once.
//
// The rectangle is given as an origin in device pixels and a size in twips (the
// units of a rich-edit format rectangle); fonts and lengths are scaled to the
// device's resolution. Nothing is drawn outside the rectangle but for one line
// that alone is higher than the rectangle: it is drawn anyway, so that every call
// makes progress. A page break before a paragraph ends the piece there.
//
// This layout draws with the toolkit's painter (the screen, a painter's image);
// on the print device, rich text is laid out by print_layout.h with the device's
// own fonts. The print server's area and text (PrintArea, PrintRtf) serve both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ui/richtext/document.h"

namespace ui {
class DeviceContext;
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

// Draws the document from character `first` into the area.
LaidOut DrawRichText(DeviceContext& dc, const Document& doc, const FormatArea& area, size_t first);

// The same without drawing, for a device of `dpi` pixels per inch.
LaidOut FitRichText(const Document& doc, const FormatArea& area, size_t first, int dpi);

// As the print server asks: the first character not drawn, or 0 when the text
// was drawn to its end.
size_t PrintRichTextRange(DeviceContext& dc, const Document& doc, const FormatArea& area, size_t first);

// The print server's rich-text element in its own units (1/250 inch; y counts
// upwards, `pageTop` is the page's top edge in those units): the text starts at
// (x, y) and fills the width up to `right` less 150 units and the height down to
// `bottom`, with 576/100 twips per unit; the origin lies 30 units above y. The
// resolution is the device's, in pixels per inch. Sizes below 0 become 0.
FormatArea PrintArea(int32_t x, int32_t y, int32_t right, int32_t bottom, int32_t pageTop, int dpiX, int dpiY);

// The RTF of a print call: at most 20,000 bytes, cut at the first NUL.
inline constexpr size_t kMaxPrintRtf = 20000;
std::string_view PrintRtf(std::string_view rtf);

}  // namespace ui::richtext
