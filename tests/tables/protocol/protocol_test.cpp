// The change protocol on real tables: the lengths of an entry, the rebuilt new
// value, entry numbers per main record, fields left out, records cut to the
// protocol table, damaged entries, and a failed write that is reported.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/messages/readonly.h"
#include "base/services/apphooks_base.h"
#include "platform/byteorder.h"
#include "support/serverlog.h"
#include "tables/protocol/protocol.h"
#include "tables/write/write_fixture.h"

namespace {

using namespace tables;

// Each test opens a main table and its protocol table through OpenTables. It then writes entries
// by changing the main record against an old copy taken by Start. The entries are read back in
// index order with Entries and turned back into old and new texts with Values.
class ProtocolTest : public writetest::WriteFixture {
protected:
    // "Artikel": the main table; "ArtProt": its protocol table, keyed by the
    // article number (the prefix) and the entry number of the given type.
    void OpenTables(const char* entryNumberType = "U", uint32_t dataLength = 400)
    {
        // By position the fields are 0 Nr, 1 Bez, 2 Preis, 3 Kurz (S), 4 Intern (NOPRO), 5 Memo
        // and 6 Roh. Put and At address fields by these numbers.
        main_ = Open("Artikel",
                     {"Nr A 6 HI", "Bez A 20", "Preis L", "Kurz S 10", "Intern A 8 NOPRO", "Memo M 100", "Roh F 6"});
        const std::string nr = std::string("LfdNr ") + entryNumberType + " HI";
        const std::string data = "Daten F " + std::to_string(dataLength);
        prot_ = Open("ArtProt", {"Nr A 6 HI", nr.c_str(), data.c_str()});
        Tab(main_).protocolOn = 1;
        Tab(main_).protocolTable = prot_;
        Tab(main_).protocolKind = 0;
        // The prefix length is 6, the length of the main key Nr. The protocol record therefore
        // starts with the article number, and an entry begins at byte 6.
        Tab(prot_).protocolPrefixLength = 6;
        Use(main_);
    }

    // Sets the main record to key `nr` and remembers it as the old record.
    std::vector<uint8_t> Start(const std::string& nr)
    {
        Use(main_);
        Zero(main_);
        Put(main_, 0, nr);
        // Copies the main record with only the key set, as the old record to compare against.
        return std::vector<uint8_t>(Rec(main_), Rec(main_) + T(main_).file.recordSize1);
    }

    ProtokollErgebnis Write(const std::vector<uint8_t>& old)
    {
        return DB_ProtokollSchreiben(main_, old.data(), 0, 0, 1);
    }

    // The protocol records in index order: prefix (the article number) and entry.
    struct Entry {
        std::string nr;
        std::vector<uint8_t> bytes;  // the entry (after the prefix)
        // The entry number is stored as a little-endian signed 32-bit value.
        int32_t number() const { return platform::LoadLE32s(bytes.data() + kProtoEntryNr); }
        std::string ident() const
        {
            // Reads the field name up to its first zero byte and keeps at most 16 characters.
            return std::string(reinterpret_cast<const char*>(&bytes[kProtoIdent])).substr(0, 16);
        }
        ProtokollLaengen lengths() const
        {
            // The lengths are read in the order old length, shared prefix, shared suffix and new
            // length.
            return {platform::LoadLE16(&bytes[kProtoL1]), platform::LoadLE16(&bytes[kProtoC1]),
                    platform::LoadLE16(&bytes[kProtoC2]), platform::LoadLE16(&bytes[kProtoL2])};
        }
    };
    std::vector<Entry> Entries()
    {
        std::vector<Entry> out;
        Use(prot_);
        // Walks the protocol table by index 1 from its first record. The 10000 cap stops the loop
        // even if the status never ends it.
        DB_FirstByCode(1);
        while (DB_Status() == 0 && out.size() < 10000) {
            if (DB_Get(0, 3, 1) == 1) {
                const uint8_t* r = Rec(prot_);
                // Splits each record into the 6-byte article number and the entry after it.
                out.push_back({Text(prot_, 0), std::vector<uint8_t>(r + 6, r + T(prot_).file.recordSize1)});
            }
            DB_Next(1);
        }
        Use(main_);
        return out;
    }
    void Values(const Entry& e, std::string& oldText, std::string& newText)
    {
        CStr20000 a, b;
        DB_ProtokollWerte(a, b, prot_, e.bytes.data(), uint32_t(e.bytes.size()));
        oldText.assign(a.GetText(), size_t(a.Length()));
        newText.assign(b.GetText(), size_t(b.Length()));
    }
    static void PutS(uint16_t t, int k, const std::string& s)
    {
        // An S field holds a length byte followed by the characters. The field is zeroed first so
        // bytes from a longer earlier value do not remain.
        uint8_t* p = At(t, k);
        std::memset(p, 0, Feld(Tab(t).firstField + k).length);
        p[0] = uint8_t(s.size());
        std::memcpy(p + 1, s.data(), s.size());
    }

