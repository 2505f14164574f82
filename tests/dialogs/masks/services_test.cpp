// The mask services on real widgets: focus, caption switching, the data exchange
// with tab pages, the current dialog, and the rich-text stream.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <cstring>
#include <string>
#include <vector>

#include "base/format/numtext.h"
#include "base/language/language.h"
#include "dialogs/masks/definition/maske.h"
#include "dialogs/masks/mask_fixture.h"
#include "dialogs/masks/maskdialog.h"
#include "dialogs/masks/services/fieldservices.h"
#include "dialogs/masks/services/maskglobals.h"
#include "support/widget_access.h"
#include "tables/globals/globals.h"
#include "ui/dialog/dialog.h"
#include "ui/dialog/dialog_template.h"
#include "ui/dialog_support.h"

using namespace dialogs;

namespace {

constexpr int kServicesTemplate = 31901;
constexpr int kNameEdit = 180;
constexpr int kRadio1 = 190;  // 190..192: a radio group
// The first of two procedure buttons; kProcButton + 1 is the second, whose slot flag stays clear
// in the caption test.
constexpr int kProcButton = kFirstProcButton;

// One edit with starting text, a three-button radio group whose first button carries WS_GROUP, and
// two procedure buttons with empty captions.
ui::DialogTemplate MaskTemplate()
{
    ui::DialogTemplate t;
    t.id = kServicesTemplate;
    t.caption = "Maske";
    t.style |= ui::WS_VISIBLE;
    t.cx = 200;
    t.cy = 120;
    t.controls = {
        {kNameEdit, ui::ControlKind::Edit, "Muster", 5, 5, 100, 12, ui::WS_VISIBLE | ui::WS_TABSTOP},
        {kRadio1, ui::ControlKind::RadioButton, "Herr", 5, 25, 60, 10, ui::WS_VISIBLE | ui::WS_TABSTOP | ui::WS_GROUP},
        {kRadio1 + 1, ui::ControlKind::RadioButton, "Frau", 5, 37, 60, 10, ui::WS_VISIBLE},
        {kRadio1 + 2, ui::ControlKind::RadioButton, "Firma", 5, 49, 60, 10, ui::WS_VISIBLE},
        {kProcButton, ui::ControlKind::PushButton, "", 5, 70, 90, 14, ui::WS_VISIBLE | ui::WS_TABSTOP},
        {kProcButton + 1, ui::ControlKind::PushButton, "", 100, 70, 90, 14, ui::WS_VISIBLE | ui::WS_TABSTOP},
    };
    return t;
}

// Counts the field-change hook's calls.
class HookedMask : public CMaske {
public:
    // Appends every field number it is told about, including numbers beyond the defined fields.
    void OnFieldChanged(int32_t field) override { changed.push_back(field); }
    std::vector<int32_t> changed;
};

class MaskServicesTest : public masktest::MaskFixture {
protected:
    // Fields are defined before Create, and the record holds "Muster" beforehand so the dialog
    // shows it on opening; after Create each field's control pointers are bound to the created
    // controls: Name is field 0, and Anrede is field 1 with the first button as control and the
    // other two as radio[0] and radio[1].
    MaskServicesTest()
    {
        DefineTables();
        ui::UnregisterDialogTemplate(kServicesTemplate);
        ui::RegisterDialogTemplate(MaskTemplate());
        EXPECT_EQ(mask.DB_Maske_Init(50000, 50001, 1, kServicesTemplate, 5), 1);
        mask.DB_MFeldByName("Name", kNameEdit);
        mask.DB_MFeldByName("Anrede RB3", kRadio1);
        dialog = mask.pages[0].dialog.get();
        std::memcpy(Bytes("Kunde->Name"), "Muster", 6);  // the dialog shows the record when it opens
        mask.searchState = 0;                            // a record is prepared: every field takes input
        EXPECT_TRUE(dialog->Create());
        active = dialog_test::Activate(ui::WidgetForTests(*dialog));
        Maskenfeld& name = *mask.Field(0);
        name.control = dialog->Item(kNameEdit);
        Maskenfeld& radio = *mask.Field(1);
        radio.control = dialog->Item(kRadio1);
        radio.radio[0] = dialog->Item(kRadio1 + 1);
        radio.radio[1] = dialog->Item(kRadio1 + 2);
    }
    ~MaskServicesTest() override
    {
        mask.FreeDefinition();
        ui::UnregisterDialogTemplate(kServicesTemplate);
    }

