#include "ui/richtext/layout.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

#include "ui/dib_draw.h"
#include "ui/richtext/qt_document.h"

namespace ui::richtext {

namespace {

// The lines of the document that fit into the height, from its start.
struct Fit {
    size_t stop = SIZE_MAX;  // first character not fitting; SIZE_MAX: all fit
    qreal drawn = 0;         // bottom of the last line that fits
};

Fit FitLines(const QTextDocument& text, qreal limit)
{
    // The first line always counts, so that every piece makes progress.
    Fit fit;
    bool any = false;
    for (QTextBlock b = text.begin(); b.isValid(); b = b.next()) {
        if (any && (b.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)) {
            fit.stop = size_t(b.position());
            return fit;
        }
        const QTextLayout* layout = b.layout();
        const qreal top = layout->position().y();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const qreal bottom = top + line.y() + line.height();
            if (any && bottom > limit + 0.01) {
                fit.stop = size_t(b.position() + line.textStart());
                return fit;
            }
            any = true;
            fit.drawn = std::max(fit.drawn, bottom);
        }
    }
    return fit;
}

LaidOut Lay(const Document& doc, const FormatArea& area, size_t first, QPaintDevice& device, QPainter* painter)
{
    const size_t total = doc.Length();
    if (first >= total)
        return {total, 0};
    const double dpiX = device.logicalDpiX() > 0 ? device.logicalDpiX() : kScreenDpi;
    const double dpiY = device.logicalDpiY() > 0 ? device.logicalDpiY() : kScreenDpi;
    const qreal width = std::max(1.0, area.widthTwips * dpiX / 1440.0);
    const qreal limit = std::max(0, area.heightTwips) * dpiY / 1440.0;

    // A paragraph's lines do not depend on the paragraphs after it: only so many
    // paragraphs are laid out as the area may take, doubling until one does not
    // fit, so that a long text costs each piece about what the piece holds.
    const Document rest = doc.From(first);
    Document part;
    QTextDocument text;
    text.documentLayout()->setPaintDevice(&device);
    text.setDocumentMargin(0);
    Fit fit;
    for (size_t count = 2;; count *= 2) {
        const bool whole = count >= rest.paragraphs.size();
        part.paragraphs.assign(rest.paragraphs.begin(),
                               whole ? rest.paragraphs.end() : rest.paragraphs.begin() + long(count));
        ToTextDocument(whole ? rest : part, text, dpiX);
        text.setTextWidth(width);
        fit = FitLines(text, limit);
        if (whole || fit.stop != SIZE_MAX)
            break;
    }
    const size_t stop = fit.stop;
    const qreal drawn = fit.drawn;
    if (painter) {
        painter->save();
        painter->translate(area.left, area.top);
        painter->setClipRect(QRectF(0, 0, width, std::ceil(drawn)), Qt::IntersectClip);
        // The layout leaves out every line that starts below its clip: the first
        // line not drawn starts where the last drawn one ends.
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = QRectF(0, 0, width, std::max<qreal>(drawn - 0.5, 0.25));
        context.palette.setColor(QPalette::Text, Qt::black);
        text.documentLayout()->draw(painter, context);
        painter->restore();
    }
    LaidOut out;
    out.next = stop == SIZE_MAX ? total : first + stop;
    out.heightTwips = int32_t(std::lround(drawn * 1440.0 / dpiY));
    return out;
}

}  // namespace

LaidOut DrawRichText(DeviceContext& dc, const Document& doc, const FormatArea& area, size_t first)
{
    QPainter& painter = dc.Painter();
    if (!painter.isActive() || !painter.device())
        return {first, 0};
    return Lay(doc, area, first, *painter.device(), &painter);
}

LaidOut FitRichText(const Document& doc, const FormatArea& area, size_t first, int dpi)
{
    QImage device(1, 1, QImage::Format_RGB32);
    const int dotsPerMeter = int(std::lround(std::max(dpi, 1) / 0.0254));
    device.setDotsPerMeterX(dotsPerMeter);
    device.setDotsPerMeterY(dotsPerMeter);
    return Lay(doc, area, first, device, nullptr);
}

size_t PrintRichTextRange(DeviceContext& dc, const Document& doc, const FormatArea& area, size_t first)
{
    const LaidOut out = DrawRichText(dc, doc, area, first);
    return out.next >= doc.Length() ? 0 : out.next;
}

FormatArea PrintArea(int32_t x, int32_t y, int32_t right, int32_t bottom, int32_t pageTop, int dpiX, int dpiY)
{
    auto twips = [](int64_t units) { return int32_t(std::clamp<int64_t>(units * 576 / 100, 0, INT32_MAX)); };
    FormatArea area;
    area.left = int32_t(int64_t(x) * dpiX / 250);
    area.top = int32_t((int64_t(pageTop) - y - 30) * dpiY / 250);
    area.widthTwips = twips(int64_t(right) - x - 150);
    area.heightTwips = twips(int64_t(y) - bottom + 1);
    return area;
}

std::string_view PrintRtf(std::string_view rtf)
{
    rtf = rtf.substr(0, std::min(rtf.size(), kMaxPrintRtf));
    return rtf.substr(0, rtf.find('\0'));
}

}  // namespace ui::richtext
