// The keyboard ways through a dialog as a user goes them: Tab and Shift+Tab,
// radio groups by their group marks, the arrows and Space in a group, "&"
// mnemonics with Alt, the focus mark, and edits that refuse what they cannot
// hold. Real widgets, keys sent as the platform sends them, results read from
// what the dialog reports and shows.
#include "support/widget_access.h"
#include "ui/dialog/dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>

#include <string>
#include <vector>

#include "dialog_support.h"
#include "ui/app/beep.h"
#include "ui/boxes/message_box.h"
#include "ui/controls/buttons.h"
#include "ui/controls/edits.h"

using namespace ui;
using namespace dialog_test;

namespace {

constexpr uint32_t kGroupTab = WS_VISIBLE | WS_TABSTOP | WS_GROUP;

QWidget* W(Dialog& d, int id) { return WidgetForTests(*d.Item(id)); }

// Presses a key on whatever has the focus.
void KeyOnFocus(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {})
{
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    Press(target, key, mods, text);
    QApplication::processEvents();
}

// Types characters into the focus.
void TypeKeys(const QString& text)
{
    for (QChar ch : text)
        KeyOnFocus(ch.isLetter() ? ch.toUpper().unicode() : ch.unicode(), Qt::NoModifier, QString(ch));
}

struct Shown {
    explicit Shown(Dialog& d) : dialog(d)
    {
        EXPECT_TRUE(d.Create());
        d.ShowWindow(SW_SHOW);
        EXPECT_TRUE(Activate(WidgetForTests(d)));
    }
    ~Shown() { dialog.DestroyWindow(); }
    Dialog& dialog;
};

// Counts the beeps while it lives.
struct BeepCounter {
    BeepCounter()
    {
        before = SetBeepHandler([this] { ++count; });
    }
    ~BeepCounter() { SetBeepHandler(before); }
    int count = 0;
    std::function<void()> before;
};

// Keeps every box's text and answers OK.
struct Boxes : MessageBoxBackend {
    Boxes() { before = SetMessageBoxBackend(this); }
    ~Boxes() override { SetMessageBoxBackend(before); }
    int Show(const BoxRequest& r) override
    {
        texts.emplace_back(r.text);
        types.push_back(r.type);
        return IDOK;
    }
    std::vector<std::string> texts;
    std::vector<uint32_t> types;
    MessageBoxBackend* before = nullptr;
};

// A form with one control of each kind that takes input, and some that Tab
// must pass by.
enum : int {
    kFirstName = 10,
    kShownOnly = 11,
    kOff = 12,
    kHiddenEdit = 13,
    kAuto = 20,
    kManual = 21,
    kOther = 22,
    kAddress = 30,
    kSave = 40,
    kKind = 41,
    kChoices = 42,
    kRows = 43,
};

DialogTemplate Form()
{
    DialogTemplate t;
    t.caption = "Formular";
    t.cx = 240;
    t.cy = 170;
    t.controls = {
        {-1, ControlKind::Static, "Name:", 7, 7, 50, 10},
        {kFirstName, ControlKind::Edit, "", 60, 5, 100, 12, kGroupTab},
        {kShownOnly, ControlKind::Edit, "fest", 60, 20, 100, 12, kTab | ES_READONLY},
        {kOff, ControlKind::Edit, "", 60, 35, 100, 12, kTab | WS_DISABLED},
        {kHiddenEdit, ControlKind::Edit, "", 60, 50, 100, 12, WS_TABSTOP},
        {kAuto, ControlKind::RadioButton, "Automatisch", 7, 65, 80, 10, kGroupTab},
        {kManual, ControlKind::RadioButton, "Von Hand", 7, 77, 80, 10, kTab},
        {kOther, ControlKind::RadioButton, "Anders", 7, 89, 80, 10, WS_VISIBLE},
        {-1, ControlKind::Static, "Adresse:", 7, 103, 50, 10, WS_VISIBLE | WS_GROUP},
        {kAddress, ControlKind::Edit, "", 60, 101, 100, 12, kGroupTab},
        {kSave, ControlKind::CheckBox, "Speichern", 7, 117, 80, 10, kTab},
        {kKind, ControlKind::ComboBox, "", 100, 117, 80, 60, kTab | CBS_DROPDOWNLIST},
        {kChoices, ControlKind::ListBox, "", 190, 5, 45, 60, kTab},
        {kRows, ControlKind::ListView, "", 190, 70, 45, 40, kTab},
        {IDOK, ControlKind::PushButton, "OK", 130, 150, 50, 14, kGroupTab | BS_DEFPUSHBUTTON},
        {IDCANCEL, ControlKind::PushButton, "Abbrechen", 184, 150, 50, 14, kTab},
    };
    return t;
}

std::vector<int> Walk(Dialog& d, int steps, Qt::KeyboardModifiers mods)
{
    std::vector<int> seen;
    for (int i = 0; i < steps; ++i) {
        KeyOnFocus(mods & Qt::ShiftModifier ? Qt::Key_Backtab : Qt::Key_Tab, mods);
        seen.push_back(d.FocusId());
    }
    return seen;
}

}  // namespace

