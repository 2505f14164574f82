// The controls of a dialog window: their Qt widgets, texts, states, lists,
// progress bars and pictures, and the notifications they send their dialog.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>

#include <algorithm>
#include <utility>

#include "ui/dialog/dialog_internal.h"
#include "ui/text.h"

namespace ui {

namespace {

// Count of live Quiet guards. Nested guards stack, so notifications resume only when the outermost
// guard is destroyed.
int g_quiet = 0;

// A one-line static that shows what fits of its text, cut at the end or in the
// middle with "…", and offers the whole text as its tooltip while it is cut.
class ElidingLabel : public QLabel {
public:
    // Word wrap is off so the text stays on one line and elision can apply. SetFullText then
    // computes the first shown text.
    ElidingLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent) : QLabel(parent), mode_(mode)
    {
        setWordWrap(false);
        SetFullText(text);
    }
    const QString& FullText() const { return full_; }
    // Stores the uncut text that Text() will return, then recomputes what is shown for the current
    // width.
    void SetFullText(const QString& text)
    {
        full_ = text;
        Refresh();
    }

protected:
    // A new width can change how much of the text fits, so the shown text is recomputed after the
    // base class handles the resize.
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        Refresh();
    }
    // A new font changes the text metrics, so the cut has to be measured again.
    void changeEvent(QEvent* event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            Refresh();
    }

private:
    // Recomputes the shown text from full_ and the current content width. The label text and
    // tooltip are written only when they differ, and the tooltip is cleared whenever the whole
    // text fits.
    void Refresh()
    {
        const QFontMetrics metrics(font());
        const int width = contentsRect().width();
        const QString shown =
            mode_ == Qt::ElideMiddle ? ElidedPath(metrics, width) : metrics.elidedText(full_, mode_, width);
        if (shown != text())
            QLabel::setText(shown);
        const QString tip = shown == full_ ? QString() : full_;
        if (tip != toolTip())
            setToolTip(tip);
    }

    // A path cut in the middle so that its last name stays whole: the start as
    // far as it fits, "…", and the end from the separator before the last name
    // on; when even that does not fit, cut in the middle anywhere.
    QString ElidedPath(const QFontMetrics& metrics, int width) const
    {
        // When the whole path fits, it is shown unchanged.
        if (metrics.horizontalAdvance(full_) <= width)
            return full_;
        const QString ellipsis(QChar(0x2026));
        // Trailing separators are skipped so the last name of "dir/sub/" is "sub". For
        // "C:\dir\file.txt", sep becomes the index of the last backslash and tail is "\file.txt".
        qsizetype last = full_.size() - 1;
        while (last > 0 && (full_[last] == QChar('/') || full_[last] == QChar('\\')))
            --last;
        const qsizetype sep = std::max(full_.lastIndexOf(QChar('/'), last), full_.lastIndexOf(QChar('\\'), last));
        // A value of -1 means there is no separator, and 0 means it is only at the start. Either
        // way there is no start to keep, so the path is cut in the middle anywhere.
        if (sep <= 0)
            return metrics.elidedText(full_, Qt::ElideMiddle, width);
        const QString tail = full_.mid(sep);
        // If even the ellipsis plus the last name is too wide, keeping the name whole is
        // impossible, so the plain middle cut is used.
        if (metrics.horizontalAdvance(ellipsis + tail) > width)
            return metrics.elidedText(full_, Qt::ElideMiddle, width);
        // The longest start that fits before the ellipsis and the end.
        qsizetype low = 0, high = sep;
        // Binary search on the length of the start. low always holds a length known to fit,
        // starting at 0 because the check above passed. mid rounds up so the loop ends. With sep
        // 6, the first try is 3 and the search narrows to the largest fitting length of 6 or less.
        while (low < high) {
            const qsizetype mid = (low + high + 1) / 2;
            if (metrics.horizontalAdvance(full_.left(mid) + ellipsis + tail) <= width)
                low = mid;
            else
                high = mid - 1;
        }
        // The start never takes the separator itself, because the tail begins with it.
        return full_.left(low) + ellipsis + tail;
    }

