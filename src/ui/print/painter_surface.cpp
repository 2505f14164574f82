// The painter's print surface and the PDF and image back-ends.
#include "ui/print/painter_surface.h"

#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>

#include "ui/app/text.h"
#include "ui/paint/draw.h"
#include "ui/paint/toolkit_convert.h"

namespace ui {
namespace detail {

QFont ToPrintQFont(const Font& f)
{
    QFont font(ToQString(MapFontFace(f.face)));
    font.setHintingPreference(QFont::PreferNoHinting);
    const int pixels = std::max(1, std::abs(f.height));
    font.setPixelSize(pixels);
    font.setWeight(static_cast<QFont::Weight>(std::clamp(f.weight == 0 ? 400 : f.weight, 100, 900)));
    font.setItalic(f.italic);
    font.setUnderline(f.underline);
    font.setStrikeOut(f.strikeOut);
    if (f.height > 0) {
        // A positive height is the cell's: the character height is what is
        // left of it after the font's own leading.
        const QFontMetricsF m(font);
        const double cell = m.ascent() + m.descent();
        if (cell > 0)
            font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels * pixels / cell))));
    }
    if (f.width > 0) {
        const QFontMetricsF m(font);
        const double average = m.averageCharWidth();
        if (average > 0)
            font.setStretch(std::clamp(static_cast<int>(std::lround(f.width * 100.0 / average)), 1, 4000));
    }
    return font;
}

QString ShownPrintText(const Font& font, std::string_view text) { return ShownInFace(font.face, text); }

const QFont& PainterSurface::ToFont(const Font& f)
{
    if (!fontCached_ || !(cachedKey_ == f)) {
        cachedFont_ = ToPrintQFont(f);
        cachedMetrics_.emplace(cachedFont_);
        cachedTextMetrics_.reset();
        painterFontIsCached_ = false;
        cachedKey_ = f;
        fontCached_ = true;
    }
    return cachedFont_;
}

const QFontMetricsF& PainterSurface::Metrics(const Font& f)
{
    ToFont(f);
    return *cachedMetrics_;
}

void PainterSurface::SetPainter(QPainter* painter)
{
    painter_ = painter;
    clipKnown_ = false;
    painterFontIsCached_ = false;
    painterTextColor_.reset();
    if (painter_)
        painter_->setRenderHint(QPainter::SmoothPixmapTransform);
}

TextMetrics PainterSurface::MeasureFont(const Font& f)
{
    const QFontMetricsF& m = Metrics(f);
    if (cachedTextMetrics_)
        return *cachedTextMetrics_;
    TextMetrics t;
    t.ascent = static_cast<int>(std::ceil(m.ascent()));
    t.descent = static_cast<int>(std::ceil(m.descent()));
    t.height = t.ascent + t.descent;
    t.internalLeading = std::max(0, t.height - ToFont(f).pixelSize());
    t.externalLeading = static_cast<int>(std::lround(m.leading()));
    t.averageCharWidth = static_cast<int>(std::lround(m.averageCharWidth()));
    t.maxCharWidth = static_cast<int>(std::lround(m.maxWidth()));
    cachedTextMetrics_ = t;
    return t;
}

int PainterSurface::TextWidth(const Font& f, std::string_view text)
{
    return static_cast<int>(std::lround(Metrics(f).horizontalAdvance(ShownPrintText(f, text))));
}

int PainterSurface::InkWidth(const Font& f, std::string_view text)
{
    if (text.empty())
        return 0;
    const QRectF ink = Metrics(f).tightBoundingRect(ShownPrintText(f, text));
    return std::max(0, static_cast<int>(std::ceil(ink.right())));
}

void PainterSurface::ApplyClip(const std::optional<Bounds>& clip)
{
    if (clipKnown_ && appliedClip_ == clip)
        return;
    if (clip)
        painter_->setClipRect(QRect(clip->left, clip->top, clip->right - clip->left, clip->bottom - clip->top));
    else
        painter_->setClipping(false);
    appliedClip_ = clip;
    clipKnown_ = true;
}

