// List boxes (with tab stops and rows the layer draws itself) and combo boxes.
#include "ui/controls/lists.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>

#include "ui/app/beep.h"
#include "ui/app/text.h"
#include "ui/boxes/message_box.h"
#include "ui/controls/edits.h"
#include "ui/dialog/dialog.h"
#include "ui/dialog/dialog_internal.h"
#include "ui/paint/draw.h"

namespace ui {

namespace {

// Default distance of tab stops without a list of them, in dialog units.
constexpr int kDefaultTabStop = 32;

// Draws the entries of a list box as whole rows: the background across the whole
// width (inverted for the selected entry), the text with its tabs expanded to the
// list box's tab stops.
class RowDelegate : public QStyledItemDelegate {
public:
    // The delegate keeps a pointer to its list box and asks it on every paint for the row painter
    // and the tab stops.
    RowDelegate(const ListBox* owner, QObject* parent) : QStyledItemDelegate(parent), owner_(owner) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool selected = (option.state & QStyle::State_Selected) != 0;
        // With a row painter set, the painter draws the whole row; the toolkit's right and bottom
        // edges are inclusive, so they get +1, and a 100-pixel row from x 0 reaches row.right 100.
        if (owner_->RowPainter()) {
            ListRowPaint row;
            row.row = index.row();
            row.left = option.rect.left();
            row.top = option.rect.top();
            row.right = option.rect.right() + 1;
            row.bottom = option.rect.bottom() + 1;
            row.selected = selected;
            row.focused = (option.state & QStyle::State_HasFocus) != 0;
            row.text = FromQString(index.data().toString());
            // The painter's state is saved and restored around each row so pens or brushes set for
            // one row do not carry into the next.
            painter->save();
            DeviceContext dc(*painter);
            owner_->RowPainter()(dc, row);
            painter->restore();
            return;
        }
        const QPalette& palette = option.palette;
        painter->save();
        painter->fillRect(option.rect, selected ? palette.highlight() : palette.base());
        painter->setPen(selected ? palette.highlightedText().color() : palette.text().color());
        // Cell i starts 2 pixels into the row plus the pixel offset of tab stop i, and ends at the
        // next stop, or at the row's right edge for the last cell.
        const QStringList cells = index.data().toString().split(QChar('\t'));
        for (int i = 0; i < cells.size(); ++i) {
            const int left = option.rect.left() + 2 + (i == 0 ? 0 : owner_->TabStopPixels(i));
            const int right =
                i + 1 < cells.size() ? option.rect.left() + 2 + owner_->TabStopPixels(i + 1) : option.rect.right();
            // When a stop lies past the row's right edge, the cell gets zero width instead of a
            // negative one.
            painter->drawText(QRect(left, option.rect.top(), std::max(0, right - left), option.rect.height()),
                              Qt::AlignLeft | Qt::AlignVCenter, cells[i]);
        }
        painter->restore();
    }

private:
    const ListBox* owner_;
};

// Keeps the application's style but drops a combo's list below the box, as many
// entries high as set, instead of opening it over the box with every entry.
class DropBelowStyle : public QProxyStyle {
public:
    // Proxies the application's current style by name and is parented to the application, so it
    // lives as long as the application does.
    DropBelowStyle() : QProxyStyle(QApplication::style()->name()) { setParent(qApp); }
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* answer) const override
    {
        // Answering 0 to SH_ComboBox_Popup makes the list drop below the box, limited by
        // setMaxVisibleItems, instead of popping up over it.
        if (hint == QStyle::SH_ComboBox_Popup)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, answer);
    }
};

// All combo boxes share one instance; the QPointer turns null if the style is destroyed, and the
// next call makes a new one.
QStyle* DropBelow()
{
    static QPointer<DropBelowStyle> style;
    if (style.isNull())
        style = new DropBelowStyle;
    return style;
}

}  // namespace

QWidget* MakeListBoxWidget(const ControlTemplate&, QWidget* parent)
{
    auto* list = new QListWidget(parent);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    return list;
}

