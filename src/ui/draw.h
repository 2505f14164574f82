// The drawing contract: a device context that paints on a screen window, an
// image or a printer page with pens, brushes, CP1252 text in logical fonts,
// lines, rectangles, device-independent bitmaps (ui/dib_draw.h), clipping and a
// mapping from logical to device coordinates. Rectangles are given as left, top,
// right, bottom with right and bottom exclusive.
//
// Upper layers draw through this alone; an ImageSurface gives them a context on
// an image whose pixels they can read back, so they and their tests need no
// toolkit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/color.h"

class QPainter;

namespace ui {

// A logical font. Height in pixels: negative is the character height, positive
// the cell height, 0 the default size. Weight 100..900 (400 normal, 700 bold).
struct LogFont {
    int height = 0;
    int weight = 400;
    bool italic = false;
    bool underline = false;
    std::string face;  // CP1252; empty: the default face
};

struct TextMetrics {
    int height = 0;  // ascent + descent
    int ascent = 0;
    int descent = 0;
    int averageCharWidth = 0;
    int maxCharWidth = 0;
    int externalLeading = 0;
};

// Font heights from points at the one resolution of the screen (96 pixels per
// inch): -(points * 96 / 72), rounded as MulDiv does.
inline constexpr int kScreenDpi = 96;
int FontHeightForPoints(int points, int dpi = kScreenDpi);

// The installed family a face is shown in: the sans faces ("MS Sans Serif",
// "Arial", "Helvetica", empty) in Liberation Sans, the fixed faces ("Courier
// New", "Courier") in Liberation Mono, "Times New Roman" in Liberation Serif,
// the symbol face ("WingDings") in a face with the Unicode symbols; others as
// named.
std::string MapFontFace(std::string_view face);
// Whether a face is the symbol face, whose characters are symbols.
bool IsSymbolFace(std::string_view face);
// The Unicode character a byte of the symbol face shows (the byte's CP1252
// character where the face has no symbol for it).
char32_t SymbolToUnicode(unsigned char byte);

class DeviceContext {
public:
    explicit DeviceContext(QPainter& painter);
    ~DeviceContext();
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;

    QPainter& Painter() const { return *painter_; }

    // Pens and brushes. A pen of width 0 is one pixel wide.
    void SetPen(COLORREF color, int width = 1);
    void SetNullPen();
    void SetBrush(COLORREF color);
    void SetNullBrush();

    // Lines: the current position moves; the end point is not drawn.
    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    // Outlined with the pen and filled with the brush.
    void Rectangle(int left, int top, int right, int bottom);
    void Ellipse(int left, int top, int right, int bottom);
    // Filled with a colour, no outline.
    void FillRect(int left, int top, int right, int bottom, COLORREF color);
    // Inverts every pixel of the rectangle (each of red, green and blue); twice
    // gives the pixels back.
    void InvertRect(int left, int top, int right, int bottom);

    // Text: CP1252, top-left at x, y (symbol faces show their symbols).
    void SelectFont(const LogFont& font);
    const LogFont& Font() const { return font_; }
    TextMetrics GetTextMetrics() const;
    int TextWidth(std::string_view text) const;
    void SetTextColor(COLORREF color);
    // Opaque text fills its cell with the background colour first.
    void SetBkColor(COLORREF color);
    void SetBkTransparent(bool transparent);
    void TextOut(int x, int y, std::string_view text);
    // Within a rectangle: aligned left, centred (center) or right (right), and
    // centred vertically; cut at the rectangle.
    enum class Align { Left, Center, Right };
    void DrawText(int left, int top, int right, int bottom, std::string_view text, Align align = Align::Left);

    // Clipping: painting is kept inside the rectangle (in logical coordinates).
    void ClipRect(int left, int top, int right, int bottom);
    void ResetClip();
    // Whether any pixel of the rectangle lies inside the clip region, or inside
    // the device when nothing is clipped. An empty rectangle is never visible.
    bool RectVisible(int left, int top, int right, int bottom) const;

    // Mapping: logical (x, y) shows at device (x * scaleX + originX, y * scaleY +
    // originY), the scale as numerator over denominator.
    void SetViewportOrg(int x, int y);
    void SetScale(int numeratorX, int denominatorX, int numeratorY, int denominatorY);
    void ResetMapping();

    // Saves and restores the pen, brush, font, colours, clip and mapping.
    void Save();
    void Restore();

private:
    struct State;
    void ApplyTransform();
    QPainter* painter_;
    std::unique_ptr<State> state_;
    LogFont font_;
    int curX_ = 0, curY_ = 0;
};

// An image to draw on: width x height pixels filled with a colour, a device
// context on it, and its pixels to read back.
class ImageSurface {
public:
    ImageSurface(int width, int height, COLORREF fill = RGB(255, 255, 255));
    ~ImageSurface();
    ImageSurface(const ImageSurface&) = delete;
    ImageSurface& operator=(const ImageSurface&) = delete;

    int Width() const;
    int Height() const;
    DeviceContext& Context();
    // Ends the painting (a later Context() starts it again) and answers the
    // colour at x, y (kNoColor outside).
    COLORREF Pixel(int x, int y);
    // All pixels 0xAARRGGBB row by row.
    std::vector<uint32_t> Pixels();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ui
