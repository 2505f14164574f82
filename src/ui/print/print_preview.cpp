// The preview's pictures and window.
#include "ui/print/print_preview.h"

#include <algorithm>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPicture>
#include <QStyle>
#include <QWidget>

#include "ui/app/text.h"
#include "ui/app/virtual_keys.h"
#include "ui/paint/toolkit_convert.h"
#include "ui/print/painter_surface.h"
#include "ui/print/typed_keys.h"

namespace ui {

// Both the picture device's surface and each Placed page that shows the picture hold it through a
// shared pointer, so a recorded page outlives the device that recorded it.
class PagePicture {
public:
    QPicture picture;
    // Set only by FinishSheet once the painter has ended. The painting and PageTexts skip a
    // picture without it and treat it as an empty frame.
    bool recorded = false;
};

namespace {

// Records sheets into the shared picture. Opening and closing the job need no work, so both answer
// true.
class PictureSurface final : public detail::PagedPainterSurface {
public:
    PictureSurface(const PageMetrics& m, std::shared_ptr<PagePicture> picture)
        : PagedPainterSurface(m), picture_(std::move(picture))
    {
    }

private:
    bool OpenJob(std::string_view) override { return true; }
    bool StartSheet(int) override
    {
        // Each sheet starts from an empty picture, so the picture keeps only what the last started
        // sheet drew.
        picture_->picture = QPicture();
        return painter_.begin(&picture_->picture);
    }
    bool FinishSheet() override
    {
        // A sheet whose painter never began answers false and leaves recorded as it was.
        if (!painter_.isActive())
            return false;
        painter_.end();
        picture_->recorded = true;
        return true;
    }
    bool CloseJob() override { return true; }
    void DropJob() override
    {
        // A given-up job only ends the painter; it does not set recorded.
        if (painter_.isActive())
            painter_.end();
    }

    std::shared_ptr<PagePicture> picture_;
};

// A device that keeps the texts a picture draws on it, in their order, and
// draws nothing.
class TextKeepingEngine final : public QPaintEngine {
public:
    // Claiming every feature lets the painter hand text to drawTextItem as text items instead of
    // emulating it. Every other drawing call is dropped.
    explicit TextKeepingEngine(std::vector<std::string>& texts) : QPaintEngine(QPaintEngine::AllFeatures), texts_(texts)
    {
    }
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    // Each text item is appended, in the order the replayed picture draws it.
    void drawTextItem(const QPointF&, const QTextItem& item) override { texts_.push_back(FromQString(item.text())); }
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPath(const QPainterPath&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    Type type() const override { return QPaintEngine::User; }

private:
    std::vector<std::string>& texts_;
};

class TextKeepingDevice final : public QPaintDevice {
public:
    // The engine keeps a reference to texts, which is declared before engine_ and so is
    // constructed first.
    explicit TextKeepingDevice(const PageMetrics& m) : engine_(texts), metrics_(m) {}
    QPaintEngine* paintEngine() const override { return &engine_; }
    std::vector<std::string> texts;

protected:
    // The size and resolution come from the page metrics, clamped to at least 1. For example, a
    // pageWidth of 0 reports a width of 1, so the device never has a zero size.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
            case PdmWidth:
                return std::max(1, metrics_.pageWidth);
            case PdmHeight:
                return std::max(1, metrics_.pageHeight);
            case PdmDpiX:
            case PdmPhysicalDpiX:
                return std::max(1, metrics_.dpiX);
            case PdmDpiY:
            case PdmPhysicalDpiY:
                return std::max(1, metrics_.dpiY);
            case PdmDepth:
                return 32;
            case PdmNumColors:
                return 0x7fffffff;
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                return static_cast<int>(devicePixelRatioFScale());
            default:
                return 0;
        }
    }

private:
    // Mutable because paintEngine() is const but must hand out a non-const engine.
    mutable TextKeepingEngine engine_;
    PageMetrics metrics_;
};

// The magnifying glass shown over a page that a click zooms: drawn once.
const QCursor& MagnifyCursor()
{
    // Built on the first call and kept. The wide white strokes under the narrower black ones
    // outline the glass on both dark and light backgrounds. The hotspot (12, 12) is the lens
    // centre.
    static const QCursor cursor = [] {
        QPixmap pixmap(32, 32);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, 5));
        p.drawEllipse(QPointF(12, 12), 8, 8);
        p.drawLine(18, 18, 28, 28);
        p.setPen(QPen(Qt::black, 2));
        p.drawEllipse(QPointF(12, 12), 8, 8);
        p.setPen(QPen(Qt::black, 3));
        p.drawLine(18, 18, 28, 28);
        p.end();
        return QCursor(pixmap, 12, 12);
    }();
    return cursor;
}

