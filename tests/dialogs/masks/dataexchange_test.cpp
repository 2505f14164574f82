// The data exchange of a mask on real widgets: text typed into a field's control
// is stored in the record by the field's type letter and options, the control
// shows the normal form, and a load pass shows the stored value again.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstring>
#include <string>
#include <vector>

#include "base/format/date.h"
#include "base/format/numtext.h"
#include "base/language/language.h"
#include "dialogs/masks/maskdialog_support.h"
#include "dialogs/masks/services/maskglobals.h"
#include "storage/dictionary/catalogue.h"
#include "ui/controls/lists.h"
#include "ui/controls/views.h"

using namespace dialogs;
using masktest::RecordingMaskDialog;

namespace {

constexpr int kExchangeTemplate = 31960;
constexpr int kExchangeEdit = 300;
constexpr int kEdit2 = 301;
constexpr int kEdit3 = 302;
// The check box id is the control that ABoxBoundToControl139StoresZero binds its B field to.
constexpr int kCheck = 139;
constexpr int kList = 310;
constexpr int kView = 311;

// Three edits, a check box, a list box, a list view and OK. Tests bind fields to these controls by
// id, so the ids must match the constants above.
ui::DialogTemplate ExchangeTemplate()
{
    const uint32_t tab = ui::WS_VISIBLE | ui::WS_TABSTOP;
    ui::DialogTemplate t;
    t.id = kExchangeTemplate;
    t.caption = "Probe";
    t.cx = 200;
    t.cy = 100;
    t.controls = {
        {kExchangeEdit, ui::ControlKind::Edit, "", 5, 5, 100, 12, tab},
        {kEdit2, ui::ControlKind::Edit, "", 5, 20, 100, 12, tab},
        {kEdit3, ui::ControlKind::Edit, "", 5, 35, 100, 12, tab},
        {kCheck, ui::ControlKind::CheckBox, "Haken", 5, 50, 100, 12, tab},
        {kList, ui::ControlKind::ListBox, "", 110, 5, 80, 40, tab},
        {kView, ui::ControlKind::ListView, "", 110, 50, 80, 40, tab},
        {ui::IDOK, ui::ControlKind::PushButton, "OK", 120, 80, 50, 14, tab},
    };
    return t;
}

class MaskDataExchangeTest : public masktest::MaskFixture {
protected:
    // Declares one field per case. Z1 to Z3 follow Zeilen so that a list field without a row-text
    // procedure can take its rows from the fields that follow it.
    MaskDataExchangeTest()
    {
        DefineTables();
        DB_Tabelle("Werte");
        DB_Feld("Nr U HI");
        DB_Feld("Txt A 8");
        DB_Feld("Kurz S 6");
        DB_Feld("Memo M 20");
        DB_Feld("Datum D");
        DB_Feld("Heute E");
        DB_Feld("Cent G");
        DB_Feld("Euro J");
        DB_Feld("Gross H -6");
        DB_Feld("Roh H");
        DB_Feld("Ganz I");
        DB_Feld("Komma L 8 2");
        DB_Feld("Menge N 8 2");
        DB_Feld("Proz P");
        DB_Feld("Zeit T");
        DB_Feld("Zahl U -5");
        DB_Feld("Wort W");
        DB_Feld("Geld X");
        DB_Feld("Byte Y -3");
        DB_Feld("Uhr Z 8");
        DB_Feld("Haken B");
        DB_Feld("Satz A 30");
        DB_Feld("Hex U 8");
        DB_Feld("Zeilen U");
        DB_Feld("Z1 S 10");
        DB_Feld("Z2 S 10");
        DB_Feld("Z3 S 10");
        Bind(3);
        ui::UnregisterDialogTemplate(kExchangeTemplate);
        ui::RegisterDialogTemplate(ExchangeTemplate());
        // Today is pinned, so the "Heute" case typed empty stores and shows 14.12.2026 whatever
        // the real date is.
        PackedDate today(14, 12, 2026);
        base::SetTodayOverride(today);
    }
    ~MaskDataExchangeTest() override
    {
        Close();
        base::SetTodayOverride(PackedDate());
        ui::UnregisterDialogTemplate(kExchangeTemplate);
    }