    void CheckEntryNumbers(const char* type);

    uint16_t main_ = 0, prot_ = 0;
};

TEST(ProtocolLengths, PrefixAndSuffixAreSharedOnlyByTexts)
{
    struct Case {
        uint8_t type;
        std::string before, after;
        uint32_t length;
        ProtokollLaengen want;
        const char* reason;
    } cases[] = {
        {'A', "ABCDEF", "AXCDEF", 10, {6, 1, 4, 6}, "the second character changed"},
        {'A', "", "x", 10, {0, 0, 0, 1}, "empty to one character"},
        {'A', "ABC", "ABCD", 10, {3, 3, 0, 4}, "appended: the whole old value is the prefix"},
        {'A', "AAA", "AA", 10, {3, 2, 0, 2}, "the suffix never overlaps the prefix"},
        {'A', "ABCDEFGHIJ", "ABCDEFGHIJ", 10, {10, 10, 0, 10}, "a field without a zero byte"},
        {'M', "Zeile1\nZeile2", "Zeile1\nZeile3", 40, {13, 12, 0, 13}, "memo text"},
        {'S',
         "\x03"
         "abc",
         "\x04"
         "abXc",
         10,
         {3, 2, 1, 4},
         "S: the characters after the length byte"},
        {'S',
         "\x7F"
         "ab",
         "\x01"
         "a",
         4,
         {3, 1, 0, 1},
         "S: a length byte beyond the field is cut"},
        {'F', std::string("ab\0c\0\0", 6), std::string("ab\0d\0\0", 6), 6, {4, 3, 0, 4}, "F: trailing zeros"},
        {'W', "\x01\x00", "\x02\x00", 2, {2, 0, 0, 2}, "numbers compare whole"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // Both values are zero-padded to the field length and cut if longer.
        std::vector<uint8_t> a(c.length, 0), b(c.length, 0);
        std::memcpy(a.data(), c.before.data(), std::min<size_t>(c.before.size(), c.length));
        std::memcpy(b.data(), c.after.data(), std::min<size_t>(c.after.size(), c.length));
        EXPECT_EQ(ProtokollVergleich(c.type, a.data(), b.data(), c.length), c.want);
    }
}

TEST_F(ProtocolTest, TheSecondCharacterOfASixCharacterTextStoresOneByte)
{
    OpenTables();
    Make(main_, {"A1", "ABCDEF"});
    const std::vector<uint8_t> old = Start("A1");
    std::vector<uint8_t> before = old;
    // Start left Bez empty in the old copy. The stored value "ABCDEF" is placed there so the old
    // record matches the saved one.
    std::memcpy(before.data() + Feld(Tab(main_).firstField + 1).offset, "ABCDEF", 6);
    Put(main_, 1, "AXCDEF");
    EXPECT_EQ(Write(before), ProtokollErgebnis::kWritten);
    const std::vector<Entry> e = Entries();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].nr, "A1");
    EXPECT_EQ(e[0].number(), 1);
    EXPECT_EQ(e[0].ident(), "BEZ");
    EXPECT_EQ(e[0].bytes[kProtoType], 'A');
    EXPECT_EQ(platform::LoadLE16(&e[0].bytes[kProtoLengthOrWidth]), 20);
    EXPECT_EQ(e[0].bytes[kProtoFunction], 1);
    EXPECT_EQ(e[0].lengths(), (ProtokollLaengen{6, 1, 4, 6}));
    // The values area holds the whole old value (6 bytes) and then only the new middle part: 6 − 1
    // − 4 = 1 byte, "X".
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&e[0].bytes[kProtoValues]), 7), "ABCDEFX");
    EXPECT_EQ(e[0].bytes[kProtoValues + 7], 0) << "nothing after the middle part";
    PackedDate d;
    std::memcpy(&d, &e[0].bytes[kProtoDate], 4);
    EXPECT_TRUE(PackedDate::Equal(d, PackedDate(15, 6, 2024)));
    std::string a, b;
    Values(e[0], a, b);
    EXPECT_EQ(a, "ABCDEF");
    EXPECT_EQ(b, "AXCDEF");
}

