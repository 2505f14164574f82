// The details of a change-protocol entry, written by a mask's save on real
// tables and shown in the details dialog.
#include "dialogs/protocol/protokolldetails.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs/masks/maskdialog.h"
#include "dialogs/masks/run_fixture.h"
#include "dialogs/templates/dialogtemplates.h"
#include "ui/controls/edits.h"

namespace {

// Registers the framework dialog templates, so the details dialog's template exists when Create
// runs.
class ProtokollDetailsTest : public runtest::RunFixture {
protected:
    ProtokollDetailsTest() { dialogs::RegisterFrameworkDialogTemplates(); }

    // The first protocol record of the protocol table.
    std::vector<uint8_t> FirstEntryRecord()
    {
        Use(prot_);
        DB_FirstByCode(1);
        EXPECT_EQ(DB_Get(0, 3, 1), 1);
        std::vector<uint8_t> r(Rec(prot_), Rec(prot_) + T(prot_).file.recordSize1);
        Use(kunde_);
        return r;
    }
};

TEST_F(ProtokollDetailsTest, TheDialogShowsTheEntryAndBothValuesReadOnly)
{
    OpenKunde();
    Tab(kunde_).title = DBI_StringBufferAdd("Kunden", CallCodeRec());
    // Saving customer K1 after changing its name from ABCDEF to AXCDEF writes the protocol entry
    // that the dialog shows below.
    Make(kunde_, {"K1", "ABCDEF"});
    CMaske mask;
    Define(mask, 4);
    TypeKey("K1");
    ASSERT_EQ(mask.DB_Edit(false), 1);
    Put(kunde_, 1, "AXCDEF");
    ASSERT_EQ(mask.SaveRecord(false, nullptr, 0), 1);

    const std::vector<uint8_t> record = FirstEntryRecord();
    const uint32_t prefix = Tab(prot_).protocolPrefixLength;
    // The entry is passed behind the table's protocol prefix. With fromRecord true, item 302 shows
    // "K1, 1", taken from the entry. With fromRecord false, it shows the passed text "Kunde K1".
    for (bool fromRecord : {true, false}) {
        SCOPED_TRACE(fromRecord);
        CProtokollDetailsMaske details(prot_, record.data() + prefix, fromRecord, "Kunde K1");
        EXPECT_EQ(details.DialogId(), dialogs::kDlgProtocolDetails);
        ASSERT_EQ(details.DB_Maske_Init(50000, 0, prot_, uint16_t(details.DialogId()), 30), 1);
        CMaskDialog& d = *details.pages[0].dialog;
        ASSERT_TRUE(d.Create());
        details.InitDialog(0, 0, &d);
        EXPECT_EQ(d.GetItemText(300), "Kunde");
        EXPECT_EQ(d.GetItemText(301), "Kunden");
        EXPECT_EQ(d.GetItemText(302), fromRecord ? "K1, 1" : "Kunde K1");
        EXPECT_EQ(d.GetItemText(304), "00001");
        EXPECT_EQ(d.GetItemText(307), PackedDate::ToText(2, PackedDate(15, 6, 2024)));
        EXPECT_EQ(d.GetItemText(309), "000 ");
        EXPECT_EQ(d.GetItemText(310), "Stammdatenbearbeitung");
        EXPECT_EQ(d.GetItemText(312), "NAME");
        EXPECT_EQ(d.GetItemText(313), "Name");
        EXPECT_EQ(d.GetItemText(305), "");
        EXPECT_EQ(d.GetItemText(40644), "ABCDEF");
        EXPECT_EQ(d.GetItemText(40645), "AXCDEF");
        // The old value (40644) and the new value (40645) must both sit in read-only edits.
        for (int id : {40644, 40645}) {
            auto* edit = d.Item<ui::Edit>(id);
            ASSERT_NE(edit, nullptr);
            EXPECT_TRUE(edit->IsReadOnly());
        }
        d.DestroyWindow();
    }
}

TEST_F(ProtokollDetailsTest, AMemoFieldTakesTheLargerDialog)
{
    std::vector<uint8_t> entry(200, 0);
    entry[tables::kProtoType] = 'M';
    // A zeroed 200-byte entry with only the type byte set to 'M' is enough to select the memo
    // variant of the dialog.
    CProtokollDetailsMaske details(0, entry.data(), false, "");
    EXPECT_EQ(details.DialogId(), dialogs::kDlgProtocolDetailsMemo);
}

}  // namespace
