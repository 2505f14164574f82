// Push buttons, check boxes, radio buttons and group boxes.
#include "ui/controls/buttons.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>

#include "ui/app/text.h"
#include "ui/dialog/dialog.h"
#include "ui/dialog/dialog_internal.h"

namespace ui {

namespace {

// -1 means no notification: only a button styled BS_NOTIFY reports focus changes.
int ButtonFocusCode(uint32_t style, bool gained)
{
    if (style & BS_NOTIFY)
        return gained ? BN_SETFOCUS : BN_KILLFOCUS;
    return -1;
}

bool IsThreeState(uint32_t style)
{
    // The button type is the low four bits of the style.
    const uint32_t type = style & 0xF;
    return type == BS_3STATE || type == BS_AUTO3STATE;
}

}  // namespace

// ---------------------------------------------------------------- Button

std::string Button::Text() const { return FromQString(static_cast<QAbstractButton*>(Widget())->text()); }

bool Button::SetText(std::string_view text)
{
    // Only a non-empty text is recorded; the widget is set either way.
    if (!text.empty())
        RecordDialogText("TEXT", text);
    static_cast<QAbstractButton*>(Widget())->setText(ToQString(text));
    return true;
}

int Button::FocusNotification(bool gained) const { return ButtonFocusCode(Style(), gained); }

// ---------------------------------------------------------------- PushButton

bool PushButton::SetImage(int width, int height, const uint32_t* pixels)
{
    // Gives false and leaves the button unchanged when the size or the pixel pointer is unusable.
    if (width <= 0 || height <= 0 || pixels == nullptr)
        return false;
    // The image only views the caller's pixels, four bytes per pixel, and the row length is
    // computed in qsizetype so it cannot overflow int. copy() below gives the icon its own pixels.
    const QImage view(reinterpret_cast<const uchar*>(pixels), width, height, static_cast<qsizetype>(width) * 4,
                      QImage::Format_ARGB32);
    auto* button = static_cast<QPushButton*>(Widget());
    button->setIcon(QIcon(QPixmap::fromImage(view.copy())));
    button->setIconSize(QSize(width, height));
    return true;
}

bool PushButton::HasImage() const { return !static_cast<QPushButton*>(Widget())->icon().isNull(); }

// The button is the default when its id is the owner dialog's default id, whatever the widget's
// own default flag shows.
bool PushButton::IsDefaultButton() const { return Owner().DefaultId() == Id(); }

void PushButton::MarkDefault(bool isDefault) { static_cast<QPushButton*>(Widget())->setDefault(isDefault); }

void PushButton::Wire()
{
    QObject::connect(static_cast<QAbstractButton*>(Widget()), &QAbstractButton::clicked, Widget(),
                     Guarded([this] { Notify(BN_CLICKED); }));
}

// ---------------------------------------------------------------- CheckBox

int CheckBox::Check() const
{
    switch (static_cast<QCheckBox*>(Widget())->checkState()) {
        case Qt::Checked:
            return BST_CHECKED;
        case Qt::PartiallyChecked:
            return BST_INDETERMINATE;
        default:
            return BST_UNCHECKED;
    }
}

void CheckBox::SetCheck(int state)
{
    Quiet quiet;
    auto* box = static_cast<QCheckBox*>(Widget());
    // A two-state box shows grey only while set so; a click then checks it.
    box->setTristate(IsThreeState(Style()) || state == BST_INDETERMINATE);
    box->setCheckState(state == BST_INDETERMINATE ? Qt::PartiallyChecked
                       : state == BST_CHECKED     ? Qt::Checked
                                                  : Qt::Unchecked);
}

void CheckBox::Wire()
{
    auto* box = static_cast<QCheckBox*>(Widget());
    // The tri-state flag first follows the style; SetCheck may turn it on later.
    box->setTristate(IsThreeState(Style()));
    QObject::connect(box, &QAbstractButton::clicked, box, Guarded([this, box] {
                         // A two-state box made tri-state by SetCheck to show grey loses the grey
                         // state after a click.
                         if (!IsThreeState(Style()))
                             box->setTristate(false);
                         Notify(BN_CLICKED);
                     }));
}

// ---------------------------------------------------------------- RadioButton

int RadioButton::Check() const
{
    // A radio button has no indeterminate state; it reads as checked or unchecked only.
    return static_cast<QAbstractButton*>(Widget())->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

void RadioButton::SetCheck(int state)
{
    Quiet quiet;
    static_cast<QAbstractButton*>(Widget())->setChecked(state == BST_CHECKED);
}

void RadioButton::Wire()
{
    QObject::connect(static_cast<QAbstractButton*>(Widget()), &QAbstractButton::clicked, Widget(), Guarded([this] {
                         {
                             // A click checks this button and clears the others of its group.
                             for (auto& control : DialogDispatch::ImplOf(&Owner())->controls) {
                                 // Every radio button of the dialog with the same group_ value,
                                 // this one included, is set, so only this one stays checked.
                                 auto* other = dynamic_cast<RadioButton*>(control.get());
                                 if (other != nullptr && other->group_ == group_)
                                     other->SetCheck(other == this ? BST_CHECKED : BST_UNCHECKED);
                             }
                         }
                         // The notification is sent after the group has been updated, so the
                         // handler reads the new states.
                         Notify(BN_CLICKED);
                     }));
}

// ---------------------------------------------------------------- GroupBox

std::string GroupBox::Text() const { return FromQString(static_cast<QGroupBox*>(Widget())->title()); }

bool GroupBox::SetText(std::string_view text)
{
    // As for Button, an empty text is set but not recorded.
    if (!text.empty())
        RecordDialogText("TEXT", text);
    static_cast<QGroupBox*>(Widget())->setTitle(ToQString(text));
    return true;
}

}  // namespace ui
