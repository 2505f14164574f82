// The description of tables, indexes, ranges and lists: build then parse gives
// the record back for every kind of entry, a hand-written description reads
// into the right fields, and every malformed or oversized one is refused with
// its message before anything is copied out of bounds.
#include "serverclient/tables/description.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/byteorder.h"
#include "serverclient/channel/clientsocket.h"
#include "serverclient/channel/serverpacket.h"
#include "support/scripted_boxes.h"
#include "ui/boxes/message_box.h"

namespace {

using storage::InUseInfo;
using storage::kIndexFields;
using storage::kTableFields;
using storage::TableList;
using Bytes = std::vector<uint8_t>;

// These tests exercise Server_BaueBereichsKopf, which writes a storage::TableList as a tagged
// description behind a 40-byte packet header, and Server_LeseEmpfangsDaten, which parses such a
// packet back into a record and an InUseInfo. SetEntry and SetLocks fill records with distinct
// byte patterns, so a byte copied to the wrong place makes a memcmp fail. Packet wraps a
// hand-written description in a type-5 header with its end offset at byte 36. RoundTrip builds a
// description and parses it into a fresh record. For each malformed input, a Rejection row gives
// the message box text expected through ScriptedBoxes and the connection status that should
// follow.
std::unique_ptr<storage::TableList> NewRecord() { return std::make_unique<storage::TableList>(); }

// Fills a table or index entry: kind, information bytes from `mark`, and
// either n ranges or (kinds 4 and 6) the 4 extra bytes.
void SetEntry(uint8_t* e, const storage::EntryFields& f, uint32_t kind, uint32_t n, uint8_t mark)
{
    // A kind-0 entry gets only its kind and keeps zero information bytes, which matches its 3-byte
    // form in the description: the tag plus a 16-bit table number.
    storage::EntryFields::SetKind(e, kind);
    if (kind == 0)
        return;
    // Information bytes run mark, mark+1 and so on, so every entry's bytes differ from every other
    // entry's.
    for (uint32_t b = 0; b < f.info.length; ++b)
        storage::EntryFields::Info(e)[b] = uint8_t(mark + b);
    // Kinds 4 and 6 store 4 extra bytes where the ranges would begin. This makes a table entry of
    // kind 4 or 6 27 bytes long (3 + 20 information + 4) instead of 23.
    if (kind == 4 || kind == 6)
        platform::StoreLE32(f.Ranges(e), 0xA0B0C0D0u + mark);
    if (kind == 2) {
        // Each range is 8 bytes, two little-endian 32-bit values; range r of mark 3 holds 3020 +
        // 10r... more exactly 3000 + 10r and 3005 + 10r.
        for (uint32_t r = 0; r < n; ++r) {
            platform::StoreLE32(f.Ranges(e) + 8 * r, mark * 1000 + r * 10);
            platform::StoreLE32(f.Ranges(e) + 8 * r + 4, mark * 1000 + r * 10 + 5);
        }
        f.SetRangeCount(e, uint8_t(n));
    }
}

// Each lock entry starts with a 32-bit record number 500 + e, and its remaining bytes differ per
// entry. A zero record number ends a list when it is built, so these numbers are never zero.
void SetLocks(storage::TableList& rec, uint32_t t, uint32_t n)
{
    for (uint32_t e = 0; e < n; ++e) {
        uint8_t* l = rec.LockEntry(t, e);
        platform::StoreLE32(l, 500 + e);
        for (uint32_t b = 4; b < storage::TableList::kLockEntrySize; ++b)
            l[b] = uint8_t(e + b);
    }
}

class Description : public ::testing::Test {
protected:
    // Refused descriptions change Verbindungsstatus, so the value is saved here and restored in
    // TearDown to keep the other tests unaffected.
    void SetUp() override { status_ = serverclient::ServerClient().Verbindungsstatus; }
    void TearDown() override { serverclient::ServerClient().Verbindungsstatus = status_; }

