// The control base: what every kind shares, and the calls of the earlier single
// control class forwarded to the kinds that have them.
#include "ui/controls/control.h"

#include <QApplication>
#include <QWidget>

#include "ui/controls/buttons.h"
#include "ui/controls/edits.h"
#include "ui/controls/lists.h"
#include "ui/controls/pages.h"
#include "ui/controls/statics.h"
#include "ui/dialog/dialog_internal.h"

namespace ui {

namespace {
int g_quiet = 0;
}  // namespace

Quiet::Quiet() { ++g_quiet; }
Quiet::~Quiet() { --g_quiet; }
bool Quiet::Active() { return g_quiet > 0; }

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

bool Control::HasFocus() const
{
    QWidget* focus = QApplication::focusWidget();
    return focus != nullptr && (focus == widget_ || widget_->isAncestorOf(focus));
}

Rect Control::PixelRect() const
{
    const QRect r = widget_->geometry();
    return {r.x(), r.y(), r.width(), r.height()};
}

void Control::MovePixels(const Rect& rect) { widget_->setGeometry(rect.x, rect.y, rect.width, rect.height); }

void Control::Notify(int code) const
{
    if (!Quiet::Active() && owner_->IsWindow())
        owner_->SendCommand(Id(), code);
}

// ---------------------------------------------------------------- forwarded calls

namespace {

template <class T, class R, class F>
R Forward(const Control* c, R otherwise, F f)
{
    if (auto* typed = dynamic_cast<const T*>(c))
        return f(const_cast<T*>(typed));
    return otherwise;
}

}  // namespace

int Control::Check() const
{
    if (auto* box = dynamic_cast<const CheckBox*>(this))
        return box->Check();
    return Forward<RadioButton>(this, BST_UNCHECKED, [](RadioButton* r) { return r->Check(); });
}

void Control::SetCheck(int state)
{
    if (auto* box = dynamic_cast<CheckBox*>(this))
        box->SetCheck(state);
    else if (auto* radio = dynamic_cast<RadioButton*>(this))
        radio->SetCheck(state);
}

int Control::AddString(std::string_view text) { return InsertString(-1, text); }

int Control::InsertString(int index, std::string_view text)
{
    if (auto* list = dynamic_cast<ListBox*>(this))
        return list->InsertString(index, text);
    return Forward<ComboBox>(this, LB_ERR, [&](ComboBox* c) { return c->InsertString(index, text); });
}

int Control::DeleteString(int index)
{
    if (auto* list = dynamic_cast<ListBox*>(this))
        return list->DeleteString(index);
    return Forward<ComboBox>(this, LB_ERR, [&](ComboBox* c) { return c->DeleteString(index); });
}

void Control::ResetContent()
{
    if (auto* list = dynamic_cast<ListBox*>(this))
        list->ResetContent();
    else if (auto* combo = dynamic_cast<ComboBox*>(this))
        combo->ResetContent();
}

int Control::Count() const
{
    if (auto* list = dynamic_cast<const ListBox*>(this))
        return list->Count();
    return Forward<ComboBox>(this, 0, [](ComboBox* c) { return c->Count(); });
}

std::string Control::ItemText(int index) const
{
    if (auto* list = dynamic_cast<const ListBox*>(this))
        return list->ItemText(index);
    return Forward<ComboBox>(this, std::string(), [&](ComboBox* c) { return c->ItemText(index); });
}

int Control::CurSel() const
{
    if (auto* list = dynamic_cast<const ListBox*>(this))
        return list->CurSel();
    return Forward<ComboBox>(this, -1, [](ComboBox* c) { return c->CurSel(); });
}

bool Control::SetCurSel(int index)
{
    if (auto* list = dynamic_cast<ListBox*>(this))
        return list->SetCurSel(index);
    return Forward<ComboBox>(this, false, [&](ComboBox* c) { return c->SetCurSel(index); });
}

void Control::SetRange(int low, int high)
{
    if (auto* bar = dynamic_cast<ProgressBar*>(this))
        bar->SetRange(low, high);
}

int Control::RangeLow() const
{
    return Forward<ProgressBar>(this, 0, [](ProgressBar* b) { return b->RangeLow(); });
}
int Control::RangeHigh() const
{
    return Forward<ProgressBar>(this, 100, [](ProgressBar* b) { return b->RangeHigh(); });
}
int Control::SetPos(int pos)
{
    return Forward<ProgressBar>(this, 0, [&](ProgressBar* b) { return b->SetPos(pos); });
}
int Control::Pos() const
{
    return Forward<ProgressBar>(this, 0, [](ProgressBar* b) { return b->Pos(); });
}

void Control::SetLimitText(int characters)
{
    if (auto* edit = dynamic_cast<Edit*>(this))
        edit->SetLimitText(characters);
}

void Control::SetSel(int start, int end)
{
    if (auto* edit = dynamic_cast<Edit*>(this))
        edit->SetSel(start, end);
}

bool Control::SetPicture(int width, int height, const uint32_t* pixels)
{
    return Forward<Picture>(this, false, [&](Picture* p) { return p->SetPicture(width, height, pixels); });
}

}  // namespace ui
