// The keyboard ways through a dialog window: Tab and Shift+Tab walk the tab
// stops in the order of the descriptions (the dialog's own controls, then the
// pages inside it), a radio group is one stop entered at its checked button,
// the arrow keys move the choice inside a radio group, and Alt with a letter
// marked by "&" in a label or button acts on that control. The focused control
// carries a mark drawn by the layer.
#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

#include "ui/controls/buttons.h"
#include "ui/controls/edits.h"
#include "ui/controls/pages.h"
#include "ui/controls/statics.h"
#include "ui/dialog/dialog_internal.h"

namespace ui {

namespace {

// The focus mark: a line of kMarkWidth pixels, kMarkGap pixels outside the
// control.
constexpr int kMarkWidth = 1;
constexpr int kMarkGap = 2;

// One control of the window in focus-chain order, with the widget that takes
// the focus for it.
struct Entry {
    Control* control = nullptr;
    QWidget* target = nullptr;
    Dialog* dialog = nullptr;
    int group = 0;  // radio group number within `dialog`, 0: no radio button
};

// Every control of the window `top` in the order the widgets were made: a
// dialog's controls in the order of its description, pages after the dialog
// they lie in. A control whose own widget takes no focus (a placeholder) is
// represented by the first widget inside it that does, or by the window that
// took over its place.
std::vector<Entry> ControlsInOrder(QWidget* top)
{
    std::vector<Entry> entries;
    for (QWidget* w = top->nextInFocusChain(); w != nullptr && w != top; w = w->nextInFocusChain()) {
        if (w->window() != top)
            continue;
        const Location where = Locate(w);
        if (where.control == nullptr)
            continue;
        QWidget* own = DialogDispatch::WidgetOf(where.control);
        bool known = false;
        for (Entry& e : entries)
            if (e.control == where.control) {
                known = true;
                // A placeholder takes the first focusable widget inside it.
                if (e.target == nullptr && w != own && (w->focusPolicy() & Qt::TabFocus))
                    e.target = w;
            }
        if (known)
            continue;
        Entry e;
        e.control = where.control;
        e.dialog = where.dialog;
        QWidget* standIn = StandInOf(where.control);
        if (where.control->TakesFocus())
            e.target = own;
        else if (standIn != nullptr && (standIn->focusPolicy() & Qt::TabFocus))
            e.target = standIn;
        else if (w != own && (w->focusPolicy() & Qt::TabFocus))
            e.target = w;
        if (auto* radio = dynamic_cast<RadioButton*>(where.control))
            e.group = radio->Group();
        entries.push_back(e);
    }
    return entries;
}

// Whether the user can put the focus on the entry's control now.
bool Reachable(const Entry& e, QWidget* top)
{
    if (e.target == nullptr)
        return false;
    QWidget* own = DialogDispatch::WidgetOf(e.control);
    // A control whose place another window took is hidden behind it: that
    // window's state counts.
    if (e.target == StandInOf(e.control))
        own = e.target;
    return own->isVisibleTo(top) && own->isEnabled() && e.target->isVisibleTo(top) && e.target->isEnabled();
}

bool ReadOnly(const Control* c)
{
    const auto* edit = dynamic_cast<const EditBase*>(c);
    return edit != nullptr && edit->IsReadOnly();
}

bool SameGroup(const Entry& a, const Entry& b) { return a.group != 0 && a.group == b.group && a.dialog == b.dialog; }

// Whether an entry is a tab stop: marked WS_TABSTOP (a radio button: any button
// of its group so marked) and not read-only.
bool IsStop(const std::vector<Entry>& entries, size_t i)
{
    const Entry& e = entries[i];
    if (ReadOnly(e.control))
        return false;
    if (e.group == 0)
        return (e.control->Style() & WS_TABSTOP) != 0;
    for (const Entry& other : entries)
        if (SameGroup(other, e) && (other.control->Style() & WS_TABSTOP))
            return true;
    return false;
}

// Where the focus lands on a radio group: its checked button, else the one
// reached.
const Entry& GroupTarget(const std::vector<Entry>& entries, const Entry& reached, QWidget* top)
{
    for (const Entry& e : entries)
        if (SameGroup(e, reached) && Reachable(e, top) && dynamic_cast<RadioButton*>(e.control)->Check() == BST_CHECKED)
            return e;
    return reached;
}

std::optional<size_t> IndexOf(const std::vector<Entry>& entries, const Control* c)
{
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].control == c)
            return i;
    return std::nullopt;
}

Control* FocusedControl(QWidget* top)
{
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr || focus->window() != top)
        return nullptr;
    return Locate(focus).control;
}

void FocusEntry(const Entry& e, Qt::FocusReason reason) { e.target->setFocus(reason); }

// The focus mark: a frame around the focused control, above its siblings,
// transparent to the mouse.
class FocusMark : public QWidget {
public:
    explicit FocusMark(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QPen pen(palette().color(QPalette::Highlight));
        pen.setWidth(kMarkWidth);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(rect()).adjusted(kMarkWidth / 2.0, kMarkWidth / 2.0, -kMarkWidth / 2.0, -kMarkWidth / 2.0));
    }
};

// Follows the marked control's moves, size changes and hiding.
class MarkFollower : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::EnabledChange:
                if (watched == marked)
                    Place();
                break;
            default:
                break;
        }
        return false;
    }

    void MarkWidget(QWidget* w)
    {
        if (marked == w) {
            Place();
            return;
        }
        if (!marked.isNull())
            marked->removeEventFilter(this);
        marked = w;
        if (!marked.isNull())
            marked->installEventFilter(this);
        Place();
    }

    void Place()
    {
        if (marked.isNull() || marked->parentWidget() == nullptr || !marked->isVisible()) {
            if (!mark.isNull())
                mark->hide();
            return;
        }
        QWidget* parent = marked->parentWidget();
        if (mark.isNull() || mark->parentWidget() != parent) {
            delete mark.data();
            mark = new FocusMark(parent);
        }
        mark->setGeometry(marked->geometry().adjusted(-kMarkGap - kMarkWidth, -kMarkGap - kMarkWidth,
                                                      kMarkGap + kMarkWidth, kMarkGap + kMarkWidth));
        mark->raise();
        mark->show();
        mark->update();
    }

    QPointer<QWidget> marked;
    QPointer<FocusMark> mark;
};

