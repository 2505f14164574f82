// A record changed in nothing but a date, worked by keys as a user does: a
// date field defined without a length is left out of the change protocol, yet
// a date typed or picked in the mask is a change like any other. Leaving the
// record by OK (F12), Cancel (Escape) or the record list (F3) asks whether to
// store it and stores it on yes; the table is read afterwards.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/format/date.h"
#include "base/language/language.h"
#include "dialogs/masks/maskdialog.h"
#include "dialogs/masks/run_fixture.h"
#include "dialogs/picker/datepicker.h"
#include "dialogs/templates/dialogtemplates.h"
#include "support/dialog_steps.h"
#include "ui/boxes/message_box.h"
#include "ui/dialog/dialog_template.h"
#include "ui/dialog_support.h"

namespace datechangetest {

using namespace dialogs;

constexpr int kArtikelTemplate = 39271;
constexpr int kArtNr = 1000, kArtName = 1001, kArtMenge = 1002, kArtDatum = 1003, kArtAktiv = 1004, kArtPreis = 1005;

// The focus widget of the active modal window, or the window itself.
QWidget* KeyTarget() { return QApplication::focusWidget() ? QApplication::focusWidget() : kvtest::Modal(); }

void PressKey(int key, const QString& text = {})
{
    QWidget* target = KeyTarget();
    if (!target) {
        ADD_FAILURE() << "no window takes the key " << key;
        return;
    }
    dialog_test::Press(target, key, Qt::NoModifier, text);
    QApplication::processEvents();
}

void TypeKeys(const std::string& text)
{
    for (char ch : text) {
        const QString s = QString::fromLatin1(&ch, 1);
        PressKey(s.toUpper().at(0).unicode(), s);
    }
}

// The watch over a window expected above the mask: whether it came, and
// whether the watch is over (the call that should have opened it returned).
struct WindowWatch {
    bool seen = false;
    bool over = false;
};

// Works the next modal window that opens above `below` with `step` (the date
// picker, the record list); a window still open after its step is closed as a
// fault.
void WhenWindowAbove(QWidget* below, std::function<void()> step, std::shared_ptr<WindowWatch> watch, int tries = 0)
{
    QTimer::singleShot(0, [below, step, watch, tries] {
        if (watch->over)
            return;
        QWidget* w = QApplication::activeModalWidget();
        if (!w || w == below) {
            if (tries < 2000)
                WhenWindowAbove(below, step, watch, tries + 1);
            return;
        }
        watch->seen = true;
        w->activateWindow();
        for (int n = 0; n < 100 && QApplication::activeWindow() != w; ++n)
            QApplication::processEvents();
        step();
        if (QApplication::activeModalWidget() == w && w->isVisible()) {
            ADD_FAILURE() << "the window above the mask is still open";
            w->close();
        }
    });
}

// Presses `key` in the mask with `step` working the window it opens; whether
// that window came.
bool PressWithWindowAbove(int key, std::function<void()> step)
{
    QWidget* mask = kvtest::Modal();
    auto watch = std::make_shared<WindowWatch>();
    WhenWindowAbove(mask, std::move(step), watch);
    PressKey(key);
    watch->over = true;
    // The mask gets the activation back once the window above it is gone.
    for (int n = 0; n < 100 && mask && QApplication::activeWindow() != mask; ++n) {
        mask->activateWindow();
        QApplication::processEvents();
    }
    return watch->seen;
}

class RunDateChangeTest : public runtest::RunFixture {
protected:
    RunDateChangeTest()
    {
        base::LanguagePool_AddText(872, "Suchen");
        base::LanguagePool_AddText(873, "Speichern");
        base::LanguagePool_AddText(876, "Speichern fehlgeschlagen");
        base::LanguagePool_AddText(878, "Änderungen speichern");
        base::LanguagePool_AddText(879, "Neuen Datensatz speichern");
        base::LanguagePool_AddText(883, "Der Datensatz ist nicht vorhanden. Neu anlegen");
        dialogs::RegisterFrameworkDialogTemplates();
        dialogs::InstallDatePicker();
        const uint32_t tab = ui::WS_VISIBLE | ui::WS_TABSTOP;
        runtest::RegisterOkCancelTemplate(kArtikelTemplate, "Artikel", 240, 120,
                                          {
                                              {kArtNr, ui::ControlKind::Edit, "", 5, 5, 80, 12, tab},
                                              {kArtName, ui::ControlKind::Edit, "", 5, 20, 100, 12, tab},
                                              {kArtMenge, ui::ControlKind::Edit, "", 5, 35, 60, 12, tab},
                                              {kArtDatum, ui::ControlKind::Edit, "", 5, 50, 60, 12, tab},
                                              {kArtAktiv, ui::ControlKind::CheckBox, "Aktiv", 120, 20, 60, 12, tab},
                                              {kArtPreis, ui::ControlKind::Edit, "", 120, 35, 60, 12, tab},
                                          },
                                          100, 95);
        artikel_ = Open("Artikel", {"Nr A 8 HI", "Name A 20", "Menge N 10 2", "Datum D", "Aktiv B", "Preis G"});
        dialogs::Run().applicationCommand = nullptr;
    }
    ~RunDateChangeTest() override
    {
        mask_.FreeDefinition();
        ui::UnregisterDialogTemplate(kArtikelTemplate);
    }