QWidget* MakeComboBoxWidget(const ControlTemplate& t, QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->setStyle(DropBelow());
    // Only CBS_DROPDOWN in the low two style bits gives an edit field; NoInsert keeps Enter from
    // adding the typed text as a new entry.
    combo->setEditable((t.style & 3) == CBS_DROPDOWN);
    combo->setInsertPolicy(QComboBox::NoInsert);
    if (combo->isEditable())
        combo->setEditText(ToQString(t.text));
    return combo;
}

// A description gives a combo box the height it has with its list dropped down.
// Closed, it is one line of its font plus its frame high; the list below it takes
// as many entries as the rest of that height holds.
void PlaceComboBoxWidget(QWidget* w, int x, int y, int width, int droppedHeight)
{
    auto* combo = static_cast<QComboBox*>(w);
    // With a dropped height of 100, a size hint of 22 and a 16-pixel font, the box is 22 high
    // closed and its list shows (100 - 22) / 16 = 4 entries; at least one entry always shows.
    const int closed = std::min(droppedHeight, combo->sizeHint().height());
    combo->setGeometry(x, y, width, closed);
    const int row = std::max(1, QFontMetrics(combo->font()).height());
    combo->setMaxVisibleItems(std::max(1, (droppedHeight - closed) / row));
}

// ---------------------------------------------------------------- ListBox

namespace {
// These casts assume the widget came from the matching maker above.
QListWidget* AsList(QWidget* w) { return static_cast<QListWidget*>(w); }
QComboBox* AsCombo(QWidget* w) { return static_cast<QComboBox*>(w); }
}  // namespace

int ListBox::FocusNotification(bool gained) const { return gained ? LBN_SETFOCUS : LBN_KILLFOCUS; }

int ListBox::InsertString(int index, std::string_view text)
{
    Quiet quiet;
    auto* list = AsList(Widget());
    // Index -1 or the current count appends; with 3 entries, index 3 gives 3, while index 4 or -2
    // gives LB_ERR.
    if (index < -1 || index > list->count())
        return LB_ERR;
    if (index == -1)
        index = list->count();
    list->insertItem(index, ToQString(text));
    return index;
}

int ListBox::DeleteString(int index)
{
    Quiet quiet;
    auto* list = AsList(Widget());
    if (index < 0 || index >= list->count())
        return LB_ERR;
    // The selection is checked before removal; if the removed row was selected, the current row
    // and selection are cleared so no neighbouring row becomes selected in its place. Returns the
    // number of entries left.
    const bool wasSelected = CurSel() == index;
    delete list->takeItem(index);
    if (wasSelected) {
        list->setCurrentRow(-1);
        list->clearSelection();
    }
    return list->count();
}

void ListBox::ResetContent()
{
    Quiet quiet;
    AsList(Widget())->clear();
}

int ListBox::Count() const { return AsList(Widget())->count(); }

std::string ListBox::ItemText(int index) const
{
    if (index < 0 || index >= Count())
        return {};
    return FromQString(AsList(Widget())->item(index)->text());
}

int ListBox::CurSel() const
{
    auto* list = AsList(Widget());
    QListWidgetItem* item = list->currentItem();
    // A current row that is not selected counts as no selection (-1).
    return item != nullptr && item->isSelected() ? list->currentRow() : -1;
}

bool ListBox::SetCurSel(int index)
{
    Quiet quiet;
    auto* list = AsList(Widget());
    // Any index out of range, -1 included, clears the selection and returns false.
    const bool valid = index >= 0 && index < Count();
    if (valid) {
        list->setCurrentRow(index);
        list->scrollToItem(list->item(index));
    } else {
        list->setCurrentRow(-1);
        list->clearSelection();
    }
    return valid;
}

bool ListBox::SetTabStops(const std::vector<int>& dialogUnits)
{
    // Stops must be ascending (equal neighbours pass) and all positive; otherwise false is
    // returned and the old stops stay.
    if (!std::is_sorted(dialogUnits.begin(), dialogUnits.end()) ||
        std::any_of(dialogUnits.begin(), dialogUnits.end(), [](int u) { return u <= 0; }))
        return false;
    tabStops_ = dialogUnits;
    Widget()->update();
    return true;
}

