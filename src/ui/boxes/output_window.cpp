/*
 * Shows the client's lines in a top-level Qt frame made of a drawing canvas and two scroll bars,
 * and turns Qt input into the codes the client takes: Windows virtual-key codes, SB_ scroll codes
 * and menu command ids. The client owns the lines and the view state. Every paint reads the count,
 * the top line, the horizontal step and the text from it, and after each scroll request the bars
 * are set back to the positions the client reports. The frame counts the events it is inside, so
 * the OutputWindow that owns it can be destroyed from one of the client's callbacks; deletion then
 * waits until the outermost event has ended.
 */
#include "ui/boxes/output_window.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFontDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>

#include "ui/app/application.h"
#include "ui/app/text.h"

namespace ui {

namespace {

// Highest horizontal step; each step shifts the text by ten character widths.
constexpr int kHMax = 4;

// Commands offered in the window's context menu (ids and texts of its menu).
struct MenuCommand {
    int id;
    const char* text;
};
constexpr MenuCommand kCommands[] = {
    {40006, "Print Buffer"}, {40002, "Clear Previous"},    {40007, "Cleat All"},
    {40003, "Set Font"},     {40004, "Help on Output..."}, {40005, "About Output..."},
};

// Maps the Qt keys the client handles to Windows virtual-key codes; 0 means the key is not passed
// on.
int VirtualKey(int qtKey)
{
    switch (qtKey) {
        case Qt::Key_PageUp:
            return 0x21;
        case Qt::Key_PageDown:
            return 0x22;
        case Qt::Key_End:
            return 0x23;
        case Qt::Key_Home:
            return 0x24;
        case Qt::Key_Up:
            return 0x26;
        case Qt::Key_Down:
            return 0x28;
        case Qt::Key_Execute:
            return 0x2B;
        case Qt::Key_Insert:
            return 0x2D;
        default:
            return 0;
    }
}

// Maps a scroll-bar action to an SB_ code; -1 for actions with no code, such as a thumb drag.
int ScrollCode(int action)
{
    switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            return SB_LINEUP;
        case QAbstractSlider::SliderSingleStepAdd:
            return SB_LINEDOWN;
        case QAbstractSlider::SliderPageStepSub:
            return SB_PAGEUP;
        case QAbstractSlider::SliderPageStepAdd:
            return SB_PAGEDOWN;
        case QAbstractSlider::SliderToMinimum:
            return SB_TOP;
        case QAbstractSlider::SliderToMaximum:
            return SB_BOTTOM;
        default:
            return -1;
    }
}

}  // namespace

// The frame: a drawing area and two scroll bars.
class OutputWindow::Impl : public QWidget {
public:
    explicit Impl(OutputWindowClient* client) : client_(client)
    {
        setWindowTitle(QStringLiteral("Protokollfenster"));
        // The window shows without taking focus from the active window.
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFocusPolicy(Qt::StrongFocus);

        font_ = QFont(QStringLiteral("Courier New"));
        font_.setStyleHint(QFont::TypeWriter);
        font_.setFixedPitch(true);
        font_.setPointSize(8);
        // Ten points in pixels, floored, and at least 1; at 96 dpi that is 960 / 72 = 13.
        lineHeight_ = std::max(1, 10 * logicalDpiY() / 72);

        canvas_ = new Canvas(this);
        vbar_ = new QScrollBar(Qt::Vertical, this);
        hbar_ = new QScrollBar(Qt::Horizontal, this);
        vbar_->setRange(0, 1);
        hbar_->setRange(0, kHMax);
        auto* grid = new QGridLayout(this);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(0);
        grid->addWidget(canvas_, 0, 0);
        grid->addWidget(vbar_, 0, 1);
        grid->addWidget(hbar_, 1, 0);

        // The client moves its own view, then the bar is set to the client's top line so that both
        // agree. client_ is checked again because the client may destroy the OutputWindow inside
        // OnVScroll, which clears client_.
        QObject::connect(vbar_, &QAbstractSlider::actionTriggered, this, [this](int action) {
            const int code = ScrollCode(action);
            if (code >= 0 && client_) {
                client_->OnVScroll(code, 0);
                if (client_)
                    vbar_->setSliderPosition(client_->TopLine());
            }
        });
        // A thumb drag is reported only when the thumb is released, as SB_THUMBPOSITION with the
        // position it was dropped at.
        QObject::connect(vbar_, &QAbstractSlider::sliderReleased, this, [this] {
            if (client_) {
                client_->OnVScroll(SB_THUMBPOSITION, vbar_->sliderPosition());
                if (client_)
                    vbar_->setSliderPosition(client_->TopLine());
            }
        });
        QObject::connect(hbar_, &QAbstractSlider::actionTriggered, this, [this](int action) {
            if (!client_)
                return;
            int code = ScrollCode(action);
            // Unlike the vertical bar, a horizontal drag is reported on every move, as a thumb
            // position.
            if (code < 0)
                code = SB_THUMBPOSITION;
            client_->OnHScroll(code, hbar_->sliderPosition());
            if (client_)
                hbar_->setSliderPosition(client_->HorizontalPos());
        });

        resize(640, 400);
    }

