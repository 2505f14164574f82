// The print device: what the printing library draws a page with, without the
// toolkit. One PrintDevice keeps the drawing state (mapping, font, pens,
// brushes, colours, alignment, clip, saved states) and the job protocol, and
// hands finished primitives in device pixels to a PrintSurface: a printer of
// the print service, a PDF file, an image, a picture for the preview, or the
// recording surface of the tests.
//
// Coordinates are logical units of the current mapping: device pixels, or 0.1 mm
// with y growing upwards. Device (0, 0) is the top-left corner of the printable
// area. Rectangles are left, top, right, bottom (in the 0.1 mm mapping the top
// has the larger y).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/color.h"

namespace ui {

struct PrintRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const PrintRect&, const PrintRect&) = default;
};
struct PrintSize {
    int cx = 0, cy = 0;
    friend bool operator==(const PrintSize&, const PrintSize&) = default;
};

// The page of a device, in device pixels.
struct PageMetrics {
    int dpiX = 300, dpiY = 300;
    int pageWidth = 0, pageHeight = 0;            // the full sheet
    int printableWidth = 0, printableHeight = 0;  // the area drawing reaches
    int offsetX = 0, offsetY = 0;                 // the printable area's corner on the sheet
    friend bool operator==(const PageMetrics&, const PageMetrics&) = default;
};

// The sheet a job is set up for: size in 0.1 mm (portrait), orientation,
// resolution and the unprintable margins in 0.1 mm.
struct PageSetup {
    int paperWidth = 2100, paperHeight = 2970;  // A4
    bool landscape = false;
    int dpi = 300;
    int marginLeft = 0, marginTop = 0, marginRight = 0, marginBottom = 0;
    int copies = 1;
};
// The metrics of a set-up: the sheet in pixels, turned for landscape, less the
// margins.
PageMetrics MetricsForSetup(const PageSetup& setup);

// A font by logical description. Height in logical units: negative is the
// character height, positive the cell height, 0 a default of 3.5 mm.
// Escapement in tenths of a degree, counter-clockwise.
struct PrintFont {
    int height = 0;
    int width = 0;
    int escapement = 0;
    int weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    std::string face;  // CP1252; empty: the default face
    friend bool operator==(const PrintFont&, const PrintFont&) = default;
};

struct PrintTextMetrics {
    int height = 0, ascent = 0, descent = 0, internalLeading = 0, externalLeading = 0;
    int averageCharWidth = 0, maxCharWidth = 0;
};

enum class PrintMapping { Pixels, TenthMillimetre };
enum class PenStyle { Solid, Dash, Dot, DashDot, Null };

// Text alignment of TextOut (combined with |).
inline constexpr unsigned kAlignLeft = 0, kAlignRight = 2, kAlignCenter = 6;
inline constexpr unsigned kAlignTop = 0, kAlignBottom = 8, kAlignBaseline = 24;
// Options of ExtTextOut.
inline constexpr unsigned kTextOpaque = 2, kTextClipped = 4;
// Formats of DrawText (combined with |).
inline constexpr unsigned kDtLeft = 0, kDtCenter = 1, kDtRight = 2, kDtVCenter = 4, kDtBottom = 8, kDtWordBreak = 0x10,
                          kDtSingleLine = 0x20, kDtExpandTabs = 0x40, kDtNoClip = 0x100, kDtCalcRect = 0x400;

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

// ------------------------------------------------------------------ surface

// A font in device pixels, as the surface renders it (height signed as in
// PrintFont).
struct SurfaceFont {
    int height = 0;
    int width = 0;
    int escapement = 0;
    int weight = 400;
    bool italic = false, underline = false, strikeOut = false;
    std::string face;
    friend bool operator==(const SurfaceFont&, const SurfaceFont&) = default;
};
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
    SurfaceFont font;
    COLORREF color = RGB(0, 0, 0);
    std::optional<PrintRect> opaque;  // filled with background first
    COLORREF background = RGB(255, 255, 255);
    std::optional<PrintRect> clip;  // the text's own clip
};

