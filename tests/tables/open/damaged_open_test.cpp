// Opening tables whose files were damaged at rest, and tables whose definition
// was refused in part. Whatever the damage, the open either keeps every record
// (a walk over the main index reads each one once) or tells the user with a
// box: never fewer records in silence. A random campaign runs the same rule over
// mutated files; KV_DAMAGE_CAMPAIGN_RUNS sets its size (small in the test
// command, thousands by hand).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/memory/memmanager.h"
#include "base/messages/message.h"
#include "platform/byteorder.h"
#include "storage/blockfile/state.h"
#include "storage/dictionary/catalogue_fixture.h"
#include "storage/index/indexdeskriptor.h"
#include "storage/indexmodule/indexmodule.h"
#include "storage/records/damaged_files.h"
#include "storage/records/recordstate.h"
#include "support/campaign_seed.h"
#include "support/campaign_size.h"
#include "support/serverlog.h"
#include "support/tempdir.h"
#include "tables/definition/definition_support.h"
#include "tables/definition/feld.h"
#include "tables/definition/tabelle.h"
#include "tables/engine_reset.h"
#include "tables/open/open.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kRecordSize = 22;  // Name A 10, Ort A 8, Betrag U
constexpr uint32_t kRecords = 150;    // a root over three leaves
constexpr uint32_t kKey = 10;         // the main index's key length
constexpr uint32_t kCluster = 64 * kKey + 271;

class DamagedOpenTest : public dicttest::CatalogueFixture {
protected:
    DamagedOpenTest()
    {
        tables::ResetOpenState();
        // The files are damaged at rest, not by a crash: a flush at each
        // access end is enough, and much faster.
        storage::BlockFiles().durability = storage::Durability::kFlushAtAccessEnd;
    }
    ~DamagedOpenTest() override { tabletest::ResetEngine(); }

    void DefineKunde()
    {
        DB_Tabelle("Kunde");
        DB_Feld("Name A 10 HI");
        DB_Feld("Ort A 8");
        DB_Feld("Betrag U");
    }
    int Open() { return DB_Open(buffer_.data(), kRecordSize, 0, 0, 0, Folder().c_str(), 1, 0, 1, 0, 0, 0, Ctx()); }
    static CallCodeRec Ctx() { return CallCodeRec(0); }
    std::string Folder() const { return dir_.str() + "/"; }
    std::string DataPath() const { return dir_.str() + "/Kunde.DTA"; }
    std::string IndexPath() const
    {
        for (const auto& e : fs::directory_iterator(dir_.str()))
            if (e.path().extension() == ".IDX")
                return e.path().string();
        return "";
    }
    static std::string Name(uint32_t i)
    {
        char b[16];
        std::snprintf(b, sizeof b, "K%04u", i);
        return b;
    }

    // The sound table's two files.
    void MakeSound()
    {
        DefineKunde();
        ASSERT_EQ(Open(), tables::kOpenDone);
        TabDef& t = deftest::LastTable();
        for (uint32_t i = 0; i < kRecords; ++i) {
            std::vector<uint8_t> r(kRecordSize, 0);
            std::memcpy(r.data(), Name(i).data(), 5);
            std::memcpy(r.data() + 10, "Ort", 3);
            r[18] = uint8_t(i);
            ASSERT_EQ(Index_Create(t.file, r.data(), kRecordSize, nullptr, false, Ctx()), 1) << i;
        }
        ASSERT_EQ(DB_Close(Ctx()), 0);
        soundData_ = kvtest::ReadFile(DataPath());
        soundIndex_ = kvtest::ReadFile(IndexPath());
        indexPath_ = IndexPath();
    }