    // Record A1 as every case starts: "Alt", no Menge, dated 15.03.2026.
    void MakeA1()
    {
        const PackedDate d(15, 3, 2026);
        Use(artikel_);
        Zero(artikel_);
        Put(artikel_, 0, "A1");
        const bool exists = DB_Read(1, 3, 1, 1) == 1;
        Zero(artikel_);
        Put(artikel_, 0, "A1");
        Put(artikel_, 1, "Alt");
        std::memcpy(At(artikel_, 3), &d, sizeof d);
        if (exists) {
            ASSERT_EQ(DB_Write(1, 3, 1), 1);
        } else {
            ASSERT_EQ(DB_Create(3, nullptr, 1), 1);
        }
        ASSERT_EQ(StoredDate(), "15.03.2026");
    }
    void Define()
    {
        mask_.FreeDefinition();
        ASSERT_EQ(mask_.DB_Maske_Init(50000, 50001, artikel_, kArtikelTemplate, 8), 1);
        mask_.DB_MFeldByName("Artikel->Nr", kArtNr);
        mask_.DB_MFeldByName("Artikel->Name", kArtName);
        mask_.DB_MFeldByName("Artikel->Menge", kArtMenge);
        mask_.DB_MFeldByName("Artikel->Datum", kArtDatum);
        mask_.DB_MFeldByName("Artikel->Aktiv", kArtAktiv);
        mask_.DB_MFeldByName("Artikel->Preis", kArtPreis);
        Use(artikel_);
        Zero(artikel_);
    }
    // Runs the mask with `user` working it; whatever is still open afterwards
    // is cancelled.
    void RunMask(std::function<void()> user)
    {
        kvtest::DialogSteps::Start({[user] {
            user();
            kvtest::CancelOpenModal();
        }});
        mask_.DB_Maske_Start(4, "Artikel", 0);
    }
    // Field k of the stored A1.
    std::string StoredA1(int k) { return StoredFieldBytes(artikel_, "A1", k); }
    std::string StoredDate()
    {
        const std::string b = StoredA1(3);
        PackedDate d;
        if (b.size() != sizeof d)
            return b;
        std::memcpy(&d, b.data(), sizeof d);
        return PackedDate::ToText(3, d);
    }