    // A packet of type 5 with this description behind the first 40 bytes; the
    // end offset is the packet's length unless given.
    static Bytes Packet(const Bytes& description, int64_t end = -1)
    {
        Bytes p(40 + description.size(), 0);
        std::copy(description.begin(), description.end(), p.begin() + 40);
        ServerPaketKopf& k = ServerPaketKopf::At(p.data());
        k.SetSizeInhalt(uint32_t(p.size()));
        k.SetBefehl(5);
        k.SetCode(1);
        // An end of -1 means the packet's length. The rejection rows pass 44 or 39 to push the end
        // past SizeInhalt or pull it in front of the description.
        platform::StoreLE32(&p[36], end < 0 ? uint32_t(p.size()) : uint32_t(end));
        return p;
    }

    // Builds the record's description and parses it into a fresh record.
    static std::unique_ptr<storage::TableList> RoundTrip(const storage::TableList& rec, Bytes& packet)
    {
        // The buffer has the largest packet size, so a full record can only fail by its own size.
        // The packet is then cut to SizeInhalt, so the parser sees only the bytes that were built.
        packet.assign(serverclient::kMaxPacketSize, 0);
        uint8_t start[40] = {};
        // The command set in the start header is carried into the built packet;
        // AListEndsAtItsFirstZeroWhenBuilt checks that it comes out as 11.
        ServerPaketKopf::At(start).SetBefehl(11);
        EXPECT_TRUE(Server_BaueBereichsKopf(start, rec, packet.data(), uint32_t(packet.size())));
        packet.resize(ServerPaketKopf::At(packet.data()).SizeInhalt());
        auto back = NewRecord();
        storage::InUseInfo inUse;
        EXPECT_TRUE(Server_LeseEmpfangsDaten(packet.data(), uint32_t(packet.size()), *back, inUse));
        return back;
    }

    uint8_t status_ = 0;
};

TEST_F(Description, EveryKindOfTableAndIndexComesBack)
{
    // The first tag of the description by kind: 2 without ranges is 18 / 34.
    const uint8_t tableTags[] = {16, 17, 18, 19, 20, 21, 22, 23};
    // Each is the length of the table entry: 3 for kind 0, 27 for kinds 4 and 6 with their extra
    // bytes, and 23 for the rest. The byte right after it is the index's tag, 32 + kind.
    const uint32_t tableLengths[] = {3, 23, 23, 23, 27, 23, 27, 23};
    for (uint32_t kind = 0; kind < 8; ++kind) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        auto rec = NewRecord();
        rec->SetTableCount(1);
        rec->SetTableNumber(0, uint16_t(200 + kind));
        SetEntry(rec->TableEntry(0), storage::kTableFields, kind, 0, uint8_t(kind * 16));
        rec->SetIndexCount(0, 1);
        SetEntry(rec->IndexEntry(0, 0), storage::kIndexFields, kind, 0, uint8_t(kind * 16 + 1));
        Bytes packet;
        auto back = RoundTrip(*rec, packet);
        ASSERT_GT(packet.size(), 40u);
        EXPECT_EQ(packet[40], tableTags[kind]);
        EXPECT_EQ(packet[40 + tableLengths[kind]], 32 + kind);
        EXPECT_EQ(std::memcmp(back->Bytes(), rec->Bytes(), storage::TableList::kSize), 0);
    }
}

// A record read again clears only the places its last group used: after a
// group of three tables with indexes, ranges, locks and changed tables, a
// description of one table leaves exactly what a fresh record reads from it.
TEST_F(Description, AGroupReadAfterALargerOneLeavesNothingOfIt)
{
    auto large = NewRecord();
    large->SetTableCount(3);
    for (uint32_t t = 0; t < 3; ++t) {
        large->SetTableNumber(t, uint16_t(10 + t));
        SetEntry(large->TableEntry(t), storage::kTableFields, 2, 5, uint8_t(t + 1));
        large->SetIndexCount(t, 2);
        SetEntry(large->IndexEntry(t, 0), storage::kIndexFields, 2, 3, uint8_t(t + 7));
        SetEntry(large->IndexEntry(t, 1), storage::kIndexFields, 4, 0, uint8_t(t + 9));
        SetLocks(*large, t, 4);
    }
    large->SetChangedTable(0, 12);
    large->SetChangedTable(1, 40);
    auto small = NewRecord();
    small->SetTableCount(1);
    small->SetTableNumber(0, 11);
    SetEntry(small->TableEntry(0), storage::kTableFields, 3, 0, 5);

    Bytes largePacket, smallPacket;
    // First a three-table description is parsed into the record. Then a one-table description is
    // parsed over it, and the result must match a fresh parse byte for byte.
    auto reused = RoundTrip(*large, largePacket);
    auto fresh = RoundTrip(*small, smallPacket);
    ASSERT_EQ(reused->TableCount(), 3);
    storage::InUseInfo inUse;
    ASSERT_TRUE(Server_LeseEmpfangsDaten(smallPacket.data(), uint32_t(smallPacket.size()), *reused, inUse));
    EXPECT_EQ(std::memcmp(reused->Bytes(), fresh->Bytes(), storage::TableList::kSize), 0);
    // Clear must leave all kSize bytes zero even after a record of three tables.
    reused->Clear();
    EXPECT_TRUE(
        std::all_of(reused->Bytes(), reused->Bytes() + storage::TableList::kSize, [](uint8_t b) { return b == 0; }));
}

