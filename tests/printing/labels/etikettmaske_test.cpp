// The label settings mask on table "Etikett" as a user works it, headless: the
// label named in the calling record is shown, what the user types is stored,
// and a renamed label is named back in the calling record.
#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/strings/lengthbyte.h"
#include "dialogs/install/frameworkservices.h"
#include "dialogs/masks/run/runstate.h"
#include "dialogs/masks/services/maskglobals.h"
#include "dialogs/templates/dialogtemplates.h"
#include "modal_controls.h"
#include "platform/byteorder.h"
#include "printing/druck/druckdialogs.h"
#include "printing/labels/etikett.h"
#include "support/dialog_steps.h"
#include "tables/globals/globals.h"
#include "tables/write/write_fixture.h"
#include "ui/boxes/message_box.h"
#include "ui/dialog/dialog_template.h"

namespace {

using kvtest::Key;
using kvtest::Modal;

using labeltest::Click;
using labeltest::Control;

// Clicks into an edit, removes what it shows and types the text.
void Fill(int id, const std::string& text)
{
    Click(id);
    auto* e = qobject_cast<QLineEdit*>(Control(id));
    ASSERT_NE(e, nullptr) << id;
    for (int i = int(e->text().size()); i > 0; --i) {
        Key(Qt::Key_End);
        Key(Qt::Key_Backspace);
    }
    for (const QChar ch : QString::fromLatin1(text.c_str()))
        Key(ch.isLetter() ? ch.toUpper().unicode() : ch.unicode(), QString(ch));
}

std::string Shown(int id)
{
    auto* e = qobject_cast<QLineEdit*>(Control(id));
    return e ? e->text().toStdString() : std::string("<none>");
}

class Boxes : public ui::MessageBoxBackend {
public:
    int Show(const ui::BoxRequest& r) override
    {
        texts.emplace_back(r.text);
        const uint32_t buttons = r.type & 0xF;
        return buttons == ui::MB_YESNO || buttons == ui::MB_YESNOCANCEL ? questionAnswer : ui::IDOK;
    }
    std::vector<std::string> texts;
    int questionAnswer = ui::IDYES;
};

class LabelSettingsMask : public writetest::WriteFixture {
protected:
    LabelSettingsMask()
    {
        dialogs::ResetMaskGlobals();
        dialogs::ResetRunState();
        tables::ResetTableGlobals();
        dialogs::RegisterFrameworkDialogTemplates();
        printing::RegisterDruckDialogTemplates();
        previous_ = ui::SetMessageBoxBackend(&boxes_);
        base::LanguagePool_AddText(878, "Änderungen speichern");
        base::LanguagePool_AddText(879, "Neuen Datensatz speichern");
        base::LanguagePool_AddText(883, "Der Datensatz ist nicht vorhanden. Neu anlegen");
        auftrag_ = Open("Auftrag", {"Nr A 6 HI", "EtikBezeich S 31"});
        etikett_ = Open("Etikett", {"Bezeichnung S 31 HI", "Anmerkungen A 40", "EtikettenSpalten W",
                                    "EtikettenZeilen W", "EtikettenX1 W", "EtikettenY1 W", "EtikettenCX W",
                                    "EtikettenCY W", "Zeilenabstand W", "EtiDrehung W", "EtiAbstandAnrede B",
                                    "Matrix B", "Sequenz A 20", "ZSatz A 20", "Zeilen W", "Offset W"});
        Use(etikett_);
        Zero(etikett_);
        CStrToPascalField("Standard", At(etikett_, 0), 31);
        Put(etikett_, 1, "Bogen A4");
        platform::StoreLE16(At(etikett_, 2), 3);
        platform::StoreLE16(At(etikett_, 3), 8);
        EXPECT_EQ(DB_Create(3, nullptr, 1), 1);
        Use(auftrag_);
        Zero(auftrag_);
        Put(auftrag_, 0, "A1");
        CStrToPascalField("Standard", At(auftrag_, 1), 31);
    }
    ~LabelSettingsMask() override
    {
        ui::SetMessageBoxBackend(previous_);
        dialogs::ResetMaskGlobals();
        dialogs::ResetRunState();
        tables::ResetTableGlobals();
    }

