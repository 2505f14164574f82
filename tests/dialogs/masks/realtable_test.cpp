// A mask over tables with data files, in a headless dialog: typed values reach
// the record, a change of a link field shows the linked record.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstring>
#include <string>
#include <vector>

#include "dialogs/masks/maskdialog_support.h"
#include "storage/indexmodule/indexmodule.h"
#include "support/tempdir.h"
#include "tables/engine_reset.h"

using namespace dialogs;
using masktest::RecordingMaskDialog;

namespace {

// Template id for the order dialog; the enum numbers the four edit controls 500..503.
constexpr int kOrderTemplate = 31980;
enum : int { kAdrNr = 500, kAdrLfd, kOrderName, kOrderMenge };

// Four edit controls and an OK button; the name control has only WS_VISIBLE, no WS_TABSTOP, since
// it shows the linked address name and is bound below as "Adr->Name NAI".
ui::DialogTemplate OrderTemplate()
{
    const uint32_t tab = ui::WS_VISIBLE | ui::WS_TABSTOP;
    ui::DialogTemplate t;
    t.id = kOrderTemplate;
    t.caption = "Auftrag bearbeiten";
    t.style |= ui::WS_VISIBLE;
    t.cx = 200;
    t.cy = 100;
    t.controls = {
        {kAdrNr, ui::ControlKind::Edit, "", 5, 5, 60, 12, tab},
        {kAdrLfd, ui::ControlKind::Edit, "", 5, 20, 60, 12, tab},
        {kOrderName, ui::ControlKind::Edit, "", 70, 20, 100, 12, ui::WS_VISIBLE},
        {kOrderMenge, ui::ControlKind::Edit, "", 5, 35, 60, 12, tab},
        {ui::IDOK, ui::ControlKind::PushButton, "OK", 120, 80, 50, 14, tab},
    };
    return t;
}

// Builds two tables in a temporary folder, Adr with two records and Auftrag, whose AdrNr and
// AdrLfd fields carry "SF_Adr"; it then makes Auftrag the current table and registers the
// template.
class MaskOverTablesTest : public masktest::MaskFixture {
protected:
    MaskOverTablesTest()
    {
        // The record interface is reset before tables are defined, so Adr is table 0 and Auftrag
        // table 1, as Len(0), Len(1) and DBI_AktTabelle = 1 rely on.
        tables::ResetRecordInterface();
        kvtest::StartEngineSession();
        DB_Tabelle("Adr");
        DB_Feld("Nr U HI");
        DB_Feld("Lfd W HI");
        DB_Feld("Name A 12");
        // The record buffer is as long as the table's record and starts zeroed.
        adr_.assign(Len(0), 0);
        const std::string folder = dir_.str() + "/";
        EXPECT_EQ(DB_Open(adr_.data(), Len(0), 0, 0, 0, folder.c_str(), 1, 0, 1, 0, 0, 0, CallCodeRec(0)),
                  tables::kOpenDone);
        // Records 5/2 and 7/1; the test relies on 5/0 being absent.
        AddAddress(5, 2, "Meier");
        AddAddress(7, 1, "Huber");
        DB_Tabelle("Auftrag");
        DB_Feld("Nr U HI");
        DB_Feld("AdrNr U SF_Adr");
        DB_Feld("AdrLfd W SF_Adr");
        DB_Feld("Menge U");
        order_.assign(Len(1), 0);
        EXPECT_EQ(DB_Open(order_.data(), Len(1), 0, 0, 0, folder.c_str(), 1, 0, 1, 0, 0, 0, CallCodeRec(0)),
                  tables::kOpenDone);
        storage::Dict().DBI_AktTabelle = 1;
        ui::UnregisterDialogTemplate(kOrderTemplate);
        ui::RegisterDialogTemplate(OrderTemplate());
    }
    // The dialog holds a pointer to mask, so it is destroyed before the mask definition is freed;
    // the rest undoes the setup in reverse order.
    ~MaskOverTablesTest() override
    {
        if (dialog)
            dialog->DestroyWindow();
        mask.FreeDefinition();
        ui::UnregisterDialogTemplate(kOrderTemplate);
        tabletest::CloseAllTables();
        tabletest::ResetEngine();
        kvtest::EndEngineSession();
    }