    struct Outcome {
        bool opened = false;
        std::vector<std::string> walked;  // names in index order
        std::vector<std::string> boxes;
    };
    // Writes the two files, opens the table and walks its main index.
    Outcome OpenAndWalk(const std::string& data, const std::string& index)
    {
        kvtest::WriteFile(DataPath(), data);
        kvtest::WriteFile(indexPath_, index);
        fs::remove(DataPath() + ".TMP");
        boxes_.backend().Clear();
        boxes_.SetUnexpectedAnswer(1);
        Outcome o;
        DefineKunde();
        o.opened = Open() == tables::kOpenDone;
        if (o.opened) {
            TabDef& t = deftest::LastTable();
            std::vector<uint8_t> r(kRecordSize, 0);
            uint32_t length = 0;
            Index_First(t.file, Ctx());
            if (Index_Status(t.file) == 0 && Index_Get(t.file, r.data(), false, length, nullptr, Ctx()) == 1) {
                o.walked.emplace_back(reinterpret_cast<const char*>(r.data()), 5);
                for (uint32_t steps = 0; steps < 3 * kRecords; ++steps) {
                    if (Index_NextGet(t.file, r.data(), length, Ctx()) != 1)
                        break;
                    o.walked.emplace_back(reinterpret_cast<const char*>(r.data()), 5);
                }
            }
            storage::Dict().DBI_AktTabelle = deftest::LastTableNr();
            DB_Close(Ctx());
        }
        for (const auto& b : boxes_.backend().Boxes())
            o.boxes.push_back(b.text);
        return o;
    }
    static bool Whole(const Outcome& o)
    {
        if (o.walked.size() != kRecords)
            return false;
        for (uint32_t i = 0; i < kRecords; ++i)
            if (o.walked[i] != Name(i))
                return false;
        return true;
    }
    static bool Shown(const Outcome& o, int n)
    {
        char code[16];
        std::snprintf(code, sizeof code, "(%05d)", n);
        for (const std::string& t : o.boxes)
            if (t.find(code) != std::string::npos)
                return true;
        return false;
    }
    // The cluster numbers of the main index: root, then its children in order.
    std::vector<uint32_t> Clusters() const
    {
        IndexKopf k;
        std::memcpy(k.bytes, soundIndex_.data(), IndexKopf::kSize);
        std::vector<uint32_t> out{uint32_t(k.Root())};
        const char* root = soundIndex_.data() + IndexKopf::kSize + (out[0] - 1) * kCluster;
        const uint8_t count = uint8_t(root[14]);
        for (uint32_t i = 0; root[13] != 0 && i < count; ++i)
            out.push_back(platform::LoadLE32(reinterpret_cast<const uint8_t*>(root) + 15 + i * (kKey + 4)));
        return out;
    }
    static size_t At(uint32_t cluster) { return IndexKopf::kSize + size_t(cluster - 1) * kCluster; }
    // The sound index with one entry's record number flipped to a neighbour's.
    std::string NumberFlipped(uint32_t cluster, uint32_t entry) const
    {
        std::string f = soundIndex_;
        f[At(cluster) + 15 + entry * (kKey + 4)] ^= 0x01;
        return f;
    }

    std::vector<uint8_t> buffer_ = std::vector<uint8_t>(kRecordSize, 0);
    std::string soundData_, soundIndex_, indexPath_;
    kvtest::FakeServerLog log_;
    kvtest::TempDir dir_;
};

