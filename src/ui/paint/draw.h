// The screen and image context: a device context that paints on a screen
// window or an image with pens, brushes, CP1252 text in logical fonts,
// lines, rectangles, device-independent bitmaps (ui/paint/dib_draw.h), clipping and a
// mapping from logical to device coordinates. Rectangles are given as left, top,
// right, bottom with right and bottom exclusive. The context is a surface of the
// one drawing contract (ui/paint/surface.h), whose fonts and metrics it uses.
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

#include "ui/paint/color.h"
#include "ui/paint/surface.h"

class QPainter;

namespace ui {

// Fonts, text metrics and the screen's resolution are the drawing contract's
// (ui/paint/surface.h): a font's height here is in pixels.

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

// The context on a painter (a window's, an image's) is a surface of the drawing
// contract: what is drawn through the contract lands in the context's current
// coordinates (a clip given with a call stands for that call), and leaves its
// pens, font, colours, clip and mapping as they were. It has no pages: the page
// protocol answers true.
class DeviceContext : public Surface {
public:
    explicit DeviceContext(QPainter& painter);
    ~DeviceContext() override;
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
    void SelectFont(const ui::Font& font);
    const ui::Font& Font() const { return font_; }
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

    // The drawing contract. Metrics: the painter's device, at its resolution
    // (the screen's where it has none).
    PageMetrics Metrics() const override;
    bool BeginDocument(std::string_view name) override;
    bool BeginPage() override;
    bool EndPage() override;
    bool EndDocument() override;
    void AbortDocument() override;
    TextMetrics MeasureFont(const ui::Font& font) override;
    int TextWidth(const ui::Font& font, std::string_view text) override;
    void DrawText(const SurfaceText& text, const std::optional<Bounds>& clip) override;
    void DrawLine(int x1, int y1, int x2, int y2, const SurfacePen& pen, const std::optional<Bounds>& clip) override;
    void DrawRect(const Bounds& r, const SurfacePen& pen, const SurfaceBrush& brush,
                  const std::optional<Bounds>& clip) override;
    void DrawPicture(const Bounds& r, const PrintPicture& picture, const std::optional<Bounds>& clip) override;
    bool WriteRaw(std::string_view bytes) override;

private:
    class Drawing;
    // The painter's surface for one call of the contract, the painter's state
    // kept around it.
    template <class Call>
    void WithSurface(Call&& call);
    struct State;
    void ApplyTransform();
    QPainter* painter_;
    std::unique_ptr<State> state_;
    ui::Font font_;
    int curX_ = 0, curY_ = 0;
    std::unique_ptr<Drawing> drawing_;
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
