// What a field cannot hold is refused where it is typed or pasted, never
// brought into the field's range unseen and stored: a mask over a table of every
// number letter, started as an application starts it and worked by keys and
// real pastes (clipboard and Ctrl+V); the result is read from the stored record.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QWidget>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/language/language.h"
#include "dialogs/masks/maskdialog.h"
#include "dialogs/masks/maskdialog_support.h"
#include "dialogs/masks/run_fixture.h"
#include "support/dialog_steps.h"
#include "support/widget_access.h"
#include "ui/app/beep.h"
#include "ui/dialog/dialog_template.h"

namespace {

constexpr int kLimitsTemplate = 39271;
constexpr int kLimitsFirstControl = 1100;  // field k's control is 1100 + k
constexpr int kLimitsRecords = 56;

// The table's fields; the check box of "Aktiv" aside, each has an edit.
const char* const kLimitsFields[] = {
    "Nr A 8 HI", "Name A 20", "Menge N 10 2", "Datum D",   "Aktiv B",     "Preis G",   "Stk U -5", "Wort W -3",
    "Byte Y -2", "Ganz I",    "Fix J",        "Tsd K",     "Lang L 10 2", "Proz Q",    "Gross H",  "Hund Ü",
    "Tsd2 V",    "Halb P",    "Geld X",       "Stk2 U 12", "Wort2 W 7",   "Byte2 Y 4",
};
constexpr int kLimitsFieldCount = int(sizeof kLimitsFields / sizeof kLimitsFields[0]);
enum LimitsField {
    kLimNr,
    kLimName,
    kLimMenge,
    kLimDatum,
    kLimAktiv,
    kLimPreis,
    kLimStk,
    kLimWort,
    kLimByte,
    kLimGanz,
    kLimFix,
    kLimTsd,
    kLimLang,
    kLimProz,
    kLimGross,
    kLimHund,
    kLimTsd2,
    kLimHalb,
    kLimGeld,
    kLimStk2,
    kLimWort2,
    kLimByte2,
};

int LimitsFocusId()
{
    for (QWidget* w = QApplication::focusWidget(); w != nullptr; w = w->parentWidget()) {
        const QVariant v = w->property("kvControlId");
        if (v.isValid())
            return v.toInt();
    }
    return 0;
}

void LimitsPress(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {})
{
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : kvtest::Modal();
    dialog_test::Press(target, key, mods, text);
    QApplication::processEvents();
}

void LimitsType(const std::string& text)
{
    for (char ch : text) {
        const QString s = QString::fromLatin1(&ch, 1);
        LimitsPress(s.toUpper().at(0).unicode(), Qt::NoModifier, s);
    }
}

QLineEdit* LimitsEdit(int field)
{
    return qobject_cast<QLineEdit*>(kvtest::ShownControlOfModal(kLimitsFirstControl + field));
}

class RunTypedLimitsTest : public runtest::RunFixture {
protected:
    RunTypedLimitsTest()
    {
        base::LanguagePool_AddText(878, "Änderungen speichern");
        const uint32_t tab = ui::WS_VISIBLE | ui::WS_TABSTOP;
        std::vector<ui::ControlTemplate> controls;
        for (int k = 0; k < kLimitsFieldCount; ++k) {
            const int x = 5 + (k % 4) * 70, y = 5 + (k / 4) * 16;
            controls.push_back({kLimitsFirstControl + k,
                                k == kLimAktiv ? ui::ControlKind::CheckBox : ui::ControlKind::Edit,
                                k == kLimAktiv ? "Aktiv" : "", x, y, 65, 12, tab});
        }
        runtest::RegisterOkCancelTemplate(kLimitsTemplate, "Artikel", 290, 125, controls, 100, 105);
        artikel_ = Open("Artikel",
                        {kLimitsFields[0],  kLimitsFields[1],  kLimitsFields[2],  kLimitsFields[3],  kLimitsFields[4],
                         kLimitsFields[5],  kLimitsFields[6],  kLimitsFields[7],  kLimitsFields[8],  kLimitsFields[9],
                         kLimitsFields[10], kLimitsFields[11], kLimitsFields[12], kLimitsFields[13], kLimitsFields[14],
                         kLimitsFields[15], kLimitsFields[16], kLimitsFields[17], kLimitsFields[18], kLimitsFields[19],
                         kLimitsFields[20], kLimitsFields[21]});
        // The records the user changes, one for each case: the unsigned fields at
        // their highest, Menge 5 and Preis 12,50.
        for (int r = 0; r < kLimitsRecords; ++r) {
            Use(artikel_);
            Zero(artikel_);
            Put(artikel_, kLimNr, "R" + std::to_string(r));
            Put(artikel_, kLimName, "Alt");
            const uint32_t stk = 4294967295u;
            std::memcpy(At(artikel_, kLimStk), &stk, 4);
            std::memcpy(At(artikel_, kLimStk2), &stk, 4);
            const uint16_t wort = 65535;
            std::memcpy(At(artikel_, kLimWort), &wort, 2);
            std::memcpy(At(artikel_, kLimWort2), &wort, 2);
            *At(artikel_, kLimByte) = 255;
            *At(artikel_, kLimByte2) = 255;
            const int32_t menge = 5000;
            std::memcpy(At(artikel_, kLimMenge), &menge, 4);
            const int32_t preis = 1250;
            std::memcpy(At(artikel_, kLimPreis), &preis, 4);
            EXPECT_EQ(DB_Create(3, nullptr, 1), 1);
        }
        dialogs::Run().applicationCommand = nullptr;
        previousBeep_ = ui::SetBeepHandler([this] { ++beeps_; });
    }
    ~RunTypedLimitsTest() override
    {
        ui::SetBeepHandler(previousBeep_);
        mask_.FreeDefinition();
        ui::UnregisterDialogTemplate(kLimitsTemplate);
    }

