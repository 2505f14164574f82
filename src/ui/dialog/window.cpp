// What a dialog window offers once it exists: its controls by id, its caption,
// colours, place, size, visibility, icon, and the screens it may go to.
#include <QApplication>
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <algorithm>

#include <string>
#include <utility>

#include "ui/app/application.h"
#include "ui/app/text.h"
#include "ui/controls/buttons.h"
#include "ui/controls/statics.h"
#include "ui/dialog/dialog_internal.h"
#include "ui/paint/toolkit_convert.h"

namespace ui {

// Searches the controls in the order they are held and returns the first with this id, so when
// several share an id (such as labels at -1) only the first is found; nullptr when none matches.
Control* Dialog::Item(int id) const
{
    for (const auto& c : impl_->controls)
        if (c->Id() == id)
            return c.get();
    return nullptr;
}

// Ids come in control order, with duplicates kept, one per control.
std::vector<int> Dialog::ItemIds() const
{
    std::vector<int> ids;
    ids.reserve(impl_->controls.size());
    for (const auto& c : impl_->controls)
        ids.push_back(c->Id());
    return ids;
}

std::vector<Control*> Dialog::Controls() const
{
    std::vector<Control*> all;
    all.reserve(impl_->controls.size());
    for (const auto& c : impl_->controls)
        all.push_back(c.get());
    return all;
}

std::string Dialog::GetItemText(int id) const
{
    const Control* c = Item(id);
    return c != nullptr ? c->Text() : std::string();
}

bool Dialog::SetItemText(int id, std::string_view text)
{
    Control* c = Item(id);
    return c != nullptr && c->SetText(text);
}

bool Dialog::EnableItem(int id, bool enable)
{
    Control* c = Item(id);
    if (c != nullptr)
        c->Enable(enable);
    return c != nullptr;
}

bool Dialog::ShowItem(int id, bool show)
{
    Control* c = Item(id);
    if (c != nullptr)
        c->Show(show);
    return c != nullptr;
}

// Falls back to BST_UNCHECKED when Item<StateButton> finds nothing for this id.
int Dialog::GetCheck(int id) const
{
    const auto* button = Item<StateButton>(id);
    return button != nullptr ? button->Check() : BST_UNCHECKED;
}

// Returns true whenever any control has this id, even if it is not a state button and its check
// was left alone.
bool Dialog::SetCheck(int id, int state)
{
    if (auto* button = Item<StateButton>(id))
        button->SetCheck(state);
    return Item(id) != nullptr;
}

bool Dialog::SetFocusTo(int id)
{
    Control* c = Item(id);
    if (c != nullptr)
        c->SetFocus();
    return c != nullptr;
}

// Gives 0 when nothing has focus, when this dialog has no window, or when the focused widget
// belongs to another dialog or to no control.
int Dialog::FocusId() const
{
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr || !IsWindow())
        return 0;
    const Location where = Locate(focus);
    return where.dialog == this && where.control != nullptr ? where.control->Id() : 0;
}

// Each push button is marked or unmarked, so the former default loses its mark; with id 0 none is
// marked and DefaultId falls back to the styles.
void Dialog::SetDefaultId(int id)
{
    impl_->defaultId = id;
    for (const auto& c : impl_->controls)
        if (auto* button = dynamic_cast<PushButton*>(c.get()))
            button->MarkDefault(c->Id() == id);
}

// The stored id wins; else the first push button styled BS_DEFPUSHBUTTON, in control order; else
// IDOK.
int Dialog::DefaultId() const
{
    if (impl_->defaultId != 0)
        return impl_->defaultId;
    for (const auto& c : impl_->controls)
        if (dynamic_cast<const PushButton*>(c.get()) && (c->Style() & BS_DEFPUSHBUTTON) != 0)
            return c->Id();
    return IDOK;
}

// Once the window exists its live title is read, so titles set on the widget directly are seen
// too.
std::string Dialog::Caption() const
{
    return IsWindow() ? FromQString(impl_->widget->windowTitle()) : impl_->description.caption;
}

namespace {
// A function-local static, built on first use; an empty recorder means recording is off.
DialogTextRecorder& Recorder()
{
    static DialogTextRecorder recorder;
    return recorder;
}
}  // namespace

void SetDialogTextRecorder(DialogTextRecorder recorder) { Recorder() = std::move(recorder); }

void RecordDialogText(std::string_view kind, std::string_view text)
{
    if (Recorder())
        Recorder()(kind, text);
}