TEST_F(Description, RangesOneToNinetySixLockListsAndChangedTablesComeBack)
{
    auto rec = NewRecord();
    rec->SetTableCount(100);
    for (uint32_t t = 0; t < 100; ++t) {
        rec->SetTableNumber(t, uint16_t(t * 2 + 1));
        // Range counts 1 to 96 all occur; tables 96 to 99 repeat counts 1 to 4.
        const uint32_t n = t % 96 + 1;
        SetEntry(rec->TableEntry(t), storage::kTableFields, 2, n, uint8_t(t));
        // All 16 indexes of every table would not fit one packet: the first 40 have some.
        rec->SetIndexCount(t, uint8_t(t < 40 ? t % 17 : 0));
        for (uint32_t i = 0; i < rec->IndexCount(t); ++i)
            SetEntry(rec->IndexEntry(t, i), storage::kIndexFields, i % 3 ? i % 8 : 2, 96 - (t + i) % 96,
                     uint8_t(i + t));
        // t % 13 gives lock lists of 0 to 12 entries, and 12 is the largest the parser accepts.
        // The 60 changed tables below are likewise the most it accepts.
        SetLocks(*rec, t, t % 13);
    }
    for (uint32_t i = 0; i < 60; ++i)
        rec->SetChangedTable(i, uint16_t(259 - i));
    Bytes packet;
    auto back = RoundTrip(*rec, packet);
    EXPECT_EQ(std::memcmp(back->Bytes(), rec->Bytes(), storage::TableList::kSize), 0);
}

// A record is reused from packet to packet and cleared only where its counts
// say it was used: after the largest description and then a small one it
// holds what a fresh record would, and cleared it reads as zero throughout.
TEST_F(Description, AReusedRecordHoldsOnlyTheLastDescription)
{
    auto big = NewRecord();
    big->SetTableCount(100);
    for (uint32_t t = 0; t < 100; ++t) {
        big->SetTableNumber(t, uint16_t(t + 1));
        SetEntry(big->TableEntry(t), storage::kTableFields, 2, 96, uint8_t(t));
        // Six tables carry all 16 indexes with 50 ranges each, and every table has 96 ranges,
        // which makes the description as large as the test can fit. The EXPECT_TRUE inside
        // RoundTrip checks that it still fits.
        big->SetIndexCount(t, uint8_t(t < 6 ? 16 : t % 3));
        for (uint32_t i = 0; i < big->IndexCount(t); ++i)
            SetEntry(big->IndexEntry(t, i), storage::kIndexFields, 2, 50, uint8_t(i + t));
        SetLocks(*big, t, t % 13);
    }
    for (uint32_t i = 0; i < 60; ++i)
        big->SetChangedTable(i, uint16_t(i + 1));
    auto small = NewRecord();
    small->SetTableCount(1);
    small->SetTableNumber(0, 7);
    SetEntry(small->TableEntry(0), storage::kTableFields, 3, 0, 9);
    small->SetIndexCount(0, 1);
    SetEntry(small->IndexEntry(0, 0), storage::kIndexFields, 1, 0, 3);

    Bytes bigPacket, smallPacket;
    // The small record's round trip comes first, so fresh holds a small record that never saw the
    // big one.
    auto fresh = RoundTrip(*small, smallPacket);
    RoundTrip(*big, bigPacket);
    auto reused = NewRecord();
    storage::InUseInfo inUse;
    ASSERT_TRUE(Server_LeseEmpfangsDaten(bigPacket.data(), uint32_t(bigPacket.size()), *reused, inUse));
    ASSERT_EQ(reused->TableCount(), 100);
    ASSERT_TRUE(Server_LeseEmpfangsDaten(smallPacket.data(), uint32_t(smallPacket.size()), *reused, inUse));
    EXPECT_EQ(std::memcmp(reused->Bytes(), fresh->Bytes(), storage::TableList::kSize), 0);

    // The big description is parsed again so that Clear has to zero every place it used.
    ASSERT_TRUE(Server_LeseEmpfangsDaten(bigPacket.data(), uint32_t(bigPacket.size()), *reused, inUse));
    reused->Clear();
    EXPECT_TRUE(
        std::all_of(reused->Bytes(), reused->Bytes() + storage::TableList::kSize, [](uint8_t b) { return b == 0; }));
}

