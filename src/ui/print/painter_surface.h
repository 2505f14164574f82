// The print surfaces on the toolkit's painter: the window layer's own sources
// (the PDF, image, printer and picture back-ends) share this one.
#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPainter>

#include <optional>
#include <utility>
#include <vector>

#include "ui/print/print_device.h"

class QWidget;

namespace ui {
class PreviewWindow;
}

namespace ui::detail {

// The preview's page area as a widget, for the frame that holds it.
struct PaneAccess {
    static QWidget* Widget(PreviewWindow& pane);
};

// Draws the primitives of a print device with a painter whose coordinates are
// the device pixels of the printable area.
class PainterSurface : public Surface {
public:
    explicit PainterSurface(PageMetrics metrics) : metrics_(metrics) {}
    PageMetrics Metrics() const override { return metrics_; }
    TextMetrics MeasureFont(const Font& font) override;
    int TextWidth(const Font& font, std::string_view text) override;
    int InkWidth(const Font& font, std::string_view text) override;
    void DrawText(const SurfaceText& text, const std::optional<Bounds>& clip) override;
    void DrawLine(int x1, int y1, int x2, int y2, const SurfacePen& pen, const std::optional<Bounds>& clip) override;
    void DrawRect(const Bounds& r, const SurfacePen& pen, const SurfaceBrush& brush,
                  const std::optional<Bounds>& clip) override;
    void DrawPicture(const Bounds& r, const PrintPicture& picture, const std::optional<Bounds>& clip) override;
    bool WriteRaw(std::string_view) override { return false; }

protected:
    // The painter of the page being drawn (null between pages).
    void SetPainter(QPainter* painter);
    PageMetrics metrics_;

private:
    const QFont& ToFont(const Font& font);
    // The metrics of the font last asked for (kept with it).
    const QFontMetricsF& Metrics(const Font& font);
    void ApplyClip(const std::optional<Bounds>& clip);
    QPainter* painter_ = nullptr;
    std::optional<Bounds> appliedClip_;
    bool clipKnown_ = false;
    Font cachedKey_;
    QFont cachedFont_;
    std::optional<QFontMetricsF> cachedMetrics_;
    std::optional<TextMetrics> cachedTextMetrics_;
    bool fontCached_ = false;
    // What the painter holds now, so that runs of text set neither again.
    bool painterFontIsCached_ = false;
    std::optional<COLORREF> painterTextColor_;
    // The toolkit's images of pictures with a serial, the latest last.
    std::vector<std::pair<uint64_t, QImage>> images_;
};

// The page protocol of the painter's back-ends (PDF, printer, image, preview
// picture), written once: a job opens, each page readies the surface's own
// painter and hands it to the drawing, each page end takes it back, and the
// job closes or is dropped. The back-ends say only what a job and a sheet are
// to them.
class PagedPainterSurface : public PainterSurface {
public:
    using PainterSurface::PainterSurface;
    bool BeginDocument(std::string_view name) final;
    bool BeginPage() final;
    bool EndPage() final;
    bool EndDocument() final;
    void AbortDocument() final;

protected:
    // The job starts: false where it cannot.
    virtual bool OpenJob(std::string_view name) = 0;
    // Readies the painter for the page of this index (0 the first); false
    // where it cannot.
    virtual bool StartSheet(int index) = 0;
    // The page's drawing is done (the painter is no longer drawn with).
    virtual bool FinishSheet() { return true; }
    // The job ends; answers whether its output is complete.
    virtual bool CloseJob() = 0;
    // The job ends unfinished: its partial output is removed.
    virtual void DropJob() = 0;
    QPainter painter_;
    int pages_ = 0;
};

// A font of a surface as the toolkit's: pixel heights, the installed faces.
QFont ToPrintQFont(const Font& font);
// CP1252 text as a font shows it (symbol faces their symbols).
QString ShownPrintText(const Font& font, std::string_view text);
// The toolkit's page layout of a set-up.
QPageLayout LayoutForSetup(const PageSetup& setup);

}  // namespace ui::detail