class PreviewWidget final : public QWidget {
public:
    PreviewWindow::Input input;
    std::vector<PreviewWindow::Placed> pages;
    std::string status;
    int repaints = 0;
    bool magnify = true;
    bool overPage = false;

    // Frames are half-open. With left 10 and right 110, x = 110 falls outside. The point is over a
    // page when any frame holds it.
    void UpdateCursor(QPointF at)
    {
        overPage = false;
        for (const PreviewWindow::Placed& placed : pages) {
            const Bounds& f = placed.frame;
            if (at.x() >= f.left && at.x() < f.right && at.y() >= f.top && at.y() < f.bottom)
                overPage = true;
        }
        if (overPage && magnify)
            setCursor(MagnifyCursor());
        else
            setCursor(Qt::ArrowCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        ++repaints;
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Dark));
        for (const PreviewWindow::Placed& placed : pages) {
            const Bounds& f = placed.frame;
            const QRect frame(f.left, f.top, f.right - f.left, f.bottom - f.top);
            p.fillRect(frame, Qt::white);
            // The shadow along the right and bottom edges, then the border.
            p.setPen(QPen(palette().color(QPalette::Shadow), 3));
            p.drawLine(frame.right() + 2, frame.top() + 3, frame.right() + 2, frame.bottom() + 2);
            p.drawLine(frame.left() + 3, frame.bottom() + 2, frame.right() + 2, frame.bottom() + 2);
            p.setPen(QPen(Qt::black, 2));
            p.drawRect(frame.adjusted(1, 1, -1, -1));
            // Frames without a recorded picture are drawn empty. The width check also keeps the
            // division by pageWidth below away from zero.
            if (!placed.picture || !placed.picture->recorded || placed.metrics.pageWidth <= 0)
                continue;
            // The sheet fills the frame less its border; the drawing starts at
            // the printable area's corner.
            const QRectF sheet = QRectF(frame).adjusted(2, 2, -3, -3);
            p.save();
            p.setClipRect(sheet);
            p.translate(sheet.topLeft());
            // The scale maps page pixels to window pixels. For example, a page 4960 pixels wide
            // shown in a sheet 496 pixels wide gives a scale of 0.1.
            p.scale(sheet.width() / placed.metrics.pageWidth, sheet.height() / placed.metrics.pageHeight);
            // Applied after the scale, so the offset is in page pixels. An offsetX of 100 moves
            // the drawing 10 window pixels at the scale above, because the picture's origin is the
            // printable area's corner.
            p.translate(placed.metrics.offsetX, placed.metrics.offsetY);
            p.drawPicture(0, 0, placed.picture->picture);
            p.restore();
        }
    }
    void keyPressEvent(QKeyEvent* e) override { detail::ForwardTypedKey(*e, input.keyDown, input.character); }
    void mouseMoveEvent(QMouseEvent* e) override { UpdateCursor(e->position()); }
    void mousePressEvent(QMouseEvent* e) override
    {
        // Only left-button presses are reported, and only when a click callback is set.
        // Coordinates are truncated to whole pixels.
        if (e->button() == Qt::LeftButton && input.click)
            input.click(static_cast<int>(e->position().x()), static_cast<int>(e->position().y()));
    }
    void resizeEvent(QResizeEvent*) override
    {
        if (input.resized)
            input.resized(width(), height());
    }
};

}  // namespace

std::unique_ptr<PrintDevice> OpenPictureDevice(const PageMetrics& metrics, std::shared_ptr<PagePicture>& picture)
{
    // The caller's pointer is replaced by a new picture that the surface also holds. The caller
    // keeps it to place in a Placed entry.
    picture = std::make_shared<PagePicture>();
    return std::make_unique<PrintDevice>(std::make_unique<PictureSurface>(metrics, picture));
}