    // A mask with one field on control kExchangeEdit (or the one given).
    RecordingMaskDialog* Open(const char* definition, int control = kExchangeEdit)
    {
        Close();
        EXPECT_EQ(mask.DB_Maske_Init(50000, 50001, 3, kExchangeTemplate, 4), 1);
        mask.DB_MFeldByName(definition, static_cast<uint16_t>(control));
        mask.searchState = 0;
        mask.pages[0].dialog = std::make_unique<RecordingMaskDialog>(kExchangeTemplate, &mask, 0, 0);
        dialog = static_cast<RecordingMaskDialog*>(mask.pages[0].dialog.get());
        EXPECT_TRUE(dialog->Create());
        return dialog;
    }
    void Close()
    {
        if (dialog)
            dialog->DestroyWindow();
        dialog = nullptr;
        mask.FreeDefinition();
    }
    void ClearRecord() { std::fill(buffers_.back().begin(), buffers_.back().end(), 0); }

    CMaske mask;
    RecordingMaskDialog* dialog = nullptr;
};

TEST_F(MaskDataExchangeTest, EveryTypeLetterBothWays)
{
    // Where the last two columns differ, the save pass leaves the typed text in the control and
    // only the load pass shows the stored value. For example, Roh typed "4x2" stays "4x2" but
    // loads as "42". Wort typed "70000" loads as "65535".
    const masktest::ExchangeCase cases[] = {
        {"Txt",
         "Ab\x01"
         "c",
         "41 62 63 00 00 00 00 00", "Abc", "Abc", "A: control characters removed"},
        {"Txt", "123456789", "31 32 33 34 35 36 37 38", "12345678", "12345678", "A: cut to its length"},
        {"Txt ALPHADAT", "1.2", "30 31 2E 30 32 2E 32 30", "01.02.20", "01.02.20",
         "ALPHADAT: digits and points are a date (cut to the field)"},
        {"Txt ALPHADAT", "1.2 x", "31 2E 32 20 78 00 00 00", "1.2 x", "1.2 x", "ALPHADAT with a blank stays"},
        {"Txt ALPHADAT", "1-2", "31 2D 32 00 00 00 00 00", "1-2", "1-2", "ALPHADAT with a minus stays"},
        {"Kurz", "abcdefgh", "06 61 62 63 64 65 66", "abcdef", "abcdef", "S: a length byte, cut to its size"},
        {"Datum", "1.2.2026", "EA 07 02 01", "01.02.2026", "01.02.2026", "D"},
        {"Datum", "", "00 00 00 00", "", "", "D empty stays empty"},
        {"Heute", "", "EA 07 0C 0E", "14.12.2026", "14.12.2026", "E empty: today"},
        {"Cent", "12,5", "E2 04 00 00", "12,50", "12,50", "G"},
        {"Euro", "5", "F4 01 00 00", "5,00", "5,00", "J: 5 is 500 cents"},
        {"Gross", "42", "2A 00 00 00 00 00 00 00", "000042", "000042", "H with a negative width: zero-filled"},
        {"Roh", "4x2", "2A 00 00 00 00 00 00 00", "4x2", "42", "H with a positive width: not written back"},
        {"Roh HEX", "ff", "FF 00 00 00 00 00 00 00", "00000000000000FF", "00000000000000FF",
         "H shown as HEX is read as hex"},
        {"Ganz", "-17", "EF FF", "-17", "-17", "I"},
        {"Ganz", "x", "00 00", "x", "0", "I: a text that is no number is not taken"},
        {"Ganz NNA", "0", "00 00", "0", "", "I zero with NNA shows empty"},
        {"Komma", "-1,239", "85 FF FF FF", "-1,23", "-1,23", "L: the fraction is cut"},
        {"Menge", "2,5", "C4 09 00 00", "2,50", "2,50", "N"},
        {"Menge NAUFW", ".", "00 00 00 80", "N.A.", "N.A.", "N with NAUFW: '.' is not available"},
        {"Menge NAUFW", "N.A.", "00 00 00 80", "N.A.", "N.A.", "N with NAUFW: N.A."},
        {"Menge", ".", "00 00 00 00", "0,00", "0,00", "N without NAUFW: '.' is zero"},
        {"Proz", "7,5", "0F", "7.5", "7.5", "P: half percents"},
        {"Zeit", "9:5", "09 05", "09:05", "09:05", "T"},
        {"Zahl", "12", "0C 00 00 00", "00012", "00012", "U zero-filled"},
        {"Hex HEX", "1f", "1F 00 00 00", "0000001F", "0000001F", "U HEX"},
        {"Wort", "70000", "FF FF", "70000", "65535", "W decimal saturates"},
        {"Geld", "1,234", "78 E0 01 00 00 00", "1,23", "1,23", "X: rounded to cents"},
        {"Byte", "5", "05", "005", "005", "Y zero-filled"},
        {"Byte HEX", "a", "0A", "0A", "0A", "Y HEX"},
        {"Byte ZTERM FILIAL", "5", "03", "005", "005", "Y with ZTERM and FILIAL stores 3 for 5"},
        {"Byte ZTERM FILIAL", "0", "00", "000", "002", "typing 0 stores 0 (shown as 2)"},
        {"Uhr", "12:30:15", "0C 1E 0F", "12:30:15", "12:30:15", "Z of width 8: with seconds"},
    };
    // Every case starts from a zeroed record and a newly created dialog.
    masktest::ExchangeBothWays(cases, kExchangeEdit, mask, [this](const char* definition) {
        ClearRecord();
        Open(definition);
        return dialog;
    });
}

// Ticking the box and saving leaves the byte at 0. A second mask on the same field, with the byte
// set to 1 by hand, shows the box ticked, so loading reads the byte although saving does not write
// the tick.
TEST_F(MaskDataExchangeTest, ABoxBoundToControl139StoresZero)
{
    ClearRecord();
    Open("Haken", kCheck);
    dialog->SetCheck(kCheck, 1);
    // UpdateData(true) is the save pass, from controls to the record; UpdateData(false) is the
    // load pass, from the record to controls.
    ASSERT_TRUE(dialog->UpdateData(true));
    EXPECT_EQ(Bytes("Werte->Haken")[0], 0);
    Open("Haken", kCheck);
    *Bytes("Werte->Haken") = 1;
    dialog->UpdateData(false);
    EXPECT_EQ(dialog->GetCheck(kCheck), 1) << "the load pass shows the byte";
}

// Ganz and Zahl are both changed before one save pass. Only Ganz, the first changed field, reaches
// the record; Zahl is stored by the next pass.
TEST_F(MaskDataExchangeTest, TheSavePassStopsAtTheFirstChangedField)
{
    ClearRecord();
    Close();
    // Built by hand instead of through Open, because Open binds a single field and this test needs
    // three.
    ASSERT_EQ(mask.DB_Maske_Init(50000, 50001, 3, kExchangeTemplate, 4), 1);
    mask.DB_MFeldByName("Cent", kExchangeEdit);
    mask.DB_MFeldByName("Ganz", kEdit2);
    mask.DB_MFeldByName("Zahl", kEdit3);
    mask.searchState = 0;
    mask.pages[0].dialog = std::make_unique<RecordingMaskDialog>(kExchangeTemplate, &mask, 0, 0);
    dialog = static_cast<RecordingMaskDialog*>(mask.pages[0].dialog.get());
    ASSERT_TRUE(dialog->Create());
    dialog->SetItemText(kEdit2, "5");
    dialog->SetItemText(kEdit3, "9");
    ASSERT_TRUE(dialog->UpdateData(true));
    EXPECT_EQ(Bytes("Werte->Ganz")[0], 5);
    EXPECT_EQ(Bytes("Werte->Zahl")[0], 0) << "the field after the changed one is not read";
    ASSERT_TRUE(dialog->UpdateData(true));
    EXPECT_EQ(Bytes("Werte->Zahl")[0], 9) << "the next pass reads it";
}

// "{\rtf1 zu lang}" has 15 characters, more than the 8 bytes of Txt. The save pass fails, "alt"
// stays, and one message box appears. "{\rtf1}" has 7 characters, so it fits and is stored whole.
TEST_F(MaskDataExchangeTest, RichTextThatDoesNotFitIsRefusedNotCut)
{
    ClearRecord();
    Open("Txt RTF");
    std::memcpy(Bytes("Werte->Txt"), "alt", 3);
    const std::string rtf = "{\\rtf1 zu lang}";
    dialog->SetItemText(kExchangeEdit, rtf);
    EXPECT_FALSE(dialog->UpdateData(true));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Bytes("Werte->Txt")), 3), "alt") << "the field keeps its text";
    const std::vector<std::string> boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    // rfind with position 0 tests only that the box text starts with the first 12 characters of
    // language text 1060.
    EXPECT_EQ(boxes[0].rfind(std::string(GetLanguageText(1060)).substr(0, 12), 0), 0u) << boxes[0];
    EXPECT_EQ(dialog->GetItemText(kExchangeEdit), rtf) << "the control keeps the text to shorten";
    dialog->SetItemText(kExchangeEdit, "{\\rtf1}");
    EXPECT_TRUE(dialog->UpdateData(true));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Bytes("Werte->Txt")), 7), "{\\rtf1}");
}