    // Runs the mask while the step works its dialog.
    void Run(std::function<void()> step)
    {
        QTimer::singleShot(0, [step] {
            QWidget* w = nullptr;
            for (int n = 0; n < 1000 && !(w = Modal()); ++n)
                QApplication::processEvents();
            ASSERT_NE(w, nullptr) << "the mask did not open";
            step();
            if (Modal() == w && w->isVisible()) {
                ADD_FAILURE() << "the mask is still open";
                w->close();
            }
        });
        EtikettBearbeiten();
    }

    // The stored label of a name: columns, rows and remarks; empty when none.
    std::vector<std::string> Stored(const std::string& name)
    {
        Use(etikett_);
        Zero(etikett_);
        CStrToPascalField(name.c_str(), At(etikett_, 0), 31);
        if (DB_Read(0, 3, 1, 1) != 1)
            return {};
        return {std::to_string(platform::LoadLE16(At(etikett_, 2))),
                std::to_string(platform::LoadLE16(At(etikett_, 3))), Text(etikett_, 1)};
    }

    Boxes boxes_;
    ui::MessageBoxBackend* previous_ = nullptr;
    uint16_t auftrag_ = 0, etikett_ = 0;
};

TEST_F(LabelSettingsMask, ShowsTheNamedLabelAndStoresWhatTheUserTypes)
{
    std::vector<std::string> shown;
    std::string afterOk;
    Run([&] {
        shown = {Shown(1185), Shown(1187), Shown(1192), Shown(1162)};
        // The key as given: Enter takes it and opens the label's fields.
        Click(1185);
        Key(Qt::Key_Return);
        Fill(1192, "4");
        Fill(1187, "Neuer Bogen");
        // OK stores the label; the table mask then waits for the next key and
        // is closed.
        Click(ui::IDOK);
        afterOk = Shown(1185);
        Key(Qt::Key_Escape);
    });
    EXPECT_EQ(shown, (std::vector<std::string>{"Standard", "Bogen A4", "3", "8"}));
    EXPECT_EQ(Stored("Standard"), (std::vector<std::string>{"4", "8", "Neuer Bogen"}));
    std::string name;
    PascalToCString(name, At(auftrag_, 1), 31);
    EXPECT_EQ(name, "Standard");
    EXPECT_EQ(afterOk, "");
    ASSERT_EQ(boxes_.texts.size(), 1u);
    EXPECT_EQ(boxes_.texts[0].rfind("Änderungen speichern", 0), 0u) << boxes_.texts[0];
}

TEST_F(LabelSettingsMask, CancelWithoutSavingStoresNothing)
{
    boxes_.questionAnswer = ui::IDNO;
    Run([&] {
        Click(1185);
        Key(Qt::Key_Return);
        Fill(1192, "9");
        Click(ui::IDCANCEL);
    });
    EXPECT_EQ(Stored("Standard"), (std::vector<std::string>{"3", "8", "Bogen A4"}));
    ASSERT_EQ(boxes_.texts.size(), 1u);
    EXPECT_EQ(boxes_.texts[0].rfind("Änderungen speichern", 0), 0u) << boxes_.texts[0];
    std::string name;
    PascalToCString(name, At(auftrag_, 1), 31);
    EXPECT_EQ(name, "Standard");
}

TEST_F(LabelSettingsMask, ALabelChosenInTheMaskIsNamedInTheCallingRecord)
{
    Run([&] {
        // Another name: a new label, filled and kept when the mask is left.
        Fill(1185, "Klein");
        Key(Qt::Key_Return);
        Fill(1192, "2");
        Fill(1162, "5");
        Key(Qt::Key_Escape);
    });
    EXPECT_EQ(Stored("Klein"), (std::vector<std::string>{"2", "5", ""}));
    EXPECT_EQ(Stored("Standard"), (std::vector<std::string>{"3", "8", "Bogen A4"}));
    std::string name;
    PascalToCString(name, At(auftrag_, 1), 31);
    EXPECT_EQ(name, "Klein");
}

// The mask as a program meets it: the framework's services installed at its
// start and nothing of printing registered beforehand.
class LabelSettingsAfterStartUp : public LabelSettingsMask {
protected:
    LabelSettingsAfterStartUp()
    {
        ui::ResetDialogTemplates();
        dialogs::InstallFrameworkServices();
    }
    ~LabelSettingsAfterStartUp() override { ui::ResetDialogTemplates(); }
};

// Runs `open` as the user's way to a page of the running mask and works the
// page with `step` while it shows, then leaves it with Escape; the caption the
// page showed goes to `caption`. False when no page came up or the mask is not
// on top again afterwards.
bool WorkSubPage(const std::function<void()>& open, const std::function<void()>& step, std::string& caption)
{
    QWidget* mask = Modal();
    if (!mask)
        return false;
    bool opened = false, done = false;
    // Looks for the page on each turn of the event loop until it shows: the
    // page runs in a loop of its own, inside the click or key that opens it.
    std::function<void(int)> look = [&](int tries) {
        QWidget* page = Modal();
        if (page && page != mask) {
            opened = true;
            caption = page->windowTitle().toStdString();
            // What the page does as it opens (its first field takes the
            // focus) is done before the user works it.
            QApplication::processEvents();
            step();
            if (Modal() == page) {
                // Escape where the page has its focus.
                QWidget* at = page->focusWidget() ? page->focusWidget() : page;
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(at, &press);
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(at, &release);
            }
            done = true;
            return;
        }
        if (tries == 0) {
            done = true;
            return;
        }
        QTimer::singleShot(0, [&look, tries] { look(tries - 1); });
    };
    QTimer::singleShot(0, [&look] { look(200); });
    open();
    for (int i = 0; i < 1000 && !done; ++i)
        QApplication::processEvents();
    QApplication::processEvents();
    return opened && Modal() == mask;
}

// Ctrl+Tab, the mask's walk through its buttons, from where the focus is
// until the control has it; false when the walk never reaches it.
bool ButtonWalkTo(int id)
{
    for (int n = 0; n < 10; ++n) {
        if (QWidget* c = Control(id); c && QApplication::focusWidget() == c)
            return true;
        Key(int(Qt::CTRL) | Qt::Key_Tab);
    }
    return false;
}

TEST_F(LabelSettingsAfterStartUp, TheUserOpensEachPageByClickMnemonicOrButtonWalk)
{
    struct Way {
        const char* name;
        std::function<void()> open;
        const char* caption;
        std::vector<int> fields;  // controls the page shows
    };
    const std::vector<Way> ways = {
        {"click", [] { Click(40107); }, "Matrixdruck", {1269, 1268, 1270, 1271, 1272}},
        {"Alt+M", [] { Key(int(Qt::ALT) | Qt::Key_M, "m"); }, "Matrixdruck", {1269, 1268, 1270, 1271, 1272}},
        {"Ctrl+Tab and blank",
         [] {
             ASSERT_TRUE(ButtonWalkTo(40107));
             Key(Qt::Key_Space, " ");
         },
         "Matrixdruck",
         {1269, 1268, 1270, 1271, 1272}},
        {"click", [] { Click(40108); }, "Weitere Angaben", {}},
        {"Alt+W", [] { Key(int(Qt::ALT) | Qt::Key_W, "w"); }, "Weitere Angaben", {}},
        {"Ctrl+Tab and blank",
         [] {
             ASSERT_TRUE(ButtonWalkTo(40108));
             Key(Qt::Key_Space, " ");
         },
         "Weitere Angaben",
         {}},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(std::string(way.name) + " to " + way.caption);
        bool opened = false;
        std::string caption;
        std::vector<int> missing;
        std::vector<std::string> shown;
        // The calling record's table is current again, as when a program calls
        // the mask from its order.
        Use(auftrag_);
        Run([&] {
            shown = {Shown(1185), Shown(1187), Shown(1192), Shown(1162)};
            // The label's fields first: a page opens on a record, not in the
            // search for one.
            Click(1185);
            Key(Qt::Key_Return);
            opened = WorkSubPage(
                way.open,
                [&] {
                    for (int id : way.fields)
                        if (!Control(id))
                            missing.push_back(id);
                },
                caption);
            Key(Qt::Key_Escape);
        });
        EXPECT_EQ(shown, (std::vector<std::string>{"Standard", "Bogen A4", "3", "8"}));
        EXPECT_TRUE(opened);
        EXPECT_EQ(caption, way.caption);
        EXPECT_EQ(missing, std::vector<int>{});
        EXPECT_TRUE(boxes_.texts.empty()) << boxes_.texts.front();
        boxes_.texts.clear();
    }
    for (int id : {printing::kDlgLabelSettings, printing::kDlgLabelMatrixPage, printing::kDlgLabelEmptyPage})
        EXPECT_NE(ui::FindDialogTemplate(id), nullptr) << id;
}

// A page ended without its input (Escape, the window's close box, its cancel
// button) keeps nothing of what was typed on it: opened again it shows what it
// showed before, and the record is stored without it. Ended with OK, by a click
// or by the keyboard alone (Enter in a field, F12), the input stays and is
// stored with the record.
TEST_F(LabelSettingsAfterStartUp, ACancelledPageKeepsNothingOfItsInputAndOkKeepsIt)
{
    struct Way {
        const char* name;
        std::string typed;            // what goes into "Sequenz"
        bool tick;                    // "Matrixdruck" as the page is left
        std::function<void()> leave;  // null: Escape
        bool ticked;                  // "Matrixdruck" afterwards, as kept
        std::string sequence;         // "Sequenz" afterwards, as kept
    };
    const std::vector<Way> ways = {
        {"Escape", "SEQ9", true, nullptr, false, ""},
        {"the close box", "SEQ9", true, [] { Modal()->close(); }, false, ""},
        {"Abbrechen", "SEQ9", true, [] { Click(ui::IDCANCEL); }, false, ""},
        {"OK", "SEQ9", true, [] { Click(ui::IDOK); }, true, "SEQ9"},
        // Cancelled, the page is as it was when it opened, not empty.
        {"Escape after OK", "SEQ7", false, nullptr, true, "SEQ9"},
        {"Enter in a field", "SEQ7", true, [] { Key(Qt::Key_Return); }, true, "SEQ7"},
        {"Abbrechen after Enter", "SEQ5", false, [] { Click(ui::IDCANCEL); }, true, "SEQ7"},
        {"F12", "SEQ5", true, [] { Key(Qt::Key_F12); }, true, "SEQ5"},
    };
    auto ticked = [] {
        auto* box = qobject_cast<QAbstractButton*>(Control(1269));
        return box && box->isChecked();
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        bool worked = false, reopened = false, tickedAgain = false;
        std::string caption, sequenceAgain;
        Use(auftrag_);
        Run([&] {
            Click(1185);
            Key(Qt::Key_Return);
            worked = WorkSubPage([] { Key(int(Qt::ALT) | Qt::Key_M, "m"); },
                                 [&] {
                                     // The sequence takes input while the tick is set.
                                     if (!ticked())
                                         Click(1269);
                                     Fill(1268, way.typed);
                                     if (ticked() != way.tick)
                                         Click(1269);
                                     if (way.tick)
                                         Click(1268);
                                     if (way.leave)
                                         way.leave();
                                 },
                                 caption);
            reopened = WorkSubPage([] { Key(int(Qt::ALT) | Qt::Key_M, "m"); },
                                   [&] {
                                       tickedAgain = ticked();
                                       sequenceAgain = Shown(1268);
                                   },
                                   caption);
            // The mask is left with its record stored ("Ja" to the question).
            Key(Qt::Key_Escape);
        });
        EXPECT_TRUE(worked);
        EXPECT_TRUE(reopened);
        EXPECT_EQ(tickedAgain, way.ticked);
        EXPECT_EQ(sequenceAgain, way.sequence);
        Use(etikett_);
        Zero(etikett_);
        CStrToPascalField("Standard", At(etikett_, 0), 31);
        ASSERT_EQ(DB_Read(0, 3, 1, 1), 1);
        EXPECT_EQ(*At(etikett_, 11) != 0, way.ticked);
        EXPECT_EQ(Text(etikett_, 12), way.sequence);
        boxes_.texts.clear();
    }
}

}  // namespace