// Tab reaches every control that takes input, buttons too, in the order of the
// description; it passes read-only, disabled and hidden ones by; the radio
// group is one stop, entered at its checked button, wherever the walk comes from.
TEST(Keyboard, TabWalksTheStopsInTheDescriptionsOrder)
{
    RecordingDialog d(Form());
    Shown shown(d);
    d.SetCheck(kManual, BST_CHECKED);
    d.SetFocusTo(kFirstName);
    EXPECT_EQ(Walk(d, 9, Qt::NoModifier),
              (std::vector<int>{kManual, kAddress, kSave, kKind, kChoices, kRows, IDOK, IDCANCEL, kFirstName}));
    EXPECT_EQ(Walk(d, 9, Qt::ShiftModifier),
              (std::vector<int>{IDCANCEL, IDOK, kRows, kChoices, kKind, kSave, kAddress, kManual, kFirstName}));
    // A field that became read-only is passed by, one that became editable is a stop.
    d.Item<Edit>(kAddress)->SetReadOnly(true);
    d.Item<Edit>(kShownOnly)->SetReadOnly(false);
    d.SetFocusTo(kFirstName);
    EXPECT_EQ(Walk(d, 3, Qt::NoModifier), (std::vector<int>{kShownOnly, kManual, kSave}));
    // Without a checked button the group is entered at the button reached.
    d.SetCheck(kManual, BST_UNCHECKED);
    d.SetFocusTo(kSave);
    EXPECT_EQ(Walk(d, 1, Qt::ShiftModifier), (std::vector<int>{kOther}));
}