// Records the caption, then each label's non-empty text in control order; nothing happens without
// a recorder or a window.
void RecordDialogTexts(const Dialog& dialog)
{
    if (!Recorder() || !dialog.IsWindow())
        return;
    RecordDialogText("CAPTION", dialog.Caption());
    // By the controls themselves: many labels share an id (-1).
    for (const auto& c : DialogDispatch::ImplOf(const_cast<Dialog*>(&dialog))->controls) {
        if (c->IsLabel()) {
            const std::string text = c->Text();
            if (!text.empty())
                RecordDialogText("TEXT", text);
        }
    }
}

// Before the window exists only the description changes, and nothing is recorded; the text then
// serves when the window is built.
void Dialog::SetCaption(std::string_view caption)
{
    if (IsWindow()) {
        impl_->widget->setWindowTitle(ToQString(caption));
        RecordDialogText("CAPTION", caption);
    } else
        impl_->description.caption = std::string(caption);
}

// Only the low 24 bits are kept, so 0xFF336699 is stored as 0x336699. The colour is stored even
// without a window, but only reaches the palette when one exists; auto-fill is what makes the
// Window role actually paint.
void Dialog::SetBackgroundColor(uint32_t colorref)
{
    impl_->hasBackground = true;
    impl_->background = colorref & 0xFFFFFF;
    if (!IsWindow())
        return;
    QPalette palette = impl_->widget->palette();
    palette.setColor(QPalette::Window, ToQColor(impl_->background));
    impl_->widget->setPalette(palette);
    impl_->widget->setAutoFillBackground(true);
}

// Each control with a colour kind gets its current colours passed through OnCtlColor and takes
// back the result.
void Dialog::ApplyControlColors()
{
    if (!IsWindow())
        return;
    for (const auto& control : impl_->controls) {
        const int kind = control->ColorKind();
        if (kind != CTLCOLOR_NONE)
            control->SetColors(OnCtlColor(*control, kind, control->Colors()));
    }
}

uint32_t Dialog::BackgroundColor() const { return impl_->background; }
bool Dialog::HasBackgroundColor() const { return impl_->hasBackground; }

// A top-level window reports its frame (title bar and border included), a child widget its
// geometry in parent coordinates. Width and height become right and bottom edges: x 10, width 100
// gives right 110.
Bounds Dialog::WindowRect() const
{
    if (!IsWindow())
        return {};
    const QRect r = impl_->widget->isWindow() ? impl_->widget->frameGeometry() : impl_->widget->geometry();
    return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}

Bounds Dialog::ClientRect() const
{
    if (!IsWindow())
        return {};
    return {0, 0, impl_->widget->width(), impl_->widget->height()};
}

void Dialog::MoveWindow(int x, int y)
{
    if (IsWindow())
        impl_->widget->move(x, y);
}

// The area is the other dialog's window rectangle, or the primary screen's area when there is
// none. For an embedded dialog that rectangle is in its parent's coordinates, so it is moved to
// the global position, keeping its size. Example: area 0 to 800 wide, self 200 wide, so left = 0 +
// (800 - 200) / 2 = 300.
void Dialog::CenterWindow(const Dialog* on)
{
    if (!IsWindow())
        return;
    Bounds area = on != nullptr && on->IsWindow() ? on->WindowRect() : PrimaryScreenArea();
    if (on != nullptr && on->IsWindow() && !on->Widget()->isWindow()) {
        const QPoint global = on->Widget()->mapToGlobal(QPoint(0, 0));
        area = {global.x(), global.y(), global.x() + area.Width(), global.y() + area.Height()};
    }
    const Bounds self = WindowRect();
    MoveWindow(area.left + (area.Width() - self.Width()) / 2, area.top + (area.Height() - self.Height()) / 2);
}

// Commands not listed below show the widget and activate it only if it is a top-level window.
void Dialog::ShowWindow(int command)
{
    if (!IsWindow())
        return;
    QWidget* w = impl_->widget;
    switch (command) {
        case SW_HIDE:
            w->hide();
            break;
        case SW_SHOWNOACTIVATE:
        case SW_SHOWNA: {
            // The attribute is restored after showing, so later shows activate as usual.
            const bool before = w->testAttribute(Qt::WA_ShowWithoutActivating);
            w->setAttribute(Qt::WA_ShowWithoutActivating, true);
            w->show();
            w->setAttribute(Qt::WA_ShowWithoutActivating, before);
            break;
        }
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
            w->showMinimized();
            break;
        case SW_RESTORE:
            w->showNormal();
            break;
        default:
            w->show();
            if (w->isWindow())
                w->activateWindow();
            break;
    }
}

bool Dialog::IsVisible() const { return IsWindow() && impl_->widget->isVisible(); }
bool Dialog::IsIconic() const { return IsWindow() && impl_->widget->isMinimized(); }

