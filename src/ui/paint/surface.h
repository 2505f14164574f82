// The one drawing contract of the window layer: a surface that draws finished
// primitives in device pixels (text in a font, lines, rectangles, pictures) and
// runs the page protocol of a job. The screen and image context
// (ui/paint/draw.h) and the print surfaces (PDF, printer, image, preview picture and
// the recording surface of the tests) implement it; the print device
// (ui/print/print_device.h) keeps the drawing state over one of them.
//
// The types of the contract are the only font, rectangle and text-metrics types
// of the layer, and the screen's resolution lives here alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/paint/color.h"

namespace ui {

// The one resolution of the screen, in pixels per inch: logical fonts of the
// dialogs and the font chooser are sized at it.
inline constexpr int kScreenDpi = 96;

// Font heights from points at a resolution (the screen's by default):
// -(points * dpi / 72), rounded as MulDiv does.
constexpr int FontHeightForPoints(int points, int dpi = kScreenDpi)
{
    const long long product = static_cast<long long>(points) * dpi;
    const long long rounded = product >= 0 ? (product + 36) / 72 : -((-product + 36) / 72);
    return -static_cast<int>(rounded);
}

// A rectangle of the contract: left, top, right, bottom, with right and bottom
// exclusive in pixel coordinates. In the print device's 0.1 mm mapping (y up) the top has
// the larger y.
struct Bounds {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    friend bool operator==(const Bounds&, const Bounds&) = default;
};

struct PrintSize {
    int cx = 0, cy = 0;
    friend bool operator==(const PrintSize&, const PrintSize&) = default;
};

// A logical font. Height in the units of its device (screen pixels, device
// pixels, or the print device's logical units): negative is the character
// height, positive the cell height, 0 the device's default size. Width 0 is
// the face's own; escapement and orientation in tenths of a degree,
// counter-clockwise; weight 100..900 (400 normal, 700 bold; 0 normal).
struct Font {
    int32_t height = 0;
    int32_t width = 0;
    int32_t escapement = 0;
    int32_t orientation = 0;
    int32_t weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    std::string face;  // CP1252; empty: the default face
    friend bool operator==(const Font&, const Font&) = default;
};

// What a font measures on a device, in the device's units.
struct TextMetrics {
    int height = 0;  // ascent + descent
    int ascent = 0;
    int descent = 0;
    int internalLeading = 0;
    int externalLeading = 0;
    int averageCharWidth = 0;
    int maxCharWidth = 0;
};

// The page of a surface, in device pixels, with the device's resolution.
struct PageMetrics {
    int dpiX = 300, dpiY = 300;
    int pageWidth = 0, pageHeight = 0;            // the full sheet
    int printableWidth = 0, printableHeight = 0;  // the area drawing reaches
    int offsetX = 0, offsetY = 0;                 // the printable area's corner on the sheet
    friend bool operator==(const PageMetrics&, const PageMetrics&) = default;
};

enum class PenStyle { Solid, Dash, Dot, DashDot, Null };

struct SurfacePen {
    COLORREF color = RGB(0, 0, 0);
    int width = 1;  // device pixels, at least 1
    PenStyle style = PenStyle::Solid;
};
struct SurfaceBrush {
    COLORREF color = RGB(255, 255, 255);
    bool null = false;
};
struct SurfaceText {
    int x = 0, y = 0;  // top-left of the text's cell
    std::string text;  // CP1252
    Font font;         // device pixels
    COLORREF color = RGB(0, 0, 0);
    std::optional<Bounds> opaque;  // filled with background first
    COLORREF background = RGB(255, 255, 255);
    std::optional<Bounds> clip;  // the text's own clip
};

// A picture to stretch into a rectangle: pixels 0xAARRGGBB row by row from the
// top; a mask is its alpha. A serial other than 0 names these pixels for the
// whole process: a surface may keep what it made of a picture and use it again
// for the same serial (so that a document holds a picture drawn on many pages
// once).
struct PrintPicture {
    int width = 0, height = 0;
    std::vector<uint32_t> argb;
    uint64_t serial = 0;
};
// A serial not handed out before.
uint64_t NewPictureSerial();

// The drawing contract: everything in device pixels of the printable area (of
// the whole target where there are no pages). The clip is the caller's
// current clip region (none: the whole page).
class Surface {
public:
    virtual ~Surface() = default;
    virtual PageMetrics Metrics() const = 0;

    // The page protocol. A surface without pages (a window, one image) answers
    // true and draws on what it has.
    virtual bool BeginDocument(std::string_view name) = 0;
    virtual bool BeginPage() = 0;
    virtual bool EndPage() = 0;
    virtual bool EndDocument() = 0;
    // Ends the job unfinished; partial output is removed.
    virtual void AbortDocument() = 0;

    virtual TextMetrics MeasureFont(const Font& font) = 0;
    virtual int TextWidth(const Font& font, std::string_view text) = 0;
    // How far the text's ink reaches along its line from where the text
    // starts: its width less the overhang of its last character's cell beyond
    // the glyph. A surface that does not know its glyphs answers the width.
    virtual int InkWidth(const Font& font, std::string_view text) { return TextWidth(font, text); }

    virtual void DrawText(const SurfaceText& text, const std::optional<Bounds>& clip) = 0;
    virtual void DrawLine(int x1, int y1, int x2, int y2, const SurfacePen& pen, const std::optional<Bounds>& clip) = 0;
    // Outline with the pen (none for a null pen), fill with the brush.
    virtual void DrawRect(const Bounds& r, const SurfacePen& pen, const SurfaceBrush& brush,
                          const std::optional<Bounds>& clip) = 0;
    virtual void DrawPicture(const Bounds& r, const PrintPicture& picture, const std::optional<Bounds>& clip) = 0;
    // Raw data for the printer; false where the surface takes none.
    virtual bool WriteRaw(std::string_view bytes) = 0;
};

}  // namespace ui