TEST_F(DamagedOpenTest, EachKindOfDamageKeepsEveryRecordOrShowsABox)
{
    MakeSound();
    const std::vector<uint32_t> clusters = Clusters();
    ASSERT_GE(clusters.size(), 3u) << "a root over leaves";
    using rectest::Damage;
    using rectest::Damaged;
    struct Case {
        const char* what;
        std::string data, index;
        int box;        // the box that must be shown (0: none needed)
        bool keepsAll;  // every record must come back
    };
    auto zeroed = [&](uint32_t cluster) {
        std::string f = soundIndex_;
        std::memset(f.data() + At(cluster), 0, kCluster);
        return f;
    };
    auto countFlipped = [&](uint32_t cluster) {
        std::string f = soundIndex_;
        f[At(cluster) + 14] = char(uint8_t(f[At(cluster) + 14]) ^ 0x04);
        return f;
    };
    // A byte count past its block over stored bytes that no longer give the
    // block's data check: the count cannot be found again.
    auto lostBytes = [&] {
        std::string f = Damaged(soundData_, Damage::kByteCountPastBlock, 30);
        f[rectest::UserBlock(f, rectest::ChainOffsets(f), 30) + 16] ^= 0x20;
        return f;
    };
    const Case cases[] = {
        {"sound files", soundData_, soundIndex_, 0, true},
        {"chain length 0, check byte right", Damaged(soundData_, Damage::kChainZero, 40), soundIndex_, 532, true},
        {"chain length past the file", Damaged(soundData_, Damage::kChainPastEnd, 70), soundIndex_, 532, true},
        {"wrong back link", Damaged(soundData_, Damage::kWrongBackLink, 20), soundIndex_, 531, true},
        {"zeroed root node", soundData_, zeroed(clusters[0]), 588, true},
        {"zeroed leaf", soundData_, zeroed(clusters[2]), 588, true},
        {"flipped node count", soundData_, countFlipped(clusters[1]), 588, true},
        {"flipped record number", soundData_, NumberFlipped(clusters[2], 5), 588, true},
        {"cut file", Damaged(soundData_, Damage::kCutFile), soundIndex_, 586, false},
        {"forged record number", Damaged(soundData_, Damage::kForgedNumber, 30), soundIndex_, 587, false},
        // Block headers rewritten with a right check byte.
        {"byte count past the block", Damaged(soundData_, Damage::kByteCountPastBlock, 30), soundIndex_, 0, true},
        {"byte count 0", Damaged(soundData_, Damage::kByteCountZero, 30), soundIndex_, 0, true},
        {"byte count past the block, bytes damaged", lostBytes(), soundIndex_, 589, false},
        {"byte count one short", Damaged(soundData_, Damage::kByteCountShort, 30), soundIndex_, 191, false},
        // The structure anchor (record 1) is not known again under another
        // number; the one-byte records 2 to 9 are taken back.
        {"structure anchor renumbered", Damaged(soundData_, Damage::kOwnRecordRenumbered, 0), soundIndex_, 590, false},
        {"own record 3 renumbered", Damaged(soundData_, Damage::kOwnRecordRenumbered, 2), soundIndex_, 590, true},
        {"own record 9 renumbered", Damaged(soundData_, Damage::kOwnRecordRenumbered, 8), soundIndex_, 590, true},
        // Two records of a size under one number cannot be one record in a
        // move: both are kept, the second under a new number.
        {"number of another record", Damaged(soundData_, Damage::kNumberTaken, 30), soundIndex_, 591, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = OpenAndWalk(c.data, c.index);
        ASSERT_TRUE(o.opened);
        if (c.box) {
            EXPECT_TRUE(Shown(o, c.box)) << testing::PrintToString(o.boxes);
        } else {
            EXPECT_TRUE(o.boxes.empty()) << testing::PrintToString(o.boxes);
        }
        if (c.keepsAll) {
            EXPECT_TRUE(Whole(o)) << o.walked.size() << " records walked";
        }
        // What the walk gives is each record once, in key order.
        const std::set<std::string> distinct(o.walked.begin(), o.walked.end());
        EXPECT_EQ(distinct.size(), o.walked.size());
        EXPECT_TRUE(std::is_sorted(o.walked.begin(), o.walked.end()));
        // Opened again, the repaired files need no further word.
        const Outcome again = OpenAndWalk(kvtest::ReadFile(DataPath()), kvtest::ReadFile(indexPath_));
        EXPECT_EQ(again.walked, o.walked);
        EXPECT_FALSE(Shown(again, 588) || Shown(again, 530) || Shown(again, 586));
        // A damage is told once in an open.
        if (c.box) {
            EXPECT_EQ(std::count_if(o.boxes.begin(), o.boxes.end(),
                                    [&](const std::string& t) {
                                        return Shown(Outcome{true, {}, {t}}, c.box);
                                    }),
                      1);
        }
    }
    watch_.Expect(watch_.count());  // the repairs' diagnostics
    boxes_.backend().Clear();
}

// With the open's look over the tree switched off, the walk itself finds a
// damaged tree: a record met under another's entry, a leaf chain that runs in a
// circle, an entry whose key was changed. It ends, tells once (162) and marks
// the index, so that the next open rebuilds it and every record comes back.
TEST_F(DamagedOpenTest, TheWalkItselfTellsOfADamagedTree)
{
    MakeSound();
    const std::vector<uint32_t> clusters = Clusters();
    ASSERT_GE(clusters.size(), 4u) << "a root over three leaves";
    struct Restore {
        ~Restore() { storage::IndexTreeCheckAtOpen() = true; }
    } restore;
    storage::IndexTreeCheckAtOpen() = false;
    auto circle = [&] {
        // The last leaf leads back to the first, and the first links back to it.
        std::string f = soundIndex_;
        platform::StoreLE32(reinterpret_cast<uint8_t*>(f.data() + At(clusters[3])), clusters[1]);
        platform::StoreLE32(reinterpret_cast<uint8_t*>(f.data() + At(clusters[1]) + 4), clusters[3]);
        return f;
    };
    auto keyChanged = [&] {
        std::string f = soundIndex_;
        f[At(clusters[2]) + 15 + 7 * (kKey + 4) + 4 + 1] ^= 0x01;  // "K0057" reads "K1057"
        return f;
    };
    const struct {
        const char* what;
        std::string index;
    } cases[] = {
        {"a record met under another's entry", NumberFlipped(clusters[2], 5)},
        {"a leaf chain in a circle", circle()},
        {"an entry's key changed", keyChanged()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = OpenAndWalk(soundData_, c.index);
        ASSERT_TRUE(o.opened);
        EXPECT_LT(o.walked.size(), 2 * kRecords) << "the walk ends by itself";
        EXPECT_TRUE(Shown(o, 162)) << testing::PrintToString(o.boxes);
        EXPECT_EQ(std::count_if(o.boxes.begin(), o.boxes.end(),
                                [&](const std::string& t) {
                                    return Shown(Outcome{true, {}, {t}}, 162);
                                }),
                  1);
        const Outcome again = OpenAndWalk(soundData_, kvtest::ReadFile(indexPath_));
        EXPECT_TRUE(Whole(again)) << again.walked.size() << " records walked";
        EXPECT_FALSE(Shown(again, 162)) << testing::PrintToString(again.boxes);
    }
    watch_.Expect(watch_.count());
    boxes_.backend().Clear();
}

// A record whose number lies far above the others makes the record-number
// table that long, though the file holds a few blocks: the index rebuild that
// follows looks only at the records that exist, and every record comes back
// (the index, which names the old number, is rebuilt with a box).
TEST_F(DamagedOpenTest, ARecordNumberedFarAboveTheOthersKeepsEveryRecord)
{
    MakeSound();
    std::string data = soundData_;
    const std::vector<uint32_t> blocks = rectest::ChainOffsets(data);
    const uint32_t at = rectest::UserBlock(data, blocks, 40);
    Block b = rectest::HeaderOf(data, at);
    b.SetTextNr(2'000'000);
    rectest::PutHeader(data, at, b);
    const Outcome o = OpenAndWalk(data, soundIndex_);
    ASSERT_TRUE(o.opened);
    EXPECT_TRUE(Whole(o)) << o.walked.size() << " records walked";
    EXPECT_TRUE(Shown(o, 588)) << testing::PrintToString(o.boxes);
    const Outcome again = OpenAndWalk(kvtest::ReadFile(DataPath()), kvtest::ReadFile(indexPath_));
    EXPECT_TRUE(Whole(again));
    EXPECT_TRUE(again.boxes.empty()) << testing::PrintToString(again.boxes);
    watch_.Expect(watch_.count());
    boxes_.backend().Clear();
}

// A record renumbered to the highest number there is, with a right check byte:
// the table cannot be made that long in the engine's memory, and the open
// neither ends the process nor loses the record: it comes back under a new
// number with a box (592), and the index follows.
TEST_F(DamagedOpenTest, ARecordNumberedAtTheLimitKeepsEveryRecord)
{
    MakeSound();
    std::string data = soundData_;
    const std::vector<uint32_t> blocks = rectest::ChainOffsets(data);
    const uint32_t at = rectest::UserBlock(data, blocks, 40);
    Block b = rectest::HeaderOf(data, at);
    b.SetTextNr(99'999'999);
    rectest::PutHeader(data, at, b);
    const Outcome o = OpenAndWalk(data, soundIndex_);
    ASSERT_TRUE(o.opened);
    EXPECT_TRUE(Whole(o)) << o.walked.size() << " records walked";
    EXPECT_TRUE(Shown(o, 592)) << testing::PrintToString(o.boxes);
    const Outcome again = OpenAndWalk(kvtest::ReadFile(DataPath()), kvtest::ReadFile(indexPath_));
    EXPECT_TRUE(Whole(again));
    EXPECT_TRUE(again.boxes.empty()) << testing::PrintToString(again.boxes);
    watch_.Expect(watch_.count());
    boxes_.backend().Clear();
}

// Random damage to either file: a walk that does not give every record once
// comes with a box. The figures go to the test's output.
TEST_F(DamagedOpenTest, RandomDamageNeverLosesRecordsInSilence)
{
    MakeSound();
    const uint32_t runs = kvtest::CampaignCount("KV_DAMAGE_CAMPAIGN_RUNS", 12);
    std::mt19937 rng(kvtest::CampaignSeed(46));
    const std::vector<uint32_t> blocks = rectest::ChainOffsets(soundData_);
    std::map<std::string, uint32_t> figures;
    for (uint32_t run = 0; run < runs; ++run) {
        std::string data = soundData_, index = soundIndex_;
        std::string kind;
        uint32_t word = 0;
        switch (rng() % 6) {
            case 0:
                kind = "chain damage";
                data = rectest::Damaged(soundData_, rectest::Damage(rng() % 8), rng());
                break;
            case 1: {
                kind = "block header word";
                const uint32_t a = blocks[rng() % blocks.size()];
                Block b = rectest::HeaderOf(data, a);
                word = rng() % 4;
                b.SetWord(word, (b.Word(word) & ~0xFFFu) | (rng() & 0xFFF));
                rectest::PutHeader(data, a, b);
                break;
            }
            case 2: {
                kind = "data bit";
                const size_t at = 84 + rng() % (data.size() - 84);
                data[at] = char(uint8_t(data[at]) ^ (1u << (rng() % 8)));
                break;
            }
            case 3: {
                kind = "index bit";
                const size_t at = IndexKopf::kSize + rng() % (index.size() - IndexKopf::kSize);
                index[at] = char(uint8_t(index[at]) ^ (1u << (rng() % 8)));
                break;
            }
            case 4: {
                kind = "index node zeroed";
                const uint32_t clusters = uint32_t((index.size() - IndexKopf::kSize) / kCluster);
                std::memset(index.data() + At(1 + rng() % clusters), 0, kCluster);
                break;
            }
            default:
                kind = "cut file";
                data.resize(84 + rng() % (data.size() - 84));
                break;
        }
        SCOPED_TRACE(kind + " #" + std::to_string(run));
        const Outcome o = OpenAndWalk(data, index);
        const bool whole = o.opened && Whole(o);
        const bool told = !o.boxes.empty();
        if (kind == "block header word")
            kind += " " + std::to_string(word);
        EXPECT_TRUE(whole || told) << o.walked.size() << " records walked without a box, " << kind << ", first "
                                   << (o.walked.empty() ? std::string() : o.walked[0]) << ", " << [&] {
                                          for (uint32_t i = 0; i < o.walked.size(); ++i)
                                              if (o.walked[i] != Name(i))
                                                  return "at " + std::to_string(i) + ": " + o.walked[i];
                                          return std::string("in order");
                                      }();
        ++figures[kind + (whole ? (told ? ": whole, box" : ": whole") : (told ? ": fewer, box" : ": FEWER, SILENT"))];
    }
    for (const auto& [k, n] : figures)
        std::printf("damage campaign: %s: %u\n", k.c_str(), n);
    watch_.Expect(watch_.count());  // the repairs' diagnostics
    boxes_.backend().Clear();
}

// A data file cut short of its header (a disk fault, a copy cut short) whose
// first bytes hold nothing but zeros and a creation stamp looks like a creation
// cut off while its header was written, and one cut to nothing like a file never
// written. Where the index files held keys, the table held records: the open
// shows the box of a file too short and ends, every file as it was. A creation
// cut short or an empty file (its index files missing, or holding no key) still
// opens as an empty table.
TEST_F(DamagedOpenTest, ADataFileCutShortOfItsHeaderIsRefusedWhileItsIndexesHoldKeys)
{
    constexpr uint32_t kLagerSize = 26;  // Name A 10, Ort A 8, Betrag U, Nr U
    constexpr uint32_t kLagerRecords = 549;
    const std::vector<std::string> indexNames = {"Lager", "LaOrt", "LaBetrag", "LaNr"};
    std::vector<uint8_t> record(kLagerSize, 0);
    auto define = [] {
        DB_Tabelle("Lager");
        DB_Feld("Name A 10 HI");
        DB_Feld("Ort A 8 SI_LaOrt");
        DB_Feld("Betrag U SI_LaBetrag");
        DB_Feld("Nr U SI_LaNr");
    };
    auto open = [&] { return DB_Open(record.data(), kLagerSize, 0, 0, 0, Folder().c_str(), 1, 0, 1, 0, 0, 0, Ctx()); };
    auto paths = [&] {
        std::vector<std::string> out = {dir_.str() + "/Lager.DTA"};
        for (const std::string& n : indexNames)
            out.push_back(dir_.str() + "/" + n + ".IDX");
        return out;
    };
    // Each file's bytes; "<none>" for a missing one.
    auto files = [&] {
        std::vector<std::string> out;
        for (const std::string& p : paths())
            out.push_back(fs::exists(p) ? kvtest::ReadFile(p) : "<none>");
        return out;
    };
    auto put = [&](const std::vector<std::string>& bytes) {
        const std::vector<std::string> p = paths();
        for (size_t i = 0; i < p.size(); ++i) {
            if (bytes[i] == "<none>")
                fs::remove(p[i]);
            else
                kvtest::WriteFile(p[i], bytes[i]);
        }
        fs::remove(p[0] + ".TMP");
    };
    // The user records the main index walks to.
    auto walk = [&] {
        TabDef& t = deftest::LastTable();
        uint32_t n = 0, length = 0;
        Index_First(t.file, Ctx());
        if (Index_Status(t.file) == 0 && Index_Get(t.file, record.data(), false, length, nullptr, Ctx()) == 1)
            for (n = 1; n < 2 * kLagerRecords && Index_NextGet(t.file, record.data(), length, Ctx()) == 1;)
                ++n;
        return n;
    };
    auto close = [&] {
        storage::Dict().DBI_AktTabelle = deftest::LastTableNr();
        DB_Close(Ctx());
    };

    // A new table, closed before it held a record, and the same table filled.
    define();
    ASSERT_EQ(open(), tables::kOpenDone);
    close();
    const std::vector<std::string> fresh = files();
    for (size_t i = 1; i < fresh.size(); ++i)
        ASSERT_EQ(fresh[i].size(), IndexKopf::kSize) << indexNames[i - 1] << ": a header alone";
    define();
    ASSERT_EQ(open(), tables::kOpenDone);
    for (uint32_t i = 0; i < kLagerRecords; ++i) {
        std::memset(record.data(), 0, kLagerSize);
        std::snprintf(reinterpret_cast<char*>(record.data()), 11, "L%04u", i);
        std::snprintf(reinterpret_cast<char*>(record.data()) + 10, 9, "O%04u", kLagerRecords - i);
        platform::StoreLE32(record.data() + 18, 7 * i);
        platform::StoreLE32(record.data() + 22, 100'000 - i);
        ASSERT_EQ(Index_Create(deftest::LastTable().file, record.data(), kLagerSize, nullptr, false, Ctx()), 1) << i;
    }
    ASSERT_EQ(walk(), kLagerRecords);
    close();
    const std::vector<std::string> filled = files();
    ASSERT_GT(filled[0].size(), 49u);
    ASSERT_EQ(filled[0].substr(0, 24), std::string(24, '\0'));
    ASSERT_EQ(filled[0].substr(40, 8), std::string(8, '\0')) << "nothing in the first 48 bytes tells of records";
    for (size_t i = 1; i < filled.size(); ++i)
        ASSERT_GT(filled[i].size(), IndexKopf::kSize) << indexNames[i - 1] << " holds keys";

    struct Case {
        const char* what;
        size_t cut;
        const std::vector<std::string>& from;
        bool indexesMissing;
        const char* box;  // the box that ends the open; null: it opens as an empty table
    };
    const char* const tooShort = "Eine Datei enthält zu wenig Daten, ggf. Löschen. Code=1.";
    const char* const version = "Zum Kopieren von Daten aus Versionen vor Korvandi-Version 2.9";
    const Case cases[] = {
        {"filled, cut to 40 bytes", 40, filled, false, tooShort},
        {"filled, cut to 44 bytes", 44, filled, false, tooShort},
        {"filled, cut to 46 bytes", 46, filled, false, tooShort},
        {"filled, cut to 48 bytes", 48, filled, false, tooShort},
        {"filled, cut to 30 bytes", 30, filled, false, tooShort},
        {"filled, cut to 49 bytes", 49, filled, false, version},
        {"filled, cut to 0 bytes", 0, filled, false, tooShort},
        {"a new table's data file empty, its indexes a header each", 0, fresh, false, nullptr},
        {"an empty data file, no index file", 0, fresh, true, nullptr},
        {"a new table's header cut, its indexes a header each", 42, fresh, false, nullptr},
        {"a creation cut, no index file yet", 46, fresh, true, nullptr},
    };
    dicttest::ScopedExitThrows exits;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> before = c.from;
        before[0].resize(c.cut);
        if (c.indexesMissing)
            for (size_t i = 1; i < before.size(); ++i)
                before[i] = "<none>";
        put(before);
        boxes_.backend().Clear();
        boxes_.SetUnexpectedAnswer(1);
        const size_t logged = log_.Texts().size();
        define();
        if (c.box) {
            EXPECT_THROW(open(), dicttest::ExitCalled);
            std::vector<std::string> shown;
            for (const auto& b : boxes_.backend().Boxes())
                shown.push_back(b.text);
            ASSERT_EQ(shown.size(), 1u) << testing::PrintToString(shown);
            EXPECT_NE(shown[0].find(c.box), std::string::npos) << shown[0];
            EXPECT_TRUE(files() == before) << "every file as it was";
            close();
        } else {
            ASSERT_EQ(open(), tables::kOpenDone);
            EXPECT_TRUE(boxes_.backend().Boxes().empty());
            EXPECT_EQ(log_.Texts().size(), logged);
            EXPECT_EQ(walk(), 0u);
            close();
            const std::vector<std::string> after = files();
            EXPECT_EQ(after[0].size(), fresh[0].size()) << "a fresh data file";
            for (size_t i = 1; i < after.size(); ++i)
                EXPECT_EQ(after[i].size(), IndexKopf::kSize) << indexNames[i - 1];
        }
    }
    boxes_.backend().Clear();
}

// A definition that lost an index or part of a key is not opened: its message,
// result 0, and no file is made.
TEST_F(DamagedOpenTest, ARefusedDefinitionIsNotOpened)
{
    struct Case {
        const char* what;
        std::vector<std::string> fields;
        const char* message;
    };
    std::vector<std::string> thirteen = {"Nr U HI"};
    for (int i = 1; i <= 13; ++i)
        thirteen.push_back(std::string("F").append(std::to_string(i)).append(" U SI_X").append(std::to_string(i)));
    const Case cases[] = {
        {"a 13th index", thirteen, "zu viele Indexe (höchstens 12)"},
        {"an 81-byte key", {"A A 30 SI_L", "B A 30 SI_L", "C A 21 SI_L"}, "Schlüssel länger als 80 Bytes"},
        {"a 77-byte key with the counter",
         {"A A 30 SIM_L", "B A 30 SIM_L", "C A 17 SI_L"},
         "Schlüssel länger als 76 Bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint16_t tables = storage::Dict().DBI_AnzahlTabellen;
        boxes_.backend().Clear();
        boxes_.SetUnexpectedAnswer(1);
        DB_Tabelle("Refused");
        for (const std::string& f : c.fields)
            DB_Feld(f.c_str());
        uint32_t size = 0;
        for (uint32_t f = deftest::LastTable().firstField; f <= deftest::LastTable().lastField; ++f)
            size = std::max(size, Feld(f).offset + Feld(f).length);
        std::vector<uint8_t> record(size, 0);
        EXPECT_EQ(DB_Open(record.data(), size, 0, 0, 0, Folder().c_str(), 1, 0, 1, 0, 0, 0, Ctx()),
                  tables::kOpenFailed);
        bool definition = false, cause = false;
        for (const auto& b : boxes_.backend().Boxes()) {
            definition = definition || b.text.find("Tabellendefinition fehlerhaft: Refused") != std::string::npos;
            cause = cause || b.text.find(c.message) != std::string::npos;
        }
        EXPECT_TRUE(definition);
        EXPECT_TRUE(cause);
        EXPECT_EQ(storage::Dict().DBI_AnzahlTabellen, tables);
        EXPECT_TRUE(fs::is_empty(dir_.str()));
        boxes_.backend().Clear();
    }
}

}  // namespace
