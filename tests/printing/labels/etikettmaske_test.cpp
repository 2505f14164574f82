// The label settings mask on table "Etikett" as a user works it, headless: the
// label named in the calling record is shown, what the user types is stored,
// and a renamed label is named back in the calling record.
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
#include "dialogs/masks/maskdialog.h"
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

// Opens sub-page n of the running mask by its command and works it with
// `step` while it shows; false when no sub-page came up.
bool WorkSubPage(int n, const std::function<void()>& step)
{
    QWidget* mask = Modal();
    CMaskDialog* dialog = CMaskDialog::Current();
    if (!mask || !dialog)
        return false;
    bool opened = false, done = false;
    // Looks for the page on each turn of the event loop until it shows.
    std::function<void(int)> look = [&](int tries) {
        QWidget* page = Modal();
        if (page && page != mask) {
            opened = true;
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
    dialog->PostCommand(40106 + n);
    QTimer::singleShot(0, [&look] { look(200); });
    for (int i = 0; i < 1000 && !done; ++i)
        QApplication::processEvents();
    QApplication::processEvents();
    return opened && Modal() == mask;
}

TEST_F(LabelSettingsAfterStartUp, TheMaskOpensWithItsTwoPages)
{
    std::vector<std::string> shown;
    bool matrixPage = false, emptyPage = false, matrixFields = false;
    Run([&] {
        shown = {Shown(1185), Shown(1187), Shown(1192), Shown(1162)};
        // The label's fields, then its two pages.
        Click(1185);
        Key(Qt::Key_Return);
        matrixPage = WorkSubPage(1, [&] {
            matrixFields = Control(1269) != nullptr && Control(1268) != nullptr && Control(1272) != nullptr;
        });
        emptyPage = WorkSubPage(2, [] {});
        Key(Qt::Key_Escape);
    });
    EXPECT_EQ(shown, (std::vector<std::string>{"Standard", "Bogen A4", "3", "8"}));
    EXPECT_TRUE(matrixPage);
    EXPECT_TRUE(matrixFields);
    EXPECT_TRUE(emptyPage);
    EXPECT_TRUE(boxes_.texts.empty()) << boxes_.texts.front();
    for (int id : {printing::kDlgLabelSettings, printing::kDlgLabelMatrixPage, printing::kDlgLabelEmptyPage})
        EXPECT_NE(ui::FindDialogTemplate(id), nullptr) << id;
}

}  // namespace