namespace {

std::optional<Bounds> Both(const std::optional<Bounds>& a, const std::optional<Bounds>& b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    Bounds r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
             std::min(a->bottom, b->bottom)};
    r.right = std::max(r.right, r.left);
    r.bottom = std::max(r.bottom, r.top);
    return r;
}

QRectF ToRectF(const Bounds& r) { return QRectF(r.left, r.top, r.right - r.left, r.bottom - r.top); }

Qt::PenStyle ToQtStyle(PenStyle s)
{
    switch (s) {
        case PenStyle::Dash:
            return Qt::DashLine;
        case PenStyle::Dot:
            return Qt::DotLine;
        case PenStyle::DashDot:
            return Qt::DashDotLine;
        case PenStyle::Null:
            return Qt::NoPen;
        case PenStyle::Solid:
            break;
    }
    return Qt::SolidLine;
}

QPen ToQPen(const SurfacePen& p)
{
    QPen pen(ToQColor(p.color));
    pen.setWidth(std::max(1, p.width));
    pen.setStyle(ToQtStyle(p.style));
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

}  // namespace

void PainterSurface::DrawText(const SurfaceText& t, const std::optional<Bounds>& clip)
{
    if (!painter_)
        return;
    ApplyClip(Both(clip, t.clip));
    if (t.opaque)
        painter_->fillRect(ToRectF(*t.opaque), ToQColor(t.background));
    const QFont& font = ToFont(t.font);
    if (!painterFontIsCached_) {
        painter_->setFont(font);
        painterFontIsCached_ = true;
    }
    if (painterTextColor_ != t.color) {
        painter_->setPen(ToQColor(t.color));
        painterTextColor_ = t.color;
    }
    const double ascent = Metrics(t.font).ascent();
    const QString shown = ShownPrintText(t.font, t.text);
    if (t.font.escapement != 0) {
        painter_->save();
        painter_->translate(t.x, t.y);
        painter_->rotate(-t.font.escapement / 10.0);
        painter_->drawText(QPointF(0, ascent), shown);
        painter_->restore();
        clipKnown_ = false;
        painterFontIsCached_ = false;
        painterTextColor_.reset();
    } else {
        painter_->drawText(QPointF(t.x, t.y + ascent), shown);
    }
}

void PainterSurface::DrawLine(int x1, int y1, int x2, int y2, const SurfacePen& pen, const std::optional<Bounds>& clip)
{
    if (!painter_ || pen.style == PenStyle::Null)
        return;
    ApplyClip(clip);
    painter_->setPen(ToQPen(pen));
    painterTextColor_.reset();
    painter_->drawLine(QPointF(x1, y1), QPointF(x2, y2));
}

void PainterSurface::DrawRect(const Bounds& r, const SurfacePen& pen, const SurfaceBrush& brush,
                              const std::optional<Bounds>& clip)
{
    if (!painter_)
        return;
    ApplyClip(clip);
    if (!brush.null)
        painter_->fillRect(ToRectF(r), ToQColor(brush.color));
    if (pen.style == PenStyle::Null)
        return;
    // The outline lies inside the rectangle.
    const double w = std::max(1, pen.width);
    painter_->setPen(ToQPen(pen));
    painterTextColor_.reset();
    painter_->setBrush(Qt::NoBrush);
    painter_->drawRect(QRectF(r.left + w / 2, r.top + w / 2, std::max(0.0, r.right - r.left - w),
                              std::max(0.0, r.bottom - r.top - w)));
}

namespace {

// The toolkit's image over a picture's pixels; a picture without a clear pixel
// is opaque, so that the back-ends treat it as a photo rather than as a picture
// with a mask.
QImage ImageOf(const PrintPicture& p)
{
    const bool opaque = std::all_of(p.argb.begin(), p.argb.end(), [](uint32_t px) { return (px >> 24) == 0xFFu; });
    return QImage(reinterpret_cast<const uchar*>(p.argb.data()), p.width, p.height, p.width * 4,
                  opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32);
}

}  // namespace