MarkFollower* Follower()
{
    static QPointer<MarkFollower> follower;
    if (follower.isNull())
        follower = new MarkFollower;
    if (follower->parent() == nullptr && qApp != nullptr)
        follower->setParent(qApp);
    return follower.data();
}

}  // namespace

void UpdateFocusMark(QWidget* now)
{
    if (qApp == nullptr)
        return;
    const Location where = now != nullptr ? Locate(now) : Location{};
    QWidget* own = where.control != nullptr ? DialogDispatch::WidgetOf(where.control) : nullptr;
    // A placeholder's inner window is marked itself.
    if (own != nullptr && !where.control->TakesFocus())
        own = now;
    Follower()->MarkWidget(own);
}

bool MoveTabStop(QWidget* top, bool backwards)
{
    const std::vector<Entry> entries = ControlsInOrder(top);
    if (entries.empty())
        return false;
    const Control* current = FocusedControl(top);
    const std::optional<size_t> at = IndexOf(entries, current);
    const size_t n = entries.size();
    size_t i = at ? *at : (backwards ? 0 : n - 1);
    for (size_t tries = 0; tries < n; ++tries) {
        i = backwards ? (i + n - 1) % n : (i + 1) % n;
        const Entry& e = entries[i];
        if (at && (i == *at || SameGroup(e, entries[*at])))
            continue;
        if (!Reachable(e, top) || !IsStop(entries, i))
            continue;
        const Entry& target = e.group != 0 ? GroupTarget(entries, e, top) : e;
        FocusEntry(target, backwards ? Qt::BacktabFocusReason : Qt::TabFocusReason);
        return true;
    }
    return false;
}

bool StepRadioGroup(QWidget* top, int step)
{
    const std::vector<Entry> entries = ControlsInOrder(top);
    const Control* current = FocusedControl(top);
    const std::optional<size_t> at = IndexOf(entries, current);
    if (!at || entries[*at].group == 0)
        return false;
    std::vector<size_t> members;
    for (size_t i = 0; i < entries.size(); ++i)
        if ((i == *at || SameGroup(entries[i], entries[*at])) && Reachable(entries[i], top))
            members.push_back(i);
    size_t pos = 0;
    while (members[pos] != *at)
        ++pos;
    const size_t next = members[(pos + members.size() + (step < 0 ? -1 : 1)) % members.size()];
    const Entry& e = entries[next];
    FocusEntry(e, Qt::OtherFocusReason);
    // Choosing by arrow is a click: the button checks itself, clears the group
    // and reports BN_CLICKED.
    auto* button = static_cast<QAbstractButton*>(DialogDispatch::WidgetOf(e.control));
    if (!button->isChecked())
        button->click();
    return true;
}

unsigned char MnemonicOf(std::string_view text)
{
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&')
            continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        return static_cast<unsigned char>(text[i + 1]);
    }
    return 0;
}

static unsigned char FoldMnemonic(unsigned char ch)
{
    if (ch >= 'a' && ch <= 'z')
        return static_cast<unsigned char>(ch - 0x20);
    if (ch >= 0xE0 && ch <= 0xFE && ch != 0xF7)
        return static_cast<unsigned char>(ch - 0x20);
    return ch;
}

bool PressMnemonic(QWidget* top, unsigned char ch)
{
    if (ch == 0)
        return false;
    const unsigned char wanted = FoldMnemonic(ch);
    const std::vector<Entry> entries = ControlsInOrder(top);
    const std::optional<size_t> at = IndexOf(entries, FocusedControl(top));
    const size_t n = entries.size();
    size_t i = at ? *at : n - 1;
    for (size_t tries = 0; tries < n; ++tries) {
        i = (i + 1) % n;
        const Entry& e = entries[i];
        if (!e.control->IsLabel())
            continue;
        QWidget* own = DialogDispatch::WidgetOf(e.control);
        if (!own->isVisibleTo(top) || !own->isEnabled())
            continue;
        if (FoldMnemonic(MnemonicOf(e.control->Text())) != wanted)
            continue;
        if (e.target == nullptr) {
            // A label: the focus goes to the next control that takes it.
            for (size_t k = 1; k < n; ++k) {
                const Entry& next = entries[(i + k) % n];
                if (!Reachable(next, top) || ReadOnly(next.control))
                    continue;
                FocusEntry(next.group != 0 ? GroupTarget(entries, next, top) : next, Qt::ShortcutFocusReason);
                return true;
            }
            return false;
        }
        if (!Reachable(e, top))
            continue;
        auto* button = qobject_cast<QAbstractButton*>(own);
        if (button == nullptr)
            continue;
        if (dynamic_cast<PushButton*>(e.control) == nullptr)
            FocusEntry(e, Qt::ShortcutFocusReason);
        if (dynamic_cast<RadioButton*>(e.control) == nullptr || !button->isChecked())
            button->click();
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- Dialog

bool Dialog::NextTabStop(bool backwards)
{
    QWidget* w = Widget();
    return w != nullptr && MoveTabStop(w->window(), backwards);
}

bool Dialog::StepRadio(int step)
{
    QWidget* w = Widget();
    return w != nullptr && StepRadioGroup(w->window(), step);
}

}  // namespace ui