    // The area in which the lines are drawn.
    class Canvas : public QWidget {
    public:
        explicit Canvas(Impl* owner) : QWidget(owner), owner_(owner)
        {
            // PaintLines fills the whole dirty area itself, so Qt need not clear it first.
            setAttribute(Qt::WA_OpaquePaintEvent);
            setAutoFillBackground(false);
        }

    protected:
        void paintEvent(QPaintEvent* e) override { owner_->PaintLines(this, e->rect()); }
        void resizeEvent(QResizeEvent* e) override
        {
            QWidget::resizeEvent(e);
            // The client gets the height of the canvas, not of the frame, because the scroll bars
            // take the rest.
            if (owner_->client_)
                owner_->client_->OnResize(e->size().height());
        }

    private:
        Impl* owner_;
    };

    void PaintLines(QWidget* canvas, const QRect& area)
    {
        QPainter p(canvas);
        p.fillRect(area, Qt::white);
        if (!client_)
            return;
        p.setFont(font_);
        p.setPen(Qt::black);
        const QFontMetrics fm(font_);
        // A negative x shifts every line left; with step 2 and an 'X' 7 pixels wide, x = -140.
        const int x = -10 * fm.horizontalAdvance(QLatin1Char('X')) * client_->HorizontalPos();
        const int top = client_->TopLine();
        const int n = client_->LineCount();
        // One extra row so that a partly visible row at the bottom is drawn too; for example, 100
        // pixels at 13 per line give 8 rows.
        const int rows = canvas->height() / lineHeight_ + 1;
        const int end = std::min(n, top + rows);
        for (int i = std::max(top, 0); i < end; ++i) {
            const int y = (i - top) * lineHeight_;
            // Rows outside the dirty rectangle are skipped, so a DrawRow update repaints only its
            // own row.
            if (y > area.bottom() || y + lineHeight_ <= area.top())
                continue;
            const char* line = client_->LineText(i);
            // A separator line is drawn as a short horizontal rule instead of text.
            if (static_cast<unsigned char>(line[0]) == 0x0C)
                p.drawLine(0, y + 6, 100, y + 6);
            else
                p.drawText(x, y + fm.ascent(), ToQString(line));
        }
    }

