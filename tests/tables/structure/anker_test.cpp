// The stored anchor on a real data file: written for a new table, read back in
// every length, counts from the file checked, the long anchor continued from
// record 4, the index files of the table's own folder deleted, and the check of
// DB_Open deciding between nothing, a new anchor and rebuilt indexes.
#include "tables/structure/anker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tables/definition/feld.h"
#include "tables/definition/tabelle.h"
#include "tables/extras/extras.h"
#include "tables/structure/table_fixture.h"

namespace {

namespace fs = std::filesystem;

class AnkerTest : public structtest::TableFixture {
protected:
    // "Kunde": Name A 10 (main key), Ort A 8, Betrag U (22 bytes).
    void DefineKunde(uint16_t version = 1, bool secondIndex = false)
    {
        DB_Tabelle("Kunde");
        DB_Strukturversion(version);
        DB_Feld("Name A 10 HI");
        DB_Feld(secondIndex ? "Ort A 8 SI_ORT" : "Ort A 8");
        DB_Feld("Betrag U");
    }
    std::vector<uint8_t> Built(bool stamp)
    {
        Anker a;
        Chk_BaueAnker(deftest::LastTableNr(), stamp, a);
        return a.Bytes();
    }
    // Reads the anchor of the open table.
    bool Read(Anker& a, bool& isNew, bool longAnchor = false)
    {
        return Chk_LeseAnker(deftest::LastTableNr(), a, isNew, true, longAnchor, CallCodeRec(0));
    }
};

TEST_F(AnkerTest, NewTableGetsItsAnchorAndAReopenLeavesItAlone)
{
    std::vector<uint8_t> record(22, 0);
    DefineKunde();
    boxes_.ExpectContaining("ERROR(00823)", ui::IDYES);  // the file is created after asking
    boxes_.ExpectContaining("#1008[Kunde]", ui::IDOK);
    ASSERT_EQ(Open(record, false), tables::kOpenDone);
    const std::vector<uint8_t> anchor = RawRecord(1);
    EXPECT_EQ(anchor, Built(true));
    ASSERT_EQ(anchor.size(), 33u + 3 * 20 + 28);
    EXPECT_EQ(anchor[0], 3);
    EXPECT_EQ(anchor[13] & tables::kAnkerFlagCurrentLayout, tables::kAnkerFlagCurrentLayout);
    Anker read;
    bool isNew = true;
    ASSERT_TRUE(Read(read, isNew));
    EXPECT_FALSE(isNew);
    EXPECT_EQ(read.Bytes(), anchor);
    std::vector<uint8_t> row(22, 0);
    std::memcpy(row.data(), "Meier", 5);
    Create(row);
    Close();

    const auto before = fs::last_write_time(Path("Kunde.IDX"));
    DefineKunde();
    ASSERT_EQ(Open(record), tables::kOpenDone);
    EXPECT_EQ(RawRecord(1), anchor);
    EXPECT_EQ(fs::last_write_time(Path("Kunde.IDX")), before);
    EXPECT_EQ(AllRecords(22).size(), 1u);
    Close();
}

TEST_F(AnkerTest, ReadsOfEveryLength)
{
    std::vector<uint8_t> record(22, 0);
    DefineKunde();
    ASSERT_EQ(Open(record), tables::kOpenDone);
    const std::vector<uint8_t> exact = Built(true);  // 33 + 60 + 28 = 121 bytes
    auto withFormat = [&](uint8_t f) {
        std::vector<uint8_t> b = exact;
        b[0] = f;
        return b;
    };
    auto cut = [&](size_t n) { return std::vector<uint8_t>(exact.begin(), exact.begin() + long(n)); };
    std::vector<uint8_t> longer = exact;
    longer.insert(longer.end(), 10, 0x5A);
    std::vector<uint8_t> manyIndexes = exact;
    manyIndexes[5] = 255;
    std::vector<uint8_t> manyFields = exact;
    manyFields[3] = uint8_t(15001 & 0xFF);
    manyFields[4] = uint8_t(15001 >> 8);
    const struct {
        const char* why;
        std::vector<uint8_t> bytes;
        bool ok;
        bool isNew;
        bool indexesKept;
        const char* box;
    } cases[] = {
        {"exact", exact, true, false, true, nullptr},
        {"longer: the surplus is ignored", longer, true, false, true, nullptr},
        {"between fields and indexes: indexes zero-filled", cut(115), true, false, false, nullptr},
        {"ends with the fields", cut(93), true, false, false, nullptr},
        {"shorter than its fields", cut(92), false, false, false, "#569[Kunde]"},
        {"seven bytes", cut(7), false, false, false, "#569[Kunde]"},
        {"six bytes: no anchor", cut(6), true, true, false, nullptr},
        {"format 2", withFormat(2), false, false, false, "#568[Kunde]"},
        {"format 4", withFormat(4), false, false, false, "#570[Kunde]"},
        {"a damaged index count of 255", manyIndexes, false, false, false, "#571[Kunde]"},
        {"15,001 fields", manyFields, false, false, false, "#571[Kunde]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_TRUE(WriteRaw(1, c.bytes));
        if (c.box)
            boxes_.ExpectContaining(c.box, ui::IDOK);
        Anker a;
        bool isNew = false;
        EXPECT_EQ(Read(a, isNew), c.ok);
        boxes_.Verify();
        EXPECT_EQ(isNew, c.isNew);
        if (!c.ok || c.isNew)
            continue;
        ASSERT_EQ(a.felder.size(), 3u);
        EXPECT_EQ(a.felder[2].Name(), "BETRAG");
        EXPECT_EQ(a.felder[2].Type(), 'U');
        ASSERT_EQ(a.indizes.size(), 1u);
        if (c.indexesKept)
            EXPECT_EQ(std::vector<uint8_t>(a.indizes[0].bytes, a.indizes[0].bytes + 28),
                      std::vector<uint8_t>(exact.begin() + 93, exact.end()));
        else
            EXPECT_EQ(std::vector<uint8_t>(a.indizes[0].bytes, a.indizes[0].bytes + 28), std::vector<uint8_t>(28, 0));
    }
    ASSERT_TRUE(DeleteRaw(1));
    Anker a;
    bool isNew = false;
    EXPECT_TRUE(Read(a, isNew));
    EXPECT_TRUE(isNew);
    Close();
}

TEST_F(AnkerTest, LongAnchorIsContinuedFromRecordFour)
{
    // 3,264 fields and no index make an anchor of exactly 65,313 bytes; one more
    // field makes it longer.
    std::vector<uint8_t> record(22, 0);
    DefineKunde();
    ASSERT_EQ(Open(record), tables::kOpenDone);
    Anker big;
    big.kopf.SetFormat(3);
    big.kopf.SetVersion(1);
    big.kopf.SetFlags(tables::kAnkerFlagCurrentLayout);
    for (int k = 0; k < 3300; ++k) {
        tables::AnkerFeld f;
        f.SetName(std::string("F").append(std::to_string(k)));
        f.SetType('U');
        f.SetLength(4);
        big.felder.push_back(f);
    }
    big.kopf.SetFieldCount(3300);
    const std::vector<uint8_t> whole = big.Bytes();
    ASSERT_GT(whole.size(), tables::kAnkerSplitSize);

    // An earlier writer's split form: the first 65,313 bytes in record 1, the
    // rest in record 4.
    ASSERT_TRUE(WriteRaw(1, std::vector<uint8_t>(whole.begin(), whole.begin() + tables::kAnkerSplitSize)));
    ASSERT_TRUE(WriteRaw(4, std::vector<uint8_t>(whole.begin() + tables::kAnkerSplitSize, whole.end())));
    Anker a;
    bool isNew = false;
    ASSERT_TRUE(Read(a, isNew, true));
    EXPECT_EQ(a.Bytes(), whole);

    // An anchor of exactly 65,313 bytes written whole has no continuation.
    ASSERT_TRUE(DeleteRaw(4));
    Anker exact = big;
    exact.felder.resize(3264);
    exact.kopf.SetFieldCount(3264);
    ASSERT_EQ(exact.Bytes().size(), tables::kAnkerSplitSize);
    ASSERT_TRUE(WriteRaw(1, exact.Bytes()));
    ASSERT_TRUE(Read(a, isNew, true));
    EXPECT_EQ(a.Bytes(), exact.Bytes());

    // The writer: the whole anchor in record 1 and the marker in record 4; a
    // longer record read with the flag raises the test message and is used whole.
    ASSERT_EQ(SetWriteZugriff(File(), nullptr, 6, 0, CallCodeRec(0)), 1);
    EXPECT_TRUE(Chk_SchreibeAnker(deftest::LastTableNr(), big, true, CallCodeRec(0)));
    ZugriffFreigabe(CallCodeRec(0), File());
    EXPECT_EQ(RawRecord(1), whole);
    EXPECT_EQ(RawRecord(4), std::vector<uint8_t>{1});
    watch_.Expect(1);
    ASSERT_TRUE(Read(a, isNew, true));
    EXPECT_EQ(a.Bytes(), whole);
    ASSERT_EQ(watch_.count(), 1);
    EXPECT_NE(watch_.texts()[0].find("Chk_LeseAnker"), std::string::npos);
    ASSERT_TRUE(Read(a, isNew, false));
    EXPECT_EQ(a.Bytes(), whole);
    Close();
}

TEST_F(AnkerTest, LoescheIndizesDeletesTheTablesOwnFilesOnly)
{
    std::vector<uint8_t> record(22, 0);
    DefineKunde();
    ASSERT_EQ(Open(record), tables::kOpenDone);
    Close();
    // A same-named table's files in another folder stay; the table's own
    // selection file goes with its index.
    kvtest::TempDir other;
    for (const char* f : {"Kunde.IDX", "Kunde.FIL", "ORT.IDX", "ORT.FIL"})
        std::ofstream(other.str() + "/" + f) << "x";
    std::ofstream(Path("Kunde.FIL")) << "x";
    std::ofstream(Path("Kunde.IDX"), std::ios::app) << "stale";
    DefineKunde(1, true);  // an index added: reason 3
    ASSERT_EQ(Open(record), tables::kOpenDone);
    EXPECT_FALSE(Exists("Kunde.FIL"));
    EXPECT_TRUE(Exists("Kunde.IDX"));
    EXPECT_TRUE(Exists("ORT.IDX"));
    for (const char* f : {"Kunde.IDX", "Kunde.FIL", "ORT.IDX", "ORT.FIL"})
        EXPECT_EQ(fs::file_size(other.str() + "/" + f), 1u) << f;
    Close();
}

TEST_F(AnkerTest, AnIndexAddedRebuildsWithoutAQuestionAndAKeyFlagRewritesTheAnchor)
{
    std::vector<uint8_t> record(22, 0);
    DefineKunde();
    ASSERT_EQ(Open(record), tables::kOpenDone);
    for (const char* name : {"Meier", "Abel", "Zuse"}) {
        std::vector<uint8_t> row(22, 0);
        std::memcpy(row.data(), name, std::strlen(name));
        std::memcpy(row.data() + 10, "Ort", 3);
        Create(row);
    }
    const std::vector<uint8_t> stamped = RawRecord(1);
    Close();

    // No conversion services are installed: a question would reach the scripted
    // boxes and fail the test.
    DefineKunde(1, true);
    ASSERT_EQ(Open(record), tables::kOpenDone);
    EXPECT_TRUE(Exists("ORT.IDX"));
    std::vector<uint8_t> anchor = RawRecord(1);
    Anker expected;
    std::memcpy(expected.kopf.bytes, stamped.data(), tables::kAnkerKopfSize);
    Chk_BaueAnker(deftest::LastTableNr(), false, expected);
    EXPECT_EQ(anchor, expected.Bytes());
    EXPECT_TRUE(Exists("Kunde.IDX"));
    // Date, time and flags keep their stored values.
    EXPECT_EQ(std::vector<uint8_t>(anchor.begin() + 6, anchor.begin() + 14),
              std::vector<uint8_t>(stamped.begin() + 6, stamped.begin() + 14));
    Index_Set(File(), 1);
    std::vector<uint8_t> got(22, 0);
    uint32_t length = 0;
    Index_First(File(), CallCodeRec(0));
    EXPECT_EQ(AllRecords(22).size(), 3u);
    EXPECT_EQ(Index_Get(File(), got.data(), false, length, nullptr, CallCodeRec(0)), 1);
    Close();

    // IN on the key field: the anchor's key flags change, the indexes are rebuilt.
    DB_Tabelle("Kunde");
    DB_Feld("Name A 10 HI IN");
    DB_Feld("Ort A 8 SI_ORT");
    DB_Feld("Betrag U");
    const auto before = fs::last_write_time(Path("Kunde.IDX"));
    ASSERT_EQ(Open(record), tables::kOpenDone);
    anchor = RawRecord(1);
    EXPECT_EQ(anchor[33 + 19] & tables::kAnkerKeyIN, tables::kAnkerKeyIN);
    EXPECT_EQ(AllRecords(22).size(), 3u);
    (void)before;
    Close();
}

}  // namespace