    // Focus needs an active window; a platform that does not activate one skips.
    bool active = false;
    HookedMask mask;
    CMaskDialog* dialog = nullptr;
};

// Focus starts on a procedure button so the move is seen; FocusControl returns the control it
// focused, and the edit's whole text comes selected.
TEST_F(MaskServicesTest, FocusGoesToTheControlWithItsTextSelected)
{
    if (!active)
        GTEST_SKIP() << "the platform did not activate the window";
    dialog->SetFocusTo(kProcButton);
    QApplication::processEvents();
    ui::Control* c = mask.Field(0)->FocusControl();
    QApplication::processEvents();
    ASSERT_EQ(c, dialog->Item(kNameEdit));
    EXPECT_EQ(dialog->FocusId(), kNameEdit);
    auto* edit = qobject_cast<QLineEdit*>(ui::WidgetForTests(*c));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->selectedText().toStdString(), "Muster");
}

TEST_F(MaskServicesTest, ARadioGroupFocusesTheButtonOfItsValue)
{
    if (!active)
        GTEST_SKIP() << "the platform did not activate the window";
    // The two-byte value is written low byte first with the high byte zeroed, so each case sets
    // exactly c.value.
    uint8_t* anrede = Bytes("Kunde->Anrede");
    struct Case {
        uint16_t value;
        int focused;
        const char* reason;
    } cases[] = {
        {0, kRadio1, "value 0: the first button"},
        {1, kRadio1 + 1, "value 1: further button 1"},
        {2, kRadio1 + 2, "value 2: further button 2"},
        {3, kRadio1, "beyond the group: the first button"},
    };
    for (const Case& c : cases) {
        anrede[0] = static_cast<uint8_t>(c.value);
        anrede[1] = 0;
        // Focus is moved away first so each case shows a real move onto the group.
        dialog->SetFocusTo(kNameEdit);
        ui::Control* got = mask.Field(1)->FocusControl();
        QApplication::processEvents();
        ASSERT_NE(got, nullptr) << c.reason;
        EXPECT_EQ(got->Id(), c.focused) << c.reason;
        EXPECT_EQ(dialog->FocusId(), c.focused) << c.reason;
    }
}

// While DB_Aktiv is set, FocusControl still returns the field's control but focus stays on the
// button; a field without a control returns nullptr.
TEST_F(MaskServicesTest, NoFocusWhileADatabaseCallRuns)
{
    if (!active)
        GTEST_SKIP() << "the platform did not activate the window";
    dialog->SetFocusTo(kProcButton);
    tables::OpenVars().DB_Aktiv = 1;
    EXPECT_EQ(mask.Field(0)->FocusControl(), dialog->Item(kNameEdit));
    tables::OpenVars().DB_Aktiv = 0;
    QApplication::processEvents();
    EXPECT_EQ(dialog->FocusId(), kProcButton);
    mask.Field(0)->control = nullptr;
    EXPECT_EQ(mask.Field(0)->FocusControl(), nullptr);
}

// Changes of the switch field (field 3, on kCaptionSwitchControl) put `edit` into flagged buttons
// when editPermission reads 1 and `view` when it reads 0; other field numbers leave the captions
// as they are.
TEST_F(MaskServicesTest, TheSwitchFieldChangesTheCaptionsOfFlaggedButtons)
{
    const std::string view = GetLanguageText(84);
    const std::string edit = GetLanguageText(86);
    dialog->SetItemText(kProcButton, "Daten " + view);
    dialog->SetItemText(kProcButton + 1, "Daten " + view);
    mask.procs[0].flag = 1;                             // only the first button switches
    mask.DB_MFeldByName("Ort", kCaptionSwitchControl);  // field 3
    uint8_t permitted = 1;
    // editPermission points at the local byte, so writing `permitted` changes the permission the
    // next notification sees.
    Masks().editPermission = &permitted;
    mask.changed.clear();  // opening the dialog told the hook about all fields

    mask.NotifyFieldChanged(3);
    EXPECT_EQ(dialog->GetItemText(kProcButton), "Daten " + edit);
    EXPECT_EQ(dialog->GetItemText(kProcButton + 1), "Daten " + view) << "its slot's flag is clear";
    permitted = 0;
    mask.NotifyFieldChanged(3);
    EXPECT_EQ(dialog->GetItemText(kProcButton), "Daten " + view);
    mask.NotifyFieldChanged(1);  // not the switch field
    mask.NotifyFieldChanged(0);
    mask.NotifyFieldChanged(99);
    EXPECT_EQ(dialog->GetItemText(kProcButton), "Daten " + view);
    // The hook hears every call, including those that change no caption and the out-of-range 99.
    EXPECT_EQ(mask.changed, (std::vector<int32_t>{3, 3, 1, 0, 99})) << "the hook hears every call";
    // The last field NotifyAllFields reports is field 0.
    mask.NotifyAllFields();
    EXPECT_EQ(mask.changed.back(), 0);
}