TEST_F(Description, AListEndsAtItsFirstZeroWhenBuilt)
{
    auto rec = NewRecord();
    rec->SetTableCount(1);
    rec->SetTableNumber(0, 9);
    SetLocks(*rec, 0, 5);
    // A zero record number in entry 2 ends the lock list, so entries 3 and 4 are never written.
    // Tag 2 then carries a count of 2, as the expected bytes show.
    platform::StoreLE32(rec->LockEntry(0, 2), 0);  // the list ends here
    rec->SetChangedTable(0, 4);
    rec->SetChangedTable(1, 0);
    rec->SetChangedTable(2, 8);
    Bytes packet;
    auto back = RoundTrip(*rec, packet);
    const Bytes expected = {16, 9, 0, 2, 2};
    ASSERT_GE(packet.size(), 45u);
    EXPECT_EQ(Bytes(packet.begin() + 40, packet.begin() + 45), expected);
    // The total is 3 bytes for table 9, 2 for the lock tag and count, 140 for the two 70-byte lock
    // entries, and 4 for the changed-table tag, its count and table 4. The zero at index 1 ended
    // that list, so table 8 is dropped.
    EXPECT_EQ(packet.size(), 40u + 3 + 2 + 140 + 4);
    EXPECT_EQ(platform::LoadLE32(back->LockEntry(0, 1)), 501u);
    EXPECT_EQ(platform::LoadLE32(back->LockEntry(0, 2)), 0u);
    EXPECT_EQ(back->ChangedTable(0), 4);
    EXPECT_EQ(back->ChangedTable(2), 0);
    // The header: lengths and the end offset.
    const ServerPaketKopf& k = ServerPaketKopf::At(packet.data());
    EXPECT_EQ(k.SizeInhalt(), packet.size());
    EXPECT_EQ(k.SizeUnkompr(), packet.size());
    EXPECT_EQ(platform::LoadLE32(&packet[36]), packet.size());
    EXPECT_EQ(k.Befehl(), 11);
}

