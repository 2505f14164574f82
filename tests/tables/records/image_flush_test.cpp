// Open tables' images under memory pressure. An open table's data image, index
// images and record-number table are flushable: in an arena too small for all of
// them the memory manager writes some to its page file while others are used.
// Every operation on every table must then read the same records and leave the
// same files, byte for byte, as in an arena where nothing is flushed; and the
// manager's flushable counters must follow the opens and closes exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/memory/memmanager.h"
#include "base/memory/memmanager_fixture.h"
#include "base/memory/stringpool.h"
#include "platform/clock.h"
#include "storage/blockfile/state.h"
#include "storage/dictionary/catalogue_fixture.h"
#include "storage/keybuild/keybuild.h"
#include "support/campaign_size.h"
#include "support/memory_folder.h"
#include "support/scripted_boxes.h"
#include "support/testmessages.h"
#include "tables/definition/definition_support.h"
#include "tables/definition/feld.h"
#include "tables/definition/tabelle.h"
#include "tables/engine_reset.h"
#include "tables/open/open.h"
#include "tables/records/recordinterface.h"
#include "tables/use/use.h"
#include "tables/write/write.h"

namespace {

constexpr int kTables = 4;
constexpr uint32_t kNrLength = 8;
constexpr uint32_t kNameLength = 16;
constexpr uint32_t kTextLength = 200;

// KV_IMAGE_FLUSH_RECORDS raises the records per table and KV_IMAGE_FLUSH_ROUNDS
// the rounds over all tables for runs by hand.
uint32_t FromEnv(const char* name, uint32_t fallback)
{
    const char* v = std::getenv(name);
    const long n = v ? std::atol(v) : 0;
    return n > 0 ? uint32_t(n) : fallback;
}
uint32_t RecordsPerTable() { return FromEnv("KV_IMAGE_FLUSH_RECORDS", 1000); }
uint32_t Rounds() { return kvtest::CampaignCount("KV_IMAGE_FLUSH_ROUNDS", 2); }

// A small deterministic generator (the same sequence in every run).
struct Lcg {
    uint32_t state;
    uint32_t Next()
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

// One record: number (main key), name (secondary index "ByName"), text.
struct FlushRow {
    std::string nr, name, text;
};

FlushRow MakeRow(uint32_t table, uint32_t n, Lcg& g)
{
    FlushRow r;
    char nr[16];
    std::snprintf(nr, sizeof nr, "%08u", n);
    r.nr = nr;
    r.name = "N" + std::to_string(table) + "_" + std::to_string(g.Next() % 1000000) + "_" + std::to_string(n);
    const uint32_t length = 20 + g.Next() % (kTextLength - 20);
    for (uint32_t i = 0; i < length; ++i)
        r.text += char('a' + g.Next() % 26);
    return r;
}

// What a run saw and left: per table and round the records of each scan, the
// files after the close, and the most bytes that were in the page file at once.
struct Outcome {
    std::vector<std::string> scans;
    std::map<std::string, std::string> files;
    uint64_t mostFlushed = 0;
    std::string invariantFault;
    // The most bytes the open tables' blocks held at once, and the most that
    // everything else held.
    uint64_t mostImageBytes = 0;
    uint64_t mostOtherBytes = 0;
    uint64_t mostTableBytes = 0;  // of one table
    // Per table: some block of it was in the page file between two operations,
    // so the next one had to read it back.
    std::vector<bool> tableFlushed = std::vector<bool>(kTables, false);
};

// The blocks of a table: data image, record-number table and index images.
std::vector<const PtrRec*> Blocks(const TabDef& t)
{
    std::vector<const PtrRec*> v{&t.file.file.image, &t.file.batHolder};
    for (uint8_t i = 0; i < t.file.indexCount; ++i)
        v.push_back(&t.file.indexes[i].file.image);
    return v;
}

// The bytes of an open table's blocks (their sizes are kept while they are flushed).
uint64_t ImageBytes(const TabDef& t)
{
    uint64_t n = 0;
    for (const PtrRec* r : Blocks(t))
        n += r->size;
    return n;
}

class ImageFlushTest : public ::testing::Test {
protected:
    // The files carry their creation time: every run sees the same clock.
    ImageFlushTest()
    {
        platform::SystemHooks hooks = platform::DefaultSystemHooks();
        hooks.wallClock = [] { return platform::WallClock{1'750'000'000, 0}; };
        platform::SetSystemHooks(hooks);
    }
    ~ImageFlushTest() override { platform::ResetSystemHooks(); }

    // The whole scenario on an arena with the given limits, in `folder`.
    Outcome Run(const base::MemLimits& limits, bool moveStress, const std::string& folder)
    {
        Outcome out;
        kvtest::MemoryFolder pageFolder{"kvflush"};
        base::ScopedMemManager mm(limits);
        mm->SetPageFileFolder((pageFolder.str() + "/").c_str());
        mm->SetMoveStress(moveStress);
        dicttest::ResetSmallCatalogue();
        storage::SetKeyBuildContext(storage::KeyBuildContext{});
        tables::ResetOpenState();
        tables::ResetRecordInterface();
        tables::ResetUseState();
        storage::BlockFiles().durability = storage::Durability::kFlushAtAccessEnd;
        auto note = [&] {
            out.mostFlushed = std::max(out.mostFlushed, mm->FlushedBytes());
            uint64_t images = 0, flushedImages = 0;
            for (uint16_t k = 0; k < storage::Dict().DBI_AnzahlTabellen; ++k) {
                images += ImageBytes(::Tab(k));
                out.mostTableBytes = std::max(out.mostTableBytes, ImageBytes(::Tab(k)));
                for (const PtrRec* r : Blocks(::Tab(k))) {
                    if (r->IsFlushed() && k < kTables)
                        out.tableFlushed[k] = true;
                    // Between operations no guard holds a block.
                    if ((r->flags & base::kPtrInUse) && out.invariantFault.empty())
                        out.invariantFault = std::string("held between operations: ") + r->name;
                }
            }
            flushedImages = mm->FlushedBytes();
            out.mostImageBytes = std::max(out.mostImageBytes, images);
            out.mostOtherBytes = std::max(out.mostOtherBytes, mm->Occupied() + flushedImages - images);
            if (out.invariantFault.empty())
                out.invariantFault = memtest::CheckInvariants(mm.get());
        };

        std::deque<std::vector<uint8_t>> buffers;
        std::vector<std::map<std::string, FlushRow>> model(kTables);
        const uint32_t records = RecordsPerTable();
        Lcg g{7};
        for (int k = 0; k < kTables; ++k) {
            DB_Tabelle(("Flush" + std::to_string(k)).c_str());
            DB_Feld("Nr A 8 HI");
            DB_Feld(("Name A 16 SI_ByName" + std::to_string(k) + "_1").c_str());
            DB_Feld("Text A 200");
            std::vector<uint8_t>& b = buffers.emplace_back(dicttest::RecordLength(deftest::LastTable()), 0);
            EXPECT_EQ(DB_Open(b.data(), uint32_t(b.size()), 0, 0, 0, (folder + "/").c_str(), 1, 0, 1, 0, 0, 0,
                              CallCodeRec(0)),
                      tables::kOpenDone);
            note();
            for (uint32_t n = 1; n <= records; ++n)
                Create(k, MakeRow(k, n, g), model[k]);
            note();
        }

        for (uint32_t round = 0; round < Rounds(); ++round) {
            for (int k = 0; k < kTables; ++k) {
                out.scans.push_back(Scan(k));
                note();
                // Index searches by name (the secondary index).
                uint32_t i = 0;
                for (const auto& [nr, row] : model[k]) {
                    if (i++ % 37 != 0)
                        continue;
                    DBI_Use(uint16_t(k), CallCodeRec(0), 1);
                    std::memset(Buf(k), 0, Tab(k).file.recordSize1);
                    std::memcpy(At(k, 1), row.name.data(), row.name.size());
                    EXPECT_EQ(DB_Read(0, 3, 1, 1), 1) << row.name;
                    EXPECT_EQ(Text(k, 0), nr) << row.name;
                }
                note();
                // Changes: longer and shorter texts (records move), deletes, new records.
                i = 0;
                std::vector<std::string> gone;
                for (auto& [nr, row] : model[k]) {
                    const uint32_t pick = i++ % 11;
                    if (pick == 3) {
                        EXPECT_EQ(ReadLocked(k, nr), 1) << nr;
                        row.text = MakeRow(k, 0, g).text;
                        Put(k, 2, row.text);
                        EXPECT_EQ(DB_Write(1, 0, 1, 3), 1) << nr;
                    } else if (pick == 7) {
                        EXPECT_EQ(ReadLocked(k, nr), 1) << nr;
                        EXPECT_EQ(DB_Delete(1), 1) << nr;
                        gone.push_back(nr);
                    }
                }
                for (const std::string& nr : gone)
                    model[k].erase(nr);
                for (uint32_t n = 0; n < records / 10; ++n)
                    Create(k, MakeRow(k, records * (round + 2) + n, g), model[k]);
                note();
                // A transaction left by an exception is rolled back.
                try {
                    DB_UseObj o = DB_UseObj::DB_UseObj_Nr(uint16_t(k), 6);
                    EXPECT_TRUE(o.WLock(6, 6, 0));
                    EXPECT_TRUE(o.TransaktionsAnfang());
                    std::map<std::string, FlushRow> scratch;
                    for (uint32_t n = 0; n < records / 5; ++n)
                        Create(k, MakeRow(k, 900000 + n, g), scratch);
                    throw std::runtime_error("left early");
                } catch (const std::runtime_error&) {
                }
                out.scans.push_back(Scan(k));
                note();
            }
        }
        // What the scans saw must be the model.
        for (int k = 0; k < kTables; ++k) {
            std::string want;
            for (const auto& [nr, row] : model[k])
                want += nr + "|" + row.name + "|" + row.text + "\n";
            EXPECT_EQ(Scan(k), want) << "table " << k;
        }
        for (int k = kTables; k-- > 0;) {
            storage::Dict().DBI_AktTabelle = uint16_t(k);
            EXPECT_EQ(DB_Close(CallCodeRec(0)), 0);
            note();
        }
        // Closed tables leave nothing flushable and nothing in the page file.
        EXPECT_EQ(mm->FlushableCount(), 0u);
        EXPECT_EQ(mm->FlushableBytes(), 0u);
        EXPECT_EQ(mm->FlushedCount(), 0u);
        tabletest::ResetEngine();
        storage::ResetCatalogue();
        DBI_StringBufferFreeAll();
        for (const auto& e : std::filesystem::directory_iterator(folder)) {
            std::ifstream f(e.path(), std::ios::binary);
            out.files[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(f), {});
        }
        return out;
    }

    static TabDef& Tab(int k) { return ::Tab(uint16_t(k)); }
    static uint8_t* Buf(int k) { return static_cast<uint8_t*>(Tab(k).recordBuffer); }
    static uint8_t* At(int k, int field) { return Buf(k) + Feld(Tab(k).firstField + field).offset; }
    static void Put(int k, int field, const std::string& s)
    {
        const uint32_t length = Feld(Tab(k).firstField + field).length;
        std::memset(At(k, field), 0, length);
        std::memcpy(At(k, field), s.data(), std::min<size_t>(s.size(), length));
    }
    static std::string Text(int k, int field)
    {
        const char* p = reinterpret_cast<const char*>(At(k, field));
        return std::string(p, strnlen(p, Feld(Tab(k).firstField + field).length));
    }
    static void Create(int k, const FlushRow& r, std::map<std::string, FlushRow>& model)
    {
        DBI_Use(uint16_t(k), CallCodeRec(0), 0);
        std::memset(Buf(k), 0, Tab(k).file.recordSize1);
        Put(k, 0, r.nr);
        Put(k, 1, r.name);
        Put(k, 2, r.text);
        ASSERT_EQ(DB_Create(3, nullptr, 1), 1) << r.nr;
        model[r.nr] = r;
    }
    static int ReadLocked(int k, const std::string& nr)
    {
        DBI_Use(uint16_t(k), CallCodeRec(0), 0);
        std::memset(Buf(k), 0, Tab(k).file.recordSize1);
        Put(k, 0, nr);
        return DB_Read(1, 3, 1, 1);
    }
    // Every record of a table in main-key order, one line each.
    static std::string Scan(int k)
    {
        DBI_Use(uint16_t(k), CallCodeRec(0), 0);
        std::string s;
        DB_FirstByCode(1);
        if (DB_Get(0, 3, 1) == 1) {
            do
                s += Text(k, 0) + "|" + Text(k, 1) + "|" + Text(k, 2) + "\n";
            while (DB_NextGet(3, 0, 1) == 1);
        }
        return s;
    }

    ScriptedBoxes boxes_;
    kvtest::TestMessageWatch watch_;
};

TEST_F(ImageFlushTest, FlushedImagesReadWriteAndCloseAsIfTheyHadStayed)
{
    // The reference: an arena where every image stays.
    kvtest::MemoryFolder roomyFolder{"kvflush"};
    const Outcome roomy = Run(memtest::GrowingArena(256 << 20, 16 << 20, 4 << 20), false, roomyFolder.str());
    ASSERT_EQ(roomy.mostFlushed, 0u);
    EXPECT_EQ(roomy.invariantFault, "");
    ASSERT_EQ(roomy.files.size(), size_t(kTables * 3));  // data file and two index files each

    const struct {
        bool moveStress;
        const char* why;
    } cases[] = {
        {false, "small arena"},
        {true, "small arena, every allocation moves every movable block"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        kvtest::MemoryFolder folder{"kvflush"};
        // Room for everything else and half of the images, at least three times
        // one table's blocks (a table in use and a copy of its largest block while
        // it grows): the other tables' blocks must go to the page file.
        const uint64_t room = std::max(roomy.mostImageBytes / 2, 3 * roomy.mostTableBytes);
        const uint64_t arena = (roomy.mostOtherBytes + room + (64 << 10) + 0xFFFF) & ~uint64_t(0xFFFF);
        ASSERT_LT(arena, roomy.mostOtherBytes + roomy.mostImageBytes);
        const Outcome small = Run(memtest::FixedArena(arena), c.moveStress, folder.str());
        EXPECT_GT(small.mostFlushed, 0u);
        for (int k = 0; k < kTables; ++k)
            EXPECT_TRUE(small.tableFlushed[k]) << "table " << k << " never had a block in the page file";
        EXPECT_EQ(small.invariantFault, "");
        ASSERT_EQ(small.scans.size(), roomy.scans.size());
        for (size_t i = 0; i < small.scans.size(); ++i)
            EXPECT_TRUE(small.scans[i] == roomy.scans[i]) << "scan " << i;
        ASSERT_EQ(small.files.size(), roomy.files.size());
        for (const auto& [name, bytes] : roomy.files) {
            ASSERT_EQ(small.files.count(name), 1u) << name;
            EXPECT_TRUE(small.files.at(name) == bytes) << name;
        }
    }
}

int RefuseStructure(uint16_t, bool, bool, const CallCodeRec&) { return 0; }

TEST_F(ImageFlushTest, FlushableCountersFollowOpenCloseAndFailedOpens)
{
    kvtest::MemoryFolder folder{"kvflush"};
    base::ScopedMemManager mm(memtest::GrowingArena(64 << 20, 8 << 20, 1 << 20));
    dicttest::ResetSmallCatalogue();
    storage::SetKeyBuildContext(storage::KeyBuildContext{});
    tables::ResetOpenState();
    tables::ResetRecordInterface();
    tables::ResetUseState();
    std::deque<std::vector<uint8_t>> buffers;
    auto define = [&](const char* name) {
        DB_Tabelle(name);
        DB_Feld("Nr A 8 HI");
        DB_Feld((std::string("Name A 16 SI_") + name + "N_1").c_str());
        DB_Feld("Text A 200");
        return &buffers.emplace_back(dicttest::RecordLength(deftest::LastTable()), 0);
    };
    auto open = [&](std::vector<uint8_t>* b) {
        return DB_Open(b->data(), uint32_t(b->size()), 0, 0, 0, (folder.str() + "/").c_str(), 1, 0, 1, 0, 0, 0,
                       CallCodeRec(0));
    };

    // An open table: each of its blocks flushable and counted once, also the
    // record-number table that its first record brought.
    const uint32_t count0 = mm->FlushableCount();
    const uint64_t bytes0 = mm->FlushableBytes();
    ASSERT_EQ(open(define("Cnt")), tables::kOpenDone);
    Lcg g{3};
    std::map<std::string, FlushRow> model;
    for (uint32_t n = 1; n <= 50; ++n)
        Create(0, MakeRow(0, n, g), model);
    uint32_t blocks = 0;
    uint64_t bytes = 0;
    for (const PtrRec* r : Blocks(::Tab(0))) {
        ASSERT_TRUE(r->HasBlock());
        EXPECT_EQ(r->flags & (base::kPtrFlushable | base::kPtrInUse), base::kPtrFlushable) << r->name;
        ++blocks;
        bytes += r->size;
    }
    EXPECT_EQ(blocks, 4u);
    EXPECT_EQ(mm->FlushableCount(), count0 + blocks);
    EXPECT_EQ(mm->FlushableBytes(), bytes0 + bytes);
    EXPECT_EQ(memtest::CheckInvariants(mm.get()), "");

    // Its close takes them off the count.
    const uint32_t live = mm->LiveCount();
    storage::Dict().DBI_AktTabelle = 0;
    ASSERT_EQ(DB_Close(CallCodeRec(0)), 0);
    EXPECT_EQ(mm->FlushableCount(), count0);
    EXPECT_EQ(mm->FlushableBytes(), bytes0);
    EXPECT_EQ(mm->LiveCount(), live - blocks);
    EXPECT_EQ(memtest::CheckInvariants(mm.get()), "");

    // Failed opens count nothing and leave no block of the table once it is
    // closed: a data file that cannot be opened (the open closes the table), and
    // a structure check that refuses (the table stays defined for its caller to
    // close; its images stay out of the page file until then).
    const struct {
        const char* name;
        bool structureRefused;
        const char* box;
    } cases[] = {
        {"Bad", false, "Bad.DTA"},
        {"Refused", true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t liveBefore = mm->LiveCount();
        const uint16_t tablesBefore = storage::Dict().DBI_AnzahlTabellen;
        if (c.box)
            std::filesystem::create_directory(folder.str() + "/" + c.name + ".DTA");
        if (c.box)
            boxes_.ExpectContaining(c.box, 1);
        tables::SetStructureCheck(c.structureRefused ? RefuseStructure : nullptr);
        std::vector<uint8_t>* b = define(c.name);
        EXPECT_EQ(open(b), tables::kOpenFailed);
        tables::SetStructureCheck(nullptr);
        EXPECT_EQ(mm->FlushableCount(), count0);
        EXPECT_EQ(mm->FlushableBytes(), bytes0);
        if (storage::Dict().DBI_AnzahlTabellen > tablesBefore) {
            for (const PtrRec* r : Blocks(deftest::LastTable()))
                EXPECT_EQ(r->flags & (base::kPtrFlushable | base::kPtrFlushed), 0) << r->name;
            storage::Dict().DBI_AktTabelle = deftest::LastTableNr();
            EXPECT_EQ(DB_Close(CallCodeRec(0)), 0);
        }
        EXPECT_EQ(mm->LiveCount(), liveBefore);
        EXPECT_EQ(mm->FlushableCount(), count0);
        EXPECT_EQ(memtest::CheckInvariants(mm.get()), "");
    }
    tabletest::ResetEngine();
    storage::ResetCatalogue();
    DBI_StringBufferFreeAll();
}

}  // namespace