    uint16_t artikel_ = 0;
    CMaske mask_;
};

// One way of changing the date in the field that has the focus.
enum class Entry { kTyped, kPicked };
// One way of leaving the record.
enum class Leave { kF12, kEscape, kF3 };

// A1 prepared by its key, Tab to Datum, the date changed alone (typed, or a day
// on in the picker), the record left: the question is asked, and yes stores the
// date, no keeps the old one. F12 and F3 leave the mask in its search state
// (F3 with the record list up, which Escape closes); Escape closes the mask.
TEST_F(RunDateChangeTest, ADateChangedAloneIsAskedAboutAndStored)
{
    struct Case {
        const char* what;
        Entry entry;
        Leave leave;
        int answer;
        const char* stored;
    };
    const Case cases[] = {
        {"typed, F12, yes", Entry::kTyped, Leave::kF12, ui::IDYES, "16.03.2026"},
        {"typed, Escape, yes", Entry::kTyped, Leave::kEscape, ui::IDYES, "16.03.2026"},
        {"typed, F3, yes", Entry::kTyped, Leave::kF3, ui::IDYES, "16.03.2026"},
        {"picked, F12, yes", Entry::kPicked, Leave::kF12, ui::IDYES, "16.03.2026"},
        {"picked, Escape, yes", Entry::kPicked, Leave::kEscape, ui::IDYES, "16.03.2026"},
        {"picked, F3, yes", Entry::kPicked, Leave::kF3, ui::IDYES, "16.03.2026"},
        {"typed, F12, no", Entry::kTyped, Leave::kF12, ui::IDNO, "15.03.2026"},
        {"picked, Escape, no", Entry::kPicked, Leave::kEscape, ui::IDNO, "15.03.2026"},
        {"typed, F3, no", Entry::kTyped, Leave::kF3, ui::IDNO, "15.03.2026"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeA1();
        Define();
        std::string shown;
        bool picker = false, list = false, searchAfter = false, closed = false;
        RunMask([&] {
            QWidget* mask = kvtest::Modal();
            TypeKeys("A1");
            PressKey(Qt::Key_Return);
            PressKey(Qt::Key_Tab);
            PressKey(Qt::Key_Tab);
            if (c.entry == Entry::kTyped) {
                TypeKeys("16.03.2026");
            } else {
                picker = PressWithWindowAbove(Qt::Key_F4, [] {
                    PressKey(Qt::Key_Right);  // a day on
                    PressKey(Qt::Key_F12);
                });
            }
            if (auto* edit = qobject_cast<QLineEdit*>(kvtest::ShownControlOfModal(kArtDatum)))
                shown = edit->text().toStdString();
            boxes_.ExpectContaining("Änderungen speichern", c.answer);
            switch (c.leave) {
                case Leave::kF12:
                    PressKey(Qt::Key_F12);
                    break;
                case Leave::kEscape:
                    PressKey(Qt::Key_Escape);
                    break;
                case Leave::kF3:
                    list = PressWithWindowAbove(Qt::Key_F3, [] { PressKey(Qt::Key_Escape); });
                    break;
            }
            closed = kvtest::Modal() != mask;
            searchAfter = mask_.searchState == 1;
        });
        boxes_.Verify();
        EXPECT_EQ(shown.substr(0, 10), "16.03.2026") << "the field shows the new date";
        EXPECT_EQ(picker, c.entry == Entry::kPicked);
        EXPECT_EQ(list, c.leave == Leave::kF3) << "F3 opens the record list";
        EXPECT_EQ(closed, c.leave == Leave::kEscape);
        if (c.leave != Leave::kEscape) {
            EXPECT_TRUE(searchAfter) << "the mask is in its search state";
        }
        EXPECT_EQ(StoredDate(), c.stored);
        EXPECT_EQ(StoredA1(1).c_str(), std::string("Alt"));
    }
}

// The other fields as before: Name or Menge changed alone are asked about and
// stored, a date with Menge is stored with it, and a date typed as it was is
// no change (F12 asks nothing).
TEST_F(RunDateChangeTest, OtherFieldsAndAnUnchangedDate)
{
    struct Case {
        const char* what;
        std::vector<int> tabsAndTexts;  // 0: Tab; 1..: the text of that index
        std::vector<std::string> texts;
        bool asked;
        const char* name;
        const char* date;
        bool menge;  // Menge stored with a value
    };
    const Case cases[] = {
        {"Name", {1}, {"", "Neu"}, true, "Neu", "15.03.2026", false},
        {"Menge", {0, 1}, {"", "7"}, true, "Alt", "15.03.2026", true},
        {"Menge and Datum", {0, 1, 0, 2}, {"", "7", "16.03.2026"}, true, "Alt", "16.03.2026", true},
        {"the same date typed", {0, 0, 1}, {"", "15.03.2026"}, false, "Alt", "15.03.2026", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeA1();
        Define();
        RunMask([&] {
            TypeKeys("A1");
            PressKey(Qt::Key_Return);
            for (int step : c.tabsAndTexts) {
                if (step == 0)
                    PressKey(Qt::Key_Tab);
                else
                    TypeKeys(c.texts[size_t(step)]);
            }
            if (c.asked)
                boxes_.ExpectContaining("Änderungen speichern", ui::IDYES);
            PressKey(Qt::Key_F12);
        });
        boxes_.Verify();
        EXPECT_EQ(std::string(StoredA1(1).c_str()), c.name);
        EXPECT_EQ(StoredDate(), c.date);
        const std::string menge = StoredA1(2);
        EXPECT_EQ(menge != std::string(menge.size(), '\0'), c.menge);
    }
}

}  // namespace datechangetest
