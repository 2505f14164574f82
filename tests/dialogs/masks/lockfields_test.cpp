// Lock fields, the edit state and the page marks on real widgets: a field's
// value locks other fields and buttons after a load pass.
#include <gtest/gtest.h>

#include <QApplication>

#include <string>
#include <vector>

#include "base/language/language.h"
#include "dialogs/masks/maskdialog_support.h"
#include "dialogs/masks/services/maskglobals.h"
#include "storage/dictionary/catalogue.h"
#include "ui/controls/edits.h"

using namespace dialogs;
using masktest::RecordingMaskDialog;

namespace {

// Checks lock conditions written after a field name in DB_MFeldByName, and related dialog states,
// on real widgets without pressing keys. The fixture's Open writes Wahl's stored value first, then
// defines Name, Wahl with its conditions, Ort and Code. It resolves the lock entries, leaves the
// search state, sets edit kind 2 and creates the dialog, whose load pass applies the locks. The
// one-argument Open(id) overload reports whether a control takes input. Later tests call
// LoadControls, SetEditState, MarkFilledPages and the lock table directly to check buttons,
// labels, page marks and the lock table's size limit.
constexpr int kLockTemplate = 31970;
// Wahl is 400, Name 401, Ort 402 and Code 403. In the template Name comes before Wahl, in the same
// order as the mask fields.
enum : int { kWahl = 400, kLockName, kLockOrt, kLockCode, kLabel = 410 };

ui::DialogTemplate LockTemplate()
{
    const uint32_t tab = ui::WS_VISIBLE | ui::WS_TABSTOP;
    ui::DialogTemplate t;
    t.id = kLockTemplate;
    t.caption = "Sperren";
    t.cx = 240;
    t.cy = 140;
    // The record buttons 40102 to 40107 are the ones
    // RecordButtonsFollowTheEditKindAndThePermission inspects; 40140 is the procedure button that
    // the lock group disables.
    t.controls = {
        {kLockName, ui::ControlKind::Edit, "", 5, 5, 100, 12, tab},
        {kWahl, ui::ControlKind::Edit, "", 5, 20, 100, 12, tab},
        {kLockOrt, ui::ControlKind::Edit, "", 5, 35, 100, 12, tab},
        {kLockCode, ui::ControlKind::Edit, "", 5, 50, 100, 12, tab},
        {kLabel, ui::ControlKind::Static, "gesperrt", 110, 35, 60, 10, ui::WS_VISIBLE},
        {40102, ui::ControlKind::PushButton, "Neu", 5, 70, 40, 14, tab},
        {40103, ui::ControlKind::PushButton, "Schluessel", 50, 70, 40, 14, tab},
        {40104, ui::ControlKind::PushButton, "Kopie", 95, 70, 40, 14, tab},
        {40105, ui::ControlKind::PushButton, "Weiter", 140, 70, 40, 14, tab},
        {40106, ui::ControlKind::PushButton, "Loeschen", 185, 70, 40, 14, tab},
        {40107, ui::ControlKind::PushButton, "Seite", 5, 90, 40, 14, tab},
        {40140, ui::ControlKind::PushButton, "Proz", 50, 90, 40, 14, tab},
        {ui::IDOK, ui::ControlKind::PushButton, "OK", 120, 120, 50, 14, tab},
    };
    return t;
}

class MaskLockFieldsTest : public masktest::MaskFixture {
protected:
    MaskLockFieldsTest()
    {
        DefineTables();
        DB_Tabelle("Sperre");
        DB_Feld("Nr U HI");
        DB_Feld("Name A 20");
        DB_Feld("Wahl Y");
        DB_Feld("Ort A 20");
        DB_Feld("Code A 10");
        // Seitenflag is the byte that FilledSubPagesGetOneStarAndLoseIt uses as the flag field of
        // sub page 1.
        DB_Feld("Seitenflag B");
        Bind(3);
        ui::UnregisterDialogTemplate(kLockTemplate);
        ui::RegisterDialogTemplate(LockTemplate());
    }
    ~MaskLockFieldsTest() override
    {
        Close();
        ui::UnregisterDialogTemplate(kLockTemplate);
    }

