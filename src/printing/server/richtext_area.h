// The print server's rich-text element in its own units: the area of the text
// on the page, the RTF's limit, and the call that prints a piece of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ui/richtext/layout.h"

namespace ui {
class PrintDevice;
}

namespace printing {

// The area of a rich-text element (1/250 inch; y counts upwards, `pageTop` is
// the page's top edge in those units): the text starts at (x, y) and fills the
// width up to `right` less 150 units and the height down to `bottom`, with
// 576/100 twips per unit; the origin lies 30 units above y. The resolution is
// the device's, in pixels per inch. Sizes below 0 become 0.
ui::richtext::FormatArea PrintArea(int32_t x, int32_t y, int32_t right, int32_t bottom, int32_t pageTop, int dpiX,
                                   int dpiY);

// The RTF of a print call: at most 20,000 bytes, cut at the first NUL.
inline constexpr size_t kMaxPrintRtf = 20000;
std::string_view PrintRtf(std::string_view rtf);

// The RTF (at most kMaxPrintRtf bytes, cut at its first NUL) printed from
// character `first` into the area of (x, y, right, bottom) on the device's open
// page (see PrintArea). Answers the first character not printed, or 0 when the
// text was printed to its end.
size_t PrintRichText(ui::PrintDevice& device, int32_t x, int32_t y, int32_t right, int32_t bottom, int32_t pageTop,
                     std::string_view rtf, size_t first);

}  // namespace printing
