// The look over the chain that the open makes while its read brings the file in
// by pieces: whatever the file holds, the open tells the same things in the same
// order, repairs the same way and builds the same record-number table as the
// look over the whole image after the read.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "base/memory/memmanager.h"
#include "platform/files/followedread.h"
#include "storage/blockfile/block.h"
#include "storage/blockfile/hostio.h"
#include "storage/open/open.h"
#include "storage/records/access.h"
#include "storage/records/damaged_files.h"
#include "storage/records/recordio.h"
#include "storage/records/records_fixture.h"
#include "storage/records/recordstate.h"
#include "support/testmessages.h"

namespace rectest {
namespace {

using bftest::Random;
using bftest::Text;
using bftest::ZeroRich;

// What an open showed and left behind.
struct Outcome {
    bool ended = false;        // the process would have ended
    bool outOfMemory = false;  // std::bad_alloc came out of the open
    bool opened = false;
    int init2 = -1;
    bool reorganise = false;
    std::vector<std::string> boxes;
    std::vector<std::string> log;
    std::vector<std::string> testMessages;
    std::vector<int32_t> numbers;  // the record-number table
    uint32_t letzterSatz = 0;
    uint32_t known = 0;
    std::string file;     // the file's bytes after the close
    uint64_t memory = 0;  // what the open table holds of the memory manager's
};

void PrintTo(const Outcome& o, std::ostream* os)
{
    *os << "ended " << o.ended << " opened " << o.opened << " init2 " << o.init2 << " reorganise " << o.reorganise
        << " boxes " << testing::PrintToString(o.boxes) << " log " << testing::PrintToString(o.log) << " messages "
        << testing::PrintToString(o.testMessages) << " entries " << o.numbers.size() << " last " << o.letzterSatz
        << " known " << o.known << " file " << o.file.size() << " bytes";
}

bool operator==(const Outcome& a, const Outcome& b)
{
    return a.ended == b.ended && a.outOfMemory == b.outOfMemory && a.opened == b.opened && a.init2 == b.init2 &&
           a.reorganise == b.reorganise && a.boxes == b.boxes && a.log == b.log && a.testMessages == b.testMessages &&
           a.numbers == b.numbers && a.letzterSatz == b.letzterSatz && a.known == b.known && a.file == b.file;
}

class OpenLookTest : public RecordsTest {
protected:
    ~OpenLookTest() override
    {
        storage::SetChainLookWhileReading(true);
        storage::SetFollowOnHelper(storage::FollowOnHelper::kAuto);
        platform::SetFollowedReadLeavesAllToTheHelper(false);
    }

    // A sound file of 40 records of the three kinds, every seventh deleted.
    std::string SoundFile()
    {
        std::filesystem::remove(Path("S.DTA"));
        DataFile f;
        EXPECT_TRUE(OpenTable(f, Path("S.DTA")));
        std::vector<uint32_t> numbers;
        for (uint32_t i = 0; i < 40; ++i) {
            uint32_t n = 0;
            const std::vector<uint8_t> data = i % 3 == 0   ? Random(60 + 37 * i, i)
                                              : i % 3 == 1 ? Text(90 + 23 * i, i)
                                                           : ZeroRich(400 + 11 * i, i);
            EXPECT_EQ(Write(f, n, data), 1);
            numbers.push_back(n);
        }
        for (uint32_t i = 3; i < numbers.size(); i += 7)
            EXPECT_TRUE(Loesche_Block(*f.t, numbers[i], 3, Ctx()));
        CloseTable(f);
        return kvtest::ReadFile(Path("S.DTA"));
    }

