// Counts that read a record only as far as their test looks: the field count
// without a per-record procedure, and the procedure count given a reach. The
// stored bytes' check is made for every record read so; the check at the end of
// a deflated record's stream is reached only by a read of the whole record.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "storage/blockfile/block.h"
#include "storage/blockfile/packing.h"
#include "storage/index/change.h"
#include "storage/index/index_fixture.h"
#include "storage/records/records_fixture.h"
#include "storage/selection/counting.h"
#include "support/scoped_env.h"
#include "support/tempdir.h"

namespace {

using idxtest::MakeKey;
using idxtest::TestIndex;
using rectest::Ctx;
using rectest::DataFile;

// The stored forms a record can take, and a record of each form whose byte 4
// holds the tested value.
enum class Form : uint32_t {
    kPlain = 0,
    kZeroRun = Block::kFlagZeroRun,
    kDeflate = Block::kFlagDeflate,
    kZeroRunDeflate = Block::kFlagZeroRun | Block::kFlagDeflate,
};

std::vector<uint8_t> FormRecord(Form form, uint8_t value, uint32_t seed)
{
    std::vector<uint8_t> r;
    switch (form) {
        case Form::kPlain:
            r.assign(16, 0);
            break;
        case Form::kZeroRun:
            r.assign(40, 0);
            break;
        case Form::kDeflate:
        case Form::kZeroRunDeflate: {
            // Words without zero bytes; the zero-run form gets gaps of zeros.
            static const char* const kWords[] = {"Lieferung ", "Rechnung ", "Kunde ", "Artikel ", "Menge ", "Preis "};
            r.assign(300, 0);
            uint32_t x = seed * 2654435761u + 7u;
            for (size_t at = 8; at < r.size();) {
                x = x * 1103515245u + 12345u;
                const std::string w = kWords[(x >> 16) % 6] + std::to_string(x % 1000) + " ";
                for (size_t k = 0; k < w.size() && at < r.size(); ++k)
                    r[at++] = uint8_t(w[k]);
                if (form == Form::kZeroRunDeflate)
                    at += 6;
            }
            if (form == Form::kDeflate)
                std::fill(r.begin(), r.begin() + 8, uint8_t('x'));
            break;
        }
    }
    r[4] = value;
    return r;
}

const char* Name(Form form)
{
    switch (form) {
        case Form::kPlain:
            return "plain";
        case Form::kZeroRun:
            return "zero runs";
        case Form::kDeflate:
            return "deflate";
        default:
            return "zero runs and deflate";
    }
}

class PartialCount : public rectest::RecordsTest {
protected:
    PartialCount() : runtime_("XDG_RUNTIME_DIR", runtimeDir_.str().c_str())
    {
        ::chmod(runtimeDir_.str().c_str(), 0700);
        idxtest::InstallIndexErrorTexts();
        storage::ResetSelectionGlobals();
    }
    ~PartialCount() override { Drop(); }

    // Closes the table of the last Make.
    void Drop()
    {
        if (open_) {
            open_ = false;
            Idx_SelectionClose(F().t->indexes[0], Ctx());
            index.reset();
            CloseTable(F());
        }
        file_ = std::make_unique<DataFile>();
        numbers.clear();
    }

    // 20 records of one form in a folder of their own; byte 4 holds v % 4, so
    // 5 records hold each value.
    void Make(Form form)
    {
        const std::string dir = Path("run" + std::to_string(++runs_));
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        ASSERT_TRUE(OpenTable(F(), dir + "/T.DTA"));
        open_ = true;
        index = std::make_unique<TestIndex>(&F().t->indexes[0]);
        ASSERT_TRUE(index->Create(dir + "/T.IDX", 8, false));
        F().t->indexCount = 1;
        F().t->recordSize1 = 300;
        for (uint32_t v = 0; v < 20; ++v) {
            uint32_t n = 0;
            ASSERT_EQ(Write(F(), n, FormRecord(form, uint8_t(v % 4), v)), 1);
            ASSERT_EQ(index->Insert(n, MakeKey(std::to_string(900000 - v), 8)), storage::kIdxInserted);
            ASSERT_EQ(HeaderAt(OffsetOf(F(), n)).KennZFlag() & Block::kPackMask, uint32_t(form)) << Name(form);
            numbers.push_back(n);
        }
        ASSERT_TRUE(index->EndAccess());
    }

    Block HeaderAt(uint32_t at)
    {
        Block h;
        std::memcpy(h.bytes, F().t->file.imageData + at, Block::kSize);
        return h;
    }
    // Gives record n's block a KennZ that matches its stored bytes as they now
    // are (damage that the stored bytes' 12-bit check cannot see).
    void Restamp(uint32_t n)
    {
        const uint32_t at = OffsetOf(F(), n);
        Block h = HeaderAt(at);
        h.SetWord3KeepCRC(storage::StoredKennZ(F().t->file.imageData + at + Block::kSize, h.NrByt()), h.KennZFlag(),
                          h.LaengeByte());
        h.SetCRC();
        std::memcpy(F().t->file.imageData + at, h.bytes, Block::kSize);
    }
    uint8_t* Stored(uint32_t n) { return F().t->file.imageData + OffsetOf(F(), n) + Block::kSize; }
    uint32_t StoredLength(uint32_t n) { return HeaderAt(OffsetOf(F(), n)).NrByt(); }