    void Define()
    {
        mask_.FreeDefinition();
        ASSERT_EQ(mask_.DB_Maske_Init(50000, 50001, artikel_, kLimitsTemplate, 24), 1);
        for (int k = 0; k < kLimitsFieldCount; ++k) {
            std::string name = kLimitsFields[k];
            name = "Artikel->" + name.substr(0, name.find(' '));
            mask_.DB_MFeldByName(name.c_str(), static_cast<uint16_t>(kLimitsFirstControl + k));
        }
        Use(artikel_);
        Zero(artikel_);
    }

    // Runs the mask: the user calls up the next record, works field `field`
    // with `work`, notes what the field shows and stores with Enter (a change
    // is confirmed).
    std::string Work(int field, bool changes, const std::function<void(QLineEdit*)>& work)
    {
        Define();
        key_ = "R" + std::to_string(next_++);
        std::string shown = "<no field>";
        kvtest::DialogSteps::Start({[&] {
            LimitsType(key_);
            LimitsPress(Qt::Key_Return);
            for (int i = 0; i < 2 * kLimitsFieldCount && LimitsFocusId() != kLimitsFirstControl + field; ++i)
                LimitsPress(Qt::Key_Tab);
            QLineEdit* edit = LimitsEdit(field);
            if (edit != nullptr && LimitsFocusId() == kLimitsFirstControl + field) {
                beeps_ = 0;
                work(edit);
                shown = edit->text().toStdString();
                QApplication::processEvents();
                if (changes)
                    boxes_.ExpectContaining("Änderungen speichern", ui::IDYES);
                LimitsPress(Qt::Key_Return);
            }
            kvtest::CancelOpenModal();
        }});
        mask_.DB_Maske_Start(4, "Artikel", 0);
        return shown;
    }

    // Field k's bytes of the record the next run works, before it.
    std::string Original(int k)
    {
        const std::string last = key_;
        key_ = "R" + std::to_string(next_);
        const std::string bytes = Stored(k);
        key_ = last;
        return bytes;
    }
    // Field k's stored bytes of the record the last run worked, in hexadecimal.
    std::string Stored(int k)
    {
        Use(artikel_);
        Zero(artikel_);
        Put(artikel_, kLimNr, key_);
        if (DB_Read(0, 3, 1, 1) != 1)
            return "<none>";
        return masktest::HexBytes(At(artikel_, k), Feld(Tab(artikel_).firstField + k).length);
    }