// FLAG shows the control for a nonzero Proz byte and NFLAG for a zero one. The byte is written
// before Open, and visibility is checked right after Create.
TEST_F(MaskDataExchangeTest, FlagFieldsShowAndHideTheirControl)
{
    struct Case {
        const char* definition;
        uint8_t value;
        bool visible;
    } cases[] = {
        {"Proz FLAG", 0, false},
        {"Proz FLAG", 4, true},
        {"Proz NFLAG", 0, true},
        {"Proz NFLAG", 4, false},
    };
    for (const Case& c : cases) {
        ClearRecord();
        *Bytes("Werte->Proz") = c.value;
        Open(c.definition);
        EXPECT_EQ(dialog->Item(kExchangeEdit)->IsVisible(), c.visible) << c.definition << " " << int(c.value);
    }
}

// Row-text procedure for list fields. Row r becomes "Zeile r\tx", so row 0 is "Zeile 0\tx", which
// the list test compares against.
void RowText(CStr1000& text, int32_t row)
{
    text.Assign("Zeile ");
    text.AppendUInt(static_cast<uint32_t>(row));
    text.Append("\tx");
}

// A list field: its value is the number of rows.
TEST_F(MaskDataExchangeTest, ListFieldsShowTheirRows)
{
    // stored and storedAfter are the Zeilen value before and after Create, rows and selected
    // describe the control, and boxes counts message boxes shown during Create.
    struct Case {
        int control;
        uint32_t stored;
        uint32_t maxRows;
        bool rowText;
        bool topDown;
        uint32_t storedAfter;
        int rows;
        int selected;
        size_t boxes;
        const char* reason;
    } cases[] = {
        {kList, 25, 10, true, false, 10, 10, 9, 0, "cut to the maximum row count; the last row selected"},
        {kView, 25, 10, true, true, 10, 10, 0, 0, "a list view, TOPDOWN selects the first row"},
        {kList, 2, 0, false, false, 2, 2, 1, 0, "rows from the fields that follow"},
        {kList, 5, 0, false, false, 5, 3, 2, 1, "no more rows than fields follow: reported"},
        {kView, 5, 0, false, false, 5, 3, 2, 1, "the same in a list view"},
    };
    for (const Case& c : cases) {
        ClearRecord();
        // Zeilen is a 4-byte U field, so the count is copied in raw.
        uint8_t* rows = Bytes("Werte->Zeilen");
        std::memcpy(rows, &c.stored, 4);
        const char* texts[] = {"eins", "zwei", "drei"};
        for (int i = 0; i < 3; ++i) {
            // Each Z field gets a length byte followed by its text, in the same layout as the S
            // case "Kurz".
            uint8_t* z = Bytes((std::string("Werte->Z") + std::to_string(i + 1)).c_str());
            z[0] = static_cast<uint8_t>(std::strlen(texts[i]));
            std::memcpy(z + 1, texts[i], z[0]);
        }
        Close();
        ASSERT_EQ(mask.DB_Maske_Init(50000, 50001, 3, kExchangeTemplate, 4), 1);
        // The field is set up here rather than through Open, because listProc, listView, maxRows
        // and rowTextProc must be set on it before the dialog is created.
        mask.DB_MFeldByName(c.topDown ? "Zeilen TOPDOWN" : "Zeilen", static_cast<uint16_t>(c.control));
        Maskenfeld& f = *mask.Field(0);
        f.listProc = 5;
        f.listView = c.control == kView;
        f.maxRows = c.maxRows;
        f.rowTextProc = c.rowText ? reinterpret_cast<void*>(&RowText) : nullptr;
        mask.searchState = 0;
        mask.pages[0].dialog = std::make_unique<RecordingMaskDialog>(kExchangeTemplate, &mask, 0, 0);
        dialog = static_cast<RecordingMaskDialog*>(mask.pages[0].dialog.get());
        if (auto* view = dialog->Item<ui::ListView>(kView))
            (void)view;
        // Create itself fills the list and may already cut the stored count, so storedAfter is
        // read right after it.
        ASSERT_TRUE(dialog->Create()) << c.reason;
        uint32_t after = 0;
        std::memcpy(&after, rows, 4);
        EXPECT_EQ(after, c.storedAfter) << c.reason;
        const std::vector<std::string> shown = TakeBoxes();
        EXPECT_EQ(shown.size(), c.boxes) << c.reason << ": " << (shown.empty() ? "" : shown[0]);
        if (c.control == kList) {
            auto* box = dialog->Item<ui::ListBox>(kList);
            EXPECT_EQ(box->Count(), c.rows) << c.reason;
            EXPECT_EQ(box->CurSel(), c.selected) << c.reason;
            // Without a row-text procedure, row 0 shows Z1's text "eins".
            EXPECT_EQ(box->ItemText(0), c.rowText ? "Zeile 0\tx" : "eins") << c.reason;
        } else {
            auto* view = dialog->Item<ui::ListView>(kView);
            EXPECT_EQ(view->ItemCount(), c.rows) << c.reason;
            EXPECT_EQ(view->SelectedItem(), c.selected) << c.reason;
            // A row keeps all its columns in the first one's text, TABs and all.
            EXPECT_EQ(view->GetItemText(1, 0), c.rowText ? "Zeile 1\tx" : "zwei") << c.reason;
        }
    }
}

