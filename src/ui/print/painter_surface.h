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
class PainterSurface : public PrintSurface {
public:
    explicit PainterSurface(PageMetrics metrics) : metrics_(metrics) {}
    PageMetrics Metrics() const override { return metrics_; }
    PrintTextMetrics MeasureFont(const SurfaceFont& font) override;
    int TextWidth(const SurfaceFont& font, std::string_view text) override;
    void DrawText(const SurfaceText& text, const std::optional<PrintRect>& clip) override;
    void DrawLine(int x1, int y1, int x2, int y2, const SurfacePen& pen, const std::optional<PrintRect>& clip) override;
    void DrawRect(const PrintRect& r, const SurfacePen& pen, const SurfaceBrush& brush,
                  const std::optional<PrintRect>& clip) override;
    void DrawPicture(const PrintRect& r, const PrintPicture& picture, const std::optional<PrintRect>& clip) override;
    bool WriteRaw(std::string_view) override { return false; }

protected:
    // The painter of the page being drawn (null between pages).
    void SetPainter(QPainter* painter);
    PageMetrics metrics_;

private:
    const QFont& ToFont(const SurfaceFont& font);
    // The metrics of the font last asked for (kept with it).
    const QFontMetricsF& Metrics(const SurfaceFont& font);
    void ApplyClip(const std::optional<PrintRect>& clip);
    QPainter* painter_ = nullptr;
    std::optional<PrintRect> appliedClip_;
    bool clipKnown_ = false;
    SurfaceFont cachedKey_;
    QFont cachedFont_;
    std::optional<QFontMetricsF> cachedMetrics_;
    std::optional<PrintTextMetrics> cachedTextMetrics_;
    bool fontCached_ = false;
    // What the painter holds now, so that runs of text set neither again.
    bool painterFontIsCached_ = false;
    std::optional<COLORREF> painterTextColor_;
    // The toolkit's images of pictures with a serial, the latest last.
    std::vector<std::pair<uint64_t, QImage>> images_;
};

// A font of a surface as the toolkit's: pixel heights, the installed faces.
QFont ToPrintQFont(const SurfaceFont& font);
// CP1252 text as a font shows it (symbol faces their symbols).
QString ShownPrintText(const SurfaceFont& font, std::string_view text);
// The toolkit's page layout of a set-up.
QPageLayout LayoutForSetup(const PageSetup& setup);

}  // namespace ui::detail