    QString full_;
    Qt::TextElideMode mode_;
};

}  // namespace

// Creating a Quiet suppresses Notify for as long as it lives. Control methods use one around
// changes made by the program, so the dialog is not told about them.
Quiet::Quiet() { ++g_quiet; }
Quiet::~Quiet() { --g_quiet; }
bool Quiet::Active() { return g_quiet > 0; }

// Reports a notification of a control to its dialog (unless the program made the
// change).
void Notify(DialogWidget* dw, int id, int code)
{
    // Nothing is sent while any Quiet guard exists or when the widget has no owning dialog.
    if (!Quiet::Active() && dw->owner != nullptr)
        dw->owner->SendCommand(id, code);
}

// Multi-line edits hold "\n" line breaks, so each "\r\n" pair is reduced to "\n". For example,
// "a\r\nb" becomes "a\nb". A lone "\r" is kept, and all other kinds get the text unchanged.
QString ToQtText(const ControlTemplate& t, std::string_view text)
{
    if (t.kind == ControlKind::Edit && (t.style & ES_MULTILINE)) {
        std::string plain;
        plain.reserve(text.size());
        for (size_t i = 0; i < text.size(); ++i)
            if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
                plain.push_back(text[i]);
        return ToQString(plain);
    }
    return ToQString(text);
}

// ---------------------------------------------------------------- Control

Control::Control(Dialog* owner, ControlTemplate description, QWidget* widget)
    : owner_(owner), template_(std::move(description)), widget_(widget)
{
}

// Returns the text in the same form SetText accepts. For an eliding static, that is the full text,
// not the cut text on screen. Multi-line edits turn each "\n" back into "\r\n". List boxes and
// progress bars have no text.
std::string Control::Text() const
{
    switch (Kind()) {
        case ControlKind::Static:
            if (auto* eliding = dynamic_cast<ElidingLabel*>(widget_))
                return FromQString(eliding->FullText());
            return FromQString(static_cast<QLabel*>(widget_)->text());
        case ControlKind::Picture:
            return FromQString(static_cast<QLabel*>(widget_)->text());
        case ControlKind::PushButton:
        case ControlKind::CheckBox:
        case ControlKind::RadioButton:
            return FromQString(static_cast<QAbstractButton*>(widget_)->text());
        case ControlKind::GroupBox:
            return FromQString(static_cast<QGroupBox*>(widget_)->title());
        case ControlKind::Edit:
            if (Style() & ES_MULTILINE) {
                std::string text = FromQString(static_cast<QPlainTextEdit*>(widget_)->toPlainText());
                std::string crlf;
                crlf.reserve(text.size());
                for (char ch : text) {
                    if (ch == '\n')
                        crlf.push_back('\r');
                    crlf.push_back(ch);
                }
                return crlf;
            }
            return FromQString(static_cast<QLineEdit*>(widget_)->text());
        case ControlKind::ComboBox: {
            auto* combo = static_cast<QComboBox*>(widget_);
            if (combo->isEditable())
                return FromQString(combo->currentText());
            // A non-editable combo box with no selection reports an empty string.
            return combo->currentIndex() < 0 ? std::string() : FromQString(combo->currentText());
        }
        case ControlKind::ListBox:
        case ControlKind::ProgressBar:
            return {};
    }
    return {};
}