int ListBox::TabStopPixels(int tabs) const
{
    if (tabs <= 0)
        return 0;
    int units = 0;
    // With stops {20, 50}, tab 1 is at 20 and tab 2 at 50, and tab 3 repeats the last step, 50 +
    // 30 = 80. With one stop {24}, tab 3 is at 24 + 24 * 2 = 72. Without stops, tab 2 is at 32 * 2
    // = 64. The result is in dialog units, then converted to pixels by the owning dialog.
    if (static_cast<size_t>(tabs) <= tabStops_.size()) {
        units = tabStops_[tabs - 1];
    } else {
        // Past the last stop (or without stops) the distance of the last two
        // stops repeats (the default distance without any).
        const int last = tabStops_.empty() ? 0 : tabStops_.back();
        const int step = tabStops_.size() >= 2   ? tabStops_.back() - tabStops_[tabStops_.size() - 2]
                         : tabStops_.size() == 1 ? tabStops_.back()
                                                 : kDefaultTabStop;
        units = last + step * (tabs - static_cast<int>(tabStops_.size()));
    }
    return Owner().UnitsToPixelsX(units);
}

void ListBox::SetRowPainter(ListRowPainter painter)
{
    auto* list = AsList(Widget());
    // A RowDelegate is already installed if a painter was set before or if the style made Wire
    // install one; the delegate is installed only once and stays even when the painter is later
    // cleared, and then it draws the tabbed rows itself.
    const bool had = static_cast<bool>(painter_) || (Style() & (LBS_OWNERDRAWFIXED | LBS_USETABSTOPS));
    painter_ = std::move(painter);
    if (!had && painter_)
        list->setItemDelegate(new RowDelegate(this, list));
    list->viewport()->update();
}

void ListBox::Wire()
{
    auto* list = AsList(Widget());
    if (Style() & (LBS_OWNERDRAWFIXED | LBS_USETABSTOPS))
        list->setItemDelegate(new RowDelegate(this, list));
    // Both notifications go through Guarded, and a row change of any origin reports LBN_SELCHANGE.
    QObject::connect(list, &QListWidget::currentRowChanged, list, Guarded([this] { Notify(LBN_SELCHANGE); }));
    QObject::connect(list, &QListWidget::itemDoubleClicked, list, Guarded([this] { Notify(LBN_DBLCLK); }));
}

// ---------------------------------------------------------------- ComboBox

std::string ComboBox::Text() const
{
    auto* combo = AsCombo(Widget());
    // An editable box reports its edit text even with no entry chosen; a drop-down list without a
    // selection reports an empty string.
    if (combo->isEditable())
        return FromQString(combo->currentText());
    return combo->currentIndex() < 0 ? std::string() : FromQString(combo->currentText());
}

bool ComboBox::SetText(std::string_view text)
{
    auto* combo = AsCombo(Widget());
    // A box without an edit field refuses the text and returns false.
    if (!combo->isEditable())
        return false;
    Quiet quiet;
    combo->setEditText(ToQString(text));
    return true;
}

int ComboBox::FocusNotification(bool gained) const { return gained ? CBN_SETFOCUS : CBN_KILLFOCUS; }

bool ComboBox::IsDroppedDown() const
{
    auto* combo = AsCombo(Widget());
    // The box counts as dropped down while its list view is visible.
    return combo->view() != nullptr && combo->view()->isVisible();
}

int ComboBox::InsertString(int index, std::string_view text)
{
    Quiet quiet;
    auto* combo = AsCombo(Widget());
    if (index < -1 || index > combo->count())
        return LB_ERR;
    if (index == -1)
        index = combo->count();
    // The toolkit selects the first entry of an empty box by itself; ours keeps
    // no selection.
    const bool wasEmpty = combo->count() == 0;
    const QString edit = combo->currentText();
    combo->insertItem(index, ToQString(text));
    if (wasEmpty) {
        combo->setCurrentIndex(-1);
        if (combo->isEditable())
            combo->setEditText(edit);
    }
    return index;
}

