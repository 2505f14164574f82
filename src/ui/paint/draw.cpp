// The drawing contract over the toolkit's painter, the font mapping and image
// surfaces.
#include "ui/paint/draw.h"

#include <QBrush>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/text/cp1252.h"
#include "ui/app/text.h"
#include "ui/paint/toolkit_convert.h"
#include "ui/print/painter_surface.h"

namespace ui {

// The colour is always opaque, because the COLORREF's fourth byte is not read.
QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

namespace {

// The cast to unsigned char keeps bytes above 0x7F from reaching tolower as negative values.
std::string Lower(std::string_view text)
{
    std::string lower(text);
    for (char& ch : lower)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return lower;
}

// Symbols of the symbol face by byte, where a Unicode symbol shows the same.
struct Symbol {
    unsigned char byte;
    char32_t unicode;
};
// SymbolToUnicode searches this table byte by byte; bytes not listed fall back to their CP1252
// character.
constexpr std::array kSymbols = {
    Symbol{0x21, 0x270F},  Symbol{0x22, 0x2702},  Symbol{0x28, 0x260E},  Symbol{0x2A, 0x2709},  Symbol{0x31, 0x1F4C2},
    Symbol{0x32, 0x1F4C4}, Symbol{0x36, 0x231B},  Symbol{0x3A, 0x1F5B3}, Symbol{0x3C, 0x1F4BE}, Symbol{0x3F, 0x270D},
    Symbol{0x41, 0x270C},  Symbol{0x43, 0x1F44D}, Symbol{0x44, 0x1F44E}, Symbol{0x46, 0x261E},  Symbol{0x4A, 0x263A},
    Symbol{0x4C, 0x2639},  Symbol{0x4E, 0x2620},  Symbol{0x52, 0x263C},  Symbol{0x54, 0x2744},  Symbol{0x6C, 0x25CF},
    Symbol{0x6E, 0x25A0},  Symbol{0x6F, 0x25A1},  Symbol{0x71, 0x2751},  Symbol{0x75, 0x25C6},  Symbol{0x76, 0x2756},
    Symbol{0x9F, 0x2022},  Symbol{0xA1, 0x25CB},  Symbol{0xA8, 0x25FB},  Symbol{0xAB, 0x2605},  Symbol{0xD8, 0x27A2},
    Symbol{0xDF, 0x2190},  Symbol{0xE0, 0x2192},  Symbol{0xE1, 0x2191},  Symbol{0xE2, 0x2193},  Symbol{0xE8, 0x2794},
    Symbol{0xEF, 0x21E6},  Symbol{0xF0, 0x21E8},  Symbol{0xF1, 0x21E7},  Symbol{0xF2, 0x21E9},  Symbol{0xFB, 0x2718},
    Symbol{0xFC, 0x2714},  Symbol{0xFD, 0x2612},  Symbol{0xFE, 0x2611},
};

QString ShownText(const ui::Font& font, std::string_view text) { return ShownInFace(font.face, text); }

}  // namespace

QString ShownInFace(std::string_view face, std::string_view text)
{
    // Other faces convert the text as a whole, while a symbol face maps each byte on its own, so
    // every byte yields exactly one character.
    if (!IsSymbolFace(face))
        return ToQString(text);
    std::u32string shown;
    for (unsigned char byte : text)
        shown.push_back(SymbolToUnicode(byte));
    return QString::fromStdU32String(shown);
}

bool IsSymbolFace(std::string_view face)
{
    const std::string lower = Lower(face);
    // The comparison ignores case, so "WingDings" and "SYMBOL" both match.
    return lower == "wingdings" || lower == "symbol" || lower == "webdings";
}

QFont ToQFont(const ui::Font& f)
{
    QFont font(ToQString(MapFontFace(f.face)));
    // Height 0 keeps Qt's default size, and both signs become a pixel size of the absolute value:
    // -13 and 13 both give 13 px.
    if (f.height != 0)
        font.setPixelSize(std::abs(f.height));
    // A weight of 0 becomes 400, and anything else is clamped to 100..900, so 1000 gives 900.
    font.setWeight(static_cast<QFont::Weight>(std::clamp(f.weight == 0 ? 400 : f.weight, 100, 900)));
    font.setItalic(f.italic);
    font.setUnderline(f.underline);
    // With antialiasing off, glyph pixels are drawn in the pen colour alone.
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

std::string MapFontFace(std::string_view face)
{
    const std::string lower = Lower(face);
    // An empty face falls into the sans group.
    if (lower.empty() || lower == "ms sans serif" || lower == "arial" || lower == "helvetica" ||
        lower == "ms shell dlg" || lower == "tahoma" || lower == "system")
        return "Liberation Sans";
    if (lower == "courier new" || lower == "courier" || lower == "fixedsys" || lower == "lucida console")
        return "Liberation Mono";
    if (lower == "times new roman" || lower == "times" || lower == "ms serif")
        return "Liberation Serif";
    // Symbol faces are tested after the named groups and shown in a face that has the Unicode
    // symbols SymbolToUnicode produces.
    if (IsSymbolFace(face))
        return "DejaVu Sans";
    // Unknown faces keep their original spelling and case.
    return std::string(face);
}

char32_t SymbolToUnicode(unsigned char byte)
{
    for (const Symbol& s : kSymbols)
        if (s.byte == byte)
            return s.unicode;
    return platform::Cp1252ToUnicode(byte);
}

// ---------------------------------------------------------------- DeviceContext

struct DeviceContext::State {
    // These defaults match a fresh context: black text on white and opaque background, with no
    // offset and a 1:1 scale.
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF bkColor = RGB(255, 255, 255);
    bool bkTransparent = false;
    int originX = 0, originY = 0;
    int numX = 1, denX = 1, numY = 1, denY = 1;
    // Save pushes a snapshot here whose own stacks are emptied; savedFonts grows and shrinks in
    // step with it.
    std::vector<State> saved;
    std::vector<ui::Font> savedFonts;
};

// The print surfaces' painter drawing, on the context's painter.
class DeviceContext::Drawing final : public detail::PainterSurface {
public:
    // Only the painting of the print surface is used; the page protocol below does nothing and
    // reports success.
    explicit Drawing(const PageMetrics& m) : PainterSurface(m) {}
    void Attach(QPainter* painter) { SetPainter(painter); }
    bool BeginDocument(std::string_view) override { return true; }
    bool BeginPage() override { return true; }
    bool EndPage() override { return true; }
    bool EndDocument() override { return true; }
    void AbortDocument() override {}
};

DeviceContext::DeviceContext(QPainter& painter) : painter_(&painter), state_(std::make_unique<State>()) {}
DeviceContext::~DeviceContext() = default;

PageMetrics DeviceContext::Metrics() const
{
    PageMetrics m;
    const QPaintDevice* device = painter_->device();
    // A missing device, or one reporting no positive resolution, falls back to the screen's 96
    // dpi.
    m.dpiX = device && device->logicalDpiX() > 0 ? device->logicalDpiX() : kScreenDpi;
    m.dpiY = device && device->logicalDpiY() > 0 ? device->logicalDpiY() : kScreenDpi;
    // Page and printable area are both the whole device, with no offset.
    m.pageWidth = m.printableWidth = device ? device->width() : 0;
    m.pageHeight = m.printableHeight = device ? device->height() : 0;
    return m;
}

template <class Call>
void DeviceContext::WithSurface(Call&& call)
{
    // The surface is built once, so it keeps the metrics read at the first call.
    if (!drawing_)
        drawing_ = std::make_unique<Drawing>(Metrics());
    if (!painter_->isActive()) {
        call(*drawing_);  // nothing to draw on: measuring only
        return;
    }
    // Saving around the call keeps the pens, fonts and clip the surface sets from leaking into
    // this context. Detaching afterwards leaves the surface without a painter between calls.
    painter_->save();
    drawing_->Attach(painter_);
    call(*drawing_);
    drawing_->Attach(nullptr);
    painter_->restore();
}

bool DeviceContext::BeginDocument(std::string_view) { return true; }
bool DeviceContext::BeginPage() { return true; }
bool DeviceContext::EndPage() { return true; }
bool DeviceContext::EndDocument() { return true; }
void DeviceContext::AbortDocument() {}
// The context takes no raw printer data.
bool DeviceContext::WriteRaw(std::string_view) { return false; }

TextMetrics DeviceContext::MeasureFont(const ui::Font& font)
{
    TextMetrics m;
    // Measuring goes through the same surface that prints, so screen and print layout use one set
    // of metrics.
    WithSurface([&](Surface& s) { m = s.MeasureFont(font); });
    return m;
}

int DeviceContext::TextWidth(const ui::Font& font, std::string_view text)
{
    int width = 0;
    WithSurface([&](Surface& s) { width = s.TextWidth(font, text); });
    return width;
}

void DeviceContext::DrawText(const SurfaceText& text, const std::optional<Bounds>& clip)
{
    WithSurface([&](Surface& s) { s.DrawText(text, clip); });
}

void DeviceContext::DrawLine(int x1, int y1, int x2, int y2, const SurfacePen& pen, const std::optional<Bounds>& clip)
{
    WithSurface([&](Surface& s) { s.DrawLine(x1, y1, x2, y2, pen, clip); });
}

void DeviceContext::DrawRect(const Bounds& r, const SurfacePen& pen, const SurfaceBrush& brush,
                             const std::optional<Bounds>& clip)
{
    WithSurface([&](Surface& s) { s.DrawRect(r, pen, brush, clip); });
}

void DeviceContext::DrawPicture(const Bounds& r, const PrintPicture& picture, const std::optional<Bounds>& clip)
{
    WithSurface([&](Surface& s) { s.DrawPicture(r, picture, clip); });
}

void DeviceContext::SetPen(COLORREF color, int width)
{
    QPen pen(ToQColor(color));
    // Widths of 0 or less become 1 pixel. Miter joins and square caps give rectangle outlines full
    // corners.
    pen.setWidth(std::max(1, width));
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setCapStyle(Qt::SquareCap);
    painter_->setPen(pen);
}

void DeviceContext::SetNullPen() { painter_->setPen(Qt::NoPen); }
void DeviceContext::SetBrush(COLORREF color) { painter_->setBrush(QBrush(ToQColor(color))); }
void DeviceContext::SetNullBrush() { painter_->setBrush(Qt::NoBrush); }

void DeviceContext::MoveTo(int x, int y)
{
    // Only the position is recorded; nothing is drawn.
    curX_ = x;
    curY_ = y;
}

void DeviceContext::LineTo(int x, int y)
{
    // A null pen or a zero-length move draws nothing, but the position still moves.
    if (painter_->pen().style() != Qt::NoPen && (x != curX_ || y != curY_)) {
        // The end point is not drawn: stop one pixel short along the longer axis.
        const int dx = x - curX_, dy = y - curY_;
        int ex = x, ey = y;
        // Ties go to x. From (0,0) to (10,3), dx is longer, so the line ends at (9,3).
        if (std::abs(dx) >= std::abs(dy))
            ex -= dx > 0 ? 1 : -1;
        else
            ey -= dy > 0 ? 1 : -1;
        painter_->drawLine(curX_, curY_, ex, ey);
    }
    curX_ = x;
    curY_ = y;
}

void DeviceContext::Rectangle(int left, int top, int right, int bottom)
{
    // Empty or inverted rectangles draw nothing, neither fill nor outline.
    if (right <= left || bottom <= top)
        return;
    const bool pen = painter_->pen().style() != Qt::NoPen;
    // The fill covers the full exclusive size, for example 10 pixels for left 0 and right 10.
    if (painter_->brush().style() != Qt::NoBrush)
        painter_->fillRect(QRect(left, top, right - left, bottom - top), painter_->brush());
    if (pen) {
        painter_->save();
        // The brush is cleared so drawRect only outlines. The width and height minus one put a
        // 1-pixel outline on columns 0 and 9 of a 0..10 rectangle, inside the exclusive edge.
        painter_->setBrush(Qt::NoBrush);
        painter_->drawRect(QRect(left, top, right - left - 1, bottom - top - 1));
        painter_->restore();
    }
}

void DeviceContext::Ellipse(int left, int top, int right, int bottom)
{
    if (right <= left || bottom <= top)
        return;
    // The same one-pixel shrink keeps the ellipse inside the exclusive edge. It uses the current
    // pen and brush.
    painter_->drawEllipse(QRect(left, top, right - left - 1, bottom - top - 1));
}

void DeviceContext::FillRect(int left, int top, int right, int bottom, COLORREF color)
{
    if (right <= left || bottom <= top)
        return;
    // The painter's pen and brush are left untouched.
    painter_->fillRect(QRect(left, top, right - left, bottom - top), ToQColor(color));
}

void DeviceContext::InvertRect(int left, int top, int right, int bottom)
{
    if (right <= left || bottom <= top)
        return;
    painter_->save();
    // XOR with white flips every colour bit, so red 0x12 becomes 0xED; a second call restores it.
    painter_->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter_->fillRect(QRect(left, top, right - left, bottom - top), QColor(255, 255, 255));
    painter_->restore();
}

void DeviceContext::SelectFont(const ui::Font& font)
{
    // The logical font is kept for metrics and for symbol mapping, while the painter receives its
    // Qt form.
    font_ = font;
    painter_->setFont(ToQFont(font));
}

TextMetrics DeviceContext::GetTextMetrics() const
{
    // The metrics come from the selected logical font, not the painter's font. A negative leading
    // is clamped to 0, and internalLeading stays 0.
    const QFontMetrics m(ToQFont(font_));
    TextMetrics t;
    t.ascent = m.ascent();
    t.descent = m.descent();
    t.height = t.ascent + t.descent;
    t.averageCharWidth = m.averageCharWidth();
    t.maxCharWidth = m.maxWidth();
    t.externalLeading = std::max(0, m.leading());
    return t;
}

int DeviceContext::TextWidth(std::string_view text) const
{
    // The width is measured on the text as shown, so symbol bytes are measured as their Unicode
    // symbols.
    return QFontMetrics(ToQFont(font_)).horizontalAdvance(ShownText(font_, text));
}

void DeviceContext::SetTextColor(COLORREF color) { state_->textColor = color; }
void DeviceContext::SetBkColor(COLORREF color) { state_->bkColor = color; }
void DeviceContext::SetBkTransparent(bool transparent) { state_->bkTransparent = transparent; }

void DeviceContext::TextOut(int x, int y, std::string_view text)
{
    const QString shown = ShownText(font_, text);
    // The metrics are those of the painter's current font.
    const QFontMetrics m(painter_->font());
    if (!state_->bkTransparent)
        painter_->fillRect(QRect(x, y, m.horizontalAdvance(shown), m.height()), ToQColor(state_->bkColor));
    painter_->save();
    // The text colour is set inside save/restore so the line pen survives.
    painter_->setPen(ToQColor(state_->textColor));
    // The baseline sits at y plus the ascent, which makes y the top of the cell.
    painter_->drawText(QPoint(x, y + m.ascent()), shown);
    painter_->restore();
}

void DeviceContext::DrawText(int left, int top, int right, int bottom, std::string_view text, Align align)
{
    // Inverted edges give an empty rectangle rather than a negative size.
    const QRect rect(left, top, std::max(0, right - left), std::max(0, bottom - top));
    const int flags = (align == Align::Center  ? Qt::AlignHCenter
                       : align == Align::Right ? Qt::AlignRight
                                               : Qt::AlignLeft) |
                      Qt::AlignVCenter | Qt::TextSingleLine;
    painter_->save();
    // Intersecting keeps any existing clip, and restore brings it back afterwards.
    painter_->setClipRect(rect, Qt::IntersectClip);
    if (!state_->bkTransparent)
        painter_->fillRect(rect, ToQColor(state_->bkColor));
    painter_->setPen(ToQColor(state_->textColor));
    painter_->drawText(rect, flags, ShownText(font_, text));
    painter_->restore();
}

void DeviceContext::ClipRect(int left, int top, int right, int bottom)
{
    // This replaces any earlier clip; inverted edges give an empty clip, which hides all painting.
    painter_->setClipRect(QRect(left, top, std::max(0, right - left), std::max(0, bottom - top)));
}

void DeviceContext::ResetClip() { painter_->setClipping(false); }

bool DeviceContext::RectVisible(int left, int top, int right, int bottom) const
{
    if (right <= left || bottom <= top)
        return false;
    // The exclusive edges become inclusive corners: (0,0,10,10) covers a 10 by 10 area.
    const QRect rect(QPoint(left, top), QPoint(right - 1, bottom - 1));
    if (painter_->hasClipping())
        return painter_->clipRegion().intersects(rect);
    const QPaintDevice* device = painter_->device();
    if (device == nullptr)
        return false;
    // The device's pixel area is mapped back into logical coordinates through the inverse
    // transform before testing.
    return painter_->transform().inverted().mapRect(QRect(0, 0, device->width(), device->height())).intersects(rect);
}

void DeviceContext::ApplyTransform()
{
    const State& s = *state_;
    QTransform t;
    // Scaling applies before translation. With origin (100,50) and scale 1/2, logical (20,20)
    // lands at device (110,60).
    t.translate(s.originX, s.originY);
    t.scale(static_cast<double>(s.numX) / s.denX, static_cast<double>(s.numY) / s.denY);
    // This replaces the painter's whole transform.
    painter_->setTransform(t);
}

void DeviceContext::SetViewportOrg(int x, int y)
{
    state_->originX = x;
    state_->originY = y;
    ApplyTransform();
}

void DeviceContext::SetScale(int numeratorX, int denominatorX, int numeratorY, int denominatorY)
{
    // A zero denominator is ignored, keeping the previous scale.
    if (denominatorX == 0 || denominatorY == 0)
        return;
    state_->numX = numeratorX;
    state_->denX = denominatorX;
    state_->numY = numeratorY;
    state_->denY = denominatorY;
    ApplyTransform();
}

void DeviceContext::ResetMapping()
{
    state_->originX = state_->originY = 0;
    state_->numX = state_->denX = state_->numY = state_->denY = 1;
    painter_->resetTransform();
}

void DeviceContext::Save()
{
    // The snapshot's stacks are emptied so that nested saves do not copy whole stacks into each
    // entry.
    State copy = *state_;
    copy.saved.clear();
    copy.savedFonts.clear();
    state_->saved.push_back(std::move(copy));
    state_->savedFonts.push_back(font_);
    // The painter's own save keeps the pen, brush, font, clip and transform.
    painter_->save();
}

void DeviceContext::Restore()
{
    // An unmatched Restore changes nothing, including the painter.
    if (state_->saved.empty())
        return;
    State back = std::move(state_->saved.back());
    state_->saved.pop_back();
    font_ = state_->savedFonts.back();
    state_->savedFonts.pop_back();
    // The remaining stacks move into the restored state, because its own were emptied on Save.
    back.saved = std::move(state_->saved);
    back.savedFonts = std::move(state_->savedFonts);
    *state_ = std::move(back);
    painter_->restore();
}

// ---------------------------------------------------------------- ImageSurface

struct ImageSurface::Impl {
    QImage image;
    std::unique_ptr<QPainter> painter;
    std::unique_ptr<DeviceContext> dc;
    // The context goes first because it refers to the painter; dropping the painter ends painting
    // on the image.
    void End()
    {
        dc.reset();
        painter.reset();
    }
};

ImageSurface::ImageSurface(int width, int height, COLORREF fill) : impl_(std::make_unique<Impl>())
{
    // Negative sizes become 0, and every pixel starts as the fill colour.
    impl_->image = QImage(std::max(0, width), std::max(0, height), QImage::Format_RGB32);
    impl_->image.fill(ToQColor(fill));
}

ImageSurface::~ImageSurface() { impl_->End(); }

int ImageSurface::Width() const { return impl_->image.width(); }
int ImageSurface::Height() const { return impl_->image.height(); }

DeviceContext& ImageSurface::Context()
{
    // The painter and context are created on first use, and again after End. A new context starts
    // with default pen, font, colours and mapping.
    if (!impl_->dc) {
        impl_->painter = std::make_unique<QPainter>(&impl_->image);
        impl_->dc = std::make_unique<DeviceContext>(*impl_->painter);
    }
    return *impl_->dc;
}

COLORREF ImageSurface::Pixel(int x, int y)
{
    // Painting ends before reading so that everything drawn so far is in the image.
    impl_->End();
    if (x < 0 || y < 0 || x >= Width() || y >= Height())
        return kNoColor;
    return ArgbToColor(impl_->image.pixel(x, y));
}

std::vector<uint32_t> ImageSurface::Pixels()
{
    impl_->End();
    std::vector<uint32_t> pixels;
    // Rows are read top first; each RGB32 pixel reads with alpha 0xFF.
    pixels.reserve(static_cast<size_t>(Width()) * Height());
    for (int y = 0; y < Height(); ++y)
        for (int x = 0; x < Width(); ++x)
            pixels.push_back(impl_->image.pixel(x, y));
    return pixels;
}

}  // namespace ui