TEST_F(ProtocolTest, EveryNewValueIsRebuiltExactlyFromRandomPairs)
{
    OpenTables();
    // The fixed seed makes every run draw the same texts. The alphabet includes two bytes above
    // 0x7F, so non-ASCII characters are covered too.
    std::mt19937 random(20261214);
    const auto text = [&](size_t max) {
        std::string s(random() % (max + 1), ' ');
        for (char& c : s)
            c = "abAB\x80\xFC"[random() % 6];
        return s;
    };
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        const std::string nr = "R" + std::to_string(round);
        // S texts are capped at 9 characters, because the 10-byte Kurz field spends one byte on
        // the length. Bez texts may fill all 20 bytes, even without a closing zero.
        const std::string s1 = text(9), s2 = text(9), a1 = text(20), a2 = text(20);
        std::vector<uint8_t> old = Start(nr);
        PutS(main_, 3, s1);
        Put(main_, 1, a1);
        // The old record is taken after s1 and a1 are set. The write then compares them with s2
        // and a2.
        old.assign(Rec(main_), Rec(main_) + T(main_).file.recordSize1);
        PutS(main_, 3, s2);
        Put(main_, 1, a2);
        Write(old);
        std::vector<Entry> mine;
        for (const Entry& e : Entries())
            if (e.nr == nr)
                mine.push_back(e);
        for (const Entry& e : mine) {
            std::string before, after;
            Values(e, before, after);
            if (e.ident() == "KURZ") {
                EXPECT_EQ(before, s1);
                EXPECT_EQ(after, s2);
            } else {
                ASSERT_EQ(e.ident(), "BEZ");
                EXPECT_EQ(before, a1);
                EXPECT_EQ(after, a2);
            }
        }
        // An unchanged field writes no entry, so the count is the number of fields that really
        // changed.
        EXPECT_EQ(mine.size(), size_t(s1 != s2) + size_t(a1 != a2));
    }
}

// Two changed fields of one save get consecutive numbers, the first entry of a
// record 1, and the entries of the neighbours on either side are not counted.
void ProtocolTest::CheckEntryNumbers(const char* type)
{
    OpenTables(type);
    // "B" and "A" sort on either side of "AB". Their single entries would disturb the count for
    // "AB" if the seek for the highest number crossed into a neighbour.
    for (const char* nr : {"B", "A"}) {
        std::vector<uint8_t> old = Start(nr);
        Put(main_, 1, "x");
        Write(old);
    }
    std::vector<uint8_t> old = Start("AB");
    Put(main_, 1, "eins");
    Put(main_, 2, "zwei");
    EXPECT_EQ(Write(old), ProtokollErgebnis::kWritten);
    old = Start("AB");
    Put(main_, 1, "drei");
    EXPECT_EQ(Write(old), ProtokollErgebnis::kWritten);
    std::vector<std::pair<std::string, int32_t>> got;
    for (const Entry& e : Entries())
        got.emplace_back(e.nr, e.number());
    // The index orders entries by article number, then by entry number. "AB" gets 1 and 2 from its
    // first save and 3 from its second.
    const std::vector<std::pair<std::string, int32_t>> want = {{"A", 1}, {"AB", 1}, {"AB", 2}, {"AB", 3}, {"B", 1}};
    EXPECT_EQ(got, want);
}

TEST_F(ProtocolTest, EntryNumbersCountPerMainRecordWithAnUnsignedNumber) { CheckEntryNumbers("U"); }

