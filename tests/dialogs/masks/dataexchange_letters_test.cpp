// The data exchange of the type letters that the round trip of
// dataexchange_test.cpp leaves out: typed text -> stored bytes -> the control's
// normal form -> the text a load pass shows, on real widgets.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstring>
#include <string>

#include "dialogs/masks/maskdialog_support.h"
#include "dialogs/masks/services/maskglobals.h"
#include "storage/dictionary/catalogue.h"

using namespace dialogs;
using masktest::RecordingMaskDialog;

namespace {

constexpr int kTemplate = 31961;
constexpr int kEdit = 300;

// Builds the dialog for these tests: one edit control at kEdit, which each case binds its field
// to, and an OK button.
ui::DialogTemplate LettersTemplate()
{
    const uint32_t tab = ui::WS_VISIBLE | ui::WS_TABSTOP;
    ui::DialogTemplate t;
    t.id = kTemplate;
    t.caption = "Probe";
    t.cx = 200;
    t.cy = 60;
    t.controls = {
        {kEdit, ui::ControlKind::Edit, "", 5, 5, 100, 12, tab},
        {ui::IDOK, ui::ControlKind::PushButton, "OK", 120, 40, 50, 14, tab},
    };
    return t;
}

// Defines the table "Werte" with one field for each type letter under test and registers the
// template. Each case then opens a new mask on a cleared record.
class MaskLetterExchangeTest : public masktest::MaskFixture {
protected:
    MaskLetterExchangeTest()
    {
        DefineTables();
        DB_Tabelle("Werte");
        DB_Feld("Nr U HI");
        DB_Feld("Zeichen C");
        DB_Feld("Notiz M 12");
        DB_Feld("Tsd K");
        DB_Feld("Tsd2 V");
        DB_Feld("Kommazahl O 10 2");
        DB_Feld("Reell R 10 3");
        DB_Feld("Prozent Q");
        DB_Feld("Hundert Ü");
        DB_Feld("Roh F 4");
        DB_Feld("Tag Ä");
        Bind(3);
        // Unregistering first means this fixture's template is the only one registered under
        // kTemplate when dialogs are created.
        ui::UnregisterDialogTemplate(kTemplate);
        ui::RegisterDialogTemplate(LettersTemplate());
    }
    ~MaskLetterExchangeTest() override
    {
        // Any open dialog is destroyed and the mask definition freed before the template it was
        // built from is unregistered.
        Close();
        ui::UnregisterDialogTemplate(kTemplate);
    }

    // Opens a mask with the single field named by definition on the edit control. Close runs
    // first, so no earlier dialog or field definition remains.
    void Open(const char* definition)
    {
        Close();
        // EXPECT rather than ASSERT, so a failed init is recorded and setup still continues.
        EXPECT_EQ(mask.DB_Maske_Init(50000, 50001, 3, kTemplate, 4), 1);
        mask.DB_MFeldByName(definition, static_cast<uint16_t>(kEdit));
        mask.searchState = 0;
        // The mask owns the dialog through pages[0]. The fixture keeps only a raw pointer, which
        // Close clears after DestroyWindow.
        mask.pages[0].dialog = std::make_unique<RecordingMaskDialog>(kTemplate, &mask, 0, 0);
        dialog = static_cast<RecordingMaskDialog*>(mask.pages[0].dialog.get());
        EXPECT_TRUE(dialog->Create());
    }
    void Close()
    {
        if (dialog)
            dialog->DestroyWindow();
        dialog = nullptr;
        mask.FreeDefinition();
    }
    // Zeroes every byte of the fixture's last buffer, so a case never sees a value stored by the
    // one before.
    void ClearRecord() { std::fill(buffers_.back().begin(), buffers_.back().end(), 0); }

    CMaske mask;
    RecordingMaskDialog* dialog = nullptr;
};

TEST_F(MaskLetterExchangeTest, TheRemainingLettersBothWays)
{
    // Each row follows the path above: field, typed text, expected stored bytes, the control's
    // text after saving, the text after loading, reason. For F and Ä the record stays zero and the
    // load pass shows "?".
    const masktest::ExchangeCase cases[] = {
        {"Zeichen", "xy", "78", "x", "x", "C: one character"},
        {"Zeichen", "\x01", "00", "", "", "C: a control character is dropped"},
        {"Notiz", "a\001b", "61 01 62 00 00 00 00 00 00 00 00 00", "a\001b", "a\001b", "M keeps control characters"},
        {"Notiz", "0123456789abcdef", "30 31 32 33 34 35 36 37 38 39 61 62", "0123456789ab", "0123456789ab",
         "M: cut to its length"},
        {"Tsd", "1,5", "DC 05 00 00", "1,5", "1,5", "K: thousandths"},
        {"Tsd", "k.A.", "00 00 00 80", "k.A.", "k.A.", "K: not given"},
        {"Tsd2", "1,5", "DC 05 00 00", "1,5", "1,5", "V: thousandths"},
        {"Tsd2", "k.A.", "00 00 00 80", "k.A.", "k.A.", "V: not given"},
        {"Kommazahl", "3,14159", "1F 85 EB 51 B8 1E 09 40", "3,14", "3,14", "O: rounded to its decimals"},
        {"Kommazahl", "", "00 00 00 00 00 00 00 00", "0,00", "0,00", "O empty is zero"},
        {"Reell", "-2,5", "00 00 00 00 00 00 04 C0", "-2,500", "-2,500", "R"},
        {"Prozent", "12,345", "D2 04", "12,34", "12,34", "Q: hundredths of a percent"},
        {"Prozent", "x", "00 00", "0,0", "0,0", "Q: no number is zero"},
        {"Hundert", "1,5", "96 00 00 00", "1,5", "1,5", "Ü: hundredths"},
        {"Hundert", "-0,07", "F9 FF FF FF", "-0,07", "-0,07", "Ü: negative"},
        {"Roh", "ab", "00 00 00 00", "ab", "?", "F is not exchanged"},
        {"Tag", "1.2.2026", "00 00 00 00", "1.2.2026", "?", "Ä is not exchanged"},
    };
    // For each case the callback clears the record and opens a fresh mask on that field, then
    // hands the dialog to ExchangeBothWays.
    masktest::ExchangeBothWays(cases, kEdit, mask, [this](const char* definition) {
        ClearRecord();
        Open(definition);
        return dialog;
    });
}

}  // namespace