// A description written by hand, byte by byte, read into the record's fields.
TEST_F(Description, AHandWrittenDescriptionReadsIntoItsFields)
{
    // Table numbers are little-endian 16-bit values, so 7, 0 reads as table 7.
    Bytes d = {16, 7, 0};  // table 7, kind 0
    // Table 42, kind 2 with 2 ranges (tag 49).
    d.insert(d.end(), {49, 42, 0});
    for (int b = 0; b < 20; ++b)
        d.push_back(uint8_t(0x40 + b));
    // Two ranges, 0x10 to 0x20 and 0x100 to 0x110. Ranges(t1) + 8 therefore reads the second
    // range's start.
    d.insert(d.end(), {0x10, 0, 0, 0, 0x20, 0, 0, 0, 0x00, 1, 0, 0, 0x10, 1, 0, 0});
    // Index of kind 4 (tag 36): 12 bytes information, 4 extra.
    d.push_back(36);
    for (int b = 0; b < 12; ++b)
        d.push_back(uint8_t(0x60 + b));
    d.insert(d.end(), {1, 2, 3, 4});
    // Index of kind 2 with one range (tag 144).
    d.push_back(144);
    for (int b = 0; b < 12; ++b)
        d.push_back(uint8_t(0x70 + b));
    d.insert(d.end(), {5, 0, 0, 0, 9, 0, 0, 0});
    // Lock list of one entry: record 77.
    d.insert(d.end(), {2, 1, 77, 0, 0, 0});
    // The 4 bytes of record 77 plus these 66 bytes make one 70-byte lock entry, so byte 69 of the
    // entry is 0x33.
    d.insert(d.end(), 66, uint8_t(0x33));
    // In-use information: reason 3, table 42, computer 12 "PC1", user 5 "Anna".
    d.push_back(3);
    Bytes inuse(80, 0);
    inuse[0] = 3;
    inuse[12] = 42;
    inuse[14] = 12;
    std::memcpy(&inuse[16], "PC1", 3);
    inuse[48] = 5;
    std::memcpy(&inuse[50], "Anna", 4);
    d.insert(d.end(), inuse.begin(), inuse.end());
    // Changed tables 3 and 259.
    d.insert(d.end(), {0, 2, 3, 0, 3, 1});

    ScriptedBoxes boxes;
    const Bytes p = Packet(d);
    auto rec = NewRecord();
    storage::InUseInfo info;
    ASSERT_TRUE(Server_LeseEmpfangsDaten(p.data(), uint32_t(p.size()), *rec, info));
    ASSERT_EQ(rec->TableCount(), 2);
    EXPECT_EQ(rec->TableNumber(0), 7);
    EXPECT_EQ(storage::EntryFields::Kind(rec->TableEntry(0)), 0u);
    EXPECT_EQ(rec->IndexCount(0), 0);
    EXPECT_EQ(rec->TableNumber(1), 42);
    const uint8_t* t1 = rec->TableEntry(1);
    EXPECT_EQ(storage::EntryFields::Kind(t1), 2u);
    EXPECT_EQ(storage::EntryFields::Info(t1)[19], 0x53);
    EXPECT_EQ(storage::kTableFields.RangeCount(t1), 2);
    EXPECT_EQ(platform::LoadLE32(storage::kTableFields.Ranges(t1) + 8), 0x100u);
    EXPECT_EQ(platform::LoadLE32(storage::kTableFields.Ranges(t1) + 12), 0x110u);
    ASSERT_EQ(rec->IndexCount(1), 2);
    EXPECT_EQ(storage::EntryFields::Kind(rec->IndexEntry(1, 0)), 4u);
    EXPECT_EQ(platform::LoadLE32(storage::kIndexFields.Ranges(rec->IndexEntry(1, 0))), 0x04030201u);
    EXPECT_EQ(storage::kIndexFields.RangeCount(rec->IndexEntry(1, 0)), 0);
    EXPECT_EQ(storage::kIndexFields.RangeCount(rec->IndexEntry(1, 1)), 1);
    EXPECT_EQ(platform::LoadLE32(storage::kIndexFields.Ranges(rec->IndexEntry(1, 1)) + 4), 9u);
    EXPECT_EQ(platform::LoadLE32(rec->LockEntry(1, 0)), 77u);
    EXPECT_EQ(rec->LockEntry(1, 0)[69], 0x33);
    EXPECT_EQ(platform::LoadLE32(rec->LockEntry(1, 1)), 0u);
    EXPECT_EQ(info.Reason(), 3u);
    EXPECT_EQ(info.Table(), 42);
    EXPECT_EQ(info.ComputerNr(), 12);
    EXPECT_EQ(info.ComputerName(), "PC1");
    EXPECT_EQ(info.UserNr(), 5);
    EXPECT_EQ(info.UserName(), "Anna");
    EXPECT_EQ(rec->ChangedTable(0), 3);
    EXPECT_EQ(rec->ChangedTable(1), 259);
    EXPECT_EQ(rec->ChangedTable(2), 0);
}

// Each row pairs one malformed packet with the part of the expected message after "P0=" and the
// Verbindungsstatus that should follow the refusal.
struct Rejection {
    const char* why;
    Bytes description;
    int64_t end;          // -1: the packet's length
    int64_t available;    // -1: the packet's length
    std::string message;  // the part of the message after "P0="
    uint8_t status;
};