// A field made read-only keeps its text when the user types into it; a button
// is no edit and is refused.
TEST_F(MaskServicesTest, AnEditMadeReadOnlyTakesNoTyping)
{
    // Returns false for a control that is no edit and for a null dialog, and true once the edit is
    // read-only.
    EXPECT_FALSE(SetEditReadOnly(dialog, kProcButton));
    EXPECT_FALSE(SetEditReadOnly(nullptr, kNameEdit));
    ASSERT_TRUE(SetEditReadOnly(dialog, kNameEdit));
    auto* edit = qobject_cast<QLineEdit*>(ui::WidgetForTests(*dialog->Item(kNameEdit)));
    ASSERT_NE(edit, nullptr);
    edit->setCursorPosition(0);
    // Press and release go straight to the edit, so the test needs no active window or focus.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, "x");
    QApplication::sendEvent(edit, &press);
    QApplication::sendEvent(edit, &release);
    QApplication::processEvents();
    EXPECT_EQ(dialog->GetItemText(kNameEdit), "Muster");
}

// SetCurrent also sets Masks().currentPage to the dialog's page, 3 here, or to 0 for nullptr; a
// current dialog that is destroyed stops being current.
TEST_F(MaskServicesTest, SetCurrentNamesTheDialogAndItsPage)
{
    CMaskDialog sub(kServicesTemplate, &mask, 3);
    CMaskDialog::SetCurrent(&sub);
    EXPECT_EQ(CMaskDialog::Current(), &sub);
    EXPECT_EQ(Masks().currentPage, 3);
    CMaskDialog::SetCurrent(nullptr);
    EXPECT_EQ(Masks().currentPage, 0);
    {
        CMaskDialog gone(kServicesTemplate, &mask, 2);
        CMaskDialog::SetCurrent(&gone);
    }
    EXPECT_EQ(CMaskDialog::Current(), nullptr) << "a destroyed dialog is no longer current";
}

// A dialog whose exchange is scripted and logged.
class ScriptedDialog : public CMaskDialog {
public:
    ScriptedDialog(CMaske* m, uint8_t page, uint16_t tab, std::string name, std::vector<std::string>* log)
        : CMaskDialog(kServicesTemplate, m, page, tab), name_(std::move(name)), log_(log)
    {
    }
    // Logs each exchange; loading always succeeds, and saving returns saveOk.
    bool ExchangeData(bool save) override
    {
        log_->push_back(name_ + (save ? " save" : " load"));
        return save ? saveOk : true;
    }
    bool saveOk = true;

private:
    std::string name_;
    std::vector<std::string>* log_;
};

class TabPagesTest : public masktest::MaskFixture {
protected:
    // Tab pages 1 and 2 belong to page 0 and tab 3 to page 1, with tab 2 current; tab 3 never
    // shows up in the logs, so only the page's own tab pages take part.
    TabPagesTest()
    {
        DefineTables();
        EXPECT_EQ(mask.DB_Maske_Init(50000, 50001, 1, kServicesTemplate, 1), 1);
        mask.pages[0].dialog = std::make_unique<ScriptedDialog>(&mask, 0, 0, "page", &log);
        page = static_cast<ScriptedDialog*>(mask.pages[0].dialog.get());
        page->hasTabControl = 1;
        for (uint16_t t = 1; t <= 2; ++t)
            mask.tabPages[t - 1].dialog =
                std::make_unique<ScriptedDialog>(&mask, 0, t, "tab" + std::to_string(t), &log);
        mask.tabPages[2].dialog = std::make_unique<ScriptedDialog>(&mask, 1, 3, "other page's tab", &log);
        mask.currentTab = 2;
    }
    // t is 1-based, like the tab numbers the dialogs were given.
    ScriptedDialog& Tab(int t) { return static_cast<ScriptedDialog&>(*mask.tabPages[t - 1].dialog); }

    CMaske mask;
    ScriptedDialog* page = nullptr;
    std::vector<std::string> log;
};