// Non-empty texts of label kinds are passed to RecordDialogText before the widget is changed. The
// return value is false only for a non-editable combo box, whose text comes from its selected
// item.
bool Control::SetText(std::string_view text)
{
    if (IsLabelKind(Kind()) && !text.empty())
        RecordDialogText("TEXT", text);
    const QString q = ToQtText(template_, text);
    switch (Kind()) {
        case ControlKind::Static:
            if (auto* eliding = dynamic_cast<ElidingLabel*>(widget_)) {
                eliding->SetFullText(q);
                return true;
            }
            static_cast<QLabel*>(widget_)->setText(q);
            return true;
        case ControlKind::Picture:
            static_cast<QLabel*>(widget_)->setText(q);
            return true;
        case ControlKind::PushButton:
        case ControlKind::CheckBox:
        case ControlKind::RadioButton:
            static_cast<QAbstractButton*>(widget_)->setText(q);
            return true;
        case ControlKind::GroupBox:
            static_cast<QGroupBox*>(widget_)->setTitle(q);
            return true;
        case ControlKind::Edit:
            if (Style() & ES_MULTILINE)
                static_cast<QPlainTextEdit*>(widget_)->setPlainText(q);
            else
                static_cast<QLineEdit*>(widget_)->setText(q);
            return true;
        case ControlKind::ComboBox: {
            auto* combo = static_cast<QComboBox*>(widget_);
            if (!combo->isEditable())
                return false;
            // Setting the edit text of an editable combo is done quietly, so the dialog gets no
            // notification for it.
            Quiet quiet;
            combo->setEditText(q);
            return true;
        }
        case ControlKind::ListBox:
        case ControlKind::ProgressBar:
            return true;  // the window text of these is not shown
    }
    return false;
}

void Control::Enable(bool enable) { widget_->setEnabled(enable); }
bool Control::IsEnabled() const { return widget_->isEnabled(); }
void Control::Show(bool show) { widget_->setHidden(!show); }
bool Control::IsVisible() const { return !widget_->isHidden(); }
void Control::SetFocus() { widget_->setFocus(Qt::OtherFocusReason); }

// Focus inside a child of the widget also counts, for example the line edit of an editable combo
// box.
bool Control::HasFocus() const
{
    QWidget* focus = QApplication::focusWidget();
    return focus != nullptr && (focus == widget_ || widget_->isAncestorOf(focus));
}

// The geometry is in pixels relative to the parent widget.
Rect Control::PixelRect() const
{
    const QRect r = widget_->geometry();
    return {r.x(), r.y(), r.width(), r.height()};
}