Bytes Repeat(const Bytes& entry, int n)
{
    Bytes out;
    for (int i = 0; i < n; ++i)
        out.insert(out.end(), entry.begin(), entry.end());
    return out;
}

Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(Description, MalformedAndOversizedDescriptionsAreRefused)
{
    const Bytes table = {16, 1, 0};
    Bytes locks13 = {2, 13};
    locks13.insert(locks13.end(), 13 * 70, uint8_t(1));
    Bytes changed61 = {0, 61};
    changed61.insert(changed61.end(), 122, uint8_t(2));
    // With 96 ranges the entry needs 40 + 3 + 20 + 768 = 831 bytes, but the packet ends at 823.
    // Those two numbers appear as P2 and P3.
    Bytes rangesShort = {143, 1, 0};  // 96 ranges announced, 95 given
    rangesShort.insert(rangesShort.end(), 20 + 95 * 8, uint8_t(0));
    // Messages with code 1 or 2 leave the status at 2, and those with code 3 leave it at 0. Other
    // worked examples: in "101 tables" P2 is 340 = 40 + 100 * 3, the offset of the 101st tag; in
    // "17 indexes" P2 is 59 = 40 + 3 + 16; {16, 4, 1} is table 0x0104 = 260.
    const Rejection rows[] = {
        {"end beyond SizeInhalt", table, 44, -1, "1 P1= P2=40 P3=44 P4=43 P5=5 P6=1", 2},
        {"SizeInhalt beyond the bytes there", table, -1, 42, "1 P1= P2=40 P3=43 P4=43 P5=5 P6=1", 2},
        {"tag 1", {1}, -1, -1, "2 P1= 0 P2= 40 P3= 41 ", 2},
        {"tag 44", Concat(table, {44}), -1, -1, "2 P1= 40 P2= 43 P3= 44 ", 2},
        {"tag 47: kind 2 without ranges is 18", {47, 1, 0}, -1, -1, "2 P1= 40 P2= 40 ", 2},
        {"tag 240", {240}, -1, -1, "2 P1= 240 P2= 40 ", 2},
        {"one byte short of the end", Concat(table, {0}), -1, -1, "3 P1=0 P2=45 P3=44 ", 0},
        {"an entry past the end", rangesShort, -1, -1, "3 P1=143 P2=831 P3=823 ", 0},
        {"a count byte at the end", Concat(table, {2}), -1, -1, "3 P1=2 P2=45 P3=44 ", 0},
        {"an end before the description", table, 39, -1, "3 P1=0 P2=40 P3=39 ", 0},
        {"101 tables", Repeat(table, 101), -1, -1, "2 P1= 16 P2= 340 ", 2},
        {"17 indexes", Concat(table, Repeat({32}, 17)), -1, -1, "2 P1= 32 P2= 59 ", 2},
        {"an index before any table", {32}, -1, -1, "2 P1= 32 P2= 40 ", 2},
        {"a lock list before any table", {2, 0}, -1, -1, "2 P1= 0 P2= 40 ", 2},
        {"13 lock entries", Concat(table, locks13), -1, -1, "2 P1= 0 P2= 43 ", 2},
        {"61 changed tables", changed61, -1, -1, "2 P1= 0 P2= 40 ", 2},
        {"table number 260", {16, 4, 1}, -1, -1, "2 P1= 16 P2= 40 ", 2},
    };
    for (const Rejection& r : rows) {
        SCOPED_TRACE(r.why);
        Bytes p = Packet(r.description, r.end);
        if (r.available >= 0)
            p.resize(size_t(r.available));  // the buffer ends here: the sanitizer sees any read behind it
        // The status starts at 1, so the expected 2 or 0 shows that the refusal itself set it.
        serverclient::ServerClient().Verbindungsstatus = 1;
        ScriptedBoxes boxes;
        boxes.ExpectContaining("wurden ungültige Daten empfangen (bitte notieren). P0=" + r.message, ui::IDOK);
        auto rec = NewRecord();
        storage::InUseInfo info;
        EXPECT_FALSE(Server_LeseEmpfangsDaten(p.data(), uint32_t(p.size()), *rec, info));
        EXPECT_EQ(serverclient::ServerClient().Verbindungsstatus, r.status);
        // Even a refused parse must leave a table count within kMaxTables, so a later reader of
        // the record stays inside its arrays.
        EXPECT_LE(rec->TableCount(), storage::TableList::kMaxTables);
    }
}

