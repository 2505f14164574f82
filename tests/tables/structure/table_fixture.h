// A file table for the structure and conversion tests: a clean catalogue, a
// temporary folder, the structure check installed in DB_Open, the conversion's
// answer of the run forgotten, and helpers to open, fill, read and close a table.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/language/language.h"
#include "base/memory/memmanager.h"
#include "storage/access/accessstate.h"
#include "storage/blockfile/bat.h"
#include "storage/blockfile/state.h"
#include "storage/dictionary/catalogue_fixture.h"
#include "storage/indexmodule/indexmodule.h"
#include "storage/records/recordio.h"
#include "storage/records/recordstate.h"
#include "support/tempdir.h"
#include "tables/convert/umkopieren.h"
#include "tables/definition/definition_support.h"
#include "tables/engine_reset.h"
#include "tables/open/open.h"
#include "tables/structure/anker.h"
#include "tables/use/use.h"

// The engine's packing buffers (base/startup/globals.h, whose names clash with
// the catalogue's here).
extern PtrRec DBI_MainBuffer;
extern PtrRec DBI_GlobalBlock;

namespace structtest {

class TableFixture : public dicttest::CatalogueFixture {
protected:
    TableFixture()
    {
        for (int n : {568, 569, 570, 571, 572, 1008})
            base::LanguagePool_AddText(n, std::string("#").append(std::to_string(n)).append("[%1]").c_str());
        tables::ResetOpenState();
        tables::ResetConversionRun();
        tables::InstallStructureCheck();
    }
    ~TableFixture() override
    {
        tabletest::ResetEngine();
        tables::ResetConversionRun();
        base::LanguagePool_Reset();
    }

    std::string Folder() const { return dir_.str() + "/"; }
    std::string Path(const std::string& name) const { return dir_.str() + "/" + name; }
    bool Exists(const std::string& name) const { return std::filesystem::exists(Path(name)); }

    // Opens the table defined last on `record` (its whole size).
    int Open(std::vector<uint8_t>& record, bool quiet = true, uint32_t growthReserve = 0)
    {
        return DB_Open(record.data(), uint32_t(record.size()), growthReserve, 0, 0, Folder().c_str(), quiet ? 1 : 0, 0,
                       1, 0, 0, 0, CallCodeRec(0));
    }
    void Close()
    {
        storage::Dict().DBI_AktTabelle = deftest::LastTableNr();
        EXPECT_EQ(DB_Close(CallCodeRec(0)), 0);
    }
    BDatei& File() { return deftest::LastTable().file; }

    void Create(const std::vector<uint8_t>& record)
    {
        ASSERT_EQ(Index_Create(File(), record.data(), uint32_t(record.size()), nullptr, false, CallCodeRec(0)), 1);
    }

    // Every record from number 10 up, by number, cut to `size` bytes.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> AllRecords(uint32_t size)
    {
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> out;
        storage::TableRecordSource source(File(), CallCodeRec(0));
        const uint32_t n = source.Count();
        for (uint32_t k = 1; k <= n; ++k) {
            const uint32_t number = source.NumberAt(k);
            if (number < 10)
                continue;
            std::vector<uint8_t> r(size, 0);
            uint32_t length = 0;
            EXPECT_EQ(source.Read(number, r.data(), size, length), storage::kRecordOk);
            out.emplace_back(number, r);
        }
        return out;
    }

    // Reads record n of the open table whole (at most 400,000 bytes); empty when
    // there is none.
    std::vector<uint8_t> RawRecord(uint32_t n)
    {
        std::vector<uint8_t> r(400000, 0);
        uint32_t length = 0;
        bool isNew = false;
        const int s =
            FileSub_LeseBlock(File(), r.data(), n, uint32_t(r.size()), 0, length, isNew, nullptr, CallCodeRec(0));
        if (s != storage::kRecordOk || isNew)
            return {};
        r.resize(length);
        return r;
    }

    // Writes record n of the open table under a held write access.
    bool WriteRaw(uint32_t n, const std::vector<uint8_t>& bytes)
    {
        if (SetWriteZugriff(File(), nullptr, 6, 0, CallCodeRec(0)) != 1)
            return false;
        uint32_t number = n;
        const bool ok =
            FileSub_SchreibeBlock(File(), bytes.data(), number, uint32_t(bytes.size()), 3, CallCodeRec(0)) == 1;
        ZugriffFreigabe(CallCodeRec(0), File());
        return ok;
    }
    bool DeleteRaw(uint32_t n)
    {
        if (SetWriteZugriff(File(), nullptr, 6, 0, CallCodeRec(0)) != 1)
            return false;
        const bool ok = Loesche_Block(File(), n, 3, CallCodeRec(0));
        ZugriffFreigabe(CallCodeRec(0), File());
        return ok;
    }

    kvtest::TempDir dir_;
};

}  // namespace structtest