void PainterSurface::DrawPicture(const Bounds& r, const PrintPicture& p, const std::optional<Bounds>& clip)
{
    if (!painter_)
        return;
    ApplyClip(clip);
    if (p.serial == 0) {
        painter_->drawImage(ToRectF(r), ImageOf(p));
        return;
    }
    // The same image for the same serial: a PDF writer embeds it once.
    auto kept = std::find_if(images_.begin(), images_.end(), [&](const auto& k) { return k.first == p.serial; });
    if (kept == images_.end()) {
        constexpr size_t kImagesKept = 16;
        if (images_.size() >= kImagesKept)
            images_.erase(images_.begin());
        images_.emplace_back(p.serial, ImageOf(p).copy());
        kept = images_.end() - 1;
    }
    painter_->drawImage(ToRectF(r), kept->second);
}

bool PagedPainterSurface::BeginDocument(std::string_view name)
{
    pages_ = 0;
    return OpenJob(name);
}

bool PagedPainterSurface::BeginPage()
{
    if (!StartSheet(pages_))
        return false;
    ++pages_;
    SetPainter(&painter_);
    return true;
}

bool PagedPainterSurface::EndPage()
{
    SetPainter(nullptr);
    return FinishSheet();
}

bool PagedPainterSurface::EndDocument()
{
    SetPainter(nullptr);
    return CloseJob();
}

void PagedPainterSurface::AbortDocument()
{
    SetPainter(nullptr);
    DropJob();
}

QPageLayout LayoutForSetup(const PageSetup& s)
{
    // The sheet by its name where the set-up's code names the size it has, so
    // that the print service is asked for that paper. The toolkit numbers its
    // page sizes much like the codes, but not for every sheet: its page size
    // of the code is taken where it is the code's sheet, else the sheet is
    // named by its size (a turned sheet has no name of its own).
    QPageSize size(QSizeF(s.paperWidth / 10.0, s.paperHeight / 10.0), QPageSize::Millimeter);
    int codeWidth = 0, codeHeight = 0;
    if (s.paperCode > 0 && PaperSizeOfCode(s.paperCode, codeWidth, codeHeight) && codeWidth == s.paperWidth &&
        codeHeight == s.paperHeight) {
        const QPageSize::PageSizeId id = QPageSize::id(s.paperCode);
        const QSizeF mm = QPageSize::size(id, QPageSize::Millimeter);
        if (id != QPageSize::Custom && std::lround(mm.width() * 10) == codeWidth &&
            std::lround(mm.height() * 10) == codeHeight)
            size = QPageSize(id);
    }
    return QPageLayout(size, s.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(s.marginLeft / 10.0, s.marginTop / 10.0, s.marginRight / 10.0, s.marginBottom / 10.0),
                       QPageLayout::Millimeter, QMarginsF(0, 0, 0, 0));
}

}  // namespace detail

