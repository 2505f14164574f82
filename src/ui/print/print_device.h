// The print device: what the printing library draws a page with, without the
// toolkit. One PrintDevice keeps the drawing state (mapping, font, pens,
// brushes, colours, alignment, clip, saved states) and the job protocol, and
// hands finished primitives in device pixels to a Surface (ui/paint/surface.h): a printer of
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

#include "ui/paint/color.h"
#include "ui/paint/surface.h"

namespace ui {

// The sheet a job is set up for: size in 0.1 mm (portrait), orientation,
// resolution and the unprintable margins in 0.1 mm.
struct PageSetup {
    int paperWidth = 2100, paperHeight = 2970;  // A4
    bool landscape = false;
    int dpi = 300;
    int marginLeft = 0, marginTop = 0, marginRight = 0, marginBottom = 0;
    int copies = 1;
    // What a printer set-up names in the codes of its device mode, 0 (for the
    // collation -1) where it leaves the queue's own: the paper by its size
    // code (1 Letter, 5 Legal, 8 A3, 9 A4, 11 A5, 13 B5, ...; the sheet above
    // is its size), the tray (1 upper, 2 lower, 3 middle, 4 manual, 5
    // envelope, 6 envelope by hand, 7 automatic, 8 tractor, 9 small format,
    // 10 large format, 11 large capacity, 14 cassette, 15 the form's source,
    // 256 and up the printer's own),
    // duplex (1 one-sided, 2 long edge, 3 short edge), colour (1 monochrome,
    // 2 colour) and collation of copies (0 no, 1 yes).
    int paperCode = 0;
    int tray = 0;
    int duplex = 0;
    int color = 0;
    int collate = -1;
};
// The sheet (0.1 mm, width and height as the code names them: a rotated
// paper is its sheet turned) of a set-up's paper-size code; false for a code
// that names no sheet.
bool PaperSizeOfCode(int code, int& width, int& height);
// Whether the code names a rotated paper: the sheet of another code's paper,
// turned, whichever way that paper lies.
bool PaperCodeIsRotated(int code);
// The metrics of a set-up: the sheet in pixels, turned for landscape, less the
// margins.
PageMetrics MetricsForSetup(const PageSetup& setup);

// The device's fonts are Fonts with their height in logical units (0: a
// default of 3.5 mm).

enum class PrintMapping { Pixels, TenthMillimetre };

// Text alignment of TextOut (combined with |).
inline constexpr unsigned kAlignLeft = 0, kAlignRight = 2, kAlignCenter = 6;
inline constexpr unsigned kAlignTop = 0, kAlignBottom = 8, kAlignBaseline = 24;
// Options of ExtTextOut.
inline constexpr unsigned kTextOpaque = 2, kTextClipped = 4;
// Formats of DrawText (combined with |).
inline constexpr unsigned kDtLeft = 0, kDtCenter = 1, kDtRight = 2, kDtVCenter = 4, kDtBottom = 8, kDtWordBreak = 0x10,
                          kDtSingleLine = 0x20, kDtExpandTabs = 0x40, kDtNoClip = 0x100, kDtCalcRect = 0x400;

// ------------------------------------------------------------------ device

class PrintDevice {
public:
    explicit PrintDevice(std::unique_ptr<ui::Surface> surface);
    ~PrintDevice();
    PrintDevice(const PrintDevice&) = delete;
    PrintDevice& operator=(const PrintDevice&) = delete;

    ui::Surface& Surface() { return *surface_; }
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
    Bounds LogicalPage() const;

    // Drawing state.
    void SelectFont(const ui::Font& font);
    const ui::Font& Font() const;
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
    void IntersectClipRect(const Bounds& r);
    void ResetClip();

    // Saves the state; RestoreDC(-1) goes back to the last, a positive level to
    // that one. Answers the level, or false for a level not saved.
    int SaveDC();
    bool RestoreDC(int level);

    // Text.
    TextMetrics GetTextMetrics();  // logical units
    PrintSize GetTextExtent(std::string_view text);
    // How far the text's ink reaches along its line, in logical units (the
    // width less the last character's overhang; the width where the surface
    // does not know its glyphs).
    int GetTextInkWidth(std::string_view text);
    void TextOut(int x, int y, std::string_view text);
    void ExtTextOut(int x, int y, unsigned options, const Bounds* rect, std::string_view text);
    // Text in a rectangle, wrapped at words with kDtWordBreak, tabs expanded
    // to every eighth average character width with kDtExpandTabs. With
    // kDtCalcRect nothing is drawn and the rectangle's bottom (and right, for a
    // single line) is set to what the text needs. Answers the text's height in
    // logical units.
    int DrawText(std::string_view text, Bounds& rect, unsigned format);

    // Lines and rectangles.
    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    void Rectangle(const Bounds& r);
    void FillRect(const Bounds& r, COLORREF color);

    void StretchPicture(const Bounds& r, const PrintPicture& picture);
    bool WriteRaw(std::string_view bytes);

private:
    struct State;
    Bounds ToDeviceRect(const Bounds& r) const;
    ui::Font DeviceFont() const;
    SurfacePen DevicePen() const;
    void DrawLine(int x, int y, std::string_view text, const std::optional<Bounds>& clip, bool opaque,
                  const std::optional<Bounds>& opaqueRect);
    std::unique_ptr<ui::Surface> surface_;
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
class RecordingSurface : public Surface {
public:
    explicit RecordingSurface(PageMetrics metrics) : metrics_(metrics) {}
    PageMetrics Metrics() const override { return metrics_; }
    bool BeginDocument(std::string_view name) override;
    bool BeginPage() override;
    bool EndPage() override;
    bool EndDocument() override;
    void AbortDocument() override;
    TextMetrics MeasureFont(const Font& font) override;
    int TextWidth(const Font& font, std::string_view text) override;
    void DrawText(const SurfaceText& text, const std::optional<Bounds>& clip) override;
    void DrawLine(int x1, int y1, int x2, int y2, const SurfacePen& pen, const std::optional<Bounds>& clip) override;
    void DrawRect(const Bounds& r, const SurfacePen& pen, const SurfaceBrush& brush,
                  const std::optional<Bounds>& clip) override;
    void DrawPicture(const Bounds& r, const PrintPicture& picture, const std::optional<Bounds>& clip) override;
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