    OutputWindowClient* client_;
    QFont font_;
    int lineHeight_ = 13;
    Canvas* canvas_ = nullptr;
    QScrollBar* vbar_ = nullptr;
    QScrollBar* hbar_ = nullptr;
    // Raised and lowered in event(); while it is above 0 the destructor only hides the frame and
    // leaves deletion to event().
    int handlerDepth_ = 0;  // events of this window being handled
    bool deleteWhenDone_ = false;

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        const int vk = VirtualKey(e->key());
        // Keys the client does not handle go to the default handling.
        if (vk == 0 || !client_) {
            QWidget::keyPressEvent(e);
            return;
        }
        client_->OnKey(vk);
    }

    void closeEvent(QCloseEvent* e) override
    {
        e->accept();
        // The client may destroy the OutputWindow inside OnClosed, which clears client_; the local
        // copy is the pointer the call starts with.
        OutputWindowClient* c = client_;
        if (c)
            c->OnClosed();
    }

    void contextMenuEvent(QContextMenuEvent* e) override
    {
        QMenu menu(this);
        for (const MenuCommand& c : kCommands)
            menu.addAction(QString::fromLatin1(c.text))->setData(c.id);
        QAction* chosen = menu.exec(e->globalPos());
        // exec runs its own event loop, during which the OutputWindow may have been destroyed, so
        // client_ is checked only afterwards.
        if (chosen && client_)
            client_->OnCommand(chosen->data().toInt());
    }

    bool event(QEvent* e) override
    {
        // The deferred deletion ends the object inside QWidget::event.
        if (e->type() == QEvent::DeferredDelete)
            return QWidget::event(e);
        ++handlerDepth_;
        const bool r = QWidget::event(e);
        --handlerDepth_;
        // Only the outermost event deletes, and only through deleteLater, so no event still
        // running ever sees a deleted object.
        if (handlerDepth_ == 0 && deleteWhenDone_) {
            deleteWhenDone_ = false;
            deleteLater();
        }
        return r;
    }
};

OutputWindow::OutputWindow(OutputWindowClient& client)
{
    // Without an application object, or off its thread, no frame is made; every method below then
    // does nothing or returns a neutral value.
    if (!HasApplication() || !OnApplicationThread())
        return;
    widget_ = new Impl(&client);
    widget_->show();
}

OutputWindow::~OutputWindow()
{
    if (!widget_)
        return;
    // Cleared first so that no event still running can call into a client that is going away.
    widget_->client_ = nullptr;
    if (widget_->handlerDepth_ > 0) {
        // Ended from inside one of its own events: it goes once that is over.
        widget_->hide();
        widget_->deleteWhenDone_ = true;
    } else {
        delete widget_;
    }
}

bool OutputWindow::FontCreated() const { return widget_ && !QFontInfo(widget_->font_).family().isEmpty(); }

// 1 rather than 0 when there is no frame, so callers get a nonzero divisor.
int OutputWindow::LineHeight() const { return widget_ ? widget_->lineHeight_ : 1; }

int OutputWindow::ClientHeight() const { return widget_ ? widget_->canvas_->height() : 0; }

void OutputWindow::InvalidateAll()
{
    if (widget_)
        widget_->canvas_->update();
}

void OutputWindow::ScrollUpOneLine()
{
    if (widget_)
        widget_->canvas_->scroll(0, -widget_->lineHeight_);
}

void OutputWindow::DrawRow(int row)
{
    if (!widget_ || row < 0)
        return;
    const int lh = widget_->lineHeight_;
    // Repaints a band one line high; row 3 at 13 pixels a line covers y 39 to 51.
    widget_->canvas_->update(0, row * lh, widget_->canvas_->width(), lh);
}

void OutputWindow::SetVScroll(int max, int pos)
{
    if (!widget_)
        return;
    // A negative maximum becomes 0, giving an empty range.
    widget_->vbar_->setRange(0, std::max(max, 0));
    widget_->vbar_->setValue(pos);
}

void OutputWindow::SetHScroll(int pos)
{
    if (widget_)
        widget_->hbar_->setValue(std::clamp(pos, 0, kHMax));
}

bool OutputWindow::ChooseFont()
{
    if (!widget_)
        return false;
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, widget_->font_, widget_);
    if (!ok || !widget_)
        return false;
    widget_->font_ = chosen;
    // Ten eighths of the font height, at least 1; for a height of 16 that is 160 / 8 = 20.
    widget_->lineHeight_ = std::max(1, QFontMetrics(chosen).height() * 10 / 8);
    widget_->canvas_->update();
    return true;
}

void OutputWindow::Close()
{
    if (widget_)
        widget_->close();
}

QWidget* OutputWindow::Widget() const { return widget_; }

}  // namespace ui