namespace {

// The sheets of the paper codes a printer set-up holds: width and height in
// 0.1 mm as the code names the sheet (a rotated paper is its sheet turned).
// Codes 48 and 49 are reserved and name no sheet.
struct PaperSheet {
    int code, width, height;
};
constexpr PaperSheet kPaperSheets[] = {
    {1, 2159, 2794},    // Letter, 8 1/2 x 11 in
    {2, 2159, 2794},    // Letter small
    {3, 2794, 4318},    // Tabloid, 11 x 17 in
    {4, 4318, 2794},    // Ledger, 17 x 11 in
    {5, 2159, 3556},    // Legal, 8 1/2 x 14 in
    {6, 1397, 2159},    // Statement, 5 1/2 x 8 1/2 in
    {7, 1842, 2667},    // Executive, 7 1/4 x 10 1/2 in
    {8, 2970, 4200},    // A3
    {9, 2100, 2970},    // A4
    {10, 2100, 2970},   // A4 small
    {11, 1480, 2100},   // A5
    {12, 2570, 3640},   // B4 (JIS)
    {13, 1820, 2570},   // B5 (JIS)
    {14, 2159, 3302},   // Folio, 8 1/2 x 13 in
    {15, 2159, 2751},   // Quarto
    {16, 2540, 3556},   // 10 x 14 in
    {17, 2794, 4318},   // 11 x 17 in
    {18, 2159, 2794},   // Note, 8 1/2 x 11 in
    {19, 984, 2254},    // Envelope #9, 3 7/8 x 8 7/8 in
    {20, 1048, 2413},   // Envelope #10, 4 1/8 x 9 1/2 in
    {21, 1143, 2635},   // Envelope #11, 4 1/2 x 10 3/8 in
    {22, 1207, 2794},   // Envelope #12, 4 3/4 x 11 in
    {23, 1270, 2921},   // Envelope #14, 5 x 11 1/2 in
    {24, 4318, 5588},   // C size sheet, 17 x 22 in
    {25, 5588, 8636},   // D size sheet, 22 x 34 in
    {26, 8636, 11176},  // E size sheet, 34 x 44 in
    {27, 1100, 2200},   // Envelope DL
    {28, 1620, 2290},   // Envelope C5
    {29, 3240, 4580},   // Envelope C3
    {30, 2290, 3240},   // Envelope C4
    {31, 1140, 1620},   // Envelope C6
    {32, 1140, 2290},   // Envelope C65
    {33, 2500, 3530},   // Envelope B4
    {34, 1760, 2500},   // Envelope B5
    {35, 1760, 1250},   // Envelope B6, 176 x 125 mm
    {36, 1100, 2300},   // Envelope Italy
    {37, 984, 1905},    // Envelope Monarch, 3 7/8 x 7 1/2 in
    {38, 921, 1651},    // Envelope 6 3/4, 3 5/8 x 6 1/2 in
    {39, 3778, 2794},   // US standard fanfold, 14 7/8 x 11 in
    {40, 2159, 3048},   // German standard fanfold, 8 1/2 x 12 in
    {41, 2159, 3300},   // German legal fanfold, 8 1/2 x 13 in
    {42, 2500, 3530},   // B4 (ISO)
    {43, 1000, 1480},   // Japanese postcard
    {44, 2286, 2794},   // 9 x 11 in
    {45, 2540, 2794},   // 10 x 11 in
    {46, 3810, 2794},   // 15 x 11 in
    {47, 2200, 2200},   // Envelope invite
    {50, 2413, 3048},   // Letter extra, 9 1/2 x 12 in
    {51, 2413, 3810},   // Legal extra, 9 1/2 x 15 in
    {52, 2969, 4572},   // Tabloid extra, 11.69 x 18 in
    {53, 2355, 3223},   // A4 extra, 9.27 x 12.69 in
    {54, 2159, 2794},   // Letter transverse
    {55, 2100, 2970},   // A4 transverse
    {56, 2413, 3048},   // Letter extra transverse
    {57, 2270, 3560},   // Super A
    {58, 3050, 4870},   // Super B
    {59, 2159, 3223},   // Letter plus, 8 1/2 x 12.69 in
    {60, 2100, 3300},   // A4 plus
    {61, 1480, 2100},   // A5 transverse
    {62, 1820, 2570},   // B5 (JIS) transverse
    {63, 3220, 4450},   // A3 extra
    {64, 1740, 2350},   // A5 extra
    {65, 2010, 2760},   // B5 (ISO) extra
    {66, 4200, 5940},   // A2
    {67, 2970, 4200},   // A3 transverse
    {68, 3220, 4450},   // A3 extra transverse
    {69, 2000, 1480},   // Double Japanese postcard, 200 x 148 mm
    {70, 1050, 1480},   // A6
    {71, 2400, 3320},   // Japanese envelope Kaku #2
    {72, 2160, 2770},   // Japanese envelope Kaku #3
    {73, 1200, 2350},   // Japanese envelope Chou #3
    {74, 900, 2050},    // Japanese envelope Chou #4
    {75, 2794, 2159},   // Letter rotated
    {76, 4200, 2970},   // A3 rotated
    {77, 2970, 2100},   // A4 rotated
    {78, 2100, 1480},   // A5 rotated
    {79, 3640, 2570},   // B4 (JIS) rotated
    {80, 2570, 1820},   // B5 (JIS) rotated
    {81, 1480, 1000},   // Japanese postcard rotated
    {82, 1480, 2000},   // Double Japanese postcard rotated
    {83, 1480, 1050},   // A6 rotated
    {84, 3320, 2400},   // Japanese envelope Kaku #2 rotated
    {85, 2770, 2160},   // Japanese envelope Kaku #3 rotated
    {86, 2350, 1200},   // Japanese envelope Chou #3 rotated
    {87, 2050, 900},    // Japanese envelope Chou #4 rotated
    {88, 1280, 1820},   // B6 (JIS)
    {89, 1820, 1280},   // B6 (JIS) rotated
    {90, 3048, 2794},   // 12 x 11 in
    {91, 1050, 2350},   // Japanese envelope You #4
    {92, 2350, 1050},   // Japanese envelope You #4 rotated
    {93, 1460, 2150},   // PRC 16K
    {94, 970, 1510},    // PRC 32K
    {95, 970, 1510},    // PRC 32K big
    {96, 1020, 1650},   // PRC envelope #1
    {97, 1020, 1760},   // PRC envelope #2
    {98, 1250, 1760},   // PRC envelope #3
    {99, 1100, 2080},   // PRC envelope #4
    {100, 1100, 2200},  // PRC envelope #5
    {101, 1200, 2300},  // PRC envelope #6
    {102, 1600, 2300},  // PRC envelope #7
    {103, 1200, 3090},  // PRC envelope #8
    {104, 2290, 3240},  // PRC envelope #9
    {105, 3240, 4580},  // PRC envelope #10
    {106, 2150, 1460},  // PRC 16K rotated
    {107, 1510, 970},   // PRC 32K rotated
    {108, 1510, 970},   // PRC 32K big rotated
    {109, 1650, 1020},  // PRC envelope #1 rotated
    {110, 1760, 1020},  // PRC envelope #2 rotated
    {111, 1760, 1250},  // PRC envelope #3 rotated
    {112, 2080, 1100},  // PRC envelope #4 rotated
    {113, 2200, 1100},  // PRC envelope #5 rotated
    {114, 2300, 1200},  // PRC envelope #6 rotated
    {115, 2300, 1600},  // PRC envelope #7 rotated
    {116, 3090, 1200},  // PRC envelope #8 rotated
    {117, 3240, 2290},  // PRC envelope #9 rotated
    {118, 4580, 3240},  // PRC envelope #10 rotated
};

}  // namespace