// The back-end of a device: everything in device pixels of the printable area.
// The clip is the device's current clip region (none: the whole page).
class PrintSurface {
public:
    virtual ~PrintSurface() = default;
    virtual PageMetrics Metrics() const = 0;

    virtual bool BeginDocument(std::string_view name) = 0;
    virtual bool BeginPage() = 0;
    virtual bool EndPage() = 0;
    virtual bool EndDocument() = 0;
    // Ends the job unfinished; partial output is removed.
    virtual void AbortDocument() = 0;

    virtual PrintTextMetrics MeasureFont(const SurfaceFont& font) = 0;
    virtual int TextWidth(const SurfaceFont& font, std::string_view text) = 0;

    virtual void DrawText(const SurfaceText& text, const std::optional<PrintRect>& clip) = 0;
    virtual void DrawLine(int x1, int y1, int x2, int y2, const SurfacePen& pen,
                          const std::optional<PrintRect>& clip) = 0;
    // Outline with the pen (none for a null pen), fill with the brush.
    virtual void DrawRect(const PrintRect& r, const SurfacePen& pen, const SurfaceBrush& brush,
                          const std::optional<PrintRect>& clip) = 0;
    virtual void DrawPicture(const PrintRect& r, const PrintPicture& picture, const std::optional<PrintRect>& clip) = 0;
    // Raw data for the printer; false where the surface takes none.
    virtual bool WriteRaw(std::string_view bytes) = 0;
};

// ------------------------------------------------------------------ device

class PrintDevice {
public:
    explicit PrintDevice(std::unique_ptr<PrintSurface> surface);
    ~PrintDevice();
    PrintDevice(const PrintDevice&) = delete;
    PrintDevice& operator=(const PrintDevice&) = delete;

    PrintSurface& Surface() { return *surface_; }
    PageMetrics Metrics() const { return surface_->Metrics(); }

    // The job. A page started while one is still open ends that page first (its
    // drawing is kept); ending the document ends an open page. Every call out of
    // order answers false and leaves the job as it is.
    bool StartDoc(std::string_view name);
    bool StartPage();
    bool EndPage();
    bool EndDoc();
    void AbortDoc();
    bool InDocument() const { return inDoc_; }
    bool InPage() const { return inPage_; }
    int PagesEnded() const { return pagesEnded_; }

    // Resets the drawing state (mapping, font, pens, colours, clip) as the
    // start of a page does.
    void ResetState();

    // Mapping.
    void SetMapping(PrintMapping mapping);
    PrintMapping Mapping() const;
    void SetViewportOrg(int x, int y);
    // The 0.1 mm mapping with y up and the origin at the printable area's
    // bottom-left corner.
    void SetTenthMillimetreYUp();
    int ToDeviceX(int x) const;
    int ToDeviceY(int y) const;
    int ToLogicalX(int deviceX) const;
    int ToLogicalY(int deviceY) const;
    // Lengths (unsigned direction).
    int ToDeviceLengthX(int length) const;
    int ToDeviceLengthY(int length) const;
    int ToLogicalLengthX(int deviceLength) const;
    int ToLogicalLengthY(int deviceLength) const;
    // The device's printable area in logical units.
    PrintRect LogicalPage() const;

    // Drawing state.
    void SelectFont(const PrintFont& font);
    const PrintFont& Font() const;
    void SetPen(COLORREF color, int width = 0, PenStyle style = PenStyle::Solid);
    void SetNullPen();
    void SetBrush(COLORREF color);
    void SetNullBrush();
    void SetTextColor(COLORREF color);
    void SetBkColor(COLORREF color);
    void SetBkTransparent(bool transparent);
    void SetTextAlign(unsigned align);
    unsigned TextAlign() const;

    // Clipping (logical rectangles); Intersect narrows, Reset lifts it.
    void IntersectClipRect(const PrintRect& r);
    void ResetClip();

    // Saves the state; RestoreDC(-1) goes back to the last, a positive level to
    // that one. Answers the level, or false for a level not saved.
    int SaveDC();
    bool RestoreDC(int level);

