// The control base: what every kind shares.
#include "ui/controls/control.h"

#include <algorithm>

#include <QApplication>
#include <QGraphicsEffect>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QWidget>

#include "ui/app/text.h"
#include "ui/dialog/dialog_internal.h"
#include "ui/paint/toolkit_convert.h"

namespace ui {

namespace {
int g_quiet = 0;
}  // namespace

// Quiet scopes nest: each one adds to the count and takes it back on leaving, so Notify stays
// silent until the outermost scope ends.
Quiet::Quiet() { ++g_quiet; }
Quiet::~Quiet() { --g_quiet; }
bool Quiet::Active() { return g_quiet > 0; }

// The paint hook of a control: an effect on the widget that gets the widget's
// own painting as pixels, puts it on what shows behind the widget (the parent's
// face), hands the pixels to the hook and draws what the hook left.
class PaintFilter : public QGraphicsEffect {
public:
    explicit PaintFilter(PaintHook hook) : hook_(std::move(hook)) {}

protected:
    // Takes the widget's own painting in device pixels with no padding; `offset` says where those
    // pixels belong on the device.
    void draw(QPainter* painter) override
    {
        QPoint offset;
        const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::NoPad);
        if (source.isNull())
            return;
        QImage image(source.size(), QImage::Format_ARGB32);
        const QWidget* w = qobject_cast<const QWidget*>(parent());
        // What shows behind is the parent widget, or the widget itself when it has no parent; with
        // no widget at all the image is filled white.
        const QWidget* behind = w && w->parentWidget() ? w->parentWidget() : w;
        // The image is filled before the painting goes on it, so transparent parts of the painting
        // show the face behind rather than zero pixels.
        image.fill(behind ? behind->palette().color(behind->backgroundRole()) : QColor(Qt::white));
        {
            QPainter on(&image);
            QPixmap plain = source;
            // With a ratio of 1.0 the pixmap is drawn one device pixel to one image pixel; with
            // ratio 2, a 200x100 pixmap would otherwise land as 100x50.
            plain.setDevicePixelRatio(1.0);
            on.drawPixmap(0, 0, plain);
        }
        PaintedPixels pixels;
        pixels.width = image.width();
        pixels.height = image.height();
        // A ratio that is not positive counts as 1.0 for the hook.
        pixels.scale = source.devicePixelRatio() > 0 ? source.devicePixelRatio() : 1.0;
        // The hook edits the image's own pixels in place; the pointer is only good during this
        // call.
        pixels.bits = reinterpret_cast<uint32_t*>(image.bits());
        hook_(pixels);
        image.setDevicePixelRatio(source.devicePixelRatio());
        painter->save();
        // With no world transform, `offset`, which is in device coordinates, places the image;
        // save and restore give the caller its painter state back.
        painter->setWorldTransform(QTransform());
        painter->drawImage(offset, image);
        painter->restore();
    }

private:
    PaintHook hook_;
};

Control::Control(Dialog* owner, ControlTemplate description, QWidget* widget)
    : owner_(owner), template_(std::move(description)), widget_(widget), text_(template_.text)
{
}

Control::~Control() = default;

bool Control::SetText(std::string_view text)
{
    text_ = text;
    return true;
}

void Control::Enable(bool enable) { widget_->setEnabled(enable); }
bool Control::IsEnabled() const { return widget_->isEnabled(); }
void Control::Show(bool show) { widget_->setHidden(!show); }
bool Control::IsVisible() const { return !widget_->isHidden(); }
void Control::SetFocus() { widget_->setFocus(Qt::OtherFocusReason); }
void Control::SetToolTip(std::string_view text) { widget_->setToolTip(ToQString(text)); }
std::string Control::ToolTip() const { return FromQString(widget_->toolTip()); }

void Control::SetFontWeight(int weight)
{
    QFont font = widget_->font();
    // Weights are clamped to 100..900: 1000 becomes 900, 50 becomes 100.
    font.setWeight(QFont::Weight(std::clamp(weight, 100, 900)));
    widget_->setFont(font);
}

int Control::FontWeight() const { return widget_->font().weight(); }

bool Control::HasFocus() const
{
    QWidget* focus = QApplication::focusWidget();
    // A focused child of the widget counts as focus on the control.
    return focus != nullptr && (focus == widget_ || widget_->isAncestorOf(focus));
}

Bounds Control::PixelRect() const
{
    const QRect r = widget_->geometry();
    // Right and bottom lie one past the last pixel: x 10 and width 30 give left 10, right 40.
    return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}

void Control::MovePixels(const Bounds& rect) { widget_->setGeometry(rect.left, rect.top, rect.Width(), rect.Height()); }

void Control::SetFont(const Font& font) { widget_->setFont(ToQFont(font)); }

void Control::BringToTop() { widget_->raise(); }

void Control::SetPaintHook(PaintHook hook)
{
    // The widget owns its effect and deletes the one it had.
    widget_->setGraphicsEffect(hook ? new PaintFilter(std::move(hook)) : nullptr);
    // Repaints at once so the new hook, or its removal, shows.
    widget_->update();
}

void Control::SetColors(const ControlColors& colors)
{
    // Equal colours leave the palette and the painting as they are.
    if (colors == colors_)
        return;
    colors_ = colors;
    ApplyPalette();
}

void Control::ApplyPalette()
{
    // Only the roles set here are the control's own; the others follow the dialog.
    QPalette palette;
    if (colors_.text != kNoColor)
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            palette.setColor(role, ToQColor(colors_.text));
    if (colors_.background != kNoColor)
        for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
            palette.setColor(role, ToQColor(colors_.background));
    // The kind's roles go on after the colours, so they can change what was set above.
    AdjustPalette(palette);
    widget_->setPalette(palette);
    // Without a background of its own the widget fills nothing, and the face behind shows through.
    widget_->setAutoFillBackground(colors_.background != kNoColor);
}

void Control::LookChanged()
{
    const int kind = ColorKind();
    // Without a window, or for CTLCOLOR_NONE, the stored colours stay and are only applied again.
    if (owner_->IsWindow() && kind != CTLCOLOR_NONE)
        colors_ = DialogDispatch::CtlColor(owner_, *this, kind, colors_);
    ApplyPalette();
}

void Control::Notify(int code) const
{
    // Sends the control's id with the code, only while no Quiet scope is open and the dialog has a
    // window.
    if (!Quiet::Active() && owner_->IsWindow())
        owner_->SendCommand(Id(), code);
}

}  // namespace ui