void Dialog::EnableWindow(bool enable)
{
    if (!IsWindow())
        return;
    QWidget* self = impl_->widget;
    self->setEnabled(enable);
    if (enable)
        return;
    // The toolkit disables the windows opened from this one with it; they stay
    // usable (a wait dialog over its disabled parent) unless disabled themselves.
    for (QWidget* child : self->findChildren<QWidget*>())
        if (child->isWindow() && child->parentWidget() != nullptr && child->parentWidget()->window() == self &&
            !child->testAttribute(Qt::WA_ForceDisabled))
            child->setEnabled(true);
}

bool Dialog::IsWindowEnabled() const { return IsWindow() && impl_->widget->isEnabled(); }

// The pixels are read as height rows of width 32-bit ARGB values, width * 4 bytes per row, with
// the stride computed in qsizetype. copy() gives the icon its own pixels, so the caller's buffer
// need not outlive the call.
bool Dialog::SetIcon(int width, int height, const uint32_t* pixels)
{
    if (!IsWindow() || width <= 0 || height <= 0 || pixels == nullptr)
        return false;
    const QImage view(reinterpret_cast<const uchar*>(pixels), width, height, static_cast<qsizetype>(width) * 4,
                      QImage::Format_ARGB32);
    impl_->widget->setWindowIcon(QIcon(QPixmap::fromImage(view.copy())));
    return true;
}

void Dialog::BringToTop()
{
    if (IsWindow())
        impl_->widget->raise();
}

// Reuses the control with this id if it is a Picture and fails if the id belongs to another kind;
// otherwise a new Picture is made and appended to the controls.
bool Dialog::ShowPicture(int id, const Bounds& at, int width, int height, const uint32_t* pixels)
{
    if (!IsWindow() || width <= 0 || height <= 0 || pixels == nullptr)
        return false;
    Picture* picture = nullptr;
    if (Control* existing = Item(id)) {
        picture = dynamic_cast<Picture*>(existing);
        if (picture == nullptr)
            return false;
    } else {
        ControlTemplate t;
        t.id = id;
        t.kind = ControlKind::Picture;
        t.style = 0;
        impl_->controls.push_back(ControlFactory::Make(this, t, impl_->widget));
        picture = static_cast<Picture*>(impl_->controls.back().get());
    }
    if (!picture->SetPicture(width, height, pixels))
        return false;
    QWidget* w = ControlFactory::WidgetOf(*picture);
    w->setGeometry(at.left, at.top, at.Width(), at.Height());
    // Lowered so the picture lies behind the dialog's other controls.
    w->lower();
    w->show();
    return true;
}

void Dialog::UpdateWindow()
{
    if (IsWindow())
        impl_->widget->repaint();
}

void Dialog::DragAcceptFiles(bool accept)
{
    if (IsWindow())
        impl_->widget->setAcceptDrops(accept);
}

// The primary screen's available geometry, turned into edges; empty Bounds when there is no
// application or no screen.
Bounds PrimaryScreenArea()
{
    QScreen* screen = HasApplication() ? QGuiApplication::primaryScreen() : nullptr;
    if (screen == nullptr)
        return {};
    const QRect r = screen->availableGeometry();
    return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}

Bounds WorkAreaNear(const Bounds& rect)
{
    if (!HasApplication())
        return {};
    // The screen the rectangle overlaps most; off every screen, the one whose
    // area lies nearest to its centre.
    const QRect wanted(rect.left, rect.top, rect.Width(), rect.Height());
    const QPoint centre = wanted.center();
    QScreen* best = nullptr;
    // Starting at -1 lets the first screen win even with zero overlap.
    long long bestOverlap = -1, bestDistance = 0;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect area = screen->geometry();
        const QRect overlap = area.intersected(wanted);
        const long long shared = overlap.isEmpty() ? 0 : static_cast<long long>(overlap.width()) * overlap.height();
        // The distance from the centre to the screen's rectangle along each axis, 0 when the
        // centre lies within it. Example: a screen spanning x 0 to 1919 and a centre at x 2500
        // give dx = 2500 - 1919 = 581.
        const int dx = std::max({area.left() - centre.x(), 0, centre.x() - area.right()});
        const int dy = std::max({area.top() - centre.y(), 0, centre.y() - area.bottom()});
        const long long distance = static_cast<long long>(dx) * dx + static_cast<long long>(dy) * dy;
        // Larger overlap wins; on equal overlap, such as 0 for a rectangle off every screen, the
        // smaller squared distance wins.
        if (best == nullptr || shared > bestOverlap || (shared == bestOverlap && distance < bestDistance)) {
            best = screen;
            bestOverlap = shared;
            bestDistance = distance;
        }
    }
    // With no screens listed, the primary screen's area is used.
    if (best == nullptr)
        return PrimaryScreenArea();
    // Screens are compared by their full geometry, but the result is the chosen screen's available
    // area.
    const QRect r = best->availableGeometry();
    return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}

}  // namespace ui