    // Opens `bytes` as a fresh file (the caller asking for a reorganisation when
    // `ask`), with the look made while reading in pieces of `piece` bytes, or
    // after the read when `piece` is 0; on a helper thread beside the read when
    // `helper`.
    Outcome Open(const std::string& bytes, uint32_t piece, bool ask, bool helper = false)
    {
        storage::SetChainLookWhileReading(piece != 0, piece);
        storage::SetFollowOnHelper(helper ? storage::FollowOnHelper::kAlways : storage::FollowOnHelper::kNever);
        kvtest::WriteFile(Path("D.DTA"), bytes);
        boxes_.backend().Clear();
        boxes_.SetUnexpectedAnswer(1);
        const size_t logBefore = log_.Texts().size();
        Records().reorganise = ask ? 1 : 0;
        Outcome o;
        kvtest::TestMessageWatch watch;
        const std::string path = Path("D.DTA");
        DataFile f;
        f.SetHostPath(path);
        BDatei& t = *f.t;
        storage::BDateiInitArgs args;
        args.path = path.c_str();
        args.growthReserve = 4096;
        const uint64_t occupiedBefore = base::TheMemManager().Occupied();
        try {
            uint8_t answer = 0;
            if (t.Init(args, answer, Ctx())) {
                bool converted = false;
                o.reorganise = ask;
                o.init2 = t.Init2(o.reorganise, converted, true, Ctx());
                o.opened = o.init2 != storage::kInit2Failed;
            }
        } catch (const ProcessEnd&) {
            o.ended = true;
        } catch (const std::bad_alloc&) {
            o.outOfMemory = true;
            FileSub_Schliesse(t, Ctx());
        }
        if (o.opened) {
            o.memory = base::TheMemManager().Occupied() - occupiedBefore;
            FileSub_ZugriffEndeNachOeffnen(t, Ctx());
            o.numbers.assign(reinterpret_cast<const int32_t*>(t.bat),
                             reinterpret_cast<const int32_t*>(t.bat) + t.m_BATAnzNew);
            o.letzterSatz = t.letzterSatz;
            o.known = f.Known();
            CloseTable(f);
        }
        for (const auto& b : boxes_.backend().Boxes())
            o.boxes.push_back(b.text);
        const std::vector<std::string> log = log_.Texts();
        o.log.assign(log.begin() + std::ptrdiff_t(std::min(logBefore, log.size())), log.end());
        o.testMessages = watch.texts();
        watch.Expect(watch.count());
        o.file = kvtest::ReadFile(Path("D.DTA"));
        Records().reorganise = 0;
        return o;
    }
};

// Changes made to a sound file's bytes: the damages of the chain check's tests,
// alone and several in one file, and block headers changed by hand at the first
// and the last block.
using Change = std::function<void(std::string&)>;

Change Apply(Damage d, uint32_t which = 3)
{
    return [d, which](std::string& f) { f = Damaged(f, d, which); };
}

// The header of the block `index` of the chain (from its end when negative)
// changed by `edit`, its check byte made right again unless `keepCRC`.
// The index in the chain of the first block from `from` on that holds a record.
int UsedBlockFrom(const std::string& file, size_t from)
{
    const std::vector<uint32_t> blocks = ChainOffsets(file);
    size_t i = from;
    while (i + 1 < blocks.size() && HeaderOf(file, blocks[i]).IsFree())
        ++i;
    return int(i);
}

Change EditHeader(int index, std::function<void(Block&)> edit, bool keepCRC = false)
{
    return [index, edit, keepCRC](std::string& f) {
        const std::vector<uint32_t> blocks = ChainOffsets(f);
        const uint32_t at = blocks[index < 0 ? blocks.size() - size_t(-index) : size_t(index)];
        Block b = HeaderOf(f, at);
        edit(b);
        if (keepCRC)
            std::memcpy(f.data() + at, b.bytes, 16);
        else
            PutHeader(f, at, b);
    };
}

TEST_F(OpenLookTest, EveryFaultIsToldAndMendedAsByTheLookAfterTheRead)
{
    struct Case {
        const char* name;
        std::vector<Change> changes;
        bool ask = false;  // the caller asks for a reorganisation
        bool told = true;  // the open tells of it (some damages show only later)
    };
    const auto crcWrong = [](Block& b) { b.bytes[Block::kOffCRC] ^= 0x5A; };
    const auto lzw = [](Block& b) { b.SetKennZFlag(b.KennZFlag() | Block::kFlagLZW); };
    const std::string sound = SoundFile();
    const auto numberZero = [](Block& b) { b.SetTextNr(0); };
    // A bit of the number flipped (the table for it would be 64 MB).
    const auto farBeyond = [](Block& b) { b.SetTextNr(b.TextNr() | 0x1000000); };
    const std::vector<Case> cases = {
        {"sound", {}},
        {"sound, a reorganisation asked for", {}, true},
        {"wrong back link", {Apply(Damage::kWrongBackLink)}},
        {"chain too long", {Apply(Damage::kChainTooLong)}},
        {"destroyed block", {Apply(Damage::kDestroyedBlock)}},
        {"uncovered tail", {Apply(Damage::kUncoveredTail)}},
        {"chain zero", {Apply(Damage::kChainZero)}},
        // Reaching into the image's reserve behind the file, the chain ends there.
        {"chain past the end", {Apply(Damage::kChainPastEnd)}, false, false},
        {"cut file", {Apply(Damage::kCutFile)}},
        {"forged number", {Apply(Damage::kForgedNumber)}},
        {"byte count past the block", {Apply(Damage::kByteCountPastBlock)}},
        // A packed record's count: the read finds it.
        {"byte count short", {Apply(Damage::kByteCountShort)}, false, false},
        {"byte count zero", {Apply(Damage::kByteCountZero)}},
        // The file has none of the table's own records: nothing changes.
        {"own record renumbered", {Apply(Damage::kOwnRecordRenumbered)}, false, false},
        {"number taken", {Apply(Damage::kNumberTaken)}},
        {"check byte wrong, first block", {EditHeader(0, crcWrong, true)}},
        {"check byte wrong, last block", {EditHeader(-1, crcWrong, true)}},
        {"old LZW mark", {EditHeader(5, lzw)}},
        {"number 0", {EditHeader(7, numberZero)}},
        {"number far beyond the file", {EditHeader(UsedBlockFrom(sound, 12), farBeyond)}},
        {"number far beyond the file and wrong back link",
         {EditHeader(UsedBlockFrom(sound, 12), farBeyond), Apply(Damage::kWrongBackLink)}},
        {"back link and forged number", {Apply(Damage::kWrongBackLink, 2), Apply(Damage::kForgedNumber, 20)}},
        {"number taken and byte count short", {Apply(Damage::kNumberTaken, 1), Apply(Damage::kByteCountShort, 5)}},
        {"own record renumbered and chain zero", {Apply(Damage::kOwnRecordRenumbered), Apply(Damage::kChainZero, 30)}},
        {"destroyed block and uncovered tail", {Apply(Damage::kDestroyedBlock, 2), Apply(Damage::kUncoveredTail)}},
        {"three check bytes wrong, number taken",
         {EditHeader(1, crcWrong, true), EditHeader(20, crcWrong, true), EditHeader(-2, crcWrong, true),
          Apply(Damage::kNumberTaken, 9)}},
        {"byte count zero, back link, cut",
         {Apply(Damage::kByteCountZero, 4), Apply(Damage::kWrongBackLink, 25), Apply(Damage::kCutFile)}},
        {"number taken, a reorganisation asked for", {Apply(Damage::kNumberTaken, 4)}, true},
    };
    ASSERT_GE(ChainOffsets(sound).size(), 40u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = sound;
        for (const Change& change : c.changes)
            change(bytes);
        const Outcome after = Open(bytes, 0, c.ask);
        if (c.changes.empty() && !c.ask) {
            EXPECT_TRUE(after.opened);
            EXPECT_TRUE(after.boxes.empty() && after.log.empty() && after.testMessages.empty());
        }
        if (!c.changes.empty() && c.told) {
            EXPECT_FALSE(after.boxes.empty() && after.log.empty() && after.testMessages.empty())
                << "the change is found";
        }
        // Pieces that cut headers anywhere, a header's size, one that holds a
        // few blocks, and the default that holds the file.
        for (uint32_t piece : {7u, 16u, 100u, 4096u, 256u * 1024}) {
            SCOPED_TRACE(piece);
            EXPECT_EQ(Open(bytes, piece, c.ask), after);
        }
        // The look on a helper thread while the next pieces are read.
        for (uint32_t piece : {7u, 100u, 4096u}) {
            SCOPED_TRACE(testing::Message() << piece << " on a helper");
            EXPECT_EQ(Open(bytes, piece, c.ask, true), after);
        }
    }
}

// A block whose number a damage has put far beyond what the file could have
// given out (a flipped bit: 20 million in a file of 40 records), its check byte
// right: the open makes the table no larger than the file's other numbers need,
// on the reading thread, beside the read and after it, with and without a chain
// to mend as well. The record is kept under the next free number (592) and the
// file opens again without a word.
TEST_F(OpenLookTest, ANumberFarBeyondTheFileBuildsNoTableLargerThanTheFile)
{
    const std::string sound = SoundFile();
    const int index = UsedBlockFrom(sound, 12);
    const uint32_t at = ChainOffsets(sound)[size_t(index)];
    const uint32_t high = 20'000'000 + HeaderOf(sound, at).TextNr();
    const Change flipped = EditHeader(index, [high](Block& b) { b.SetTextNr(high); });
    for (bool chainToo : {false, true}) {
        SCOPED_TRACE(chainToo ? "with a chain to mend" : "the number alone");
        std::string bytes = sound;
        flipped(bytes);
        if (chainToo)
            bytes = Damaged(bytes, Damage::kWrongBackLink, 3);
        const Outcome after = Open(bytes, 0, false);
        ASSERT_TRUE(after.opened);
        // Image, record-number table and the look's list of a file of some 20 KB.
        EXPECT_LE(after.memory, 3 * bytes.size() + 64 * 1024) << "the open's memory";
        EXPECT_EQ(
            std::count_if(after.boxes.begin(), after.boxes.end(),
                          [&](const std::string& b) { return b.find(std::to_string(high)) != std::string::npos; }),
            1)
            << testing::PrintToString(after.boxes);
        EXPECT_LE(after.numbers.size(), 60u);
        EXPECT_EQ(HeaderOf(after.file, at).TextNr(), after.numbers.size()) << "the record's new number";
        EXPECT_EQ(Open(bytes, 100, false), after);
        EXPECT_EQ(Open(bytes, 4096, false, true), after);
        const Outcome again = Open(after.file, 4096, false);
        EXPECT_TRUE(again.opened && again.boxes.empty() && again.log.empty());
        EXPECT_EQ(again.numbers, after.numbers);
    }
}

// The open after a look taken over keeps to the file: a record written and read
// back, the table closed and opened again with the look after the read finds the
// same table.
TEST_F(OpenLookTest, ATableOpenedOnTheReadsLookWritesAndOpensAgainAlike)
{
    const std::string sound = SoundFile();
    kvtest::WriteFile(Path("W.DTA"), sound);
    storage::SetChainLookWhileReading(true, 100);
    DataFile f;
    ASSERT_TRUE(OpenTable(f, Path("W.DTA")));
    uint32_t n = 0;
    const std::vector<uint8_t> data = Text(700, 99);
    ASSERT_EQ(Write(f, n, data), 1);
    EXPECT_EQ(Read(f, n), data);
    EXPECT_EQ(bftest::CheckBlockFile(f), "");
    const std::vector<int32_t> numbers(reinterpret_cast<const int32_t*>(f.t->bat),
                                       reinterpret_cast<const int32_t*>(f.t->bat) + f.t->m_BATAnzNew);
    CloseTable(f);
    const std::string written = kvtest::ReadFile(Path("W.DTA"));
    EXPECT_EQ(Open(written, 0, false), Open(written, 100, false));
    EXPECT_EQ(Open(written, 0, false), Open(written, 100, false, true));
    storage::SetChainLookWhileReading(false);
    ASSERT_TRUE(OpenTable(f, Path("W.DTA")));
    EXPECT_EQ(std::vector<int32_t>(reinterpret_cast<const int32_t*>(f.t->bat),
                                   reinterpret_cast<const int32_t*>(f.t->bat) + f.t->m_BATAnzNew),
              numbers);
    EXPECT_EQ(Read(f, n), data);
    CloseTable(f);
}

// Memory running out in the look made while reading, where its list of blocks
// grows: on a helper thread beside the read the open ends as it does with the
// look on the reading thread (the allocation's failure comes out of the open,
// no box, no log line, the file untouched), the process goes on, and the next
// open finds the helper free and opens the file as always.
TEST_F(OpenLookTest, MemoryRunningOutInTheLookOnTheHelperEndsTheOpenAsOnTheReadingThread)
{
    // Short records: more blocks than the list's first room (a block of 128
    // bytes per record), so that it grows halfway through the read.
    std::filesystem::remove(Path("M.DTA"));
    {
        DataFile f;
        ASSERT_TRUE(OpenTable(f, Path("M.DTA")));
        for (uint32_t i = 0; i < 3000; ++i) {
            uint32_t n = 0;
            ASSERT_EQ(Write(f, n, Text(12 + i % 9, i)), 1);
        }
        CloseTable(f);
    }
    const std::string bytes = kvtest::ReadFile(Path("M.DTA"));
    ASSERT_GT(bytes.size(), 16u * 4096);
    const std::thread::id self = std::this_thread::get_id();
    const Outcome sound = Open(bytes, 0, false);
    ASSERT_TRUE(sound.opened);
    // The list's room is kept from one open to the next: its first growth in
    // each open fails, before its room has grown (the test runs alone in its
    // process, so the room is that of this file's first open).
    std::atomic<int> growths{0};
    std::atomic<bool> onHelper{false};
    const storage::ChainLookRoomHook before = storage::SetChainLookRoomHook([&] {
        ++growths;
        if (std::this_thread::get_id() != self)
            onHelper = true;
        throw std::bad_alloc();
    });
    const Outcome alone = Open(bytes, 4096, false);
    ASSERT_EQ(growths.load(), 1) << "the list grows during the read";
    EXPECT_TRUE(alone.outOfMemory);
    EXPECT_FALSE(alone.opened);
    EXPECT_TRUE(alone.boxes.empty());
    EXPECT_TRUE(alone.log.empty());
    EXPECT_EQ(alone.file, bytes);
    // The reader leaves every piece to the helper, which on a busy machine
    // may get a processor only after the read. A round whose read finds the
    // helper still ending the one before reads alone: rounds go on until the
    // failure has met the helper.
    platform::SetFollowedReadLeavesAllToTheHelper(true);
    for (int round = 0; round < 200 && !onHelper; ++round) {
        growths = 0;
        EXPECT_EQ(Open(bytes, 4096, false, true), alone);
        EXPECT_EQ(growths.load(), 1);
    }
    platform::SetFollowedReadLeavesAllToTheHelper(false);
    EXPECT_TRUE(onHelper) << "the allocation failed on the helper thread";
    // The reader may take over from a helper without a processor: the same.
    growths = 0;
    EXPECT_EQ(Open(bytes, 4096, false, true), alone);
    EXPECT_EQ(growths.load(), 1);
    storage::SetChainLookRoomHook(before);
    EXPECT_EQ(Open(bytes, 4096, false, true), sound);
}

}  // namespace
}  // namespace rectest