// Saving: the current tab saves first, the page's other tabs load, then the page saves; loading
// goes through the tabs in order, then the page.
TEST_F(TabPagesTest, SavingSavesTheCurrentTabPageThenLoadsTheOthers)
{
    EXPECT_EQ(page->UpdateWithTabPages(true), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"tab2 save", "tab1 load", "page save"}));
    log.clear();
    EXPECT_EQ(page->UpdateWithTabPages(false), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"tab1 load", "tab2 load", "page load"}));
    EXPECT_EQ(mask.busy, 0) << "the busy byte is put back";
}

// A page's failed save gives 0 also when asked from a tab page, and so does a refusing current tab
// page.
TEST_F(TabPagesTest, AFailedValidationIsAFailureAlsoSeenFromATabPage)
{
    page->saveOk = false;
    EXPECT_EQ(page->UpdateWithTabPages(true), 0);
    EXPECT_EQ(Tab(1).UpdateWithTabPages(true), 0) << "a tab page answers its page's result";
    page->saveOk = true;
    Tab(2).saveOk = false;
    EXPECT_EQ(Tab(1).UpdateWithTabPages(true), 0) << "the current tab page refused";
    Tab(2).saveOk = true;
    EXPECT_EQ(Tab(1).UpdateWithTabPages(true), 1);
}

// While busy or DB_Aktiv is set, the call returns 1 without any exchange.
TEST_F(TabPagesTest, NothingIsExchangedWhileTheMaskIsBusyOrADatabaseCallRuns)
{
    mask.busy = 1;
    EXPECT_EQ(page->UpdateWithTabPages(true), 1);
    mask.busy = 0;
    tables::OpenVars().DB_Aktiv = 1;
    EXPECT_EQ(page->UpdateWithTabPages(true), 1);
    tables::OpenVars().DB_Aktiv = 0;
    EXPECT_TRUE(log.empty());
}

// With refreshTabPage 1, the request adds a load of the page and then of tab 1 after the normal
// save sequence, and refreshRequest is cleared.
TEST_F(TabPagesTest, ARefreshRequestLoadsAgainAndIsCleared)
{
    mask.refreshRequest = 3;
    mask.refreshTabPage = 1;
    EXPECT_EQ(page->UpdateWithTabPages(true), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"tab2 save", "tab1 load", "page save", "page load", "tab1 load"}));
    EXPECT_EQ(mask.refreshRequest, 0);
}

class RtfStreamTest : public masktest::MaskFixture {
protected:
    RtfStreamTest()
    {
        DefineTables();
        EXPECT_EQ(mask.DB_Maske_Init(50000, 50001, 1, kServicesTemplate, 1), 1);
        // "@=Quelle" names the second field, which direction 2 writes into.
        mask.DB_MFeldByName("Notiz RTF @=Quelle", 200);
    }
    CMaske mask;
};

// Direction 0 hands out the text up to its first zero, at most a buffer's size per call, with the
// position carried in the state: "Hallo Welt" in 4-byte calls gives 4, 4, 2 and then 0.
TEST_F(RtfStreamTest, ReadsUpToTheFirstZeroInChunks)
{
    std::memcpy(Bytes("Kunde->Notiz"), "Hallo Welt", 11);
    MaskRtfStreamState state{0, mask.Field(0), 0};
    uint8_t buffer[4];
    std::string got;
    int32_t done = -1;
    // The ten-call bound ends the loop if done never reaches 0.
    for (int i = 0; i < 10; ++i) {
        MaskRtfStreamCallback(&state, buffer, sizeof buffer, &done);
        if (done == 0)
            break;
        got.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(done));
    }
    EXPECT_EQ(got, "Hallo Welt");
}

// Writing 30 bytes leaves a zero behind them; the next 70 are cut to the room left, length - 30,
// and the 0x5A guard after the field stays; once the field is full, a write takes 0.
TEST_F(RtfStreamTest, WritesNeverPastTheField)
{
    const uint16_t length = Feld(F("Kunde->Notiz")).length;
    uint8_t* notiz = Bytes("Kunde->Notiz");
    uint8_t* after = notiz + length;
    const uint8_t guard = after[0] = 0x5A;
    std::string text(100, 'x');
    MaskRtfStreamState state{0, mask.Field(0), 1};
    int32_t done = 0;
    MaskRtfStreamCallback(&state, reinterpret_cast<uint8_t*>(text.data()), 30, &done);
    EXPECT_EQ(done, 30);
    EXPECT_EQ(notiz[30], 0) << "terminated while there is room";
    MaskRtfStreamCallback(&state, reinterpret_cast<uint8_t*>(text.data()), 70, &done);
    EXPECT_EQ(done, length - 30);
    EXPECT_EQ(after[0], guard) << "the next field is untouched";
    MaskRtfStreamCallback(&state, reinterpret_cast<uint8_t*>(text.data()), 70, &done);
    EXPECT_EQ(done, 0);

    // Direction 2 writes into the field named after "@=", here Quelle.
    MaskRtfStreamState source{0, mask.Field(0), 2};
    MaskRtfStreamCallback(&source, reinterpret_cast<uint8_t*>(text.data()), 3, &done);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Bytes("Kunde->Quelle"))), "xxx") << "direction 2: the '@=' field";
}

}  // namespace