    // Name, Wahl (with its lock conditions), Ort, Code; Wahl's value is set first.
    void Open(const std::string& conditions, uint8_t wahl, const std::string& nameConditions = "")
    {
        Close();
        *Bytes("Sperre->Wahl") = wahl;
        ASSERT_EQ(mask.DB_Maske_Init(50000, 50001, 3, kLockTemplate, 6), 1);
        mask.DB_MFeldByName(("Name " + nameConditions).c_str(), kLockName);
        mask.DB_MFeldByName(("Wahl " + conditions).c_str(), kWahl);
        mask.DB_MFeldByName("Ort", kLockOrt);
        mask.DB_MFeldByName("Code", kLockCode);
        // Lock entries are resolved before Create, so the first load pass finds them resolved;
        // TheGroupMarkerIsNoFieldNumber shows the group marker staying unresolved.
        mask.ResolveLockFields();
        mask.searchState = 0;
        // Edit kind 2 is the case RecordButtonsFollowTheEditKindAndThePermission describes as
        // edit.
        mask.editKind = 2;
        mask.pages[0].dialog = std::make_unique<RecordingMaskDialog>(kLockTemplate, &mask, 0, 0);
        dialog = static_cast<RecordingMaskDialog*>(mask.pages[0].dialog.get());
        ASSERT_TRUE(dialog->Create());
    }
    void Close()
    {
        if (dialog)
            dialog->DestroyWindow();
        // Close resets the pointer, so the destructor's call after a test's own Close destroys no
        // window twice.
        dialog = nullptr;
        mask.FreeDefinition();
    }
    // A field takes input: enabled, shown and not read-only.
    bool Open(int id) const
    {
        ui::Control* c = dialog->Item(id);
        auto* edit = dialog->Item<ui::Edit>(id);
        // The read-only check applies only when the control is an edit, so for any other control
        // only enabled and visible count.
        return c->IsEnabled() && c->IsVisible() && !(edit && edit->IsReadOnly());
    }

