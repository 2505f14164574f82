// A catalogue with file tables in a temporary folder for the tests of writing,
// clearing, running numbers and the special operations: Open defines and opens
// a table with its fields; every table opened is closed at the end in reverse
// order, and the engine's state is reset.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/language/language.h"
#include "base/memory/memmanager.h"
#include "base/messages/readonly.h"
#include "storage/access/accessstate.h"
#include "storage/blockfile/state.h"
#include "storage/dictionary/catalogue_fixture.h"
#include "storage/indexmodule/indexmodule.h"
#include "storage/records/recordstate.h"
#include "support/tempdir.h"
#include "tables/definition/definition_support.h"
#include "tables/definition/feld.h"
#include "tables/definition/tabelle.h"
#include "tables/engine_reset.h"
#include "tables/open/open.h"
#include "tables/records/recordinterface.h"
#include "tables/use/use.h"
#include "tables/write/write.h"

extern PtrRec DBI_MainBuffer;
extern PtrRec DBI_GlobalBlock;

namespace writetest {

class WriteFixture : public dicttest::CatalogueFixture {
protected:
    WriteFixture()
    {
        tables::ResetOpenState();
        tables::ResetRecordInterface();
        tables::ResetUseState();
        tables::SetWritePump(NoPump);
        base::SetTodayOverride(PackedDate(15, 6, 2024));
        for (int n : {28, 29, 31, 32, 808})
            base::LanguagePool_AddText(n, std::string("T").append(std::to_string(n)).append(" %1/%2").c_str());
        base::LanguagePool_AddText(30, "T30 %1/%2/%3");
    }
    ~WriteFixture() override
    {
        base::SetReadOnlyMode(false);
        for (size_t k = opened_.size(); k-- > 0;) {
            storage::Dict().DBI_AktTabelle = opened_[k];
            DB_Close(CallCodeRec(0));
        }
        tabletest::ResetEngine();
        tables::SetWritePump(nullptr);
        tables::RefuseNextCreates(0, 0);
        base::SetTodayOverride(PackedDate());
    }

    static void NoPump() { ++pumps_; }

    // Defines and opens a file table; it becomes the current table (index 0).
    uint16_t Open(const char* name, std::initializer_list<const char*> fields, const char* title = nullptr)
    {
        DB_Tabelle(name, title);
        for (const char* f : fields)
            DB_Feld(f);
        const uint16_t nr = deftest::LastTableNr();
        std::vector<uint8_t>& buffer = buffers_.emplace_back(dicttest::RecordLength(deftest::LastTable()), 0);
        const int r = DB_Open(buffer.data(), uint32_t(buffer.size()), 0, 0, 0, (dir_.str() + "/").c_str(), 1, 0, 1, 0,
                              0, 0, CallCodeRec(0));
        EXPECT_EQ(r, tables::kOpenDone) << name;
        opened_.push_back(nr);
        storage::Dict().DBI_AktTabelle = nr;
        storage::Dict().currentIndex = 0;
        return nr;
    }

    // "Kunde" with three indexes: Nr U (main key), Name A 20 (second index),
    // Ort A 12 (third, shared keys), and Stand U.
    uint16_t OpenIndexedKunde()
    {
        return Open("Kunde", {"Nr U HI", "Name A 20 SI_ByName_1", "Ort A 12 SIM_ByOrt_1", "Stand U"});
    }
    // Its record nr with the name and one of seven places, made current.
    static void FillIndexedKunde(uint16_t t, uint32_t nr, const std::string& name)
    {
        Use(t);
        Zero(t);
        std::memcpy(At(t, 0), &nr, 4);
        Put(t, 1, name);
        Put(t, 2, "Ort" + std::to_string(nr % 7));
    }

    static TabDef& T(uint16_t table) { return Tab(table); }
    static uint8_t* Rec(uint16_t table) { return static_cast<uint8_t*>(Tab(table).recordBuffer); }
    static uint8_t* At(uint16_t table, int k) { return Rec(table) + Feld(Tab(table).firstField + k).offset; }
    static void Use(uint16_t table, uint8_t index = 0) { DBI_Use(table, CallCodeRec(0), index); }
    static void Put(uint16_t table, int k, const std::string& text)
    {
        std::memset(At(table, k), 0, Feld(Tab(table).firstField + k).length);
        std::memcpy(At(table, k), text.data(), text.size());
    }
    static std::string Text(uint16_t table, int k)
    {
        const char* p = reinterpret_cast<const char*>(At(table, k));
        return std::string(p, strnlen(p, Feld(Tab(table).firstField + k).length));
    }
    static void Zero(uint16_t table) { std::memset(Rec(table), 0, Tab(table).file.recordSize1); }

    // Creates a record of the current table from field texts (fields not named are 0).
    void Make(uint16_t table, std::initializer_list<std::string> texts)
    {
        Use(table);
        Zero(table);
        int k = 0;
        for (const std::string& s : texts)
            Put(table, k++, s);
        ASSERT_EQ(DB_Create(3, nullptr, 1), 1);
    }
    // Reads the record of the key given by the first field's text, with lock.
    int ReadLocked(uint16_t table, const std::string& key)
    {
        Use(table);
        Zero(table);
        Put(table, 0, key);
        return DB_Read(1, 3, 1, 1);
    }
    // The number of records of a table.
    static int Count(uint16_t table)
    {
        Use(table);
        int n = 0;
        DB_FirstByCode(1);
        while (DB_Status() == 0 && n < 1000000) {
            ++n;
            DB_Next(1);
        }
        return n;
    }
    // The main-key texts (first field) of a table in index order.
    static std::vector<std::string> Keys(uint16_t table)
    {
        Use(table);
        std::vector<std::string> keys;
        DB_FirstByCode(1);
        while (DB_Status() == 0 && keys.size() < 100000) {
            if (DB_Get(0, 3, 1, 1) == 1)
                keys.push_back(Text(table, 0));
            DB_Next(1);
        }
        return keys;
    }

    void EmptyFolder()
    {
        for (const auto& e : std::filesystem::directory_iterator(dir_.str()))
            std::filesystem::remove(e.path());
    }

    static inline int pumps_ = 0;
    kvtest::TempDir dir_;
    std::deque<std::vector<uint8_t>> buffers_;
    std::vector<uint16_t> opened_;
};

}  // namespace writetest
