// What a field's entry tells the mask beyond its type letter, worked over a real
// table as a user works it: the input class given to the field decides which
// typed characters its control takes, and an enumeration's value conversion
// turns the stored byte into the item shown and the item chosen back into the
// stored byte, in the save pass and in the step keys alike.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>

#include <string>
#include <vector>

#include "base/language/language.h"
#include "dialogs/masks/maskdialog.h"
#include "dialogs/masks/maskdialog_support.h"
#include "dialogs/masks/run_maskuser.h"
#include "tables/globals/globals.h"
#include "ui/app/beep.h"
#include "ui/dialog/dialog_template.h"

namespace {

using namespace dialogs;

constexpr int kEntryTemplate = 39241;
constexpr int kEntryNr = 1000, kStufe = 1001, kEntryPlz = 1002, kKurz = 1003;

// The application's conversion pair 3: the stored codes 10, 20, 30, 40 are the
// items 0..3; any other code shows no item.
int g_displayCalls = 0, g_inverseCalls = 0;
uint8_t g_conversionByte = 255;
uint8_t CodeToItem(void* value, uint8_t conversion)
{
    ++g_displayCalls;
    g_conversionByte = conversion;
    const uint8_t v = *static_cast<uint8_t*>(value);
    return v % 10 == 0 && v >= 10 && v <= 40 ? uint8_t(v / 10 - 1) : uint8_t(255);
}
uint8_t ItemToCode(void* value, uint8_t conversion)
{
    ++g_inverseCalls;
    g_conversionByte = conversion;
    return uint8_t((*static_cast<uint8_t*>(value) + 1) * 10);
}

class RunFieldEntryTest : public runtest::MaskUserFixture {
protected:
    RunFieldEntryTest()
    {
        const uint32_t tab = ui::WS_VISIBLE | ui::WS_TABSTOP;
        runtest::RegisterOkCancelTemplate(
            kEntryTemplate, "Kunde", 240, 100,
            {
                {kEntryNr, ui::ControlKind::Edit, "", 5, 5, 80, 12, tab},
                {kStufe, ui::ControlKind::ComboBox, "", 5, 20, 80, 60, tab | ui::CBS_DROPDOWNLIST},
                {kEntryPlz, ui::ControlKind::Edit, "", 5, 35, 80, 12, tab},
                {kKurz, ui::ControlKind::Edit, "", 5, 50, 80, 12, tab},
            },
            100, 75);
        kunde_ = Open("Kunde", {"Nr A 6 HI", "Stufe Y PROP_Bronze|Silber|Gold|Platin", "Plz A 8", "Kurz A 4"});
        Make(kunde_, {"K1", std::string(1, char(1)), "", ""});
        g_displayCalls = g_inverseCalls = 0;
        g_conversionByte = 255;
        previousBeep_ = ui::SetBeepHandler([this] { ++beeps_; });
    }
    ~RunFieldEntryTest() override
    {
        Close();
        ui::SetBeepHandler(previousBeep_);
        ui::UnregisterDialogTemplate(kEntryTemplate);
    }

    FeldDef& Entry(int k) { return Feld(Tab(kunde_).firstField + k); }
    // The mask over Kunde in its search state, with the mask options of Stufe
    // and Plz.
    void OpenMask(const std::string& plzOptions = "", const std::string& stufeOptions = "")
    {
        ASSERT_EQ(mask_.DB_Maske_Init(50000, 50001, kunde_, kEntryTemplate, 4), 1);
        mask_.DB_MFeldByName("Kunde->Nr", kEntryNr);
        mask_.DB_MFeldByName(("Kunde->Stufe " + stufeOptions).c_str(), kStufe);
        mask_.DB_MFeldByName(("Kunde->Plz " + plzOptions).c_str(), kEntryPlz);
        mask_.DB_MFeldByName("Kunde->Kurz", kKurz);
        OpenInSearchState(kunde_);
    }
    void Prepare(const std::string& nr) { MaskUserFixture::Prepare(kEntryNr, nr); }
    void Rewrite(int k, const std::string& bytes) { MaskUserFixture::Rewrite(kunde_, "K1", k, bytes); }
    int ShownItem() { return qobject_cast<QComboBox*>(Widget(kStufe))->currentIndex(); }
    uint8_t StoredStufe() { return uint8_t(Stored("K1")[1].empty() ? 0 : Stored("K1")[1][0]); }
    uint8_t BufferStufe() { return *At(kunde_, 1); }

