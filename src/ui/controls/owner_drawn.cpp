// The owner-drawn window over a plain widget.
#include "ui/controls/owner_drawn.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>
#include <QWidget>

#include "ui/app/virtual_keys.h"
#include "ui/dialog/dialog_internal.h"

namespace ui {

// Lets the widget reach OwnerDrawn's protected virtuals through this friend struct; each forwarder
// calls exactly one of them, so the class that derives from OwnerDrawn never sees a Qt type.
struct OwnerDrawnAccess {
    static void Paint(OwnerDrawn& o, DeviceContext& dc) { o.OnPaint(dc); }
    static void Mouse(OwnerDrawn& o, const MouseEvent& e) { o.OnMouse(e); }
    static bool Key(OwnerDrawn& o, const KeyEvent& e) { return o.OnKey(e); }
    static void Char(OwnerDrawn& o, unsigned char ch) { o.OnChar(ch); }
    static void Leave(OwnerDrawn& o) { o.OnMouseLeave(); }
    static void Scroll(OwnerDrawn& o, int bar, int code, int pos) { o.OnScroll(bar, code, pos); }
    static void Size(OwnerDrawn& o, int w, int h) { o.OnSize(w, h); }
};

namespace {

// The Qt widget behind an OwnerDrawn. It turns Qt events into MouseEvent, KeyEvent and scroll
// codes and hands them to owner_. The OwnerDrawn destructor deletes it through Destroy, so owner_
// does not dangle while the widget lives.
class DrawnWidget : public QWidget {
public:
    DrawnWidget(OwnerDrawn* owner, QWidget* parent) : QWidget(parent), owner_(owner)
    {
        // Click-only focus by default; TakeOver raises it to StrongFocus when the replaced control
        // is a tab stop.
        setFocusPolicy(Qt::ClickFocus);
        // Qt does not erase before painting, because PaintOn fills the whole rectangle with the
        // background itself.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    // Copied from Impl::background at Create and on every SetBackground.
    COLORREF background = RGB(255, 255, 255);
    OwnerDrawn* owner_;
    // PaintRect reads this to tell OnPaint which part needs painting.
    QRect paintRect;  // of the running paint, empty outside one

    // Shared by paintEvent and PaintInto: erase with the background colour, then let the owner
    // draw.
    void PaintOn(QPainter& painter)
    {
        painter.fillRect(rect(), QColor(GetRValue(background), GetGValue(background), GetBValue(background)));
        DeviceContext dc(painter);
        OwnerDrawnAccess::Paint(*owner_, dc);
    }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        QPainter painter(this);
        // Clipping keeps drawing outside the exposed region from reaching the screen, which
        // matches what PaintRect promises.
        painter.setClipRegion(e->region());
        paintRect = e->rect();
        PaintOn(painter);
        // Cleared again so that PaintRect, called outside a paint, answers the whole client.
        paintRect = QRect();
    }
    void mousePressEvent(QMouseEvent* e) override { Mouse(MouseEvent::Type::Down, e); }
    void mouseReleaseEvent(QMouseEvent* e) override { Mouse(MouseEvent::Type::Up, e); }
    void mouseMoveEvent(QMouseEvent* e) override { Mouse(MouseEvent::Type::Move, e); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { Mouse(MouseEvent::Type::DoubleClick, e); }
    void keyPressEvent(QKeyEvent* e) override
    {
        KeyEvent k;
        k.vk = VirtualKeyFromQtKey(e->key(), (e->modifiers() & Qt::KeypadModifier) != 0);
        k.shift = (e->modifiers() & Qt::ShiftModifier) != 0;
        k.ctrl = (e->modifiers() & Qt::ControlModifier) != 0;
        k.alt = (e->modifiers() & Qt::AltModifier) != 0;
        k.repeat = e->isAutoRepeat();
        // OnKey gets first try. A single printable character then goes to OnChar in cp1252, and it
        // counts as handled even when OnKey said no.
        bool handled = OwnerDrawnAccess::Key(*owner_, k);
        const QString text = e->text();
        if (text.size() == 1 && text[0].isPrint()) {
            OwnerDrawnAccess::Char(*owner_, CharToCp1252(text[0].unicode()));
            handled = true;
        }
        // Unhandled keys go to QWidget's default handler, which ignores them so they travel on to
        // the parent.
        if (!handled)
            QWidget::keyPressEvent(e);
    }
    void wheelEvent(QWheelEvent* e) override
    {
        // One notch is 120 units. For example, a delta of 240 gives two SB_LINEUP calls, and -120
        // gives one SB_LINEDOWN. A delta under 120 divides to 0 and sends nothing.
        const int steps = e->angleDelta().y() / 120;
        for (int i = 0; i < std::abs(steps); ++i)
            OwnerDrawnAccess::Scroll(*owner_, SB_VERT, steps > 0 ? SB_LINEUP : SB_LINEDOWN, 0);
    }
    void leaveEvent(QEvent*) override { OwnerDrawnAccess::Leave(*owner_); }
    void resizeEvent(QResizeEvent*) override { OwnerDrawnAccess::Size(*owner_, width(), height()); }

private:
    // Positions are truncated to whole pixels. For a move event Qt reports no button, so button is
    // 0.
    void Mouse(MouseEvent::Type type, QMouseEvent* e)
    {
        MouseEvent m;
        m.type = type;
        m.x = static_cast<int>(e->position().x());
        m.y = static_cast<int>(e->position().y());
        m.button = e->button() == Qt::LeftButton     ? 1
                   : e->button() == Qt::RightButton  ? 2
                   : e->button() == Qt::MiddleButton ? 3
                                                     : 0;
        m.shift = (e->modifiers() & Qt::ShiftModifier) != 0;
        m.ctrl = (e->modifiers() & Qt::ControlModifier) != 0;
        OwnerDrawnAccess::Mouse(*owner_, m);
    }
};

}  // namespace

// Keeps the state of the window. The background colour lives here so that a SetBackground made
// before Create still applies. widget is a QPointer, so it turns null if Qt deletes the widget
// along with its parent dialog, and IsWindow sees that.
struct OwnerDrawn::Impl {
    QPointer<DrawnWidget> widget;
    Dialog* dialog = nullptr;
    int id = 0;
    COLORREF background = RGB(255, 255, 255);
};

OwnerDrawn::OwnerDrawn() : impl_(std::make_unique<Impl>()) {}

OwnerDrawn::~OwnerDrawn() { Destroy(); }

bool OwnerDrawn::Create(Dialog& dialog, const Bounds& at, int id)
{
    // A second Create on a live window fails rather than leaving the first widget behind.
    if (IsWindow() || !dialog.IsWindow())
        return false;
    auto* w = new DrawnWidget(this, DialogDispatch::WidgetOf(&dialog));
    w->background = impl_->background;
    w->setProperty(kControlIdProperty, id);
    w->setGeometry(at.left, at.top, at.Width(), at.Height());
    w->show();
    impl_->widget = w;
    impl_->dialog = &dialog;
    impl_->id = id;
    return true;
}

bool OwnerDrawn::TakeOver(Dialog& dialog, int id)
{
    Control* control = dialog.Item(id);
    if (control == nullptr)
        return false;
    // Visibility is read before the control is hidden, so the window copies the control's state
    // rather than the hidden one.
    const bool visible = control->IsVisible();
    if (!Create(dialog, control->PixelRect(), id))
        return false;
    control->Show(false);
    Show(visible);
    // The window stands for the control: a tab stop where the control is one,
    // in the control's place of the tab order.
    if (control->Style() & WS_TABSTOP)
        impl_->widget->setFocusPolicy(Qt::StrongFocus);
    // Pairs the hidden control with this widget in the dialog's standIns, so the dialog's dispatch
    // can treat the widget as the control.
    DialogDispatch::ImplOf(&dialog)->standIns.push_back({control, impl_->widget.data()});
    return true;
}

// Deletes only a widget that still exists, since Qt may already have deleted it together with the
// dialog. id is kept; Owner answers null afterwards.
void OwnerDrawn::Destroy()
{
    if (!impl_->widget.isNull())
        delete impl_->widget.data();
    impl_->widget.clear();
    impl_->dialog = nullptr;
}

bool OwnerDrawn::IsWindow() const { return !impl_->widget.isNull(); }
int OwnerDrawn::Id() const { return impl_->id; }
Dialog* OwnerDrawn::Owner() const { return IsWindow() ? impl_->dialog : nullptr; }

Bounds OwnerDrawn::ClientRect() const
{
    if (!IsWindow())
        return {};
    return {0, 0, impl_->widget->width(), impl_->widget->height()};
}

void OwnerDrawn::Move(const Bounds& at)
{
    if (IsWindow())
        impl_->widget->setGeometry(at.left, at.top, at.Width(), at.Height());
}

void OwnerDrawn::Show(bool show)
{
    if (IsWindow())
        impl_->widget->setVisible(show);
}

bool OwnerDrawn::IsVisible() const { return IsWindow() && !impl_->widget->isHidden(); }

void OwnerDrawn::Invalidate()
{
    if (IsWindow())
        impl_->widget->update();
}

void OwnerDrawn::InvalidateRect(const Bounds& r)
{
    // Empty or inverted rectangles mark nothing.
    if (IsWindow() && r.Width() > 0 && r.Height() > 0)
        impl_->widget->update(r.left, r.top, r.Width(), r.Height());
}

void OwnerDrawn::ScrollContent(int dx, int dy)
{
    // Qt moves the pixels and schedules a repaint of the strip that is uncovered.
    if (IsWindow() && (dx != 0 || dy != 0))
        impl_->widget->scroll(dx, dy);
}

Bounds OwnerDrawn::PaintRect() const
{
    if (!IsWindow())
        return {};
    // Bounds holds the right and bottom edges rather than sizes. For example, QRect(10, 20, 30,
    // 40) becomes {10, 20, 40, 60}.
    const QRect r = impl_->widget->paintRect.isEmpty() ? impl_->widget->rect() : impl_->widget->paintRect;
    return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}

void OwnerDrawn::UpdateWindow()
{
    if (IsWindow())
        impl_->widget->repaint();
}

void OwnerDrawn::SetFocus()
{
    if (IsWindow())
        impl_->widget->setFocus(Qt::OtherFocusReason);
}

// Compares against the application's focus widget, so focus in a child of this widget does not
// count.
bool OwnerDrawn::HasFocus() const { return IsWindow() && QApplication::focusWidget() == impl_->widget.data(); }

void OwnerDrawn::SetBackground(COLORREF color)
{
    impl_->background = color;
    if (IsWindow()) {
        impl_->widget->background = color;
        // Schedules a repaint so the new colour shows without waiting for an unrelated
        // invalidation.
        impl_->widget->update();
    }
}

void OwnerDrawn::SetMouseTracking(bool on)
{
    if (IsWindow())
        impl_->widget->setMouseTracking(on);
}

void OwnerDrawn::SendToBack()
{
    // Lowers the widget in its siblings' stacking order, so later-drawn controls paint over it.
    if (IsWindow())
        impl_->widget->lower();
}

// Paints through the surface's painter with no clip region. paintRect stays empty, so PaintRect
// answers the whole client during OnPaint.
void OwnerDrawn::PaintInto(ImageSurface& surface)
{
    if (!IsWindow())
        return;
    DeviceContext& dc = surface.Context();
    impl_->widget->PaintOn(dc.Painter());
}

}  // namespace ui