bool PaperSizeOfCode(int code, int& width, int& height)
{
    for (const PaperSheet& sheet : kPaperSheets)
        if (sheet.code == code) {
            width = sheet.width;
            height = sheet.height;
            return true;
        }
    return false;
}

bool PaperCodeIsRotated(int code)
{
    return (code >= 75 && code <= 87) || code == 89 || code == 92 || (code >= 106 && code <= 118);
}

namespace {

// A PDF file; an aborted job removes it.
class PdfSurface final : public detail::PagedPainterSurface {
public:
    PdfSurface(std::string path, const PageSetup& setup)
        : PagedPainterSurface(MetricsForSetup(setup)), path_(std::move(path)), setup_(setup)
    {
    }
    ~PdfSurface() override
    {
        if (painter_.isActive())
            AbortDocument();
    }

private:
    bool OpenJob(std::string_view name) override
    {
        writer_ = std::make_unique<QPdfWriter>(QString::fromUtf8(path_.data(), static_cast<int>(path_.size())));
        writer_->setResolution(metrics_.dpiX);
        writer_->setPageLayout(detail::LayoutForSetup(setup_));
        writer_->setTitle(ToQString(name));
        writer_->setCreator(QStringLiteral("Korvandi"));
        if (!painter_.begin(writer_.get())) {
            writer_.reset();
            QFile::remove(QString::fromUtf8(path_.data(), static_cast<int>(path_.size())));
            return false;
        }
        return true;
    }
    bool StartSheet(int index) override { return index == 0 || writer_->newPage(); }
    bool CloseJob() override
    {
        const bool ok = painter_.end();
        writer_.reset();
        return ok;
    }
    void DropJob() override
    {
        if (painter_.isActive())
            painter_.end();
        writer_.reset();
        QFile::remove(QString::fromUtf8(path_.data(), static_cast<int>(path_.size())));
    }

