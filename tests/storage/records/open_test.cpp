// Opening, creating, converting and closing data files through BDatei::Init and
// Init2, and the chain check, repair and packing on damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "base/language/language.h"
#include "platform/files/filefault.h"
#include "storage/blockfile/errors.h"
#include "storage/chaincheck/chaincheck.h"
#include "storage/limits.h"
#include "storage/open/open.h"
#include "storage/records/access.h"
#include "storage/records/damaged_files.h"
#include "storage/records/recordio.h"
#include "storage/records/records_fixture.h"
#include "storage/records/recordstate.h"
#include "storage/records/transaction.h"

namespace rectest {
namespace {

using bftest::Random;
using bftest::Text;
using bftest::ZeroRich;

class OpenTest : public RecordsTest {
protected:
    // A sound file of 12 records (the 4th deleted) and their contents.
    std::string SoundFile(std::vector<uint32_t>& numbers)
    {
        std::filesystem::remove(Path("S.DTA"));
        DataFile f;
        EXPECT_TRUE(OpenTable(f, Path("S.DTA")));
        for (uint32_t i = 0; i < 12; ++i) {
            uint32_t n = 0;
            EXPECT_EQ(Write(f, n, Content(i)), 1);
            numbers.push_back(n);
        }
        EXPECT_TRUE(Loesche_Block(*f.t, numbers[3], 3, Ctx()));
        CloseTable(f);
        return kvtest::ReadFile(Path("S.DTA"));
    }
    static std::vector<uint8_t> Content(uint32_t i)
    {
        return i % 3 == 0 ? Random(300 + 20 * i, i) : i % 3 == 1 ? Text(400, i) : ZeroRich(900, i);
    }
    std::vector<std::string> BoxTexts()
    {
        std::vector<std::string> t;
        for (const auto& b : boxes_.backend().Boxes())
            t.push_back(b.text);
        return t;
    }
    bool Shown(int n)
    {
        for (const std::string& t : BoxTexts())
            if (t.find(ErrorPrefix(n)) != std::string::npos)
                return true;
        return false;
    }
};

// The walks look at a header's check byte through per-byte tables: the byte
// they give is the one the header's check gives, for headers of every kind
// and for each bit of them flipped (a table at the wrong place or of the wrong
// byte differs at once).
TEST(HeaderCheck, TheTablesGiveTheCheckByteOfEveryHeader)
{
    std::vector<Block> headers;
    Block used;
    used.Build(176, 160, 150, 12345, 200, 0x1234567);
    headers.push_back(used);
    Block free = used;
    free.SetKennZFlag(Block::kFlagFree);
    headers.push_back(free);
    headers.push_back(Block{});
    Block ones;
    std::memset(ones.bytes, 0xFF, Block::kSize);
    headers.push_back(ones);
    uint32_t seed = 7;
    for (int i = 0; i < 200; ++i) {
        Block r;
        for (uint8_t& b : r.bytes) {
            seed = seed * 1103515245u + 12345u;
            b = uint8_t(seed >> 16);
        }
        headers.push_back(r);
    }
    size_t looked = 0;
    for (const Block& h : headers) {
        for (int bit = -1; bit < int(8 * Block::kOffCRC); ++bit) {
            Block x = h;
            if (bit >= 0)
                x.bytes[bit / 8] ^= uint8_t(1u << (bit % 8));
            ASSERT_EQ(storage::HeaderCheckByte(x.bytes), x.ComputeCRC()) << "header " << looked << ", bit " << bit;
            x.SetCRC();
            EXPECT_TRUE(storage::HeaderCheckMatches(x.bytes));
            x.bytes[Block::kOffCRC] ^= 0x40;
            EXPECT_FALSE(storage::HeaderCheckMatches(x.bytes));
        }
        ++looked;
    }
}

TEST_F(OpenTest, NamesGetTheExtensionAndTheBareName)
{
    struct Case {
        const char* path;
        const char* full;
        const char* bare;
        uint8_t drive;
    };
    const Case cases[] = {
        {"C:\\DATEN\\KUNDEN", "C:\\DATEN\\KUNDEN.DTA", "KUNDEN", 3},
        {"C:\\DATEN\\KUNDEN.XYZ", "C:\\DATEN\\KUNDEN.XYZ", "KUNDEN", 3},
        {"d:\\A.B\\KUNDEN", "D:\\A.B\\KUNDEN.DTA", "KUNDEN", 4},
        {"KUNDEN", "KUNDEN.DTA", "KUNDEN", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const storage::DataFileNames n = storage::MakeDataFileNames(c.path);
        EXPECT_EQ(n.full, c.full);
        EXPECT_EQ(n.bare, c.bare);
        EXPECT_EQ(n.drive, c.drive);
    }
}

TEST_F(OpenTest, AnEmptyFileGetsAHeaderAndOpensEmpty)
{
    kvtest::WriteFile(Path("E.DTA"), "");
    DataFile f;
    ASSERT_TRUE(OpenTable(f, Path("E.DTA")));
    EXPECT_EQ(f.Known(), 84u);
    EXPECT_EQ(std::filesystem::file_size(Path("E.DTA")), 84u);
    EXPECT_EQ(f.t->kopf.Version(), 7);
    EXPECT_EQ(f.t->accessKind, storage::kAccessNone);
    EXPECT_EQ(f.t->accessLevel, storage::kLevelNone);
}

TEST_F(OpenTest, ATruncatedHeaderIsRefusedWithTheVersionMessage)
{
    kvtest::WriteFile(Path("H.DTA"), std::string(60, '\0'));
    boxes_.ExpectContaining("Zum Kopieren von Daten aus Versionen vor", 1);
    {
        DataFile f;
        uint32_t code = 0;
        try {
            OpenTable(f, Path("H.DTA"));
        } catch (const ProcessEnd& e) {
            code = e.code;
        }
        EXPECT_NE(code, 0u) << "a fatal end exits non-zero";
    }
    kvtest::WriteFile(Path("H.DTA"), std::string(30, '\0'));
    boxes_.ExpectContaining("Code=1.", 1);
    {
        DataFile g;
        EXPECT_THROW(OpenTable(g, Path("H.DTA")), ProcessEnd);
    }
}

TEST_F(OpenTest, AMissingFileIsCreatedOnlyWithPermission)
{
    DataFile f;
    f.SetHostPath(Path("N.DTA"));
    storage::BDateiInitArgs args;
    const std::string p = Path("N.DTA");
    args.path = p.c_str();
    args.askBeforeCreating = true;
    args.questionVariant = true;
    uint8_t answer = 0;
    boxes_.ExpectContaining("#823[", ui::IDNO);
    EXPECT_FALSE(f.t->Init(args, answer, Ctx()));
    EXPECT_FALSE(std::filesystem::exists(p));
    boxes_.ExpectContaining("#823[", ui::IDYES);
    EXPECT_TRUE(f.t->Init(args, answer, Ctx()));
    EXPECT_EQ(std::filesystem::file_size(p), 84u);
}

TEST_F(OpenTest, AnUncoveredTailIsCutFromTheKnownSize)
{
    std::vector<uint32_t> numbers;
    const std::string sound = SoundFile(numbers);
    kvtest::WriteFile(Path("D.DTA"), Damaged(sound, Damage::kUncoveredTail));
    DataFile f;
    ASSERT_TRUE(OpenTable(f, Path("D.DTA")));
    EXPECT_EQ(f.Known(), sound.size());
    EXPECT_EQ(bftest::CheckBlockFile(f, false), "");
}

// Each damage: the check's messages, then a sound chain in which every record
// the damage did not touch reads back.
TEST_F(OpenTest, DamagedFilesAreRepairedWithTheirMessages)
{
    struct Case {
        Damage damage;
        std::vector<int> messages;
        const char* reason;
        bool keepsAll = false;  // the damaged block's record too
    };
    const Case cases[] = {
        {Damage::kWrongBackLink, {530, 531, 1014, 1003}, "one wrong back link: the back links are rebuilt"},
        {Damage::kChainTooLong, {}, "a chain length past the end is cut back by the forward walk"},
        {Damage::kDestroyedBlock, {530, 514, 1016}, "a destroyed header: the gap is bridged"},
        // A block in the middle that the forward walk stretches to the end must not
        // pass as the last block: the chain lengths come back from the back links.
        {Damage::kChainZero, {530, 532, 1015, 1003}, "a chain length of 0 with a right check byte", true},
        {Damage::kChainPastEnd, {530, 532, 1015, 1003}, "a chain length past the file in the middle", true},
    };
    std::vector<uint32_t> numbers;
    const std::string sound = SoundFile(numbers);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        boxes_.backend().Clear();
        boxes_.SetUnexpectedAnswer(1);
        kvtest::WriteFile(Path("D.DTA"), Damaged(sound, c.damage));
        Records().reorganise = 1;
        DataFile f;
        ASSERT_TRUE(OpenTable(f, Path("D.DTA")));
        for (int n : c.messages)
            EXPECT_TRUE(Shown(n)) << n;
        if (c.damage == Damage::kDestroyedBlock) {
            // The bridged gap is in the log.
            bool gap = false;
            for (const std::string& t : log_.Texts())
                gap = gap || t.find("Lücke überbrückt") != std::string::npos;
            EXPECT_TRUE(gap);
        }
        EXPECT_EQ(bftest::CheckBlockFile(f, true, false), "");
        uint32_t intact = 0;
        for (uint32_t i = 0; i < numbers.size(); ++i)
            if (i != 3 && Read(f, numbers[i]) == Content(i))
                ++intact;
        EXPECT_GE(intact, c.damage == Damage::kDestroyedBlock ? 9u : 11u);
        if (c.keepsAll) {
            EXPECT_EQ(f.t->m_BATAnzNew, numbers.back()) << "every record number still listed";
        }
        CloseTable(f);
        boxes_.backend().Clear();
        // Opened again, the file needs no repair.
        ASSERT_TRUE(OpenTable(f, Path("D.DTA")));
        EXPECT_FALSE(Shown(530));
        CloseTable(f);
        Records().reorganise = 0;
    }
}

// A stored byte count rewritten under a right check byte, in each packing form
// (plain, deflate, zero runs then deflate): one past the block, or 0, is found
// again from the stored bytes and every record reads back whole without a box;
// when the stored bytes are damaged too, the loss is told (589), once, and the
// record reads as empty from then on. A plain record's count one short inside
// its block, or its length byte changed, disagree with each other in the header
// and are mended at the open the same way. A packed record whose packing flags
// were cleared disagrees the same way; its bytes decode whole to its length
// byte's length, so the flags are mended, not the length byte.
TEST_F(OpenTest, AStoredByteCountRewrittenIsFoundAgainOrTheLossIsTold)
{
    std::vector<uint32_t> numbers;
    const std::string sound = SoundFile(numbers);
    auto blockOf = [&](const std::string& file, uint32_t n) {
        for (uint32_t a : rectest::ChainOffsets(file))
            if (rectest::HeaderOf(file, a).TextNr() == n && !rectest::HeaderOf(file, a).IsFree())
                return a;
        return 0u;
    };
    struct Case {
        uint32_t record;  // index into numbers: 6 plain, 7 deflate, 8 zero runs then deflate
        int change;       // 0 count 0, 1 count past the block, 2 count one short, 3 length byte changed,
                          // 4 packing flags cleared
        bool bytesDamaged;
        const char* reason;
    };
    const Case cases[] = {
        {6, 1, false, "plain record, count past the block"},
        {7, 1, false, "deflate coded, count past the block"},
        {8, 1, false, "zero runs and deflate, count past the block"},
        {6, 0, false, "plain record, count 0"},
        {8, 0, false, "zero runs and deflate, count 0"},
        {7, 1, true, "count past the block over damaged bytes"},
        {8, 0, true, "count 0 over damaged bytes"},
        // Inside the block: a plain record's count and length byte disagree.
        {6, 2, false, "plain record, count one short"},
        {6, 3, false, "plain record, length byte changed"},
        {7, 4, false, "deflate coded, flags cleared: read as plain bytes it would be another record"},
        {8, 4, false, "zero runs and deflate, flags cleared"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        boxes_.backend().Clear();
        boxes_.SetUnexpectedAnswer(1);
        std::string file = sound;
        const uint32_t at = blockOf(file, numbers[c.record]);
        ASSERT_NE(at, 0u);
        Block b = rectest::HeaderOf(file, at);
        ASSERT_EQ(b.KennZFlag() & Block::kPackMask,
                  std::vector<uint32_t>({0, Block::kFlagDeflate, Block::kPackMask})[c.record - 6]);
        if (c.change == 3)
            b.SetWord3KeepCRC(b.KennZ(), b.KennZFlag(), uint8_t(b.LaengeByte() ^ 0x10));
        else if (c.change == 4)
            b.SetKennZFlag(0);
        else
            b.SetNrByt(c.change == 1 ? b.Kette() - 16 + 9 : c.change == 2 ? b.NrByt() - 1 : 0);
        rectest::PutHeader(file, at, b);
        if (c.bytesDamaged)
            file[at + 16 + 2] = char(file[at + 16 + 2] ^ 0x40);
        kvtest::WriteFile(Path("D.DTA"), file);
        DataFile f;
        ASSERT_TRUE(OpenTable(f, Path("D.DTA")));
        EXPECT_EQ(Shown(storage::kErrRecordBytesLost), c.bytesDamaged) << testing::PrintToString(BoxTexts());
        EXPECT_EQ(bftest::CheckBlockFile(f, true, false), "");
        for (uint32_t i = 0; i < numbers.size(); ++i) {
            if (i == 3)
                continue;  // deleted
            int code = 0;
            const std::vector<uint8_t> r = Read(f, numbers[i], &code);
            if (c.bytesDamaged && i == c.record) {
                EXPECT_TRUE(r.empty()) << "told as lost, read as empty";
            } else {
                EXPECT_EQ(r, Content(i)) << i;
            }
        }
        CloseTable(f);
        // Opened again, nothing more is told.
        boxes_.backend().Clear();
        ASSERT_TRUE(OpenTable(f, Path("D.DTA")));
        EXPECT_FALSE(Shown(storage::kErrRecordBytesLost));
        CloseTable(f);
    }
    boxes_.backend().Clear();
}

// A zero-run coded record whose packing flags were cleared: the zero-run code
// decodes almost any bytes, so a fit of its length byte cannot tell the flags'
// damage from a changed length byte. The open keeps the block's bytes as they
// are and the read reports the record as damaged; it is never read as another
// record, at this open or the next.
TEST_F(OpenTest, AZeroRunRecordWithItsFlagsClearedIsReportedNotReplaced)
{
    std::filesystem::remove(Path("Z.DTA"));
    std::vector<uint8_t> zeroRun(70, 0);
    for (uint32_t i = 0; i < 30; ++i)
        zeroRun[i] = uint8_t('A' + i % 26);
    std::vector<std::vector<uint8_t>> contents = {Content(1), zeroRun, Content(2)};
    std::vector<uint32_t> numbers;
    {
        DataFile f;
        ASSERT_TRUE(OpenTable(f, Path("Z.DTA")));
        for (const auto& c : contents) {
            uint32_t n = 0;
            ASSERT_EQ(Write(f, n, c), 1);
            numbers.push_back(n);
        }
        CloseTable(f);
    }
    std::string file = kvtest::ReadFile(Path("Z.DTA"));
    uint32_t at = 0;
    for (uint32_t a : rectest::ChainOffsets(file))
        if (rectest::HeaderOf(file, a).TextNr() == numbers[1] && !rectest::HeaderOf(file, a).IsFree())
            at = a;
    ASSERT_NE(at, 0u);
    Block b = rectest::HeaderOf(file, at);
    ASSERT_EQ(b.KennZFlag() & Block::kPackMask, Block::kFlagZeroRun);
    b.SetKennZFlag(0);
    rectest::PutHeader(file, at, b);
    const std::string damagedBlock = file.substr(at, 16 + b.NrByt());
    kvtest::WriteFile(Path("Z.DTA"), file);
    for (int open = 0; open < 2; ++open) {
        SCOPED_TRACE(open == 0 ? "first open" : "second open");
        boxes_.backend().Clear();
        boxes_.SetUnexpectedAnswer(1);
        DataFile f;
        ASSERT_TRUE(OpenTable(f, Path("Z.DTA")));
        for (uint32_t i = 0; i < numbers.size(); ++i) {
            int code = 0;
            const std::vector<uint8_t> r = Read(f, numbers[i], &code);
            if (i == 1) {
                EXPECT_TRUE(r.empty()) << "read back as other bytes";
                EXPECT_NE(code, 1);
            } else {
                EXPECT_EQ(r, contents[i]) << i;
            }
        }
        EXPECT_EQ(f.t->m_BATAnzNew, numbers.back()) << "no other record number took its place";
        CloseTable(f);
        EXPECT_EQ(kvtest::ReadFile(Path("Z.DTA")).substr(at, damagedBlock.size()), damagedBlock)
            << "the damaged block's bytes are kept";
    }
    boxes_.backend().Clear();
}

// Records that the open cannot keep are named in a box, not only in the log:
// those behind the end of a cut file, one whose number is out of range.
TEST_F(OpenTest, RecordsLostToACutOrAForgedNumberAreShown)
{
    std::vector<uint32_t> numbers;
    const std::string sound = SoundFile(numbers);
    const std::vector<uint32_t> blocks = ChainOffsets(sound);
    struct Case {
        Damage damage;
        int message;
        std::vector<std::string> inserts;
        uint32_t lost;  // records of `numbers` that cannot come back
    } cases[] = {
        {Damage::kCutFile, 586, {std::to_string(blocks[blocks.size() - 2] + 20), std::to_string(sound.size())}, 2},
        {Damage::kForgedNumber, 587, {std::to_string(100'000'000u + numbers[4])}, 1},
    };
    auto shown = [&](int n, const std::vector<std::string>& inserts) {
        for (const std::string& t : BoxTexts()) {
            bool all = t.find("(00" + std::to_string(n) + ")") != std::string::npos;
            for (const std::string& i : inserts)
                all = all && t.find("\n" + i) != std::string::npos;
            if (all)
                return true;
        }
        return false;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        boxes_.backend().Clear();
        boxes_.SetUnexpectedAnswer(1);
        kvtest::WriteFile(Path("D.DTA"), Damaged(sound, c.damage));
        DataFile f;
        ASSERT_TRUE(OpenTable(f, Path("D.DTA")));
        EXPECT_TRUE(shown(c.message, c.inserts)) << testing::PrintToString(BoxTexts());
        uint32_t intact = 0;
        for (uint32_t i = 0; i < numbers.size(); ++i)
            if (i != 3 && Read(f, numbers[i]) == Content(i))
                ++intact;
        EXPECT_EQ(intact, numbers.size() - 1 - c.lost);
        CloseTable(f);
        // The cut is told once: the next open finds the header in line.
        boxes_.backend().Clear();
        ASSERT_TRUE(OpenTable(f, Path("D.DTA")));
        EXPECT_FALSE(shown(586, {}));
        CloseTable(f);
        boxes_.backend().Clear();
    }
}

// A file filled up to its limit opens again and reads back whole: the open's
// growth reserve stops at the limit the writes keep to (a scaled limit).
TEST_F(OpenTest, AFileFullToItsLimitOpensAgainAndReadsBack)
{
    struct Limit {
        uint32_t before = storage::DataFileLimitSetting();
        ~Limit() { storage::DataFileLimitSetting() = before; }
    } restore;
    storage::DataFileLimitSetting() = 64 * 1024;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> written;
    {
        DataFile f;
        ASSERT_TRUE(OpenTable(f, Path("F.DTA")));
        boxes_.ExpectContaining("#546[", 1);
        for (uint32_t i = 0; i < 1000; ++i) {
            uint32_t n = 0;
            const std::vector<uint8_t> d = Random(700 + i % 50, i);
            if (Write(f, n, d) != 1)
                break;
            written.emplace_back(n, d);
        }
        EXPECT_GT(f.Known() + 800, 64u * 1024) << "filled up to the limit";
        EXPECT_LE(f.Known(), 64u * 1024);
        CloseTable(f);
    }
    ASSERT_GT(written.size(), 50u);
    DataFile f;
    ASSERT_TRUE(OpenTable(f, Path("F.DTA")));
    for (const auto& [n, d] : written)
        EXPECT_EQ(Read(f, n), d) << n;
    EXPECT_EQ(bftest::CheckBlockFile(f), "");
    // Still full: a further record is refused, nothing else changes.
    uint32_t n = 0;
    boxes_.ExpectContaining("#546[", 1);
    EXPECT_NE(Write(f, n, Random(900, 7)), 1);
    CloseTable(f);
}

TEST_F(OpenTest, ASoundFilePassesTheCheckWithoutAMessageOrAWrite)
{
    std::vector<uint32_t> numbers;
    const std::string sound = SoundFile(numbers);
    Records().reorganise = 1;
    DataFile f;
    ASSERT_TRUE(OpenTable(f, Path("S.DTA")));
    EXPECT_TRUE(boxes_.backend().Boxes().empty());
    EXPECT_EQ(kvtest::ReadFile(Path("S.DTA")), sound);
}

TEST_F(OpenTest, PackingRenumbersFromTenAndCutsTheFile)
{
    std::vector<uint32_t> numbers;
    const std::string sound = SoundFile(numbers);
    DataFile f;
    ASSERT_TRUE(OpenTable(f, Path("S.DTA")));
    uint32_t own = 2;
    ASSERT_EQ(Write(f, own, Text(30, 50)), 1);
    ASSERT_TRUE(Loesche_Block(*f.t, numbers[7], 3, Ctx()));
    const uint64_t before = std::filesystem::file_size(Path("S.DTA"));
    ASSERT_TRUE(FileSub_PruefeKette(*f.t, true, Ctx()));
    EXPECT_LT(std::filesystem::file_size(Path("S.DTA")), before);
    EXPECT_EQ(bftest::CheckBlockFile(f), "");
    // The records in file order got 10, 11, ...; the table's own record kept 2.
    EXPECT_EQ(Read(f, 2), Text(30, 50));
    uint32_t next = 10;
    for (uint32_t i = 0; i < numbers.size(); ++i) {
        if (i == 3 || i == 7)
            continue;
        EXPECT_EQ(Read(f, next), Content(i)) << "record " << i << " as " << next;
        ++next;
    }
    EXPECT_FALSE(std::filesystem::exists(Path("S.DTA.TMP")));
    bool found = false;
    for (const std::string& t : log_.Texts())
        found = found || t.rfind("Datei gepackt (1): Name=S", 0) == 0;
    EXPECT_TRUE(found);
}

TEST_F(OpenTest, AnOldFileIsConvertedBlockByBlock)
{
    std::vector<OldRecord> old = {
        {10, Text(100, 1)},      {11, Random(50, 2)}, {12, ZeroRich(400, 3), true},
        {13, Text(10, 4), true}, {14, Random(70, 5)},
    };
    kvtest::WriteFile(Path("O.DTA"), OldFile(old));
    const std::string before = kvtest::ReadFile(Path("O.DTA"));
    DataFile f;
    ASSERT_TRUE(OpenTable(f, Path("O.DTA")));
    EXPECT_EQ(f.t->kopf.Version(), 7);
    EXPECT_EQ(bftest::CheckBlockFile(f, true, false), "");
    for (const OldRecord& r : old)
        EXPECT_EQ(Read(f, r.number), r.data) << r.number;
    // Blocks without LZW keep their data at an offset 2174 lower, 3 more per block before.
    EXPECT_EQ(OffsetOf(f, 10), 84u);
    EXPECT_EQ(OffsetOf(f, 11), 2258u + 13 + 100 - 2174 + 3);
    EXPECT_FALSE(std::filesystem::exists(Path("O.DTA.TMP")));
}

TEST_F(OpenTest, AConversionFailingAtAnyWriteLeavesTheOldFileWhole)
{
    std::vector<OldRecord> old = {{10, Text(100, 1)}, {11, ZeroRich(300, 2), true}, {12, Random(60, 3)}};
    const std::string file = OldFile(old);
    for (uint32_t k = 1;; ++k) {
        SCOPED_TRACE(k);
        kvtest::WriteFile(Path("O.DTA"), file);
        boxes_.SetUnexpectedAnswer(1);
        platform::FileFault fault;
        fault.nth = k;
        fault.action = platform::FaultAction::kTornFail;
        bool opened;
        uint32_t hits;
        {
            platform::ScopedFileFault scoped(fault);
            DataFile f;
            try {
                opened = OpenTable(f, Path("O.DTA"));
            } catch (const ProcessEnd&) {
                opened = false;
            }
            hits = platform::FileFaultHits();
        }
        boxes_.backend().Clear();
        if (hits == 0)
            break;
        // Whatever happened, the next open finds the old file or the converted one.
        DataFile g;
        ASSERT_TRUE(OpenTable(g, Path("O.DTA")));
        for (const OldRecord& r : old)
            EXPECT_EQ(Read(g, r.number), r.data) << r.number;
        (void)opened;
        boxes_.backend().Clear();
    }
}

// A check on an open table (its record-number table built) names the record whose
// block a bridged gap swallowed.
TEST_F(OpenTest, ARecordSwallowedByABridgeIsListedInTheLog)
{
    std::vector<uint32_t> numbers;
    const std::string sound = SoundFile(numbers);
    const std::vector<uint32_t> blocks = ChainOffsets(sound);
    DataFile t;
    ASSERT_TRUE(OpenTable(t, Path("S.DTA")));
    const Block lostHeader = HeaderOf(sound, blocks[5]);
    ASSERT_FALSE(lostHeader.IsFree());
    std::memset(t.t->file.imageData + blocks[5], 0, 16);  // the header destroyed
    boxes_.SetUnexpectedAnswer(1);
    EXPECT_TRUE(FileSub_PruefeKette(*t.t, false, Ctx()));
    EXPECT_TRUE(Shown(514));
    bool named = false;
    for (const std::string& s : log_.Texts())
        named = named || s.find("Satz verloren, TextNr=" + std::to_string(lostHeader.TextNr())) != std::string::npos;
    EXPECT_TRUE(named);
    EXPECT_EQ(bftest::CheckBlockFile(t, false, false), "");
    boxes_.backend().Clear();
}

// An old block whose new chain length would pass 20 bits is refused ("Code=6"),
// never cut: the open fails and the old file stays as it was.
TEST_F(OpenTest, AConversionThatWouldNotFitTwentyBitsIsRefused)
{
    std::vector<OldRecord> old = {{10, Text(100, 1)}, {11, std::vector<uint8_t>(0xFFFFF - 13, 5)}};
    const std::string file = OldFile(old);
    kvtest::WriteFile(Path("O.DTA"), file);
    boxes_.ExpectContaining("Code=6.", 1);
    DataFile f;
    EXPECT_FALSE(OpenTable(f, Path("O.DTA")));
    EXPECT_EQ(kvtest::ReadFile(Path("O.DTA")), file);
}

// Outside the check (silent flag off) a block that fails the test shows 138 and
// the dump line, "KennZ= " directly followed by its value and "KennZFlag= ".
TEST_F(OpenTest, ABlockThatFailsTheTestShowsItsDumpLine)
{
    std::vector<uint32_t> numbers;
    SoundFile(numbers);
    DataFile f;
    ASSERT_TRUE(OpenTable(f, Path("S.DTA")));
    Block h;
    std::memcpy(h.bytes, f.t->file.imageData + 84, 16);
    const std::string kennZ = "KennZ= " + std::to_string(h.KennZ()) + "KennZFlag= " + std::to_string(h.KennZFlag());
    h.SetKettZ(40);  // a back link before the first block
    h.SetCRC();
    boxes_.ExpectContaining(ErrorPrefix(138), 1);
    boxes_.ExpectContaining(kennZ + " Kette= ", ui::IDOK);
    EXPECT_FALSE(FileSub_PruefeBlock(h, 84, f.Known(), *f.t, Ctx()));
}

// Writes cut short by a crash: the first part of one write's bytes on the disk,
// the rest as before, and the process gone. Each case plants what such a write
// leaves in the sound file by hand; the next open mends or drops what the write
// left unfinished, finds every other record whole, and a second open finds
// nothing more to mend.
class TornWriteTest : public OpenTest {
protected:
    TornWriteTest() { base::LanguagePool_AddText(storage::kErrDataFileCut, (ErrorPrefix(586) + "%1|%2|%3]").c_str()); }

    // Runs `change` on the sound file's table and returns the file after it.
    template <typename Change>
    std::string After(const std::string& sound, Change change)
    {
        kvtest::WriteFile(Path("S.DTA"), sound);
        DataFile f;
        EXPECT_TRUE(OpenTable(f, Path("S.DTA")));
        change(f);
        CloseTable(f);
        return kvtest::ReadFile(Path("S.DTA"));
    }
    // Opens the planted file: a sound chain, each record of `expect` (index into
    // the contents, or -1 for gone) read back, no failure box; then once more
    // without a repair, and no file told cut (nothing was lost).
    void OpenAndCheck(const std::string& planted, const std::vector<uint32_t>& numbers,
                      const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& expect, uint32_t gone = 0)
    {
        kvtest::WriteFile(Path("T.DTA"), planted);
        boxes_.backend().Clear();
        boxes_.SetUnexpectedAnswer(1);
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass == 0 ? "the open after the crash" : "the next open");
            DataFile f;
            ASSERT_TRUE(OpenTable(f, Path("T.DTA")));
            for (int n : {139, 140, 141, 142, 143, 514, 530, 531, 532, storage::kErrDataFileCut})
                EXPECT_FALSE(Shown(n)) << n;
            EXPECT_EQ(bftest::CheckBlockFile(f, true, false), "");
            for (const auto& [n, content] : expect)
                EXPECT_EQ(Read(f, n), content) << "record " << n;
            if (gone) {
                bool isNew = false;
                EXPECT_TRUE(Read(f, gone, nullptr, &isNew).empty());
                EXPECT_TRUE(isNew) << "record " << gone << " is no longer in the table";
            }
            uint32_t records = 0;
            for (uint32_t n : numbers)
                records += OffsetOf(f, n) != 0;
            EXPECT_EQ(records, expect.size());
            CloseTable(f);
            boxes_.backend().Clear();
        }
    }
};

// `after` with the header at `at` as a write cut after its first half leaves
// it: words 0 and 1 (length, back link, number) new, words 2 and 3 (count,
// marks, check bytes) as in `before`.
std::string CutHeaderWrite(std::string after, uint32_t at, const std::string& before)
{
    std::memcpy(after.data() + at + 8, before.data() + at + 8, 8);
    return after;
}

TEST_F(TornWriteTest, AHeaderCutAfterItsFirstWordsIsMendedFromItsNeighbours)
{
    std::vector<uint32_t> numbers;
    const std::string sound = SoundFile(numbers);
    auto all = [&](std::initializer_list<uint32_t> without) {
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> e;
        for (uint32_t i = 0; i < numbers.size(); ++i)
            if (i != 3 && std::find(without.begin(), without.end(), i) == without.end())
                e.emplace_back(numbers[i], Content(i));
        return e;
    };
    {
        SCOPED_TRACE("a record deleted beside the free block: the block behind takes the merged length as back link");
        const std::string after =
            After(sound, [&](DataFile& f) { EXPECT_TRUE(Loesche_Block(*f.t, numbers[4], 3, Ctx())); });
        // The block of record 5 follows the merged free block.
        uint32_t at = 0;
        for (uint32_t a : ChainOffsets(after))
            if (HeaderOf(after, a).TextNr() == numbers[5] && !HeaderOf(after, a).IsFree())
                at = a;
        ASSERT_NE(at, 0u);
        ASSERT_NE(HeaderOf(sound, at).KettZ(), HeaderOf(after, at).KettZ());
        const std::string torn = CutHeaderWrite(after, at, sound);
        ASSERT_FALSE(HeaderOf(torn, at).CRCMatches());
        OpenAndCheck(torn, numbers, all({4}), numbers[4]);
    }
    {
        SCOPED_TRACE("a moved record's old block takes a fresh number as a free block");
        const std::vector<uint8_t> bigger = Random(2000, 77);
        uint32_t old = 0;
        for (uint32_t a : ChainOffsets(sound))
            if (HeaderOf(sound, a).TextNr() == numbers[1] && !HeaderOf(sound, a).IsFree())
                old = a;
        const std::string after = After(sound, [&](DataFile& f) {
            uint32_t n = numbers[1];
            EXPECT_EQ(Write(f, n, bigger), 1);
            EXPECT_NE(OffsetOf(f, n), old) << "the record moved";
        });
        ASSERT_TRUE(HeaderOf(after, old).IsFree());
        ASSERT_NE(HeaderOf(after, old).TextNr(), numbers[1]);
        // The old block was marked free before it took its fresh number: the cut
        // second write leaves the free mark beside the new number.
        Block marked = HeaderOf(sound, old);
        marked.SetWord3KeepCRC(0, Block::kFlagFree, 0);
        std::string markedFile = sound;
        PutHeader(markedFile, old, marked);
        const std::string torn = CutHeaderWrite(after, old, markedFile);
        ASSERT_FALSE(HeaderOf(torn, old).CRCMatches());
        auto e = all({1});
        e.emplace_back(numbers[1], bigger);
        OpenAndCheck(torn, numbers, e);
    }
}

// A record moved into a free block whose bytes were cut short there: the copy
// in its old block, still whole and not yet freed, is the record.
TEST_F(TornWriteTest, AMovedRecordCutShortInItsNewBlockKeepsItsWholeOldCopy)
{
    std::vector<uint32_t> numbers;
    const std::string sound = SoundFile(numbers);
    uint32_t freeAt = 0;
    for (uint32_t a : ChainOffsets(sound))
        if (HeaderOf(sound, a).IsFree())
            freeAt = a;
    ASSERT_NE(freeAt, 0u);
    const std::vector<uint8_t> moved = Random(340, 99);  // past its block of 316 bytes, into the free 376
    const std::string after = After(sound, [&](DataFile& f) {
        uint32_t n = numbers[0];
        EXPECT_EQ(Write(f, n, moved), 1);
        EXPECT_EQ(OffsetOf(f, n), freeAt);
    });
    // The crash: the new block's header and half its bytes written, the old
    // block not yet freed.
    std::string torn = sound;
    const uint32_t half = HeaderOf(after, freeAt).Kette() / 2;
    std::memcpy(torn.data() + freeAt, after.data() + freeAt, half);
    ASSERT_TRUE(HeaderOf(torn, freeAt).CRCMatches());
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> e;
    for (uint32_t i = 0; i < numbers.size(); ++i)
        if (i != 3)
            e.emplace_back(numbers[i], Content(i));
    OpenAndCheck(torn, numbers, e);
}

// The same record moved to the end of the file, its new block cut short there
// (the file grew by half the block): the old copy is the record, and the file
// ends where the whole blocks end. A new record cut short at the end is gone.
TEST_F(TornWriteTest, ABlockCutShortAtTheEndIsDropped)
{
    std::vector<uint32_t> numbers;
    const std::string sound = SoundFile(numbers);
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> all;
    for (uint32_t i = 0; i < numbers.size(); ++i)
        if (i != 3)
            all.emplace_back(numbers[i], Content(i));
    struct Case {
        bool move;
        const char* reason;
    };
    for (const Case& c : {Case{true, "a record moved"}, Case{false, "a new record"}}) {
        SCOPED_TRACE(c.reason);
        uint32_t n = c.move ? numbers[2] : 0;
        const std::vector<uint8_t> content = Random(3000, 5);
        const std::string after = After(sound, [&](DataFile& f) {
            EXPECT_EQ(Write(f, n, content), 1);
            EXPECT_EQ(OffsetOf(f, n), sound.size()) << "appended";
        });
        ASSERT_GT(after.size(), sound.size() + 32);
        // The crash: the new block half on the disk, nothing else of the write.
        const std::string torn = sound + after.substr(sound.size(), (after.size() - sound.size()) / 2);
        OpenAndCheck(torn, numbers, all, c.move ? 0 : n);
    }
}

// The last record deleted: the file is cut at its block, and the header
// write after the cut is cut short (its first half on the disk, the second with
// the file size and the change counter not) or fails, and the process is gone
// (the file as the write left it). Nothing was lost, so the next open tells of
// no cut file; every record is there but the deleted one.
TEST_F(TornWriteTest, AHeaderWriteLostAfterTheFileWasCutTellsOfNoLoss)
{
    std::vector<uint32_t> numbers;
    const std::string sound = SoundFile(numbers);
    const std::vector<uint32_t> blocks = ChainOffsets(sound);
    ASSERT_FALSE(blocks.empty());
    const uint32_t lastAt = blocks.back();
    uint32_t last = 0;
    for (uint32_t i = 0; i < numbers.size(); ++i)
        if (HeaderOf(sound, lastAt).TextNr() == numbers[i])
            last = i;
    ASSERT_EQ(HeaderOf(sound, lastAt).TextNr(), numbers[last]);
    uint32_t writes = 0;
    const std::string after = After(sound, [&](DataFile& f) {
        platform::ScopedFileFault count({platform::FileOp::kWrite, "S.DTA", 0});
        EXPECT_TRUE(Loesche_Block(*f.t, numbers[last], 3, Ctx()));
        writes = platform::FileFaultMatches();
    });
    ASSERT_LE(after.size(), lastAt) << "the file was cut";
    ASSERT_GT(writes, 0u);
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> e;
    for (uint32_t i = 0; i < numbers.size(); ++i)
        if (i != 3 && i != last)
            e.emplace_back(numbers[i], Content(i));
    struct Case {
        platform::FaultAction action;
        const char* reason;
    };
    for (const Case& c : {Case{platform::FaultAction::kTornFail, "the last header write cut after its first half"},
                          Case{platform::FaultAction::kFail, "the last header write lost"}}) {
        SCOPED_TRACE(c.reason);
        std::string crashed;
        After(sound, [&](DataFile& f) {
            platform::ScopedFileFault fault({platform::FileOp::kWrite, "S.DTA", writes, 1, c.action});
            EXPECT_FALSE(Loesche_Block(*f.t, numbers[last], 3, Ctx()));
            crashed = kvtest::ReadFile(Path("S.DTA"));
        });
        ASSERT_EQ(crashed.size(), after.size());
        OpenAndCheck(crashed, numbers, e, numbers[last]);
    }
}

// A new file whose header write was cut: it holds no record and opens as an
// empty table; anything else that short is refused as before.
TEST_F(TornWriteTest, AFreshHeaderCutShortOpensAsAnEmptyTable)
{
    DataFile f;
    ASSERT_TRUE(OpenTable(f, Path("F.DTA"), true));
    CloseTable(f);
    const std::string fresh = kvtest::ReadFile(Path("F.DTA"));
    ASSERT_EQ(fresh.size(), 84u);
    kvtest::WriteFile(Path("F.DTA"), fresh.substr(0, 42));
    ASSERT_TRUE(OpenTable(f, Path("F.DTA")));
    EXPECT_EQ(f.Known(), 84u);
    EXPECT_EQ(std::filesystem::file_size(Path("F.DTA")), 84u);
    EXPECT_EQ(f.t->kopf.Version(), 7);
    uint32_t n = 0;
    EXPECT_EQ(Write(f, n, Text(100, 1)), 1);
    EXPECT_EQ(Read(f, n), Text(100, 1));
    CloseTable(f);

    struct Case {
        std::string bytes;
        const char* reason;
    };
    std::string noDate = fresh.substr(0, 42);
    std::memset(noDate.data() + 32, 0, 8);
    std::string other = fresh.substr(0, 42);
    other[5] = 'x';
    const Case refused[] = {
        {fresh.substr(0, 39), "too short to hold the creation time"},
        {noDate, "no creation date"},
        {other, "a reserved byte that a fresh header leaves 0"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.reason);
        kvtest::WriteFile(Path("F.DTA"), c.bytes);
        boxes_.ExpectContaining("Code=1.", 1);
        DataFile g;
        EXPECT_THROW(OpenTable(g, Path("F.DTA")), ProcessEnd);
        boxes_.Verify();
    }
}

}  // namespace
}  // namespace rectest