// A signed entry number sorts -1 first: the seek must use its highest value.
TEST_F(ProtocolTest, EntryNumbersCountPerMainRecordWithASignedNumber) { CheckEntryNumbers("L"); }

TEST_F(ProtocolTest, FieldsLeftOutWriteNothing)
{
    OpenTables();
    struct Suppress : base::AppHooks {
        // An application hook that asks for every protocol entry to be suppressed.
        bool ProtokollUnterdruecken() override { return true; }
    } suppress;
    std::vector<uint8_t> old = Start("N1");
    // Field 4, Intern, is marked NOPRO, so changing it alone writes nothing.
    Put(main_, 4, "intern");
    EXPECT_EQ(Write(old), ProtokollErgebnis::kNothing) << "NOPRO";
    {
        // The hook applies only inside this block. The scoped object removes it at the block's
        // end.
        base::ScopedAppHooks hooks(&suppress);
        Put(main_, 1, "x");
        EXPECT_EQ(Write(old), ProtokollErgebnis::kNothing) << "the application suppresses it";
    }
    EXPECT_EQ(DB_ProtokollSchreiben(main_, nullptr, 0, 0, 1), ProtokollErgebnis::kNothing) << "no old record";
    Tab(main_).protocolOn = 0;
    EXPECT_EQ(Write(old), ProtokollErgebnis::kNothing) << "protocol off";
    Tab(main_).protocolOn = 1;
    Tab(main_).protocolTable = storage::kNoProtocolTable;
    EXPECT_EQ(Write(old), ProtokollErgebnis::kNothing) << "no protocol table";
    EXPECT_TRUE(Entries().empty());
    // None of these early exits changes the current table.
    EXPECT_EQ(storage::Dict().DBI_AktTabelle, main_);
}

TEST_F(ProtocolTest, AValueTooLongForTheProtocolRecordIsCutMarkedAndStillConsistent)
{
    OpenTables("U", 80);  // a protocol record of 90 bytes: 39 for the values
    // The room is what is left of the protocol record after the 6-byte prefix and the entry head.
    const uint32_t room = T(prot_).file.recordSize1 - 6 - kProtoValues;
    ASSERT_LT(room, 60u);
    std::vector<uint8_t> old = Start("C1");
    Put(main_, 5, std::string(90, 'o'));
    old.assign(Rec(main_), Rec(main_) + T(main_).file.recordSize1);
    // Old is 90 'o' and new is 80 'o' followed by 10 'n'. Uncut, the stored parts would be 90 +
    // (90 − 80 − 0) = 100 bytes, more than room.
    Put(main_, 5, std::string(80, 'o') + std::string(10, 'n'));
    EXPECT_EQ(Write(old), ProtokollErgebnis::kWritten);
    const std::vector<Entry> e = Entries();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].bytes[kProtoFlags], kProtoFlagCut);
    ProtokollLaengen l;
    ASSERT_TRUE(ProtokollLaengenLesen(e[0].bytes.data(), uint32_t(e[0].bytes.size()), l));
    // The stored bytes are the whole old value plus the new middle part: L1 + L2 − C1 − C2.
    EXPECT_LE(l.L1 + l.L2 - l.C1 - l.C2, room);
    std::string a, b;
    Values(e[0], a, b);
    EXPECT_EQ(a, std::string(l.L1, 'o'));
    const std::string fullNew = std::string(80, 'o') + std::string(10, 'n');
    EXPECT_EQ(b, fullNew.substr(0, l.L2)) << "the new value keeps its beginning";
}