// A radio group runs from one group mark to the next, whatever the ids: two
// buttons with ids apart are one group, consecutive ids split by a mark are two.
TEST(Keyboard, RadioGroupsFollowTheGroupMarks)
{
    struct Case {
        const char* why;
        int first, second, third;
        uint32_t secondStyle, thirdStyle;
        bool secondClearsFirst, thirdClearsFirst;
    } const cases[] = {
        {"ids apart, one group", 1056, 1058, 1070, kTab, kTab, true, true},
        {"consecutive ids, a mark between", 200, 201, 202, kGroupTab, kTab, false, false},
        {"a label without a mark stays in the group", 300, 301, 305, kTab, kTab, true, true},
    };
    for (const Case& c : cases) {
        DialogTemplate t;
        t.cx = 200;
        t.cy = 80;
        t.controls = {
            {c.first, ControlKind::RadioButton, "Alles", 7, 7, 60, 10, kGroupTab},
            {c.second, ControlKind::RadioButton, "Seiten", 7, 19, 60, 10, c.secondStyle},
            {-1, ControlKind::Static, "von", 70, 19, 20, 10, WS_VISIBLE},
            {c.third, ControlKind::RadioButton, "Auswahl", 7, 31, 60, 10, c.thirdStyle},
            {IDOK, ControlKind::PushButton, "OK", 7, 50, 50, 14, kGroupTab},
        };
        RecordingDialog d(t);
        Shown shown(d);
        d.SetCheck(c.first, BST_CHECKED);
        d.SetFocusTo(c.first);
        KeyOnFocus(Qt::Key_Down);
        EXPECT_EQ(d.FocusId(), c.secondClearsFirst ? c.second : c.first) << c.why;
        static_cast<QAbstractButton*>(W(d, c.second))->click();
        EXPECT_EQ(d.GetCheck(c.first), c.secondClearsFirst ? BST_UNCHECKED : BST_CHECKED) << c.why;
        static_cast<QAbstractButton*>(W(d, c.first))->click();
        static_cast<QAbstractButton*>(W(d, c.third))->click();
        EXPECT_EQ(d.GetCheck(c.first), c.thirdClearsFirst ? BST_UNCHECKED : BST_CHECKED) << c.why;
    }
}

