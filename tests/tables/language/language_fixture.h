// A clean catalogue, engine state and language pool for each test of the
// language table, with a temporary folder for the table's files and helpers that
// store records of any content there.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/language/language.h"
#include "base/memory/memmanager.h"
#include "base/startup/globals.h"
#include "storage/access/accessstate.h"
#include "storage/blockfile/state.h"
#include "storage/dictionary/catalogue_fixture.h"
#include "storage/indexmodule/indexmodule.h"
#include "storage/records/recordstate.h"
#include "support/engine_session.h"
#include "support/tempdir.h"
#include "tables/language/languagetable.h"
#include "tables/open/open.h"
#include "tables/records/recordinterface.h"
#include "tables/use/use.h"

namespace langtest {

class LanguageFixture : public dicttest::CatalogueFixture {
protected:
    LanguageFixture()
    {
        ResetEngine();
        base::LanguagePool_Reset();
        tables::LoadedLanguage() = 255;
        LanguageVariant() = 0;
        SessionNr = 0;
        folder_ = dir_.str() + "/";
    }
    ~LanguageFixture() override
    {
        ResetEngine();
        kvtest::FreePackingBuffers();
        base::LanguagePool_Reset();
        tables::LoadedLanguage() = 255;
        LanguageVariant() = 0;
        SessionNr = 0;
    }
    static void ResetEngine()
    {
        kvtest::ResetStorageModules();
        tables::ResetOpenState();
        tables::ResetRecordInterface();
        tables::ResetUseState();
    }

    // Stores the records in the test's folder (a new table file) and closes it.
    void StoreRecords(const std::vector<std::unique_ptr<LanguageRecord>>& records)
    {
        auto bound = std::make_unique<LanguageRecord>();
        ASSERT_TRUE(DefineLanguageTable(*bound, folder_.c_str(), true));
        const uint16_t nr = static_cast<uint16_t>(storage::Dict().DBI_AnzahlTabellen - 1);
        for (const auto& r : records)
            ASSERT_EQ(Index_Create(Tab(nr).file, r->bytes, tables::kLanguageRecordSize, nullptr, false, CallCodeRec(0)),
                      1);
        storage::Dict().DBI_AktTabelle = nr;
        DB_Close(CallCodeRec(0));
    }
    // A record with number n and the texts (language, text 1) given.
    static std::unique_ptr<LanguageRecord> Rec(uint32_t n, std::initializer_list<std::pair<int, const char*>> texts,
                                               bool allLanguages = false)
    {
        auto r = std::make_unique<LanguageRecord>();
        r->Clear();
        r->SetLfdNr(n);
        r->MitSprachID() = allLanguages ? 1 : 0;
        for (const auto& [L, text] : texts)
            r->SetText(L, 1, text);
        return r;
    }
    // Writes a profile with section "Sprache" and returns its host path.
    std::string Profile(const std::string& lines)
    {
        const std::string path = dir_ / "Test.Ini";
        kvtest::WriteFile(path, "[Sprache]\r\n" + lines);
        return path;
    }

    kvtest::TempDir dir_;
    std::string folder_;
};

}  // namespace langtest