    // Record length is where the last field ends: a last field at offset 6 with length 12 gives
    // 18.
    static uint32_t Len(uint16_t table)
    {
        const TabDef& t = Tab(table);
        return Feld(t.lastField).offset + Feld(t.lastField).length;
    }
    // Writes Nr as 4 bytes and Lfd as 2 into a zeroed record; the name is copied without its
    // terminator, and the zero fill pads it to the field length.
    void AddAddress(uint32_t nr, uint16_t lfd, const char* name)
    {
        std::vector<uint8_t> r(Len(0), 0);
        std::memcpy(r.data() + Feld(0).offset, &nr, 4);
        std::memcpy(r.data() + Feld(1).offset, &lfd, 2);
        std::memcpy(r.data() + Feld(2).offset, name, std::strlen(name));
        ASSERT_EQ(Index_Create(Tab(0).file, r.data(), Len(0), nullptr, false, CallCodeRec(0)), 1);
    }
    // Copies d.length bytes into a zeroed uint32, so a 2-byte field fills only part of v and the
    // rest stays zero; fields longer than 4 bytes do not fit here.
    uint32_t OrderValue(const char* field)
    {
        uint32_t v = 0;
        const FeldDef& d = Feld(F(field));
        std::memcpy(&v, order_.data() + d.offset, d.length);
        return v;
    }

    // Binds the fields by name to control ids, including the linked Adr name, then creates the
    // dialog of page 0; the page owns it through its unique_ptr and dialog is only a borrowed
    // pointer.
    void Open()
    {
        ASSERT_EQ(mask.DB_Maske_Init(50000, 50001, 1, kOrderTemplate, 4), 1);
        mask.DB_MFeldByName("AdrNr", kAdrNr);
        mask.DB_MFeldByName("AdrLfd", kAdrLfd);
        mask.DB_MFeldByName("Adr->Name NAI", kOrderName);
        mask.DB_MFeldByName("Menge", kOrderMenge);
        mask.searchState = 0;
        mask.pages[0].dialog = std::make_unique<RecordingMaskDialog>(kOrderTemplate, &mask, 0, 0);
        dialog = static_cast<RecordingMaskDialog*>(mask.pages[0].dialog.get());
        ASSERT_TRUE(dialog->Create());
    }

    kvtest::TempDir dir_;
    std::vector<uint8_t> adr_, order_;
    CMaske mask;
    RecordingMaskDialog* dialog = nullptr;
};

TEST_F(MaskOverTablesTest, TypedValuesReachTheRecordAndALinkShowsItsRecord)
{
    Open();
    EXPECT_TRUE(TakeBoxes().empty());
    EXPECT_EQ(dialog->GetItemText(kOrderName), "");
    // Field by field, as the leave question saves each field.
    dialog->SetItemText(kAdrNr, "5");
    dialog->SetItemText(kOrderMenge, "12");
    ASSERT_TRUE(dialog->UpdateData(true));
    EXPECT_EQ(OrderValue("Auftrag->AdrNr"), 5u);
    EXPECT_EQ(OrderValue("Auftrag->Menge"), 0u) << "the pass stopped at the first changed field";
    EXPECT_EQ(dialog->GetItemText(kOrderName), "") << "no address 5/0";
    // Only with Lfd 2 does the key 5/2 match a record, so its name appears; Menge is then typed
    // again and stored on the third pass.
    dialog->SetItemText(kAdrLfd, "2");
    ASSERT_TRUE(dialog->UpdateData(true));
    EXPECT_EQ(OrderValue("Auftrag->AdrLfd"), 2u);
    EXPECT_EQ(dialog->GetItemText(kOrderName), "Meier") << "the linked record is read and shown";
    dialog->SetItemText(kOrderMenge, "12");
    ASSERT_TRUE(dialog->UpdateData(true));
    EXPECT_EQ(OrderValue("Auftrag->Menge"), 12u);
    EXPECT_EQ(dialog->GetItemText(kOrderName), "Meier");

    // Changing the link to 7/1 replaces the shown name, and reading the linked record leaves
    // Auftrag as the current table afterwards.
    dialog->SetItemText(kAdrNr, "7");
    ASSERT_TRUE(dialog->UpdateData(true));
    dialog->SetItemText(kAdrLfd, "1");
    ASSERT_TRUE(dialog->UpdateData(true));
    EXPECT_EQ(dialog->GetItemText(kOrderName), "Huber");
    EXPECT_EQ(storage::Dict().DBI_AktTabelle, 1) << "the main table is current again";
    EXPECT_TRUE(TakeBoxes().empty());
}

}  // namespace
