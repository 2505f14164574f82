// A form's file-pool picture read through the table layer: the framework's
// reader takes the document's record from the file pool's table (the
// framework setting), the up-to-date local copy is printed, and a missing
// entry or pool leaves the element disabled (a missing pool with the table
// layer's box).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/checksum/checksum.h"
#include "base/folders/folders.h"
#include "base/services/dateipooltabelle.h"
#include "dialogs/install/frameworkservices.h"
#include "form_support.h"
#include "printing/druck/druck.h"
#include "server_support.h"
#include "serverclient/download/archiv.h"
#include "support/scripted_boxes.h"
#include "tables/write/write_fixture.h"

namespace {

class FormPoolTest : public writetest::WriteFixture {
protected:
    // The pool table is opened with its fields, the program folder is pointed into a fresh folder
    // with an SRVDAT directory, and only then are the pool initialised and the reader installed.
    FormPoolTest()
    {
        pool_ = Open("Dateipool", {"DokNr U HI", "CRC64_1 H", "CRC64_2 H", "ByteSumme U", "Size U", "Datum D", "Zeit Z",
                                   "Zaehler W", "LaengeKompr U", "ArchivCRC1 H", "ArchivCRC2 H", "ArchivFlag B",
                                   "Extension A 10", "Dateiname A 200"});
        program_ = folder_.str() + "/";
        base::SetFolderEntry(base::kFolderProgram, 0, program_.c_str());
        std::filesystem::create_directories(program_ + "SRVDAT");
        Dateipool_Init();
        dialogs::InstallDateipoolReader();
    }
    ~FormPoolTest() override
    {
        serverclient::SetCacheTable(serverclient::CacheTable{});
        base::SetFolderEntry(base::kFolderProgram, 0, "");
        Dateipool_Init();
    }

    // Copies v's bytes into field k of the table's current record.
    template <class V>
    void Set(int k, V v)
    {
        std::memcpy(At(pool_, k), &v, sizeof v);
    }

    // The record of document `nr` for a local copy `file` (already in SRVDAT).
    void Entry(uint32_t nr, const std::string& name, const std::string& extension, const std::string& file)
    {
        FileIdent ident;
        // The identity of the local copy fills the record, so the reader finds the copy up to date
        // and takes it as it is.
        ASSERT_TRUE(GetFileIdent(file, ident, 0, 0));
        Use(pool_);
        // The record is cleared first, so fields left unset hold no earlier values.
        Zero(pool_);
        Set(0, nr);
        Set(1, ident.Crc64_1());
        Set(2, ident.Crc64_2());
        Set(3, ident.ByteSumme());
        Set(4, ident.Size());
        Set(6, uint8_t(10));  // 10:00:00
        Put(pool_, 13, name);
        Put(pool_, 12, extension);
        ASSERT_EQ(DB_Create(3, nullptr, 1), 1);
    }

    std::string program_;
    uint16_t pool_ = 0;
    kvtest::TempDir folder_;
};

// The "picture" calls of a drawing.
std::vector<std::string> Pictures(const std::vector<std::string>& calls)
{
    std::vector<std::string> out;
    for (const auto& c : calls)
        if (c.rfind("picture ", 0) == 0)
            out.push_back(c);
    return out;
}

TEST_F(FormPoolTest, APoolPictureIsPrintedFromItsEntryAndAMissingOneIsDisabled)
{
    // The copy's name is built from the document number, padded to eight digits, and the entry's
    // name.
    const std::string copy = program_ + "SRVDAT/SRVDAT_00000042_Grundriss.png";
    ASSERT_TRUE(form_test::WritePicture(copy, 12, 20, kImageTypePNG));
    Entry(42, "Grundriss", "png", copy);
    // The pool table is the framework setting only for this test's scope.
    const base::ScopedDateipoolTabelle setting(pool_);

    struct Case {
        int32_t document;
        size_t pictures;
        const char* why;
    } cases[] = {
        {42, 1, "the entry's local copy is up to date: printed"},
        {43, 0, "no entry of that number: the element is disabled"},
        {0, 0, "document 0 is no entry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        server_test::Rig rig;
        rig.device->StartDoc("formular");
        rig.device->StartPage();
        // A document and a page must be started before the form draws on the device.
        rig.device->SetTenthMillimetreYUp();
        form_test::FormBytes f;
        const uint32_t element = f.Add(100, 1500, 8, 0, form_test::PoolPictureBody(0, 0, 300, 0, c.document));
        MU_FormularDatenForm form;
        ASSERT_TRUE(form.Assign(f.Bytes()));
        // Clearing the recorder keeps only the form's own calls.
        rig.rec->Clear();
        form.Draw(rig.server);
        EXPECT_EQ(Pictures(rig.rec->Calls()).size(), c.pictures);
        // An element is disabled exactly when its picture was not printed.
        EXPECT_EQ(form.DisabledElements().empty(), c.pictures == 1);
        if (c.pictures == 0) {
            EXPECT_EQ(form.DisabledElements(), std::vector<uint32_t>{element});
        }
    }
    // The copy was taken as it is: nothing was fetched over it.
    FileIdent ident;
    ASSERT_TRUE(GetFileIdent(copy, ident, 0, 0));
    Use(pool_);
    Zero(pool_);
    Set(0, uint32_t(42));
    // The record of document 42 is read back and its first CRC compared with the copy's identity.
    ASSERT_EQ(DB_Read(0, 3, 1, 1), 1);
    uint64_t crc = 0;
    std::memcpy(&crc, At(pool_, 1), 8);
    EXPECT_EQ(ident.Crc64_1(), crc);
}

TEST_F(FormPoolTest, APoolWithoutItsTableIsReportedAndThePictureDisabled)
{
    // No table has been named, so the pool has none.
    ASSERT_EQ(base::DateipoolTabelle(), base::kNoTable) << "no pool until the application names its table";
    server_test::Rig rig;
    rig.device->StartDoc("formular");
    rig.device->StartPage();
    form_test::FormBytes f;
    const uint32_t element = f.Add(100, 1500, 8, 0, form_test::PoolPictureBody(0, 0, 300, 0, 42));
    MU_FormularDatenForm form;
    ASSERT_TRUE(form.Assign(f.Bytes()));
    ScriptedBoxes boxes;
    // The table layer's box for an invalid table number must appear, answered with IDOK.
    boxes.ExpectContaining("Tabellennummer bei Funktionsaufruf ungültig (2)", ui::IDOK);
    form.Draw(rig.server);
    boxes.Verify();
    EXPECT_TRUE(Pictures(rig.rec->Calls()).empty());
    // Only the pool picture element is disabled.
    EXPECT_EQ(form.DisabledElements(), std::vector<uint32_t>{element});
}

}  // namespace