    int32_t CountField(uint8_t value)
    {
        F().t->indexes[0].selectionReuse = 0;
        return Index_GetSatzZahl(*F().t, 4, 1, 1, Ctx(), value);
    }
    // The procedure count of the records whose byte 4 holds `value`, reading
    // `reach` bytes of each (0: whole); the test checks that the buffer is 0
    // behind the reach.
    int32_t CountProc(uint8_t value, uint32_t reach)
    {
        return Index_CountWithProc(
            *F().t,
            [&](uint8_t* r, const CallCodeRec&) {
                if (reach && reach < 300) {
                    EXPECT_TRUE(std::all_of(r + reach, r + 300, [](uint8_t b) { return b == 0; }));
                }
                return r[4] == value ? 2 : 0;
            },
            nullptr, nullptr, 1, 0, Ctx(), 0, nullptr, 0, reach);
    }

    kvtest::TempDir runtimeDir_;
    kvtest::ScopedEnv runtime_;
    DataFile& F() { return *file_; }
    std::unique_ptr<DataFile> file_ = std::make_unique<DataFile>();
    std::unique_ptr<TestIndex> index;
    std::vector<uint32_t> numbers;  // in write order: numbers[v] holds v % 4
    int runs_ = 0;
    bool open_ = false;
};

constexpr Form kForms[] = {Form::kPlain, Form::kZeroRun, Form::kDeflate, Form::kZeroRunDeflate};

// Sound records: the counts that read part of each record find what the counts
// that read them whole find, for every form and every value, and the records
// behind the selection are the same.
TEST_F(PartialCount, PartOfARecordCountsAsTheWholeRecordDoes)
{
    for (const Form form : kForms) {
        SCOPED_TRACE(Name(form));
        Make(form);
        for (uint8_t value = 0; value < 5; ++value) {
            const int32_t expected = value < 4 ? 5 : 0;
            EXPECT_EQ(CountField(value), expected);
            std::vector<uint32_t> listed;
            for (int32_t i = 1; i <= expected; ++i)
                listed.push_back(Idx_SelektionNr(*F().t, i, Ctx()));
            for (const uint32_t reach : {0u, 5u, 6u, 100u, 300u, 400u}) {
                SCOPED_TRACE(reach);
                EXPECT_EQ(CountProc(value, reach), expected);
                for (int32_t i = 1; i <= expected; ++i)
                    EXPECT_EQ(Idx_SelektionNr(*F().t, i, Ctx()), listed[size_t(i - 1)]);
            }
        }
        Drop();
    }
}

// A deflated record whose stream check (the last stored bytes) is damaged and
// whose stored bytes' check was made to match: the counts that test byte 4
// count it by its field, while every read of the whole record reports the
// damage (270), and so do the counts that hand the whole record on.
TEST_F(PartialCount, DamageBehindTheTestedFieldCountsByTheFieldAndAFullReadReportsIt)
{
    for (const Form form : {Form::kDeflate, Form::kZeroRunDeflate}) {
        SCOPED_TRACE(Name(form));
        Make(form);
        const uint32_t damaged = numbers[6];  // holds 2
        Stored(damaged)[StoredLength(damaged) - 1] ^= 0x01;
        Restamp(damaged);

        EXPECT_EQ(CountField(2), 5);
        EXPECT_EQ(CountProc(2, 5), 5);
        int code = 0;
        Read(F(), damaged, &code);
        EXPECT_EQ(code, 270);
        // Reading whole: the damaged record is not selected.
        EXPECT_EQ(CountProc(2, 0), 4);
        uint32_t seen = 0;
        F().t->indexes[0].selectionReuse = 0;
        EXPECT_EQ(Index_GetSatzZahl(*F().t, 4, 1, 1, Ctx(), 2, [&](uint8_t*) { ++seen; }), 4);
        EXPECT_EQ(seen, 19u);
        // The other records read whole as written.
        for (uint32_t v = 0; v < 20; ++v)
            if (numbers[v] != damaged) {
                EXPECT_EQ(Read(F(), numbers[v]), FormRecord(form, uint8_t(v % 4), v)) << v;
            }
        Drop();
    }
}

// A stored byte changed under an unchanged header, in the tested field's reach
// or anywhere else: the stored bytes' check sees it in every form, the record
// is not counted and the error is shown once per count.
TEST_F(PartialCount, AStoredByteChangedUnderTheHeaderIsNeverCounted)
{
    for (const Form form : kForms) {
        for (const bool first : {true, false}) {
            SCOPED_TRACE(testing::Message() << Name(form) << (first ? " first byte" : " last byte"));
            Make(form);
            const uint32_t damaged = numbers[6];
            Stored(damaged)[first ? 0 : StoredLength(damaged) - 1] ^= 0x40;
            for (int box = 0; box < 3; ++box)
                boxes_.ExpectContaining(rectest::ErrorPrefix(191), 1);
            EXPECT_EQ(CountField(2), 4);
            EXPECT_EQ(CountProc(2, 5), 4);
            EXPECT_EQ(CountField(1), 5);
            boxes_.Verify();
            Drop();
        }
    }
}

}  // namespace
