// Filling a table: the record-number table and the data and index images grow
// in turn, block after block. The memory they take must stay near what they
// hold, and every record stored must be there afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/memory/memmanager.h"
#include "storage/access/accessstate.h"
#include "storage/blockfile/state.h"
#include "storage/dictionary/catalogue_fixture.h"
#include "storage/indexmodule/indexmodule.h"
#include "storage/records/recordstate.h"
#include "support/memory_folder.h"
#include "tables/definition/definition_support.h"
#include "tables/definition/feld.h"
#include "tables/definition/tabelle.h"
#include "tables/engine_reset.h"
#include "tables/open/open.h"
#include "tables/records/recordinterface.h"

// The engine's packing buffers (base/startup/globals.h, whose names clash with
// the catalogue's here).
extern PtrRec DBI_MainBuffer;
extern PtrRec DBI_GlobalBlock;

namespace {

// KV_FILL_RECORDS raises the count for runs by hand.
uint32_t FillCount()
{
    const char* v = std::getenv("KV_FILL_RECORDS");
    const long n = v ? std::atol(v) : 0;
    return n > 0 ? uint32_t(n) : 30000u;
}

class TableFillTest : public dicttest::CatalogueFixture {
protected:
    TableFillTest()
    {
        tables::ResetOpenState();
        tables::ResetRecordInterface();
    }
    ~TableFillTest() override
    {
        tabletest::CloseAllTables();
        tabletest::ResetEngine();
    }

    kvtest::MemoryFolder dir_{"kvfill"};
    std::vector<uint8_t> buffer_;
};

TEST_F(TableFillTest, MemoryStaysNearTheLiveBytesAndEveryRecordIsThere)
{
    DB_Tabelle("FillTab");
    DB_Feld("Nr U HI");
    DB_Feld("Name A 20");
    TabDef& t = deftest::LastTable();
    const uint32_t nrAt = Feld(t.firstField).offset;
    const uint32_t nameAt = Feld(t.firstField + 1).offset;
    ASSERT_FALSE(dir_.str().empty());
    buffer_.assign(dicttest::RecordLength(t), 0);
    ASSERT_EQ(DB_Open(buffer_.data(), uint32_t(buffer_.size()), 0, 0, 0, (dir_.str() + "/").c_str(), 1, 0, 1, 0, 0, 0,
                      CallCodeRec(0)),
              tables::kOpenDone);
    storage::Dict().DBI_AktTabelle = deftest::LastTableNr();
    storage::BlockFiles().durability = storage::Durability::kFlushAtAccessEnd;
    CMemManager& mm = base::TheMemManager();
    const uint64_t firstCommit = mm.Committed();
    const uint64_t step = mm.Limits().commitStep;
    const uint32_t n = FillCount();
    std::vector<uint8_t> r(buffer_.size());
    for (uint32_t i = 1; i <= n; ++i) {
        std::memset(r.data(), 0, r.size());
        std::memcpy(r.data() + nrAt, &i, 4);
        const std::string name = "Name" + std::to_string(i * 7919u % 1000003u);
        std::memcpy(r.data() + nameAt, name.data(), name.size());
        ASSERT_EQ(Index_Create(t.file, r.data(), uint32_t(r.size()), nullptr, false, CallCodeRec(0)), 1) << i;
        if (i % 500 == 0 || i == n) {
            // The used end and the commit stay a small multiple of what the
            // blocks hold (the gaps since the last packing reach at most about
            // the live bytes, plus the block that just moved).
            ASSERT_LE(mm.Used(), 3 * mm.Occupied() + step) << i;
            ASSERT_LE(mm.Committed(), std::max(firstCommit, 3 * mm.Occupied() + 3 * step)) << i;
        }
    }
    // Every record, in key order, once.
    uint32_t seen = 0;
    bool inOrder = true;
    DB_FirstByCode(1);
    if (DB_Get(0, 0, 1) == 1) {
        do {
            uint32_t v = 0;
            std::memcpy(&v, buffer_.data() + nrAt, 4);
            inOrder = inOrder && v == seen + 1;
            ++seen;
        } while (DB_NextGet(0, 0, 1) == 1);
    }
    EXPECT_EQ(seen, n);
    EXPECT_TRUE(inOrder);
}

}  // namespace