TEST_F(ProtocolTest, DamagedStoredLengthsStayInBounds)
{
    OpenTables();
    std::vector<uint8_t> old = Start("D1");
    Put(main_, 1, "Wert");
    ASSERT_EQ(Write(old), ProtokollErgebnis::kWritten);
    const Entry good = Entries().at(0);
    struct Case {
        uint32_t at;
        uint16_t value;
        const char* reason;
    } cases[] = {
        {kProtoL1, 0xFFFF, "old length beyond the record"},
        {kProtoC1, 5, "prefix longer than the old value"},
        {kProtoC2, 3, "suffix longer than the old value after the prefix"},
        {kProtoL2, 0xFFF0, "new length beyond the record"},
        {kProtoL2, 1, "new value shorter than the shared parts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // A sound entry (L1 2, C1 1, C2 1, L2 4) with one length damaged.
        Entry bad = good;
        platform::StoreLE16(&bad.bytes[kProtoL1], 2);
        platform::StoreLE16(&bad.bytes[kProtoC1], 1);
        platform::StoreLE16(&bad.bytes[kProtoC2], 1);
        platform::StoreLE16(&bad.bytes[kProtoL2], 4);
        ProtokollLaengen l;
        // This checks that the undamaged version passes, so the failure below comes only from the
        // one damaged value.
        ASSERT_TRUE(ProtokollLaengenLesen(bad.bytes.data(), uint32_t(bad.bytes.size()), l));
        platform::StoreLE16(&bad.bytes[c.at], c.value);
        std::string a, b;
        Values(bad, a, b);
        EXPECT_EQ(a, kDamagedEntryText);
        EXPECT_EQ(b, kDamagedEntryText);
    }
    // An entry shorter than its head.
    CStr20000 a, b;
    // Twenty bytes are fewer than the entry head needs.
    DB_ProtokollWerte(a, b, prot_, good.bytes.data(), 20);
    EXPECT_STREQ(a.GetText(), kDamagedEntryText);
}

TEST_F(ProtocolTest, TheEntryFindsItsTableAndFieldOrSaysWhatIsMissing)
{
    OpenTables();
    std::vector<uint8_t> old = Start("F1");
    Put(main_, 1, "Wert");
    ASSERT_EQ(Write(old), ProtokollErgebnis::kWritten);
    Entry e = Entries().at(0);
    int32_t t = 0, f = 0;
    // Finds the main table and the field whose name matches the entry's identifier.
    DB_ProtokollFeldSuchen(t, f, prot_, e.bytes.data());
    EXPECT_EQ(t, main_);
    EXPECT_EQ(f, int32_t(Tab(main_).firstField + 1));
    // "bEz" is written with its closing zero, so the name differs from "BEZ" only in case.
    std::memcpy(&e.bytes[kProtoIdent], "bEz\0", 4);
    DB_ProtokollFeldSuchen(t, f, prot_, e.bytes.data());
    EXPECT_EQ(f, int32_t(Tab(main_).firstField + 1)) << "case does not matter";
    // No field of the main table has this name.
    std::memcpy(&e.bytes[kProtoIdent], "BEZX", 4);
    std::string a, b;
    Values(e, a, b);
    EXPECT_EQ(a, kNoFieldText);
    // With the kind byte set to 2 the entry no longer resolves to a main table. The lookup then
    // reports -1 for both table and field.
    e.bytes[kProtoKind] = 2;
    Values(e, a, b);
    EXPECT_EQ(b, kNoMainTableText);
    DB_ProtokollFeldSuchen(t, f, prot_, e.bytes.data());
    EXPECT_EQ(t, -1);
    EXPECT_EQ(f, -1);
}

TEST_F(ProtocolTest, AnEntryThatIsNotCreatedIsReported)
{
    OpenTables();
    std::vector<uint8_t> old = Start("E1");
    Put(main_, 1, "a");
    Put(main_, 2, "b");
    kvtest::FakeServerLog log;
    // In read-only mode the protocol write fails. Bez and Preis each bring a T808 box followed by
    // their own message, and all four are confirmed with OK.
    base::SetReadOnlyMode(true);
    boxes_.ExpectContaining("T808", ui::IDOK);
    boxes_.ExpectContaining("Protokolleintrag nicht geschrieben, Tabelle: Artikel, Feld: BEZ", ui::IDOK);
    boxes_.ExpectContaining("T808", ui::IDOK);
    boxes_.ExpectContaining("Protokolleintrag nicht geschrieben, Tabelle: Artikel, Feld: PREIS", ui::IDOK);
    EXPECT_EQ(Write(old), ProtokollErgebnis::kFailed);
    base::SetReadOnlyMode(false);
    int reported = 0;
    for (const std::string& t : log.Texts())
        reported += t.find("Protokolleintrag nicht geschrieben") != std::string::npos;
    EXPECT_GE(reported, 2);  // each in its own line (the boxes are logged too)
    EXPECT_TRUE(Entries().empty());
}

}  // namespace
