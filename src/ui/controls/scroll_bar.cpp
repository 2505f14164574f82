// The scroll bar window over the toolkit's scroll bar.
#include "ui/controls/scroll_bar.h"

#include <QApplication>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>

#include "ui/dialog/dialog_internal.h"

namespace ui {

// pos is the position the owner set, kept even without a window so that SetPos before Create is
// remembered.
struct ScrollBarWindow::Impl {
    QPointer<QScrollBar> bar;
    int pos = 0;
    bool reporting = false;
};

ScrollBarWindow::ScrollBarWindow() : impl_(std::make_unique<Impl>()) {}

ScrollBarWindow::~ScrollBarWindow() { Destroy(); }

bool ScrollBarWindow::Create(Dialog& dialog, int bar, const Bounds& at)
{
    if (IsWindow() || !dialog.IsWindow())
        return false;
    auto* w = new QScrollBar(bar == SB_VERT ? Qt::Vertical : Qt::Horizontal, DialogDispatch::WidgetOf(&dialog));
    w->setFocusPolicy(Qt::NoFocus);
    // Without tracking, dragging the thumb does not change the value; the end of the drag arrives
    // through sliderReleased.
    w->setTracking(false);
    w->setGeometry(at.left, at.top, at.Width(), at.Height());
    // Steps of 1 make each action a single unit; the meaning of a line or page is left to
    // onScroll.
    w->setSingleStep(1);
    w->setPageStep(1);
    impl_->bar = w;
    Impl* impl = impl_.get();
    // The action arrives before the slider applies it. Resetting to impl->pos before and after
    // onScroll keeps the bar still unless onScroll calls SetPos, whose new impl->pos the second
    // reset then shows.
    QObject::connect(w, &QScrollBar::actionTriggered, w, [this, impl, w](int action) {
        int code = -1;
        switch (action) {
            case QAbstractSlider::SliderSingleStepSub:
                code = SB_LINEUP;
                break;
            case QAbstractSlider::SliderSingleStepAdd:
                code = SB_LINEDOWN;
                break;
            case QAbstractSlider::SliderPageStepSub:
                code = SB_PAGEUP;
                break;
            case QAbstractSlider::SliderPageStepAdd:
                code = SB_PAGEDOWN;
                break;
            case QAbstractSlider::SliderToMinimum:
                code = SB_TOP;
                break;
            case QAbstractSlider::SliderToMaximum:
                code = SB_BOTTOM;
                break;
            default:
                return;  // the thumb is reported when it is let go
        }
        // The bar keeps its own position until the owner sets one.
        w->setSliderPosition(impl->pos);
        if (onScroll)
            onScroll(code, 0);
        w->setSliderPosition(impl->pos);
    });
    QObject::connect(w, &QScrollBar::sliderReleased, w, [this, impl, w] {
        // The release point is read before the thumb snaps back, then passed to onScroll as the
        // SB_THUMBPOSITION position.
        const int released = w->sliderPosition();
        w->setSliderPosition(impl->pos);
        if (onScroll)
            onScroll(SB_THUMBPOSITION, released);
        w->setSliderPosition(impl->pos);
    });
    w->show();
    return true;
}

void ScrollBarWindow::Destroy()
{
    if (!impl_->bar.isNull())
        delete impl_->bar.data();
    impl_->bar.clear();
}

bool ScrollBarWindow::IsWindow() const { return !impl_->bar.isNull(); }

void ScrollBarWindow::SetRange(int minimum, int maximum)
{
    // A maximum below the minimum is raised to it. For example, SetRange(5, 2) gives 5..5.
    if (IsWindow())
        impl_->bar->setRange(minimum, std::max(minimum, maximum));
}

void ScrollBarWindow::SetPos(int pos)
{
    impl_->pos = pos;
    if (IsWindow()) {
        impl_->bar->setValue(pos);
        // Reads the value back, since QScrollBar clamps it into range. For example, with a range
        // of 0..10, SetPos(15) stores 10.
        impl_->pos = impl_->bar->value();
    }
}

int ScrollBarWindow::Pos() const { return IsWindow() ? impl_->bar->value() : impl_->pos; }
int ScrollBarWindow::Minimum() const { return IsWindow() ? impl_->bar->minimum() : 0; }
int ScrollBarWindow::Maximum() const { return IsWindow() ? impl_->bar->maximum() : 0; }

// Taken from the application style, so it works before any bar exists.
int ScrollBarWindow::Thickness() { return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent); }

}  // namespace ui
