// The kinds an application gives a mask's fields after the definition (the
// definition itself gives only kind 1, FNABKS), worked over a real table as a
// user works the mask: kind 2 shows its value but takes no input and is never
// stored, kind 3 is neither shown nor stored and hides once the record is
// edited, kind 4 is the page's tab control, left to its tabs by the type
// letter pass, the edit states and the data exchange.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTabBar>

#include <string>
#include <vector>

#include "base/language/language.h"
#include "dialogs/masks/maskdialog.h"
#include "dialogs/masks/maskdialog_support.h"
#include "dialogs/masks/run_maskuser.h"
#include "ui/dialog/dialog_template.h"

namespace {

using namespace dialogs;

constexpr int kKindsTemplate = 39251;
constexpr int kKindsNr = 1000, kKindsName = 1001, kKindsOrt = 1002, kBar = 1100;

class RunFieldKindsTest : public runtest::MaskUserFixture {
protected:
    RunFieldKindsTest()
    {
        const uint32_t tab = ui::WS_VISIBLE | ui::WS_TABSTOP;
        runtest::RegisterOkCancelTemplate(kKindsTemplate, "Kunde", 240, 120,
                                          {
                                              {kKindsNr, ui::ControlKind::Edit, "", 5, 5, 80, 12, tab},
                                              {kBar, ui::ControlKind::TabControl, "", 5, 20, 220, 20, tab},
                                              {kKindsName, ui::ControlKind::Edit, "", 5, 45, 80, 12, tab},
                                              {kKindsOrt, ui::ControlKind::Edit, "", 5, 60, 80, 12, tab},
                                          },
                                          100, 95, ui::WS_VISIBLE);
        OpenKunde();
        Make(kunde_, {"K1", "Alt", "Ort1", "Int1"});
    }
    ~RunFieldKindsTest() override
    {
        Close();
        ui::UnregisterDialogTemplate(kKindsTemplate);
    }

    // The mask over Kunde in its search state: the key, the tab bar over Intern
    // (kind 4 unless told otherwise), Name and Ort of the kinds given.
    void OpenMask(int32_t ortKind, int32_t barKind = 4)
    {
        ASSERT_EQ(mask_.DB_Maske_Init(50000, 50001, kunde_, kKindsTemplate, 4), 1);
        mask_.DB_MFeldByName("Kunde->Nr", kKindsNr);
        mask_.DB_MFeldByName("Kunde->Intern", kBar);
        mask_.DB_MFeldByName("Kunde->Name", kKindsName);
        mask_.DB_MFeldByName("Kunde->Ort", kKindsOrt);
        // What an application sets on the mask's fields after the definition.
        mask_.Field(1)->kind = barKind;
        mask_.Field(3)->kind = ortKind;
        OpenInSearchState(kunde_);
    }
    void Prepare(const std::string& nr) { MaskUserFixture::Prepare(kKindsNr, nr); }
    QLineEdit* Edit(int id) { return qobject_cast<QLineEdit*>(Widget(id)); }
    // Whether the user can type into the field: shown, enabled and writable.
    bool TakesInput(int id)
    {
        QLineEdit* e = Edit(id);
        return e && !e->isHidden() && e->isEnabled() && !e->isReadOnly();
    }
};

TEST_F(RunFieldKindsTest, KindsTwoAndThreeTakeNoInputAndAreNeverStored)
{
    struct Case {
        int32_t kind;
        const char* shown;  // once the record is prepared
        bool hidden;
        bool takesInput;
        const char* stored;  // after typing "9" and the application's text
        const char* why;
    } cases[] = {
        {0, "Ort1", false, true, "Neu9", "an ordinary field: shown, typed and stored"},
        {1, "Ort1", false, true, "Neu9", "FNABKS: as an ordinary field here"},
        {2, "Ort1", false, false, "Ort1", "shown, locked for good, never read back"},
        {3, "", true, false, "Ort1", "never shown nor stored; hidden once edited"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        OpenMask(c.kind);
        EXPECT_FALSE(TakesInput(kKindsOrt)) << "the search state";
        EXPECT_TRUE(TakesInput(kKindsNr));
        Prepare("K1");
        EXPECT_EQ(dialog_->GetItemText(kKindsName), "Alt");
        EXPECT_EQ(dialog_->GetItemText(kKindsOrt), c.shown);
        EXPECT_EQ(Widget(kKindsOrt)->isHidden(), c.hidden);
        EXPECT_EQ(TakesInput(kKindsOrt), c.takesInput);
        EXPECT_TRUE(TakesInput(kKindsName)) << "the other fields take input";
        // What the program writes into the control, then what the user types.
        dialog_->SetItemText(kKindsOrt, "Neu");
        if (active_ && c.takesInput) {
            Type(kKindsOrt, "9");
            EXPECT_EQ(dialog_->GetItemText(kKindsOrt), "Neu9");
        } else if (c.takesInput) {
            dialog_->SetItemText(kKindsOrt, "Neu9");
        }
        // OK asks to store only when the save pass found a change.
        StoreWithOk(c.takesInput);
        const std::vector<std::string> stored = Stored("K1");
        ASSERT_EQ(stored.size(), 4u);
        EXPECT_EQ(stored[2], c.stored);
        Close();
        Rewrite(kunde_, "K1", 2, "Ort1");  // back to the record as made
    }
}

// The field of kind 4 is the page's tab control: its control keeps its state
// in both edit states while the other fields are switched, the first field to
// take the focus is never it, and the data exchange neither writes its value
// into the tabs nor reads one back.
TEST_F(RunFieldKindsTest, KindFourIsTheTabControlAndLeftToItsTabs)
{
    OpenMask(0, 4);
    QWidget* bar = Widget(kBar);
    EXPECT_TRUE(bar->isEnabled() && !bar->isHidden()) << "the search state";
    EXPECT_FALSE(TakesInput(kKindsName));
    Prepare("K1");
    EXPECT_TRUE(bar->isEnabled() && !bar->isHidden()) << "the edit state";
    EXPECT_TRUE(TakesInput(kKindsName));
    EXPECT_FALSE(TakesInput(kKindsNr));
    if (active_) {
        EXPECT_NE(QApplication::focusWidget(), bar) << "the first field taking the focus is not the tab bar";
    }
    dialog_->SetItemText(kKindsName, "Neu");
    StoreWithOk();
    const std::vector<std::string> stored = Stored("K1");
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[1], "Neu");
    EXPECT_EQ(stored[3], "Int1") << "the tab control's field is not read back";
}

}  // namespace
