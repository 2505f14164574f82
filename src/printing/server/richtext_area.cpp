/*
 * Turns a rich-text element's print-server coordinates into a layout area in device pixels and
 * twips, trims its RTF, and prints it from a given character through the rich-text layout. The
 * answer tells the caller where the next piece must start.
 */
#include "printing/server/richtext_area.h"

#include <algorithm>

#include "ui/print/print_device.h"
#include "ui/richtext/rtf_reader.h"

namespace printing {

ui::richtext::FormatArea PrintArea(int32_t x, int32_t y, int32_t right, int32_t bottom, int32_t pageTop, int dpiX,
                                   int dpiY)
{
    // One unit is 1/250 inch, so 1440/250 = 5.76 twips: 100 units give 576 twips. Negative sizes
    // clamp to 0 and huge ones to INT32_MAX.
    auto twips = [](int64_t units) { return int32_t(std::clamp<int64_t>(units * 576 / 100, 0, INT32_MAX)); };
    ui::richtext::FormatArea area;
    area.left = int32_t(int64_t(x) * dpiX / 250);
    // Turns the upward y into a downward pixel offset. For example, pageTop 2750, y 2500 and 300
    // dpi give (2750 - 2500 - 30) * 300 / 250 = 264 pixels.
    area.top = int32_t((int64_t(pageTop) - y - 30) * dpiY / 250);
    area.widthTwips = twips(int64_t(right) - x - 150);
    area.heightTwips = twips(int64_t(y) - bottom + 1);
    return area;
}

std::string_view PrintRtf(std::string_view rtf)
{
    rtf = rtf.substr(0, std::min(rtf.size(), kMaxPrintRtf));
    // Without a NUL, find answers npos and substr keeps the whole text.
    return rtf.substr(0, rtf.find('\0'));
}

size_t PrintRichText(ui::PrintDevice& device, int32_t x, int32_t y, int32_t right, int32_t bottom, int32_t pageTop,
                     std::string_view rtf, size_t first)
{
    const ui::PageMetrics m = device.Metrics();
    const ui::richtext::FormatArea area = PrintArea(x, y, right, bottom, pageTop, m.dpiX, m.dpiY);
    const ui::richtext::Document doc = ui::richtext::ReadRtf(PrintRtf(rtf)).document;
    const ui::richtext::LaidOut out = ui::richtext::PrintRichTextOn(device, doc, area, first);
    // 0 means done, so a caller can tell a finished text from one that resumes at out.next.
    return out.next >= doc.Length() ? 0 : out.next;
}

}  // namespace printing