    std::string path_;
    PageSetup setup_;
    std::unique_ptr<QPdfWriter> writer_;
};

class ImagePagesImpl final : public ImagePages {
public:
    int Count() const override { return static_cast<int>(images.size()); }
    std::vector<uint32_t> Pixels(int page) const override
    {
        std::vector<uint32_t> out;
        if (page < 0 || page >= Count())
            return out;
        const QImage img = images[static_cast<size_t>(page)].convertToFormat(QImage::Format_ARGB32);
        out.reserve(static_cast<size_t>(img.width()) * static_cast<size_t>(img.height()));
        for (int y = 0; y < img.height(); ++y) {
            const auto* line = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
            out.insert(out.end(), line, line + img.width());
        }
        return out;
    }
    PrintSize Size(int page) const override
    {
        if (page < 0 || page >= Count())
            return {};
        return {images[static_cast<size_t>(page)].width(), images[static_cast<size_t>(page)].height()};
    }
    bool SavePng(int page, const std::string& hostPath) const override
    {
        if (page < 0 || page >= Count())
            return false;
        return images[static_cast<size_t>(page)].save(
            QString::fromUtf8(hostPath.data(), static_cast<int>(hostPath.size())), "PNG");
    }
    std::vector<QImage> images;
};

// One image of the printable area per page, white at the start.
class ImageSurfaceBackend final : public detail::PagedPainterSurface {
public:
    ImageSurfaceBackend(const PageSetup& setup, std::shared_ptr<ImagePagesImpl> pages)
        : PagedPainterSurface(MetricsForSetup(setup)), pages_(std::move(pages))
    {
    }

private:
    bool OpenJob(std::string_view) override
    {
        pages_->images.clear();
        return true;
    }
    bool StartSheet(int) override
    {
        page_ = QImage(metrics_.printableWidth, metrics_.printableHeight, QImage::Format_RGB32);
        if (page_.isNull())
            return false;
        page_.fill(Qt::white);
        const int dpm = static_cast<int>(std::lround(metrics_.dpiX / 0.0254));
        page_.setDotsPerMeterX(dpm);
        page_.setDotsPerMeterY(dpm);
        return painter_.begin(&page_);
    }
    bool FinishSheet() override
    {
        if (!painter_.isActive())
            return false;
        painter_.end();
        pages_->images.push_back(page_);
        page_ = QImage();
        return true;
    }
    bool CloseJob() override { return true; }
    void DropJob() override
    {
        if (painter_.isActive())
            painter_.end();
        pages_->images.clear();
    }

    std::shared_ptr<ImagePagesImpl> pages_;
    QImage page_;
};

}  // namespace

std::unique_ptr<PrintDevice> OpenPdfDevice(const std::string& hostPath, const PageSetup& setup)
{
    return std::make_unique<PrintDevice>(std::make_unique<PdfSurface>(hostPath, setup));
}

std::unique_ptr<PrintDevice> OpenImageDevice(const PageSetup& setup, std::shared_ptr<ImagePages>& pages)
{
    auto impl = std::make_shared<ImagePagesImpl>();
    pages = impl;
    return std::make_unique<PrintDevice>(std::make_unique<ImageSurfaceBackend>(setup, impl));
}

}  // namespace ui