struct PreviewWindow::Impl {
    PreviewWidget widget;
};

PreviewWindow::PreviewWindow(Input input) : impl_(std::make_unique<Impl>())
{
    impl_->widget.input = std::move(input);
    // Strong focus lets the widget take keys. Mouse tracking delivers moves with no button held,
    // so the cursor follows the pointer between clicks.
    impl_->widget.setFocusPolicy(Qt::StrongFocus);
    impl_->widget.setMouseTracking(true);
}

PreviewWindow::~PreviewWindow() = default;

void PreviewWindow::SetPages(std::vector<Placed> pages)
{
    impl_->widget.pages = std::move(pages);
    // Only schedules a repaint. The cursor is not rechecked against the new frames until the
    // pointer moves.
    impl_->widget.update();
}

QWidget* detail::PaneAccess::Widget(PreviewWindow& pane) { return &pane.impl_->widget; }

void PreviewWindow::SetMagnify(bool on)
{
    impl_->widget.magnify = on;
    // Rechecks the cursor at the pointer's current position, so the change shows without waiting
    // for a move.
    impl_->widget.UpdateCursor(impl_->widget.mapFromGlobal(QCursor::pos()));
}

// A cursor made from a pixmap has the bitmap shape, and the magnifying glass is the only such
// cursor UpdateCursor sets.
bool PreviewWindow::CursorIsMagnify() const { return impl_->widget.cursor().shape() == Qt::BitmapCursor; }

void PreviewWindow::SendMove(int x, int y)
{
    const QPointF at(x, y);
    // The synthetic move goes through mouseMoveEvent, just as a real one would.
    QMouseEvent move(QEvent::MouseMove, at, impl_->widget.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&impl_->widget, &move);
}

void PreviewWindow::SetStatus(std::string_view text)
{
    impl_->widget.status = std::string(text);
    // The status text also becomes the widget's window title.
    impl_->widget.setWindowTitle(ToQString(text));
}

std::string PreviewWindow::Status() const { return impl_->widget.status; }

void PreviewWindow::Show(int width, int height)
{
    impl_->widget.resize(width, height);
    impl_->widget.show();
}

void PreviewWindow::Hide() { impl_->widget.hide(); }
bool PreviewWindow::IsVisible() const { return impl_->widget.isVisible(); }
PrintSize PreviewWindow::ClientSize() const { return {impl_->widget.width(), impl_->widget.height()}; }

int PreviewWindow::ScrollBarWidth()
{
    // Falls back to 16 when there is no application style.
    return QApplication::style() ? QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 16;
}

std::vector<uint32_t> PreviewWindow::Grab(PrintSize& size)
{
    // Converted to ARGB32 so each pixel reads as one 0xAARRGGBB word. Rows are copied width pixels
    // at a time.
    const QImage image = impl_->widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    size = {image.width(), image.height()};
    std::vector<uint32_t> out;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        out.insert(out.end(), line, line + image.width());
    }
    return out;
}

int PreviewWindow::Repaints() const { return impl_->widget.repaints; }

std::vector<std::string> PreviewWindow::PageTexts(size_t index) const
{
    const auto& pages = impl_->widget.pages;
    if (index >= pages.size() || !pages[index].picture || !pages[index].picture->recorded)
        return {};
    // The picture is replayed on a device with the page's metrics, so text is laid out as it was
    // recorded. An out-of-range index or an unrecorded page has already answered an empty list.
    TextKeepingDevice device(pages[index].metrics);
    QPainter p(&device);
    p.drawPicture(0, 0, pages[index].picture->picture);
    p.end();
    return device.texts;
}

size_t PreviewWindow::PagesPlaced() const { return impl_->widget.pages.size(); }

void PreviewWindow::SendKey(int qtKey, const std::string& text) { detail::SendKeyPress(impl_->widget, qtKey, text); }

void PreviewWindow::SendClick(int x, int y)
{
    const QPointF at(x, y);
    // A full press and release is sent, but only the press reaches the click callback.
    QMouseEvent press(QEvent::MouseButtonPress, at, impl_->widget.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&impl_->widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, impl_->widget.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&impl_->widget, &release);
}

}  // namespace ui