int ComboBox::DeleteString(int index)
{
    Quiet quiet;
    auto* combo = AsCombo(Widget());
    if (index < 0 || index >= combo->count())
        return LB_ERR;
    const bool wasSelected = combo->currentIndex() == index;
    combo->removeItem(index);
    // An editable box keeps its index and edit text after its selected entry is removed; a
    // drop-down list loses its selection.
    if (wasSelected && !combo->isEditable())
        combo->setCurrentIndex(-1);
    return combo->count();
}

void ComboBox::ResetContent()
{
    Quiet quiet;
    auto* combo = AsCombo(Widget());
    // Clearing the entries would also clear the edit field, so its text is kept and put back for
    // an editable box.
    const QString edit = combo->currentText();
    combo->clear();
    if (combo->isEditable())
        combo->setEditText(edit);
}

int ComboBox::Count() const { return AsCombo(Widget())->count(); }

std::string ComboBox::ItemText(int index) const
{
    if (index < 0 || index >= Count())
        return {};
    return FromQString(AsCombo(Widget())->itemText(index));
}

int ComboBox::CurSel() const { return AsCombo(Widget())->currentIndex(); }

bool ComboBox::SetCurSel(int index)
{
    Quiet quiet;
    const bool valid = index >= 0 && index < Count();
    AsCombo(Widget())->setCurrentIndex(valid ? index : -1);
    return valid;
}

int ComboBox::SelectString(std::string_view prefix)
{
    const QString wanted = ToQString(prefix);
    auto* combo = AsCombo(Widget());
    for (int i = 0; i < combo->count(); ++i) {
        // Selects the first entry that starts with the prefix, ignoring case; an empty prefix
        // matches entry 0, and with no match LB_ERR is returned and the selection stays.
        if (combo->itemText(i).startsWith(wanted, Qt::CaseInsensitive)) {
            SetCurSel(i);
            return i;
        }
    }
    return LB_ERR;
}

// A negative limit is stored as 0, meaning no limit.
void ComboBox::SetLimitText(int characters) { limit_ = std::max(0, characters); }

void ComboBox::Wire()
{
    auto* combo = AsCombo(Widget());
    // activated comes only from the user's choice, so SetCurSel does not report CBN_SELCHANGE.
    QObject::connect(combo, qOverload<int>(&QComboBox::activated), combo, Guarded([this] { Notify(CBN_SELCHANGE); }));
    if (QLineEdit* edit = combo->lineEdit()) {
        // The edit field keeps the rule of a single-line edit: one line of an
        // insertion, and one with a character code page 1252 lacks refused whole
        // with a beep and, once the key is done with, the word on what the field
        // takes.
        KeepOneLineRule(edit, [life = Life(), combo](bool noCp1252Form) {
            Beep();
            if (noCp1252Form)
                QTimer::singleShot(0, combo, [life] {
                    if (!life.expired())
                        ShowControlMessage(EditBase::kNoCp1252FormMessage, MB_OK | MB_ICONEXCLAMATION);
                });
        });
        QObject::connect(edit, &QLineEdit::textEdited, combo, Guarded([this, edit] {
                             // What was typed beyond the limit is taken back before the caret.
                             const int excess = static_cast<int>(edit->text().size()) - limit_;
                             if (limit_ > 0 && excess > 0) {
                                 const int caret = std::max(0, edit->cursorPosition() - excess);
                                 QString text = edit->text();
                                 text.remove(caret, excess);
                                 edit->setText(text);
                                 edit->setCursorPosition(caret);
                             }
                             // textEdited is not sent for setText, so the trimming above does not
                             // run this handler again; CBN_EDITCHANGE is reported once per user
                             // edit.
                             Notify(CBN_EDITCHANGE);
                         }));
    }
}

}  // namespace ui