// The arrows move the choice within the group (round at its ends, past a
// disabled button); each move is a click the dialog hears; Space chooses the
// focused button and a second Space leaves it chosen.
TEST(Keyboard, ArrowsMoveTheChoiceWithinTheGroupAndSpaceChooses)
{
    RecordingDialog d(Form());
    Shown shown(d);
    d.SetCheck(kAuto, BST_CHECKED);
    d.SetFocusTo(kAuto);
    struct Step {
        int key;
        int focus;
    } const steps[] = {
        {Qt::Key_Down, kManual}, {Qt::Key_Right, kOther}, {Qt::Key_Down, kAuto},
        {Qt::Key_Up, kOther},    {Qt::Key_Left, kManual},
    };
    for (const Step& s : steps) {
        const size_t clicks = d.CommandsFor(s.focus).size();
        KeyOnFocus(s.key);
        EXPECT_EQ(d.FocusId(), s.focus);
        for (int id : {kAuto, kManual, kOther})
            EXPECT_EQ(d.GetCheck(id), id == s.focus ? BST_CHECKED : BST_UNCHECKED) << s.focus << " " << id;
        EXPECT_EQ(d.CommandsFor(s.focus).size(), clicks + 1) << s.focus;
    }
    d.EnableItem(kOther, false);
    KeyOnFocus(Qt::Key_Up);
    EXPECT_EQ(d.FocusId(), kAuto);
    KeyOnFocus(Qt::Key_Up);
    EXPECT_EQ(d.FocusId(), kManual);

    d.SetCheck(kManual, BST_UNCHECKED);
    d.SetCheck(kAuto, BST_CHECKED);
    KeyOnFocus(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    EXPECT_EQ(d.GetCheck(kManual), BST_CHECKED);
    EXPECT_EQ(d.GetCheck(kAuto), BST_UNCHECKED);
    KeyOnFocus(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    EXPECT_EQ(d.GetCheck(kManual), BST_CHECKED);
}

// Whichever control has the focus carries a frame just outside it, in the
// highlight colour; the control that lost the focus carries none.
TEST(Keyboard, TheFocusedControlIsMarked)
{
    RecordingDialog d(Form());
    Shown shown(d);
    QWidget* window = WidgetForTests(d);
    const QColor mark = window->palette().color(QPalette::Highlight);
    // A point of the frame: left of the control, at its middle height.
    auto ring = [&](int id) {
        const QRect g = W(d, id)->geometry();
        return QPoint(g.left() - 3, g.center().y());
    };
    const int kinds[] = {kFirstName, kManual, kSave, kKind, kChoices, kRows, IDOK};
    for (int id : kinds) {
        d.SetFocusTo(id);
        QApplication::processEvents();
        const QImage image = window->grab().toImage();
        for (int other : kinds)
            EXPECT_EQ(QColor(image.pixel(ring(other))) == mark, other == id) << "focus " << id << " at " << other;
    }
}

// Alt with the letter that "&" marks: a label hands the focus to the control
// after it, a push button is clicked, a check box toggled, a radio button
// chosen; the label shows its text without the "&".
TEST(Keyboard, AltWithAMarkedLetterActsOnItsControl)
{
    DialogTemplate t;
    t.cx = 200;
    t.cy = 100;
    t.controls = {
        {-1, ControlKind::Static, "&vor", 7, 7, 30, 10},
        {100, ControlKind::Edit, "", 40, 5, 40, 12, kGroupTab},
        {-1, ControlKind::Static, "&bis", 90, 7, 30, 10},
        {101, ControlKind::Edit, "", 120, 5, 40, 12, kTab},
        {-1, ControlKind::Static, "vor", 7, 20, 30, 10},
        {102, ControlKind::CheckBox, "&Merken", 7, 35, 60, 10, kGroupTab},
        {103, ControlKind::RadioButton, "&Alles", 7, 50, 60, 10, kGroupTab},
        {104, ControlKind::RadioButton, "&Seiten", 70, 50, 60, 10, kTab},
        {105, ControlKind::PushButton, "&Drucken", 7, 70, 60, 14, kGroupTab},
        {IDOK, ControlKind::PushButton, "OK", 100, 70, 50, 14, kTab},
    };
    RecordingDialog d(t);
    Shown shown(d);
    d.SetCheck(103, BST_CHECKED);
    d.SetFocusTo(IDOK);
    KeyOnFocus('B', Qt::AltModifier);
    EXPECT_EQ(d.FocusId(), 101);
    KeyOnFocus('V', Qt::AltModifier);
    EXPECT_EQ(d.FocusId(), 100);
    KeyOnFocus('M', Qt::AltModifier);
    EXPECT_EQ(d.GetCheck(102), BST_CHECKED);
    KeyOnFocus('S', Qt::AltModifier);
    EXPECT_EQ(d.GetCheck(104), BST_CHECKED);
    EXPECT_EQ(d.GetCheck(103), BST_UNCHECKED);
    KeyOnFocus('D', Qt::AltModifier);
    EXPECT_EQ(d.CommandsFor(105).size(), 1u);
    // No "&" on screen: the marked label inks no further right than the plain one.
    auto inkEnd = [](QWidget* w) {
        const QImage image = w->grab().toImage();
        int end = -1;
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                if (qGray(image.pixel(x, y)) < 128)
                    end = x;
        return end;
    };
    QLabel* marked = nullptr;
    QLabel* plain = nullptr;
    for (QLabel* l : WidgetForTests(d)->findChildren<QLabel*>()) {
        if (l->text() == QStringLiteral("&vor"))
            marked = l;
        if (l->text() == QStringLiteral("vor"))
            plain = l;
    }
    ASSERT_NE(marked, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_GT(inkEnd(plain), 0);
    EXPECT_LE(inkEnd(marked), inkEnd(plain) + 1);
    EXPECT_EQ(d.GetItemText(-1), "&vor");  // the text itself keeps its mark
}

// What an edit cannot hold is refused as it is typed, with a beep; of a paste
// it takes what fits, with a beep: nothing is cut or changed in silence. A
// number beyond its range says so, and so does a character that code page 1252
// lacks, typed or pasted. Numbers, and an edit told to, take what is pasted
// without the blanks around it.
TEST(Keyboard, EditsRefuseWhatTheyCannotHold)
{
    const std::string noForm = EditBase::kNoCp1252FormMessage;
    struct Case {
        const char* why;
        uint32_t style;
        int limit;
        long long max;  // -1: no range
        bool trim;
        const char* typed;   // UTF-8
        const char* pasted;  // UTF-8
        const char* shown;   // code page 1252
        int beeps;
        std::string box;  // "": none
    } const cases[] = {
        {"typing stops at the limit", 0, 5, -1, false, "abcdefg", "", "abcde", 2, ""},
        {"a paste longer than the room takes what fits", 0, 5, -1, false, "ab", "cdefgh", "abcde", 1, ""},
        {"a paste into a full edit takes nothing", 0, 5, -1, false, "abcde", "f", "abcde", 1, ""},
        {"a paste that fits is taken", 0, 5, -1, false, "ab", "cde", "abcde", 0, ""},
        {"a port beyond 65535", ES_NUMBER, 5, 65535, false, "70000", "", "7000", 1, "Zu gross"},
        {"the highest port", ES_NUMBER, 5, 65535, false, "65535", "", "65535", 0, ""},
        {"a customer number beyond 32 bits", ES_NUMBER, 10, 4294967295LL, false, "4294971007", "", "429497100", 1,
         "Zu gross"},
        {"letters in a number", ES_NUMBER, 10, 4294967295LL, false, "12a3", "", "123", 1, ""},
        {"a pasted number beyond the range", ES_NUMBER, 10, 4294967295LL, false, "", "99999999999", "", 1, "Zu gross"},
        {"a pasted number without its blanks", ES_NUMBER, 10, 4294967295LL, false, "", " 4711 ", "4711", 0, ""},
        {"a blank inside a pasted number", ES_NUMBER, 10, 4294967295LL, false, "", "47 11", "", 1, ""},
        {"blanks alone pasted into a number", ES_NUMBER, 10, 4294967295LL, false, "12", "  ", "12", 1, ""},
        {"an address pasted without its blanks", 0, 80, -1, true, "", " 127.0.0.1 ", "127.0.0.1", 0, ""},
        {"a blank typed into an address", 0, 80, -1, true, "a b", "", "ab", 1, ""},
        {"blanks of a text are kept", 0, 80, -1, false, "", " a b ", " a b ", 0, ""},
        {"a typed character code page 1252 lacks", 0, 80, -1, false, "Has\xC5\x82o", "", "Haso", 1, noForm},
        {"a pasted text with such characters", 0, 80, -1, false, "",
         "\xC5\x81\xC3\xB3"
         "d\xC5\xBA Camping",
         "", 1, noForm},
        {"characters of the code page are taken", 0, 80, -1, false, "\xE2\x82\xAC \xC3\xA4", "\xC5\x93",
         "\x80 \xE4\x9C", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        DialogTemplate t;
        t.cx = 200;
        t.cy = 40;
        t.controls = {{100, ControlKind::Edit, "", 7, 7, 150, 12, kGroupTab | c.style}};
        RecordingDialog d(t);
        Shown shown(d);
        Boxes boxes;
        auto* edit = d.Item<Edit>(100);
        edit->SetLimitText(c.limit);
        if (c.max >= 0)
            edit->SetNumberRange(static_cast<uint64_t>(c.max), "Zu gross");
        edit->SetTrimInput(c.trim);
        d.SetFocusTo(100);
        BeepCounter beeps;
        TypeKeys(QString::fromUtf8(c.typed));
        if (*c.pasted != '\0') {
            QApplication::clipboard()->setText(QString::fromUtf8(c.pasted));
            KeyOnFocus(Qt::Key_V, Qt::ControlModifier);
        }
        QApplication::processEvents();
        EXPECT_EQ(d.GetItemText(100), c.shown);
        EXPECT_EQ(beeps.count, c.beeps);
        EXPECT_EQ(boxes.texts, c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box});
        // The program's own text is shown as it is, without a word.
        edit->SetText("123456789012");
        EXPECT_EQ(d.GetItemText(100), "123456789012");
        EXPECT_EQ(beeps.count, c.beeps);
    }
}

// The program's text may be longer than the limit: the user can take from it,
// but a character typed over a selection that would not fit leaves the
// selection as it is, with a beep, rather than deleting it.
TEST(Keyboard, AnEditLongerThanItsLimitLosesNothingToAKey)
{
    DialogTemplate t;
    t.cx = 200;
    t.cy = 40;
    t.controls = {{100, ControlKind::Edit, "", 7, 7, 150, 12, kGroupTab | ES_NUMBER}};
    RecordingDialog d(t);
    Shown shown(d);
    auto* edit = d.Item<Edit>(100);
    edit->SetLimitText(5);
    edit->SetText("4294967295");
    d.SetFocusTo(100);
    BeepCounter beeps;
    edit->SetSel(9, 10);
    TypeKeys(QStringLiteral("9"));
    EXPECT_EQ(d.GetItemText(100), "4294967295");
    EXPECT_EQ(beeps.count, 1);
    KeyOnFocus(Qt::Key_End);
    KeyOnFocus(Qt::Key_Backspace);
    EXPECT_EQ(d.GetItemText(100), "429496729");
    EXPECT_EQ(beeps.count, 1);
}

namespace {

// One control 100 of each kind of edit.
struct EditKind {
    const char* name;
    ControlTemplate control;
};
const EditKind kEveryEdit[] = {
    {"one-line", {100, ControlKind::Edit, "", 7, 7, 150, 12, kGroupTab}},
    {"multi-line", {100, ControlKind::Edit, "", 7, 7, 150, 40, kGroupTab | ES_MULTILINE | ES_WANTRETURN}},
    {"rich", {100, ControlKind::RichEdit, "", 7, 7, 150, 40, kGroupTab | ES_MULTILINE | ES_WANTRETURN}},
    {"combo", {100, ControlKind::ComboBox, "", 7, 7, 150, 60, kGroupTab | CBS_DROPDOWN}},
};

// A shown dialog of one edit of `kind`, control 100.
struct OneEdit {
    explicit OneEdit(const EditKind& kind) : dialog(Describe(kind)), shown(dialog) {}
    static DialogTemplate Describe(const EditKind& kind)
    {
        DialogTemplate t;
        t.cx = 200;
        t.cy = 60;
        t.controls = {kind.control};
        return t;
    }
    RecordingDialog dialog;
    Shown shown;
};

// Puts text on the clipboard and pastes it with Ctrl+V.
void PasteKeys(const QString& text)
{
    QApplication::clipboard()->setText(text);
    KeyOnFocus(Qt::Key_V, Qt::ControlModifier);
    QApplication::processEvents();
}

// Text that an input method commits to the focused control.
void CommitThroughInputMethod(const QString& text)
{
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(QApplication::focusWidget(), &event);
    QApplication::processEvents();
}

}  // namespace

// Every edit, one-line, multi-line, rich or a combo box's field, holds what
// the user inserts to code page 1252 alike: a key or a paste that holds a
// character the code page lacks is refused whole, with a beep and the word on
// what the field takes; the text stays, and so does the selection the paste
// would have replaced.
TEST(Keyboard, EveryEditRefusesAnInsertionWithoutACodePageFormWhole)
{
    const QString lodz = QString::fromUtf8(
        "\xC5\x81\xC3\xB3"
        "d\xC5\xBA Camping");
    for (const EditKind& kind : kEveryEdit) {
        SCOPED_TRACE(kind.name);
        OneEdit one(kind);
        RecordingDialog& d = one.dialog;
        Boxes boxes;
        d.SetFocusTo(100);
        BeepCounter beeps;
        TypeKeys(QString::fromUtf8("Has\xC5\x82o Ort"));
        QApplication::processEvents();
        EXPECT_EQ(d.GetItemText(100), "Haso Ort");
        EXPECT_EQ(beeps.count, 1);
        // "Ort" selected, then the paste over it.
        KeyOnFocus(Qt::Key_End);
        for (int i = 0; i < 3; ++i)
            KeyOnFocus(Qt::Key_Left, Qt::ShiftModifier);
        PasteKeys(lodz);
        EXPECT_EQ(d.GetItemText(100), "Haso Ort");
        EXPECT_EQ(beeps.count, 2);
        EXPECT_EQ(boxes.texts,
                  (std::vector<std::string>{EditBase::kNoCp1252FormMessage, EditBase::kNoCp1252FormMessage}));
        // Said as a refusal.
        for (uint32_t type : boxes.types)
            EXPECT_EQ(type & MB_ICONMASK, MB_ICONEXCLAMATION);
        // Committed through an input method alike.
        CommitThroughInputMethod(lodz);
        EXPECT_EQ(d.GetItemText(100), "Haso Ort");
        EXPECT_EQ(beeps.count, 3);
        EXPECT_EQ(boxes.texts.size(), 3u);
        // The selection stayed: what is typed now replaces it.
        TypeKeys(QStringLiteral("Bad"));
        EXPECT_EQ(d.GetItemText(100), "Haso Bad");
        // What the code page has is pasted as it stands.
        PasteKeys(
            QString::fromUtf8(" \xC3\xB3"
                              "d\xE2\x82\xAC"));
        EXPECT_EQ(d.GetItemText(100),
                  "Haso Bad \xF3"
                  "d\x80");
        EXPECT_EQ(beeps.count, 3);
        EXPECT_EQ(boxes.texts.size(), 3u);
    }
}

// A one-line field, an edit's or a combo box's, takes of a paste the line up to
// its first line end, as the system's single-line edit does: what it shows is
// what it holds. A paste that begins with a line end takes nothing, with a beep.
// A multi-line edit takes every line.
TEST(Keyboard, AOneLineFieldTakesAPasteUpToItsFirstLineEnd)
{
    struct Case {
        const char* why;
        const char* pasted;
        const char* shown;
        int beeps;
    } const cases[] = {
        {"lines ended by CR LF", "Zeile eins\r\nZeile zwei", "Zeile eins", 0},
        {"lines ended by LF", "Zeile eins\nZeile zwei", "Zeile eins", 0},
        {"lines ended by CR", "Zeile eins\rZeile zwei", "Zeile eins", 0},
        {"a line end at the end", "Zeile eins\r\n", "Zeile eins", 0},
        {"a line end first", "\nZeile zwei", "", 1},
        // What stands behind the line end is not taken, so it is not checked.
        {"a second line without a code page form",
         "Zeile eins\n\xC5\x81\xC3\xB3"
         "d\xC5\xBA",
         "Zeile eins", 0},
    };
    for (const EditKind& kind : {kEveryEdit[0], kEveryEdit[3]}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ": " + c.why);
            OneEdit one(kind);
            RecordingDialog& d = one.dialog;
            Boxes boxes;
            d.SetFocusTo(100);
            BeepCounter beeps;
            PasteKeys(QString::fromUtf8(c.pasted));
            EXPECT_EQ(d.GetItemText(100), c.shown);
            EXPECT_EQ(beeps.count, c.beeps);
            EXPECT_TRUE(boxes.texts.empty());
        }
    }
    DialogTemplate t;
    t.cx = 200;
    t.cy = 60;
    t.controls = {kEveryEdit[1].control};
    RecordingDialog d(t);
    Shown shown(d);
    d.SetFocusTo(100);
    PasteKeys(QStringLiteral("Zeile eins\nZeile zwei"));
    EXPECT_EQ(d.GetItemText(100), "Zeile eins\r\nZeile zwei");
}

// The boxes of an edit's refusals, the range message and the word on what a
// field takes, go the way the program installed for a control's messages, as
// a refusal; none is shown past it.
TEST(Keyboard, AnEditSaysItsRefusalsTheProgramsWay)
{
    struct Said : ControlMessages {
        int Show(std::string_view text, uint32_t type) override
        {
            texts.emplace_back(text);
            types.push_back(type);
            return IDOK;
        }
        std::vector<std::string> texts;
        std::vector<uint32_t> types;
    } said;
    ScopedControlMessages installed(&said);
    for (const EditKind& kind : kEveryEdit) {
        SCOPED_TRACE(kind.name);
        OneEdit one(kind);
        RecordingDialog& d = one.dialog;
        Boxes boxes;
        said.texts.clear();
        said.types.clear();
        d.SetFocusTo(100);
        PasteKeys(QString::fromUtf8("\xC5\x81\xC3\xB3"));
        EXPECT_EQ(said.texts, std::vector<std::string>{EditBase::kNoCp1252FormMessage});
        EXPECT_EQ(said.types, std::vector<uint32_t>{MB_OK | MB_ICONEXCLAMATION});
        EXPECT_TRUE(boxes.texts.empty());
    }
    DialogTemplate t;
    t.cx = 200;
    t.cy = 40;
    t.controls = {{100, ControlKind::Edit, "", 7, 7, 150, 12, kGroupTab | ES_NUMBER}};
    RecordingDialog d(t);
    Shown shown(d);
    Boxes boxes;
    d.Item<Edit>(100)->SetNumberRange(65535, "Zu gross");
    said.texts.clear();
    said.types.clear();
    d.SetFocusTo(100);
    TypeKeys(QStringLiteral("70000"));
    EXPECT_EQ(d.GetItemText(100), "7000");
    EXPECT_EQ(said.texts, std::vector<std::string>{"Zu gross"});
    EXPECT_EQ(said.types, std::vector<uint32_t>{MB_OK | MB_ICONEXCLAMATION});
    EXPECT_TRUE(boxes.texts.empty());
}

// What the program streamed into a rich edit stays as it is, whatever its
// characters: only what the user inserts is held to the code page.
TEST(Keyboard, ARichEditKeepsTheProgramsCharacters)
{
    DialogTemplate t;
    t.cx = 200;
    t.cy = 60;
    t.controls = {{100, ControlKind::RichEdit, "", 7, 7, 150, 40, kGroupTab | ES_MULTILINE | ES_WANTRETURN}};
    RecordingDialog d(t);
    Shown shown(d);
    Boxes boxes;
    auto* rich = d.Item<RichEdit>(100);
    ASSERT_TRUE(rich->StreamInRtf("{\\rtf1\\ansi \\u321?x}"));
    ASSERT_NE(rich->StreamOutRtf().find("\\u321"), std::string::npos) << rich->StreamOutRtf();
    d.SetFocusTo(100);
    rich->SetSel(-1, -1);
    BeepCounter beeps;
    KeyOnFocus(Qt::Key_End);
    TypeKeys(QStringLiteral("y"));
    EXPECT_NE(rich->StreamOutRtf().find("\\u321"), std::string::npos) << rich->StreamOutRtf();
    EXPECT_EQ(rich->StreamOutText(), "?xy");
    EXPECT_EQ(beeps.count, 0);
    EXPECT_TRUE(boxes.texts.empty());
}

// A read-only edit is drawn on the dialog's face, an editable one on the edit
// colour, and the look follows every switch.
TEST(Keyboard, AnEditLooksAsItBehaves)
{
    RecordingDialog d(Form());
    Shown shown(d);
    QWidget* window = WidgetForTests(d);
    const QColor face = window->palette().color(QPalette::Window);
    const QColor base = W(d, kFirstName)->palette().color(QPalette::Base);
    ASSERT_NE(face, base);
    EXPECT_EQ(W(d, kShownOnly)->palette().color(QPalette::Base), face);
    auto* address = d.Item<Edit>(kAddress);
    address->SetReadOnly(true);
    EXPECT_EQ(W(d, kAddress)->palette().color(QPalette::Base), face);
    address->SetReadOnly(false);
    EXPECT_EQ(W(d, kAddress)->palette().color(QPalette::Base), base);
}