    CMaske mask;
    RecordingMaskDialog* dialog = nullptr;
};

// In these conditions "?" locks the named target. The sign after it picks the compare mode: "=" is
// 0, "+" 1, "<" 2 and ">" 3. A single value, a range "a-b" or a list "a,b" may follow. Traced from
// the cases: in mode 0 the range 3-7 includes its upper end 7, while in mode 3 the range 10-20
// locks 19 but not 20. In mode 3 a list behaves as the range.
TEST_F(MaskLockFieldsTest, CompareModesWithOneValueARangeOrAList)
{
    struct Case {
        const char* condition;  // on field Wahl, locking Ort
        uint8_t value;
        bool locked;
        const char* reason;
    } cases[] = {
        {"?=3Ort", 3, true, "mode 0, one value: equal"},
        {"?=3Ort", 4, false, "mode 0, one value: not equal"},
        {"?3-7Ort", 5, true, "mode 0, range: inside"},
        {"?3-7Ort", 7, true, "mode 0, range: upper end"},
        {"?3-7Ort", 8, false, "mode 0, range: above"},
        {"?3,7Ort", 5, false, "mode 0, list: between the values"},
        {"?3,7Ort", 7, true, "mode 0, list: the second value"},
        {"?+3Ort", 4, true, "mode 1, one value: differs"},
        {"?+3Ort", 3, false, "mode 1, one value: equal"},
        {"?+3-7Ort", 2, true, "mode 1, range: outside"},
        {"?+3-7Ort", 5, false, "mode 1, range: inside"},
        {"?+3,7Ort", 5, true, "mode 1, list: neither value"},
        {"?+3,7Ort", 3, false, "mode 1, list: one of them"},
        {"?<4Ort", 3, true, "mode 2: below"},
        {"?<4Ort", 4, false, "mode 2: equal"},
        {"?<4-8Ort", 9, true, "mode 2, range: above the range"},
        {"?<4,8Ort", 6, false, "mode 2, list: between"},
        {"?>10Ort", 11, true, "mode 3: above"},
        {"?>10Ort", 10, false, "mode 3: equal"},
        {"?>10-20Ort", 19, true, "mode 3, range: inside"},
        {"?>10-20Ort", 20, false, "mode 3, range: the end is outside"},
        {"?>10,20Ort", 15, true, "mode 3, list: as the range"},
    };
    for (const Case& c : cases) {
        Open(c.condition, c.value);
        EXPECT_EQ(!Open(kLockOrt), c.locked) << c.reason;
        // Code must stay open in every case, so a lock reaches only the field its condition names.
        EXPECT_TRUE(Open(kLockCode)) << c.reason << ": another field";
    }
}

TEST_F(MaskLockFieldsTest, ATargetBeforeTheFieldIsAppliedAtOnceALaterOneInItsTurn)
{
    // Name comes before Wahl, Code after it.
    Open("?=2Name ?=2Code", 2);
    // Name comes before Wahl and is locked when the dialog is created, just as Code after it is.
    EXPECT_FALSE(Open(kLockName));
    EXPECT_FALSE(Open(kLockCode));
    dialog->SetItemText(kWahl, "1");  // the user types another value
    // Writing the typed "1" back stores 1 in Wahl and re-evaluates both conditions, so both
    // targets open again.
    ASSERT_TRUE(dialog->UpdateData(true));
    EXPECT_EQ(*Bytes("Sperre->Wahl"), 1);
    EXPECT_TRUE(Open(kLockName)) << "the lock no longer holds";
    EXPECT_TRUE(Open(kLockCode));
}

TEST_F(MaskLockFieldsTest, TheLockGroupLocksEveryFollowingInputFieldUntilTheNextEditState)
{
    // The group condition "AL2" locks every input field that follows Wahl, here Ort and Code, but
    // leaves Name before it open.
    Open("?=2AL2", 2);
    EXPECT_TRUE(Open(kLockName)) << "a field before the group's field";
    EXPECT_FALSE(Open(kLockOrt));
    EXPECT_FALSE(Open(kLockCode));
    // The test installs a procedure in slot 0 and still expects the group to disable the procedure
    // button on the next load pass.
    mask.procs[0].procedure = [](int32_t) -> int32_t { return 0; };
    dialog->LoadControls(0, false);
    EXPECT_FALSE(dialog->Item(40140)->IsEnabled()) << "the group disables the procedure buttons";
    *Bytes("Sperre->Wahl") = 1;
    for (uint32_t i = 0; i < mask.fieldCount; ++i)
        mask.Field(i)->newState = 0;  // as the save pass clears them
    dialog->LoadControls(0, false);
    EXPECT_TRUE(Open(kLockOrt)) << "fields: the next load pass";
    EXPECT_FALSE(dialog->Item(40140)->IsEnabled()) << "buttons wait for the edit state";
    dialog->SetEditState(2);
    EXPECT_TRUE(dialog->Item(40140)->IsEnabled());
}

TEST_F(MaskLockFieldsTest, HidingShowsTheLabelUnlessTheFieldIsHide)
{
    struct Case {
        const char* condition;
        const char* naKind;
        bool hidden;
        // With "!" the condition hides Code; with "?" it only locks it. In both cases the label
        // given in labelId is shown while the condition holds and hidden again once it no longer
        // does.
        bool label;
    } cases[] = {
        {"!=2Code", "", true, true},
        {"?=2Code", "", false, true},
    };
    for (const Case& c : cases) {
        Open(c.condition, 0);
        mask.Field(3)->labelId = kLabel;
        dialog->ShowItem(kLabel, false);
        *Bytes("Sperre->Wahl") = 2;
        dialog->LoadControls(0, false);
        EXPECT_EQ(!dialog->Item(kLockCode)->IsVisible(), c.hidden) << c.condition;
        EXPECT_EQ(dialog->Item(kLabel)->IsVisible(), c.label) << c.condition;
        *Bytes("Sperre->Wahl") = 0;
        for (uint32_t i = 0; i < mask.fieldCount; ++i)
            mask.Field(i)->newState = 0;
        dialog->LoadControls(0, false);
        EXPECT_TRUE(dialog->Item(kLockCode)->IsVisible()) << c.condition;
        EXPECT_FALSE(dialog->Item(kLabel)->IsVisible()) << c.condition << ": the label goes with the lock";
    }
    // A field of NA kind HIDE keeps its label hidden.
    Open("!=2Code", 2);
    Maskenfeld& code = *mask.Field(3);
    code.naKind = kNaHide;
    code.labelId = kLabel;
    dialog->ShowItem(kLabel, false);
    // With NA kind HIDE set on Code, applying the field state directly must leave the label hidden
    // even though the condition hides Code.
    dialog->ApplyFieldState(code, false, false, false, true);
    EXPECT_FALSE(dialog->Item(kLabel)->IsVisible());
}

TEST_F(MaskLockFieldsTest, RecordButtonsFollowTheEditKindAndThePermission)
{
    struct Case {
        int32_t editKind;
        int permission;  // the main table's permission byte, -1: none
        std::vector<int> enabled;
        const char* reason;
    } cases[] = {
        {2, -1, {40103, 40105, 40106, 40107}, "edit: 40102 and 40104 only when creating by key"},
        {4, -1, {40102, 40103, 40104, 40105, 40106, 40107}, "edit or create by key"},
        {16, -1, {40105, 40107}, "view: no key change, no delete"},
        {2, 4, {40103, 40105, 40107}, "permission 4 allows the key change only"},
        {2, 5, {40105, 40106, 40107}, "permission 5 allows the delete only"},
    };
    for (const Case& c : cases) {
        Open("", 0);
        uint8_t permission = static_cast<uint8_t>(c.permission);
        // The permission byte is a local of the loop body, so the pointer is set back to nullptr
        // at the end of each case and never outlives it.
        Tab(3).rights = c.permission < 0 ? nullptr : &permission;
        mask.editKind = c.editKind;
        dialog->SetEditState(2);
        std::vector<int> enabled;
        for (int id = 40102; id <= 40107; ++id)
            if (dialog->Item(id)->IsEnabled())
                enabled.push_back(id);
        EXPECT_EQ(enabled, c.enabled) << c.reason;
        // Edit state 1 disables all six record buttons, whatever the edit kind and permission.
        dialog->SetEditState(1);
        for (int id = 40102; id <= 40107; ++id)
            EXPECT_FALSE(dialog->Item(id)->IsEnabled()) << c.reason << ": search state, " << id;
        Tab(3).rights = nullptr;
    }
}

TEST_F(MaskLockFieldsTest, TheSearchStateOpensOnlyTheLeadingKeyFields)
{
    Close();
    ASSERT_EQ(mask.DB_Maske_Init(50000, 50001, 3, kLockTemplate, 6), 1);
    mask.DB_MFeldByName("Nr", kLockName);
    mask.DB_MFeldByName("Ort", kLockOrt);
    mask.pages[0].dialog = std::make_unique<RecordingMaskDialog>(kLockTemplate, &mask, 0, 0);
    dialog = static_cast<RecordingMaskDialog*>(mask.pages[0].dialog.get());
    // searchState is not cleared here, so Create starts in the search state: only Nr, the leading
    // key field, takes input, and OK shows language text 872.
    ASSERT_TRUE(dialog->Create());  // a new mask is in its search state
    EXPECT_TRUE(Open(kLockName));
    EXPECT_FALSE(Open(kLockOrt));
    EXPECT_EQ(dialog->GetItemText(ui::IDOK), GetLanguageText(872));
    // Edit state 2 fixes the key and opens Ort, OK shows text 873, and state 3 opens both fields.
    dialog->SetEditState(2);
    EXPECT_FALSE(Open(kLockName)) << "the key is fixed while editing";
    EXPECT_TRUE(Open(kLockOrt));
    EXPECT_EQ(dialog->GetItemText(ui::IDOK), GetLanguageText(873));
    dialog->SetEditState(3);
    EXPECT_TRUE(Open(kLockName)) << "a key change opens the key";
    EXPECT_TRUE(Open(kLockOrt));
}

TEST_F(MaskLockFieldsTest, FilledSubPagesGetOneStarAndLoseIt)
{
    Open("", 0);
    // Sub page 1 gets table 3 and Seitenflag as its flag field, so MarkFilledPages judges the page
    // by that byte and marks the Seite button 40107.
    mask.pageCount = 2;
    mask.pages[1].table = 3;
    mask.pages[1].flagField = F("Sperre->Seitenflag");
    uint8_t* flag = Bytes("Sperre->Seitenflag");
    *flag = 1;
    dialog->MarkFilledPages();
    EXPECT_EQ(dialog->GetItemText(40107), "Seite*");
    // A second call with the flag still set must not add a second star; when the flag is cleared,
    // only the star is taken off the text.
    dialog->MarkFilledPages();
    EXPECT_EQ(dialog->GetItemText(40107), "Seite*") << "no second star";
    *flag = 0;
    dialog->MarkFilledPages();
    EXPECT_EQ(dialog->GetItemText(40107), "Seite");
    dialog->MarkFilledPages();
    EXPECT_EQ(dialog->GetItemText(40107), "Seite") << "only the star goes";
}

// The expansion of a 40950 entry appends entries for the following fields;
// another field's entries stay where its first-entry index says, and what does
// not fit into the 550 entries is dropped with a report.
TEST_F(MaskLockFieldsTest, TheExpansionKeepsOtherFieldsEntriesAndStopsAtTheLimit)
{
    // Wahl's "ALL" condition is expanded into one entry per following field, Ort and Code. Name's
    // own entry, with compare value 9, must still be found through its firstLock index.
    Open("?=2ALL", 2, "?=9Code");
    const Maskenfeld& name = *mask.Field(0);
    ASSERT_EQ(name.lockCount, 1);
    EXPECT_EQ(mask.LockTable()[name.firstLock].first, 9) << "Name's entry after Wahl's expansion";
    EXPECT_EQ(mask.Field(1)->lockCount, 3) << "the ALL entry and one per following field";
    EXPECT_FALSE(Open(kLockOrt));
    EXPECT_FALSE(Open(kLockCode));
    EXPECT_TRUE(TakeBoxes().empty());

    // A nearly full table: the expansion's entries beyond 550 are dropped (and a
    // developer is told).
    Close();
    // The developer flag lets the dropped entry be reported in a box, and it is reset after the
    // check.
    dialogs::Masks().developerUser = 1;
    *Bytes("Sperre->Wahl") = 2;
    ASSERT_EQ(mask.DB_Maske_Init(50000, 50001, 3, kLockTemplate, 6), 1);
    mask.DB_MFeldByName("Name", kLockName);
    mask.DB_MFeldByName("Wahl ?=2ALL", kWahl);
    mask.DB_MFeldByName("Ort", kLockOrt);
    mask.DB_MFeldByName("Code", kLockCode);
    // Entries with value 77 are added on field 0 until the table holds one less than
    // kMaxLockEntries. The ALL entry is already in the table at that point, and the expansion
    // wants two more entries, for Ort and Code. One fits, the table reaches the limit and one
    // entry is reported as dropped.
    while (mask.LockTable().size() < static_cast<size_t>(kMaxLockEntries) - 1)
        mask.AddLockField(0, 40105, 0, false, 77, 0, true, false, 0);
    mask.searchState = 0;
    mask.pages[0].dialog = std::make_unique<RecordingMaskDialog>(kLockTemplate, &mask, 0, 0);
    dialog = static_cast<RecordingMaskDialog*>(mask.pages[0].dialog.get());
    ASSERT_TRUE(dialog->Create());
    EXPECT_EQ(mask.LockTable().size(), static_cast<size_t>(kMaxLockEntries));
    EXPECT_EQ(TakeBoxes().size(), 1u) << "one entry did not fit";
    dialogs::Masks().developerUser = 0;
    const Maskenfeld& n = *mask.Field(0);
    // All of Name's entries must still carry the filler value 77, so the expansion did not
    // overwrite them.
    for (uint32_t k = 0; k < n.lockCount; ++k)
        EXPECT_EQ(mask.LockTable()[n.firstLock + k].first, 77) << k;
}

// The lock group's marker and a table field numbered 39999 are told apart: only
// entries that name a field are resolved to fields.
TEST_F(MaskLockFieldsTest, TheGroupMarkerIsNoFieldNumber)
{
    Open("?=2AL2", 0);
    Maskenfeld& ort = *mask.Field(2);
    const uint32_t saved = ort.field;
    // For this step Ort's table field number equals the group marker. The added entry on field 1
    // with value 5 then has to be told apart from the AL2 group entry by its kind, not by its
    // number.
    ort.field = kLockGroup;  // as if Ort were table field 39999
    mask.AddLockField(1, kLockGroup, 0, false, 5, 0, false, false, 0, true);
    mask.ResolveLockFields();
    const Maskenfeld& wahl = *mask.Field(1);
    ASSERT_EQ(wahl.lockCount, 2);
    const MaskLockEntry& group = mask.LockTable()[wahl.firstLock];
    const MaskLockEntry& field = mask.LockTable()[wahl.firstLock + 1];
    EXPECT_EQ(group.target, kLockGroup);
    EXPECT_EQ(group.resolved, 0) << "the group stays a group";
    EXPECT_EQ(field.target, 2u) << "the field entry names Ort";
    EXPECT_EQ(field.resolved, 1);
    // With Ort's number restored, value 5 locks Ort through the field entry. Code stays open,
    // which it would not if the entry had been taken as a lock group.
    ort.field = saved;
    *Bytes("Sperre->Wahl") = 5;
    dialog->LoadControls(0, false);
    EXPECT_FALSE(Open(kLockOrt)) << "value 5 locks Ort as a field";
    EXPECT_TRUE(Open(kLockCode)) << "and is no lock group";
}

}  // namespace