    int beeps_ = 0;
    std::function<void()> previousBeep_;
};

// The class given to a field's entry decides what its control takes; without
// one the type letter does (a text takes everything); 27 becomes 29 with
// NAUFW. What was taken is stored as typed.
TEST_F(RunFieldEntryTest, TheInputClassGivenToTheEntryDecidesWhatTheFieldTakes)
{
    struct Case {
        int field;  // 2 Plz, 3 Kurz
        int inputClass;
        const char* options;
        const char* typed;
        const char* taken;
        const char* why;
    } cases[] = {
        {2, kEingabeklasseNachTyp, "", "1a2-3", "1a2-3", "a text without a class takes everything"},
        {2, 20, "", "1a2 -3", "123", "digits only"},
        {2, 26, "", "1a2 -3", "12-3", "digits and the minus"},
        {3, 5, "", "ab1-", "AB1", "letters and digits in upper case"},
        {2, 27, "", "n.a1", ".1", "a number's characters, no N.A."},
        {2, 27, "NAUFW", "n.a1", "n.a1", "27 becomes 29 with NAUFW"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Feld_SetEingabeklasse(Entry(c.field), c.inputClass);
        OpenMask(c.options);
        Prepare("K1");
        const int id = c.field == 2 ? kEntryPlz : kKurz;
        Type(id, c.typed);
        EXPECT_EQ(dialog_->GetItemText(id), c.taken);
        StoreWithOk();
        EXPECT_EQ(Stored("K1")[size_t(c.field)], c.taken);
        Close();
        Feld_SetEingabeklasse(Entry(c.field), kEingabeklasseNachTyp);
        Rewrite(c.field, "");
    }
}

// The stored code shows through the display conversion; the item chosen with
// the step keys is stored through the inverse, and the record read again shows
// the item chosen.
TEST_F(RunFieldEntryTest, AConvertedEnumerationStoresTheCodeAndShowsTheItem)
{
    Rewrite(1, std::string(1, char(30)));
    DBI_WertKonverter.anzeige[3] = CodeToItem;
    DBI_WertKonverter.umkehrung[3] = ItemToCode;
    Feld_SetWertumwandlung(Entry(1), 3);
    OpenMask();
    Prepare("K1");
    EXPECT_EQ(ShownItem(), 2) << "code 30 is Gold";
    EXPECT_GT(g_displayCalls, 0);
    EXPECT_EQ(g_conversionByte, 3) << "the conversion byte is the field's number";

    struct Step {
        int key;
        Qt::KeyboardModifiers mods;
        int item;
        uint8_t code;
        int beeps;
    } steps[] = {
        {Qt::Key_F8, Qt::NoModifier, 3, 40, 0},     // next
        {Qt::Key_F8, Qt::NoModifier, 3, 40, 1},     // next at the end beeps
        {Qt::Key_F7, Qt::ShiftModifier, 0, 10, 1},  // first
        {Qt::Key_F7, Qt::NoModifier, 0, 10, 2},     // previous at the start beeps
        {Qt::Key_F8, Qt::NoModifier, 1, 20, 2},     // next
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.item);
        Press(kStufe, s.key, s.mods);
        EXPECT_EQ(ShownItem(), s.item);
        EXPECT_EQ(BufferStufe(), s.code) << "the step stores the code, not the item's index";
        EXPECT_EQ(beeps_, s.beeps);
    }
    StoreWithOk();
    EXPECT_EQ(StoredStufe(), 20);
    Close();

    OpenMask();
    Prepare("K1");
    EXPECT_EQ(ShownItem(), 1) << "the record read again shows Silber";
    const int inverseBefore = g_inverseCalls;
    // Unchanged, the save pass stores the same code again: nothing to store.
    dialog_->UpdateData(true);
    EXPECT_GT(g_inverseCalls, inverseBefore);
    EXPECT_EQ(BufferStufe(), 20);
}

// A stored code that no item shows (the conversion knows no item for it, or
// the value lies beyond the items) shows no item and stays as stored when the
// user stores a change of another field.
TEST_F(RunFieldEntryTest, ACodeNoItemShowsIsKeptWhenAnotherFieldIsStored)
{
    DBI_WertKonverter.anzeige[3] = CodeToItem;
    DBI_WertKonverter.umkehrung[3] = ItemToCode;
    for (int number : {3, kKeineWertumwandlung}) {
        SCOPED_TRACE(number);
        Feld_SetWertumwandlung(Entry(1), number);
        Rewrite(1, std::string(1, char(55)));
        Rewrite(2, "");
        OpenMask();
        Prepare("K1");
        EXPECT_EQ(ShownItem(), -1);
        Type(kEntryPlz, "12");
        StoreWithOk();
        const std::vector<std::string> stored = Stored("K1");
        EXPECT_EQ(stored[2], "12");
        EXPECT_EQ(uint8_t(stored[1][0]), 55) << "the code is not replaced by the first item's";
        Close();
    }
}

// With TRANSF the stored byte goes through the mask's value map and then
// through the display conversion; the chosen item comes back the other way
// round, through the inverse conversion and then back through the map, so
// that the byte stored is the one that shows the item chosen.
TEST_F(RunFieldEntryTest, WithTransfTheMapAndTheConversionAreUndoneInReverseOrder)
{
    Rewrite(1, std::string(1, char(3)));
    DBI_WertKonverter.anzeige[3] = CodeToItem;
    DBI_WertKonverter.umkehrung[3] = ItemToCode;
    Feld_SetWertumwandlung(Entry(1), 3);
    for (uint8_t v = 1; v <= 4; ++v)
        mask_.valueMap[v] = uint8_t(v * 10);  // stored 1..4 are the codes 10..40
    OpenMask("", "TRANSF");
    Prepare("K1");
    EXPECT_EQ(ShownItem(), 2) << "stored 3 is code 30, Gold";
    Press(kStufe, Qt::Key_F8);
    EXPECT_EQ(ShownItem(), 3);
    EXPECT_EQ(BufferStufe(), 4) << "Platin is code 40, stored as 4";
    StoreWithOk();
    EXPECT_EQ(StoredStufe(), 4);
    Close();
    OpenMask("", "TRANSF");
    Prepare("K1");
    EXPECT_EQ(ShownItem(), 3);
}

// Without a conversion the item's index is the stored byte; a field whose
// number names an empty place of the tables converts nothing either.
TEST_F(RunFieldEntryTest, WithoutAConversionOrWithAnEmptyPlaceTheIndexIsStored)
{
    for (int number : {kKeineWertumwandlung, 7}) {
        SCOPED_TRACE(number);
        Feld_SetWertumwandlung(Entry(1), number);
        Rewrite(1, std::string(1, char(2)));
        OpenMask();
        Prepare("K1");
        EXPECT_EQ(ShownItem(), 2);
        Press(kStufe, Qt::Key_F8);
        EXPECT_EQ(BufferStufe(), 3);
        StoreWithOk();
        EXPECT_EQ(StoredStufe(), 3);
        Close();
    }
    EXPECT_EQ(g_displayCalls + g_inverseCalls, 0);
}

}  // namespace