// Kinds other than check box and radio button always read as unchecked. Radio buttons have no
// partial state, so they map to only two values.
int Control::Check() const
{
    if (Kind() != ControlKind::CheckBox && Kind() != ControlKind::RadioButton)
        return BST_UNCHECKED;
    if (Kind() == ControlKind::CheckBox) {
        switch (static_cast<QCheckBox*>(widget_)->checkState()) {
            case Qt::Checked:
                return BST_CHECKED;
            case Qt::PartiallyChecked:
                return BST_INDETERMINATE;
            default:
                return BST_UNCHECKED;
        }
    }
    return static_cast<QAbstractButton*>(widget_)->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

// Tristate is enabled only while the state is indeterminate. After the program sets checked or
// unchecked, a user click cycles between two states. Other kinds are left unchanged.
void Control::SetCheck(int state)
{
    Quiet quiet;
    if (Kind() == ControlKind::CheckBox) {
        auto* box = static_cast<QCheckBox*>(widget_);
        // Shown grey only while set so; a click then checks it.
        box->setTristate(state == BST_INDETERMINATE);
        box->setCheckState(state == BST_INDETERMINATE ? Qt::PartiallyChecked
                           : state == BST_CHECKED     ? Qt::Checked
                                                      : Qt::Unchecked);
    } else if (Kind() == ControlKind::RadioButton) {
        static_cast<QAbstractButton*>(widget_)->setChecked(state == BST_CHECKED);
    }
}

int Control::AddString(std::string_view text) { return InsertString(-1, text); }

// An index of -1 appends, and valid indexes run from -1 to count. The result is the index used;
// with 3 items, index -1 returns 3. Other kinds return LB_ERR.
int Control::InsertString(int index, std::string_view text)
{
    Quiet quiet;
    if (Kind() == ControlKind::ListBox) {
        auto* list = static_cast<QListWidget*>(widget_);
        if (index < -1 || index > list->count())
            return LB_ERR;
        if (index == -1)
            index = list->count();
        list->insertItem(index, ToQString(text));
        return index;
    }
    if (Kind() == ControlKind::ComboBox) {
        auto* combo = static_cast<QComboBox*>(widget_);
        if (index < -1 || index > combo->count())
            return LB_ERR;
        if (index == -1)
            index = combo->count();
        // QComboBox selects the first entry of an empty box by itself; a Windows
        // combo box keeps no selection.
        const bool wasEmpty = combo->count() == 0;
        // The edit text is saved because clearing the current index below would also clear the
        // edit line of an editable combo box.
        const QString edit = combo->currentText();
        combo->insertItem(index, ToQString(text));
        if (wasEmpty) {
            combo->setCurrentIndex(-1);
            if (combo->isEditable())
                combo->setEditText(edit);
        }
        return index;
    }
    return LB_ERR;
}

// Returns the number of items left, or LB_ERR for a bad index or kind. If the deleted row was
// selected, no row is left selected in its place.
int Control::DeleteString(int index)
{
    Quiet quiet;
    if (Kind() == ControlKind::ListBox) {
        auto* list = static_cast<QListWidget*>(widget_);
        if (index < 0 || index >= list->count())
            return LB_ERR;
        // CurSel is read before the item is removed, while the index still refers to it.
        const bool wasSelected = CurSel() == index;
        delete list->takeItem(index);
        if (wasSelected) {
            list->setCurrentRow(-1);
            list->clearSelection();
        }
        return list->count();
    }
    if (Kind() == ControlKind::ComboBox) {
        auto* combo = static_cast<QComboBox*>(widget_);
        if (index < 0 || index >= combo->count())
            return LB_ERR;
        const bool wasSelected = combo->currentIndex() == index;
        combo->removeItem(index);
        // An editable combo keeps its edit text after losing the item, while a non-editable one is
        // left with no selection.
        if (wasSelected && !combo->isEditable())
            combo->setCurrentIndex(-1);
        return combo->count();
    }
    return LB_ERR;
}

// Empties a list or combo box. An editable combo box keeps the text typed in its edit line.
void Control::ResetContent()
{
    Quiet quiet;
    if (Kind() == ControlKind::ListBox)
        static_cast<QListWidget*>(widget_)->clear();
    else if (Kind() == ControlKind::ComboBox) {
        auto* combo = static_cast<QComboBox*>(widget_);
        const QString edit = combo->currentText();
        combo->clear();
        if (combo->isEditable())
            combo->setEditText(edit);
    }
}

int Control::Count() const
{
    if (Kind() == ControlKind::ListBox)
        return static_cast<QListWidget*>(widget_)->count();
    if (Kind() == ControlKind::ComboBox)
        return static_cast<QComboBox*>(widget_)->count();
    return 0;
}

// Count() is 0 for kinds without items, so every index fails this test and the casts below are
// reached only for list and combo boxes.
std::string Control::ItemText(int index) const
{
    if (index < 0 || index >= Count())
        return {};
    if (Kind() == ControlKind::ListBox)
        return FromQString(static_cast<QListWidget*>(widget_)->item(index)->text());
    return FromQString(static_cast<QComboBox*>(widget_)->itemText(index));
}

// In a list box, a current row counts only while its item is selected. After clearSelection, a
// current item can remain without being a selection.
int Control::CurSel() const
{
    if (Kind() == ControlKind::ListBox) {
        auto* list = static_cast<QListWidget*>(widget_);
        QListWidgetItem* item = list->currentItem();
        return item != nullptr && item->isSelected() ? list->currentRow() : -1;
    }
    if (Kind() == ControlKind::ComboBox)
        return static_cast<QComboBox*>(widget_)->currentIndex();
    return -1;
}

// An out-of-range index, such as -1, clears the selection and returns false.
bool Control::SetCurSel(int index)
{
    Quiet quiet;
    const bool valid = index >= 0 && index < Count();
    if (Kind() == ControlKind::ListBox) {
        auto* list = static_cast<QListWidget*>(widget_);
        if (valid) {
            list->setCurrentRow(index);
            list->scrollToItem(list->item(index));
        } else {
            list->setCurrentRow(-1);
            list->clearSelection();
        }
        return valid;
    }
    if (Kind() == ControlKind::ComboBox) {
        auto* combo = static_cast<QComboBox*>(widget_);
        combo->setCurrentIndex(valid ? index : -1);
        return valid;
    }
    return false;
}

// Only progress bars react. The range is ordered with min and max because low_ may exceed high_.
void Control::ApplyPos()
{
    if (Kind() != ControlKind::ProgressBar)
        return;
    auto* bar = static_cast<QProgressBar*>(widget_);
    bar->setRange(std::min(low_, high_), std::max(low_, high_));
    bar->setValue(pos_);
}

// The stored position is clamped again into the new range and pushed to the bar.
void Control::SetRange(int low, int high)
{
    low_ = low;
    high_ = high;
    SetPos(pos_);
}

// Clamps to low_ first and then to high_, and returns the earlier position. With a reversed range
// of 10 to 0, a position of 5 is raised to 10 and then cut to 0.
int Control::SetPos(int pos)
{
    const int previous = pos_;
    if (pos < low_)
        pos = low_;
    if (pos > high_)
        pos = high_;
    pos_ = pos;
    ApplyPos();
    return previous;
}

// Applies only to single-line edits. A limit of zero or less sets the length to 32767.
void Control::SetLimitText(int characters)
{
    if (Kind() == ControlKind::Edit && !(Style() & ES_MULTILINE))
        static_cast<QLineEdit*>(widget_)->setMaxLength(characters > 0 ? characters : 32767);
}

// A negative start removes the selection, and a negative end selects to the end of the text. With
// a text length of 5, SetSel(2, -1) selects 3 characters from index 2.
void Control::SetSel(int start, int end)
{
    if (Kind() != ControlKind::Edit || (Style() & ES_MULTILINE))
        return;
    auto* edit = static_cast<QLineEdit*>(widget_);
    const int length = static_cast<int>(edit->text().size());
    if (start < 0) {
        edit->deselect();
        return;
    }
    start = std::min(start, length);
    end = end < 0 ? length : std::min(end, length);
    edit->setSelection(start, end - start);
}

// pixels must hold width times height 32-bit ARGB values in rows with no padding, giving a stride
// of width * 4 bytes. The QImage only wraps the caller's memory, so copy() makes the pixmap
// independent of that buffer once this returns.
bool Control::SetPicture(int width, int height, const uint32_t* pixels)
{
    if (Kind() != ControlKind::Picture || width <= 0 || height <= 0 || pixels == nullptr)
        return false;
    const QImage view(reinterpret_cast<const uchar*>(pixels), width, height, static_cast<qsizetype>(width) * 4,
                      QImage::Format_ARGB32);
    static_cast<QLabel*>(widget_)->setPixmap(QPixmap::fromImage(view.copy()));
    return true;
}

// Creates the Qt widget for a template's kind and applies the style bits that Qt can express.
QWidget* MakeWidget(const ControlTemplate& t, QWidget* parent)
{
    const QString text = ToQtText(t, t.text);
    switch (t.kind) {
        case ControlKind::Static: {
            // Any ellipsis style gives a one-line eliding label. Path ellipsis cuts in the middle,
            // and every other ellipsis style cuts at the end.
            if (const uint32_t ellipsis = t.style & SS_ELLIPSISMASK) {
                auto* label =
                    new ElidingLabel(text, ellipsis == SS_PATHELLIPSIS ? Qt::ElideMiddle : Qt::ElideRight, parent);
                label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                return label;
            }
            auto* label = new QLabel(text, parent);
            // A plain static wraps its text. Center or right applies only when set alone; setting
            // both, or neither, gives left alignment.
            label->setAlignment((t.style & SS_CENTER) && !(t.style & SS_RIGHT)   ? Qt::AlignHCenter | Qt::AlignTop
                                : (t.style & SS_RIGHT) && !(t.style & SS_CENTER) ? Qt::AlignRight | Qt::AlignTop
                                                                                 : Qt::AlignLeft | Qt::AlignTop);
            label->setWordWrap(true);
            return label;
        }
        case ControlKind::Picture:
            // The text names the picture; it is not shown.
            return new QLabel(parent);
        case ControlKind::PushButton: {
            auto* button = new QPushButton(text, parent);
            // Turning off auto-default means only a button with BS_DEFPUSHBUTTON becomes the
            // default button.
            button->setAutoDefault(false);
            button->setDefault((t.style & BS_DEFPUSHBUTTON) != 0);
            return button;
        }
        case ControlKind::CheckBox:
            return new QCheckBox(text, parent);
        case ControlKind::RadioButton: {
            auto* radio = new QRadioButton(text, parent);
            radio->setAutoExclusive(false);  // the group is ours (WS_GROUP)
            return radio;
        }
        case ControlKind::GroupBox:
            return new QGroupBox(text, parent);
        case ControlKind::Edit: {
            if (t.style & ES_MULTILINE) {
                auto* edit = new QPlainTextEdit(parent);
                edit->setPlainText(text);
                edit->setReadOnly((t.style & ES_READONLY) != 0);
                // Tab moves the focus instead of inserting a tab character.
                edit->setTabChangesFocus(true);
                return edit;
            }
            auto* edit = new QLineEdit(text, parent);
            edit->setReadOnly((t.style & ES_READONLY) != 0);
            if (t.style & ES_PASSWORD)
                edit->setEchoMode(QLineEdit::Password);
            if (t.style & ES_NUMBER)
                edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
            // The low two style bits select the alignment; any other value leaves the text
            // left-aligned.
            if ((t.style & 3) == ES_CENTER)
                edit->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
            else if ((t.style & 3) == ES_RIGHT)
                edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            return edit;
        }
        case ControlKind::ListBox: {
            auto* list = new QListWidget(parent);
            list->setSelectionMode(QAbstractItemView::SingleSelection);
            return list;
        }
        case ControlKind::ComboBox: {
            auto* combo = new QComboBox(parent);
            // Only CBS_DROPDOWN gives an editable box. NoInsert stops Enter from adding the typed
            // text as a new item.
            combo->setEditable((t.style & 3) == CBS_DROPDOWN);
            combo->setInsertPolicy(QComboBox::NoInsert);
            if (combo->isEditable())
                combo->setEditText(text);
            return combo;
        }
        case ControlKind::ProgressBar: {
            auto* bar = new QProgressBar(parent);
            // The bar starts hidden-text at 0 in a range of 0 to 100 until the first SetRange or
            // SetPos.
            bar->setTextVisible(false);
            bar->setRange(0, 100);
            bar->setValue(0);
            return bar;
        }
    }
    // Reached only for a kind value that none of the cases above handles; it gives an empty
    // widget.
    return new QWidget(parent);
}

// Lists the kinds that can take the keyboard focus; statics, pictures, group boxes and progress
// bars cannot.
bool TakesFocus(ControlKind kind)
{
    switch (kind) {
        case ControlKind::PushButton:
        case ControlKind::Edit:
        case ControlKind::CheckBox:
        case ControlKind::RadioButton:
        case ControlKind::ListBox:
        case ControlKind::ComboBox:
            return true;
        default:
            return false;
    }
}

}  // namespace ui