namespace {

class FieldDisplayTest : public masktest::MaskFixture {};

// The Y field's items follow PROP_, separated by '|', and value 2 shows the third item; formatting
// leaves no current enum text behind, a plain W field shows its number, and an unknown field
// number gives empty output.
TEST_F(FieldDisplayTest, AnEnumerationShowsItsItemAndLeavesNoListBehind)
{
    DB_Tabelle("Auftrag");
    DB_Feld("Stand Y PROP_Offen|In_Arbeit|Erledigt");
    DB_Feld("Menge W");
    Bind(0);
    storage::Dict().DBI_AktTabelle = 0;
    const uint16_t two = 2;
    CStr200 out;
    FormatFieldDisplay(out, F("Stand"), &two);
    EXPECT_EQ(std::string(out.GetText()), "Erledigt");
    EXPECT_EQ(base::GetCurrentEnumText(), nullptr);
    const uint16_t menge = 1234;
    FormatFieldDisplay(out, F("Menge"), &menge);
    EXPECT_NE(std::string(out.GetText()).find("1234"), std::string::npos) << out.GetText();
    FormatFieldDisplay(out, 99999, &menge);
    EXPECT_TRUE(out.IsEmpty()) << "a field number beyond the catalogue";
}

}  // namespace

// A multi-language field streams the value of the current language variant,
// which lies one field length per variant further in the record.
TEST_F(RtfStreamTest, AMultiLanguageFieldStreamsTheCurrentVariant)
{
    TabDef& kunde = Tab(1);
    const FeldDef& sprache = Feld(F("Kunde->Sprache"));
    // The record is enlarged by two Sprache lengths so the variant-1 text lies inside it; variant
    // v starts at the field's offset plus v lengths, and buffers_ keeps the storage alive during
    // the test.
    buffers_.emplace_back(kunde.file.recordSize1 + 2u * sprache.length, 0);
    kunde.recordBuffer = buffers_.back().data();
    kunde.file.recordSize1 = kunde.file.recordSize2 = static_cast<uint32_t>(buffers_.back().size());
    uint8_t* base = buffers_.back().data() + sprache.offset;
    std::memcpy(base, "deutsch", 7);
    std::memcpy(base + sprache.length, "english", 7);
    CMaske m;
    ASSERT_EQ(m.DB_Maske_Init(50000, 50001, 1, kServicesTemplate, 1), 1);
    m.DB_MFeldByName("Sprache RTF", 200);
    // DBI_Sprachvariante is global, so it is saved here and restored at the end.
    const uint8_t saved = DBI_Sprachvariante;
    for (uint8_t variant : {0, 1}) {
        DBI_Sprachvariante = variant;
        MaskRtfStreamState state{0, m.Field(0), 0};
        uint8_t buffer[16] = {};
        int32_t done = 0;
        MaskRtfStreamCallback(&state, buffer, sizeof buffer, &done);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(done)),
                  variant == 0 ? "deutsch" : "english");
    }
    // Writing in variant 1 changes only the second copy.
    DBI_Sprachvariante = 1;
    std::string text = "anglais";
    MaskRtfStreamState in{0, m.Field(0), 1};
    int32_t done = 0;
    MaskRtfStreamCallback(&in, reinterpret_cast<uint8_t*>(text.data()), 7, &done);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(base + sprache.length), 7), "anglais");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(base), 7), "deutsch") << "the first variant stays";
    // Variant 5 starts five lengths past the offset, beyond the enlarged record, so a read
    // delivers nothing.
    DBI_Sprachvariante = 5;  // beyond the record: nothing moves
    MaskRtfStreamState far{0, m.Field(0), 0};
    uint8_t buffer[16] = {};
    MaskRtfStreamCallback(&far, buffer, sizeof buffer, &done);
    EXPECT_EQ(done, 0);
    DBI_Sprachvariante = saved;
}