    uint16_t artikel_ = 0;
    CMaske mask_;
    int beeps_ = 0;
    std::function<void()> previousBeep_;
    int next_ = 0;
    std::string key_;
};

// Typed: the key that would take a number beyond its field's range is not
// taken, with a beep; the field holds what it showed, never the range's end.
// Pasted whole: the paste is refused, the stored value stays.
TEST_F(RunTypedLimitsTest, NumbersBeyondTheRangeAreRefusedWhereTypedOrPasted)
{
    struct Case {
        int field;
        const char* input;
        bool pasted;
        const char* shown;   // what the field showed before the store
        bool refused;        // a key or the paste was refused, with a beep
        const char* stored;  // the field's bytes afterwards
    } const cases[] = {
        {kLimMenge, "99999999,99", false, "999999,99", true, "F6 C9 9A 3B"},
        {kLimMenge, "2147483648", false, "2147483", true, "78 FD FF 7F"},
        {kLimMenge, "-9999999999", false, "-999999", true, "E8 39 65 C4"},
        {kLimMenge, "2147483,647", false, "2147483,647", false, "FF FF FF 7F"},
        {kLimMenge, "99999999,99", true, "5,00", true, "88 13 00 00"},
        {kLimPreis, "12345678901234,99", false, "12345678,99", true, "DB 02 96 49"},
        {kLimPreis, "21474836,48", false, "21474836,4", true, "F8 FF FF 7F"},
        {kLimPreis, "-9999999999", false, "-9999999", true, "64 36 65 C4"},
        {kLimPreis, "21474836,47", false, "21474836,47", false, "FF FF FF 7F"},
        {kLimPreis, "-21474836,48", false, "-21474836,48", false, "00 00 00 80"},
        {kLimPreis, "12345678901234,99", true, "12,50", true, "E2 04 00 00"},
        {kLimGanz, "99999", false, "9999", true, "0F 27"},
        {kLimGanz, "-40000", false, "-4000", true, "60 F0"},
        {kLimGanz, "40000", true, "0", true, "00 00"},
        {kLimFix, "99999999999", false, "9999999", true, "9C C9 9A 3B"},
        {kLimTsd, "99999999999", false, "999999", true, "18 C6 9A 3B"},
        {kLimTsd2, "99999999999", false, "999999", true, "18 C6 9A 3B"},
        {kLimLang, "99999999999", false, "9999999", true, "9C C9 9A 3B"},
        {kLimProz, "999", false, "99", true, "AC 26"},
        {kLimHalb, "150", false, "15", true, "1E"},
        {kLimHalb, "-5", false, "-", true, "00"},
        {kLimGross, "99999999999999999999", false, "9999999999999999999", true, "FF FF E7 89 04 23 C7 8A"},
        {kLimHund, "99999", false, "999", true, "3C 86 01 00"},
        {kLimGeld, "999999999999999", false, "999999999", true, "60 B9 78 10 F3 5A"},
        // A text is read as the field's reader reads it: in N, K and Q the first
        // mark is the decimal one, so "1.234,5" is no number beyond the range;
        // W takes every digit, so "6553,6" is.
        {kLimMenge, "1.234,5", false, "1.234,5", false, "D2 04 00 00"},
        {kLimMenge, "1.234,5", true, "1.234,5", false, "D2 04 00 00"},
        {kLimTsd, "1.234,5", false, "1.234,5", false, "D2 04 00 00"},
        {kLimProz, "1.234,5", false, "1.234,5", false, "7B 00"},
        {kLimWort2, "6553,6", false, "6553,", true, "99 19"},
        {kLimWort2, "6553,6", true, "65535", true, "FF FF"},
        // G, J and P end the whole part at its first character that is no
        // digit: a digit typed after it would be left out, and is refused.
        {kLimPreis, "1 234,56", false, "1 ,56", true, "9C 00 00 00"},
        {kLimPreis, "1 2", false, "1 ", true, "64 00 00 00"},
        {kLimPreis, "1 2", true, "12,50", true, "E2 04 00 00"},
        {kLimFix, "122 1", false, "122 ", true, "A8 2F 00 00"},
        {kLimHalb, "--1", false, "--", true, "00"},
        {kLimHalb, "- 5", false, "- ", true, "00"},
        {kLimPreis, "-1", false, "-1", false, "9C FF FF FF"},
        // Behind the decimal mark they read the places one by one: a digit
        // typed behind a blank, a minus or a second mark there would be
        // shifted or left out, and is refused; one behind the places is not.
        {kLimPreis, "12, 50", false, "12, ", true, "B0 04 00 00"},
        {kLimPreis, "12,-5", false, "12,-", true, "B0 04 00 00"},
        {kLimPreis, "-12, 5", false, "-12, ", true, "50 FB FF FF"},
        {kLimPreis, "1.2.3", false, "1.2.", true, "78 00 00 00"},
        {kLimPreis, "12, 50", true, "12,50", true, "E2 04 00 00"},
        {kLimPreis, "12,5-", false, "12,5-", false, "E2 04 00 00"},
        {kLimFix, "12, 50", false, "12, ", true, "B0 04 00 00"},
        {kLimHalb, "1, 5", false, "1, ", true, "02"},
        {kLimHalb, "1,-5", false, "1,-", true, "02"},
        {kLimHalb, "1,5", false, "1,5", false, "03"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(kLimitsFields[c.field]) + (c.pasted ? " pasted " : " typed ") + c.input);
        const bool changes = Original(c.field) != c.stored;
        const std::string shown = Work(c.field, changes, [&c](QLineEdit* edit) {
            edit->selectAll();
            if (c.pasted) {
                QApplication::clipboard()->setText(QString::fromLatin1(c.input));
                LimitsPress(Qt::Key_V, Qt::ControlModifier);
            } else {
                LimitsType(c.input);
            }
        });
        boxes_.Verify();
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(beeps_ > 0, c.refused);
        EXPECT_EQ(Stored(c.field), c.stored);
    }
}

// An amount typed key by key with its thousands marks: no key is refused,
// the field holds the text as typed and stores the amount it reads as.
TEST_F(RunTypedLimitsTest, AmountsWithThousandsMarksAreTakenKeyByKey)
{
    struct Case {
        int field;
        const char* typed;
        const char* stored;  // the field's bytes afterwards
    } const cases[] = {
        {kLimPreis, "1.234.567,89", "15 CD 5B 07"},
        {kLimPreis, "-2.000.000,50", "CE 3D 14 F4"},
        {kLimPreis, "21.474.836,47", "FF FF FF 7F"},
        {kLimPreis, "-21.474.836,48", "00 00 00 80"},
        {kLimPreis, "1.234.567", "BC CC 5B 07"},
        {kLimPreis, "1,50", "96 00 00 00"},
        {kLimPreis, "-123,45", "C7 CF FF FF"},
        {kLimFix, "1.500.000,00", "80 D1 F0 08"},
        {kLimFix, "12.345.678", "78 02 96 49"},
        {kLimFix, "1.000.000", "00 E1 F5 05"},
        // Amounts with and without marks, signed, with none, one or two places.
        {kLimPreis, "12", "B0 04 00 00"},
        {kLimFix, "-7,5", "12 FD FF FF"},
        {kLimPreis, "999.999,99", "FF E0 F5 05"},
        {kLimFix, "-1.000.000", "00 1F 0A FA"},
        {kLimPreis, ",50", "32 00 00 00"},
        {kLimFix, "0,05", "05 00 00 00"},
        {kLimPreis, "123.456,7", "46 61 BC 00"},
        {kLimFix, "-21.474.836", "30 00 00 80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(kLimitsFields[c.field]) + " typed " + c.typed);
        const std::string shown = Work(c.field, true, [&c](QLineEdit* edit) {
            edit->selectAll();
            LimitsType(c.typed);
        });
        boxes_.Verify();
        EXPECT_EQ(shown, c.typed);
        EXPECT_EQ(beeps_, 0);
        EXPECT_EQ(Stored(c.field), c.stored);
    }
}

// A number at the highest of its letter, in a field as wide as it or wider
// than it (the field's width taking more digits than the letter holds): a
// digit typed behind it, or typed over its last digit, would take it beyond
// the letter's range; it is refused with a beep, never taken on the screen and
// dropped when stored; the stored value stays.
TEST_F(RunTypedLimitsTest, ADigitThatTakesAWideNumberBeyondItsLetterIsRefused)
{
    struct Case {
        int field;
        bool overTheLast;  // the last digit selected and typed over, else a digit behind
        const char* shown;
        const char* stored;
    } const cases[] = {
        {kLimStk, false, "4294967295", "FF FF FF FF"},
        {kLimStk, true, "4294967295", "FF FF FF FF"},
        {kLimWort, false, "65535", "FF FF"},
        {kLimWort, true, "65535", "FF FF"},
        {kLimByte, false, "255", "FF"},
        {kLimByte, true, "255", "FF"},
        {kLimStk2, false, "4294967295", "FF FF FF FF"},
        {kLimStk2, true, "4294967295", "FF FF FF FF"},
        {kLimWort2, false, "65535", "FF FF"},
        {kLimWort2, true, "65535", "FF FF"},
        {kLimByte2, false, "255", "FF"},
        {kLimByte2, true, "255", "FF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(kLimitsFields[c.field]) + (c.overTheLast ? " over the last digit" : " behind"));
        const std::string shown = Work(c.field, false, [&c](QLineEdit*) {
            LimitsPress(Qt::Key_End);
            if (c.overTheLast)
                LimitsPress(Qt::Key_Left, Qt::ShiftModifier);
            LimitsType(c.overTheLast ? "9" : "1");
        });
        boxes_.Verify();
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(beeps_, 1);
        EXPECT_EQ(Stored(c.field), c.stored);
    }
}

// A paste longer than a text field takes what fits, with a beep, as typing
// does; the field stores what it shows.
TEST_F(RunTypedLimitsTest, APasteOverTheLimitTakesWhatFits)
{
    const std::string shown = Work(kLimName, true, [](QLineEdit* edit) {
        edit->selectAll();
        QApplication::clipboard()->setText(QStringLiteral("Campingplatz am Seeufer"));  // 23 characters
        LimitsPress(Qt::Key_V, Qt::ControlModifier);
    });
    boxes_.Verify();
    EXPECT_EQ(shown, "Campingplatz am Seeu");
    EXPECT_EQ(beeps_, 1);
    EXPECT_EQ(Stored(kLimName), masktest::HexBytes(reinterpret_cast<const uint8_t*>("Campingplatz am Seeu"), 20));
}

// A paste of two lines into a one-line text field takes the first line: the
// field shows, and stores, the text up to the line end; the line end takes no
// place of the field's width.
TEST_F(RunTypedLimitsTest, ATwoLinePasteIntoATextFieldStoresWhatItShows)
{
    struct Case {
        const char* why;
        const char* pasted;
    } const cases[] = {
        {"lines ended by LF", "Zeile eins\nZeile zwei"},
        {"lines ended by CR LF", "Zeile eins\r\nZeile zwei"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string shown = Work(kLimName, true, [&c](QLineEdit* edit) {
            edit->selectAll();
            QApplication::clipboard()->setText(QString::fromLatin1(c.pasted));
            LimitsPress(Qt::Key_V, Qt::ControlModifier);
        });
        boxes_.Verify();
        EXPECT_EQ(shown, "Zeile eins");
        EXPECT_EQ(beeps_, 0);
        uint8_t stored[20] = {};
        std::memcpy(stored, "Zeile eins", 10);
        EXPECT_EQ(Stored(kLimName), masktest::HexBytes(stored, 20));
    }
}

}  // namespace