TEST_F(Description, AnEmptyDescriptionIsValid)
{
    ScriptedBoxes boxes;
    const Bytes p = Packet({});
    auto rec = NewRecord();
    storage::InUseInfo info;
    EXPECT_TRUE(Server_LeseEmpfangsDaten(p.data(), uint32_t(p.size()), *rec, info));
    EXPECT_EQ(rec->TableCount(), 0);
}

TEST_F(Description, ARecordOutOfBoundsOrTooBigIsNotBuilt)
{
    struct Row {
        const char* why;
        void (*spoil)(storage::TableList&);
        uint32_t capacity;
    } rows[] = {
        {"101 tables", [](storage::TableList& r) { r.SetTableCount(101); }, serverclient::kMaxPacketSize},
        {"17 indexes", [](storage::TableList& r) { r.SetIndexCount(0, 17); }, serverclient::kMaxPacketSize},
        {"kind 8", [](storage::TableList& r) { storage::EntryFields::SetKind(r.TableEntry(0), 8); },
         serverclient::kMaxPacketSize},
        {"97 ranges", [](storage::TableList& r) { storage::kTableFields.SetRangeCount(r.TableEntry(0), 97); },
         serverclient::kMaxPacketSize},
        {"one byte too small", [](storage::TableList&) {}, 40 + 31 - 1},
        {"smaller than the packet start", [](storage::TableList&) {}, 30},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        auto rec = NewRecord();
        rec->SetTableCount(1);
        // The base entry is kind 2 with one range: 23 + 8 = 31 bytes. A capacity of 40 + 31 - 1 is
        // therefore exactly one byte too small.
        SetEntry(rec->TableEntry(0), storage::kTableFields, 2, 1, 3);  // 23 + 8 bytes
        r.spoil(*rec);
        Bytes dest(r.capacity, 0);
        const uint8_t start[40] = {};
        EXPECT_FALSE(Server_BaueBereichsKopf(start, *rec, dest.data(), r.capacity));
    }
    // A whole record does not fit one packet.
    auto full = NewRecord();
    full->SetTableCount(100);
    for (uint32_t t = 0; t < 100; ++t) {
        // Every table has 96 ranges and 16 indexes with 96 ranges each. This is valid in every
        // field but larger than kMaxPacketSize, so the builder must refuse it for size alone.
        SetEntry(full->TableEntry(t), storage::kTableFields, 2, 96, 1);
        full->SetIndexCount(t, 16);
        for (uint32_t i = 0; i < 16; ++i)
            SetEntry(full->IndexEntry(t, i), storage::kIndexFields, 2, 96, 2);
    }
    Bytes dest(serverclient::kMaxPacketSize, 0);
    const uint8_t start[40] = {};
    EXPECT_FALSE(Server_BaueBereichsKopf(start, *full, dest.data(), uint32_t(dest.size())));
}

TEST(InUseInfo, NamesStayWithinTheirFieldsAndControlCharactersAreMasked)
{
    storage::InUseInfo info;
    // The 30-byte computer name is filled completely with no terminator, and the session number
    // byte right after it is non-zero. ComputerName must still stop at 30 characters.
    std::memset(info.bytes + storage::InUseInfo::kComputerName.offset, 'X', 30);
    info.bytes[storage::InUseInfo::kSessionNr.offset] = 'Y';  // right behind the name, no zero between
    std::memcpy(info.bytes + storage::InUseInfo::kUserName.offset, "A\nB\x1b[2J\x7f", 8);
    EXPECT_EQ(info.ComputerName(), std::string(30, 'X'));
    // Newline, escape and DEL each become '?', while printable characters such as "[2J" stay. The
    // UTF-8 bytes of "ü" pass through unchanged.
    EXPECT_EQ(storage::ShownName(info.UserName()), "A?B?[2J?");
    EXPECT_EQ(storage::ShownName("Müller"), "Müller");
}

}  // namespace