    // Text.
    PrintTextMetrics GetTextMetrics();  // logical units
    PrintSize GetTextExtent(std::string_view text);
    void TextOut(int x, int y, std::string_view text);
    void ExtTextOut(int x, int y, unsigned options, const PrintRect* rect, std::string_view text);
    // Text in a rectangle, wrapped at words with kDtWordBreak, tabs expanded
    // to every eighth average character width with kDtExpandTabs. With
    // kDtCalcRect nothing is drawn and the rectangle's bottom (and right, for a
    // single line) is set to what the text needs. Answers the text's height in
    // logical units.
    int DrawText(std::string_view text, PrintRect& rect, unsigned format);

    // Lines and rectangles.
    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    void Rectangle(const PrintRect& r);
    void FillRect(const PrintRect& r, COLORREF color);

    void StretchPicture(const PrintRect& r, const PrintPicture& picture);
    bool WriteRaw(std::string_view bytes);

private:
    struct State;
    PrintRect ToDeviceRect(const PrintRect& r) const;
    SurfaceFont DeviceFont() const;
    SurfacePen DevicePen() const;
    void DrawLine(int x, int y, std::string_view text, const std::optional<PrintRect>& clip, bool opaque,
                  const std::optional<PrintRect>& opaqueRect);
    std::unique_ptr<PrintSurface> surface_;
    std::unique_ptr<State> state_;
    std::vector<State> saved_;
    bool inDoc_ = false;
    bool inPage_ = false;
    int pagesEnded_ = 0;
};

// ------------------------------------------------------------------ surfaces

// The recording surface of the tests: every primitive as one line of text, in
// device pixels; fonts are measured by a fixed model (each character half the
// font's pixel height wide, ascent 4/5 and descent 1/5 of it).
class RecordingSurface : public PrintSurface {
public:
    explicit RecordingSurface(PageMetrics metrics) : metrics_(metrics) {}
    PageMetrics Metrics() const override { return metrics_; }
    bool BeginDocument(std::string_view name) override;
    bool BeginPage() override;
    bool EndPage() override;
    bool EndDocument() override;
    void AbortDocument() override;
    PrintTextMetrics MeasureFont(const SurfaceFont& font) override;
    int TextWidth(const SurfaceFont& font, std::string_view text) override;
    void DrawText(const SurfaceText& text, const std::optional<PrintRect>& clip) override;
    void DrawLine(int x1, int y1, int x2, int y2, const SurfacePen& pen, const std::optional<PrintRect>& clip) override;
    void DrawRect(const PrintRect& r, const SurfacePen& pen, const SurfaceBrush& brush,
                  const std::optional<PrintRect>& clip) override;
    void DrawPicture(const PrintRect& r, const PrintPicture& picture, const std::optional<PrintRect>& clip) override;
    bool WriteRaw(std::string_view bytes) override;

    const std::vector<std::string>& Calls() const { return calls_; }
    std::string Text() const;  // the calls, one a line
    void Clear() { calls_.clear(); }
    // Makes the next BeginDocument / EndPage answer false.
    void FailNextBeginDocument() { failBegin_ = true; }
    void FailNextEndPage() { failEndPage_ = true; }

private:
    PageMetrics metrics_;
    std::vector<std::string> calls_;
    bool failBegin_ = false;
    bool failEndPage_ = false;
};

// Devices on the toolkit's back-ends.
// A PDF file written at the set-up's size and resolution; an aborted job
// removes it.
std::unique_ptr<PrintDevice> OpenPdfDevice(const std::string& hostPath, const PageSetup& setup);
// Images, one per page, kept in the device until taken.
class ImagePages;
std::unique_ptr<PrintDevice> OpenImageDevice(const PageSetup& setup, std::shared_ptr<ImagePages>& pages);
class ImagePages {
public:
    virtual ~ImagePages() = default;
    virtual int Count() const = 0;
    // The page's pixels 0xAARRGGBB row by row (empty for no such page).
    virtual std::vector<uint32_t> Pixels(int page) const = 0;
    virtual PrintSize Size(int page) const = 0;
    virtual bool SavePng(int page, const std::string& hostPath) const = 0;
};

}  // namespace ui