// A registered list whose rows-changed byte is clear keeps its rows.
TEST_F(MaskDataExchangeTest, ARegisteredListIsRebuiltOnlyWhenItsRowsChanged)
{
    // Two rows stored with a row-text procedure, so the filled list has "Zeile 0\tx" and "Zeile
    // 1\tx".
    ClearRecord();
    const uint32_t two = 2;
    std::memcpy(Bytes("Werte->Zeilen"), &two, 4);
    Close();
    ASSERT_EQ(mask.DB_Maske_Init(50000, 50001, 3, kExchangeTemplate, 4), 1);
    mask.DB_MFeldByName("Zeilen", kList);
    Maskenfeld& f = *mask.Field(0);
    f.listProc = 5;
    f.rowTextProc = reinterpret_cast<void*>(&RowText);
    uint8_t rowsChanged = 1;
    // Registers the list by its control id in slot 0, with a pointer to the local rows-changed
    // byte, which starts at 1.
    mask.registeredListIds[0] = kList;
    mask.registeredLists[0] = &rowsChanged;
    mask.searchState = 0;
    mask.pages[0].dialog = std::make_unique<RecordingMaskDialog>(kExchangeTemplate, &mask, 0, 0);
    dialog = static_cast<RecordingMaskDialog*>(mask.pages[0].dialog.get());
    ASSERT_TRUE(dialog->Create());
    auto* box = dialog->Item<ui::ListBox>(kList);
    EXPECT_EQ(box->Count(), 2);
    EXPECT_EQ(rowsChanged, 0) << "the fill clears the byte";
    // A row added by hand shows whether a later load pass rebuilds the list: the count becomes 3
    // only if it does not.
    box->AddString("von Hand");
    dialog->LoadControls(0, false);
    EXPECT_EQ(box->Count(), 3) << "the rows stay";
    // Setting the byte again makes the next load pass refill the list from the two stored rows,
    // dropping the hand-added one.
    rowsChanged = 1;
    dialog->LoadControls(0, false);
    EXPECT_EQ(box->Count(), 2) << "rebuilt";
}

}  // namespace
