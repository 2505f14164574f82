// The records where the storage layer meets the server client, read and
// written by name: each named field lands on the bytes the wire has always
// carried it in (offsets written out here, not taken from the records), and
// reads back what was stored without touching its neighbours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/byteorder.h"
#include "storage/services/tablelist.h"
#include "storage/services/tableopenrequest.h"

namespace {

using storage::ServerDataBlock;
using storage::ServerIndexBlock;
using storage::TableOpenRequest;

// One named number field: where it must lie, how wide, and its accessors.
template <typename Record>
struct NamedWord {
    const char* name;
    uint32_t offset, length;
    std::function<void(Record&, uint32_t)> set;
    std::function<uint32_t(const Record&)> get;
};

// Stores a value through the name into a record filled with a marker byte;
// exactly the field's bytes change, little-endian, and the getter reads the
// value back.
template <typename Record>
void CheckWord(const NamedWord<Record>& w, uint32_t value)
{
    SCOPED_TRACE(w.name);
    Record r;
    std::memset(r.bytes, 0xA5, sizeof r.bytes);
    w.set(r, value);
    for (uint32_t i = 0; i < sizeof r.bytes; ++i) {
        const bool inField = i >= w.offset && i < w.offset + w.length;
        const uint8_t want = inField ? uint8_t(value >> (8 * (i - w.offset))) : 0xA5;
        ASSERT_EQ(r.bytes[i], want) << "byte " << i;
    }
    const uint32_t mask = w.length >= 4 ? 0xFFFFFFFFu : (1u << (8 * w.length)) - 1;
    EXPECT_EQ(w.get(r), value & mask);
}

TEST(SeamRecords, TheDataBlocksWordsLieWhereTheWireCarriesThem)
{
    using B = ServerDataBlock;
    const std::vector<NamedWord<B>> words = {
        {"kind", 0, 4, [](B& b, uint32_t v) { b.SetKind(v); }, [](const B& b) { return b.Kind(); }},
        {"size", 4, 4, [](B& b, uint32_t v) { b.SetSize(v); }, [](const B& b) { return b.Size(); }},
        {"records", 8, 4, [](B& b, uint32_t v) { b.SetRecords(v); }, [](const B& b) { return b.Records(); }},
        {"empty entries", 12, 4, [](B& b, uint32_t v) { b.SetEmptyEntries(v); },
         [](const B& b) { return b.EmptyEntries(); }},
        {"freed entries", 16, 4, [](B& b, uint32_t v) { b.SetFreedEntries(v); },
         [](const B& b) { return b.FreedEntries(); }},
        {"lowest changed", 20, 4, [](B& b, uint32_t v) { b.SetLowestChanged(v); },
         [](const B& b) { return b.LowestChanged(); }},
        {"range count", 792, 1, [](B& b, uint32_t v) { b.SetRangeCount(uint8_t(v)); },
         [](const B& b) { return uint32_t(b.RangeCount()); }},
    };
    for (const auto& w : words)
        CheckWord(w, 0x81C3E507u);
    B b;
    b.SetRange(95, 0x11223344u, 0x55667788u);
    EXPECT_EQ(platform::LoadLE32(b.bytes + 24 + 95 * 8), 0x11223344u);
    EXPECT_EQ(platform::LoadLE32(b.bytes + 24 + 95 * 8 + 4), 0x55667788u);
    EXPECT_EQ(b.Ranges(), b.bytes + 24);
}

TEST(SeamRecords, TheIndexBlocksWordsLieWhereTheWireCarriesThem)
{
    using B = ServerIndexBlock;
    const std::vector<NamedWord<B>> words = {
        {"kind", 0, 4, [](B& b, uint32_t v) { b.SetKind(v); }, [](const B& b) { return b.Kind(); }},
        {"size", 4, 4, [](B& b, uint32_t v) { b.SetSize(v); }, [](const B& b) { return b.Size(); }},
        {"free-list head", 8, 4, [](B& b, uint32_t v) { b.SetFreeHead(v); }, [](const B& b) { return b.FreeHead(); }},
        {"root", 12, 4, [](B& b, uint32_t v) { b.SetRoot(v); }, [](const B& b) { return b.Root(); }},
        {"range count", 784, 1, [](B& b, uint32_t v) { b.SetRangeCount(uint8_t(v)); },
         [](const B& b) { return uint32_t(b.RangeCount()); }},
    };
    for (const auto& w : words)
        CheckWord(w, 0x81C3E507u);
    B b;
    b.SetRange(0, 7, 9);
    EXPECT_EQ(platform::LoadLE32(b.bytes + 16), 7u);
    EXPECT_EQ(b.UnpackedSize(), 7u);
}

// The entry view that handles both kinds alike agrees with the blocks' names.
TEST(SeamRecords, TheEntryViewMatchesTheBlocks)
{
    ServerDataBlock d;
    d.SetKind(2);
    d.SetRangeCount(5);
    d.SetRange(0, 10, 20);
    EXPECT_EQ(storage::EntryFields::Kind(d.bytes), 2u);
    EXPECT_EQ(storage::kTableFields.RangeCount(d.bytes), 5u);
    EXPECT_EQ(storage::kTableFields.Ranges(d.bytes), d.Ranges());
    EXPECT_EQ(storage::EntryFields::Info(d.bytes), d.bytes + 4);
    ServerIndexBlock x;
    storage::kIndexFields.SetRangeCount(x.bytes, 3);
    EXPECT_EQ(x.RangeCount(), 3u);
    EXPECT_EQ(storage::kIndexFields.Ranges(x.bytes), x.Ranges());
    EXPECT_EQ(storage::kTableFields.info.length, 20u);
    EXPECT_EQ(storage::kIndexFields.info.length, 12u);
}

TEST(SeamRecords, TheTableOpenRequestsFieldsLieWhereTheServerReadsThem)
{
    using R = TableOpenRequest;
    const std::vector<NamedWord<R>> words = {
        {"table number", 0, 2, [](R& r, uint32_t v) { r.SetTableNr(uint16_t(v)); },
         [](const R& r) { return uint32_t(r.TableNr()); }},
        {"growth reserve", 12, 4, [](R& r, uint32_t v) { r.SetGrowthReserve(v); },
         [](const R& r) { return r.GrowthReserve(); }},
        {"index count", 16, 1, [](R& r, uint32_t v) { r.SetIndexCount(uint8_t(v)); },
         [](const R& r) { return uint32_t(r.IndexCount()); }},
        {"first request value", 17, 4, [](R& r, uint32_t v) { r.SetRequest1(v); },
         [](const R& r) { return r.Request1(); }},
        {"second request value", 21, 4, [](R& r, uint32_t v) { r.SetRequest2(v); },
         [](const R& r) { return r.Request2(); }},
    };
    for (const auto& w : words)
        CheckWord(w, 0x81C3E507u);
    R r;
    r.SetCreate(true);
    EXPECT_EQ(r.bytes[2], 1);
    EXPECT_TRUE(r.Create());
    r.SetCreate(false);
    EXPECT_EQ(r.bytes[2], 0);
}

struct NameCase {
    const char* given;
    const char* stored;  // what the field holds before its zero (at most 8 characters)
};

TEST(SeamRecords, TheShortNameTakesBytesThreeToElevenAndEndsWithAZero)
{
    const NameCase cases[] = {{"", ""},
                              {"A", "A"},
                              {"KUNDE", "KUNDE"},
                              {"ARTIKEL1", "ARTIKEL1"},
                              {"ARTIKEL12", "ARTIKEL1"},
                              {"LONGERNAMES", "LONGERNA"}};
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.given);
        TableOpenRequest r;
        std::memset(r.bytes, 0xEE, sizeof r.bytes);
        r.SetShortName(c.given);
        EXPECT_EQ(r.bytes[2], 0xEE);
        EXPECT_EQ(r.bytes[12], 0xEE);
        const std::string kept = c.stored;
        EXPECT_EQ(std::string(r.ShortName()), kept);
        EXPECT_EQ(std::memcmp(r.bytes + 3, kept.data(), kept.size()), 0);
        EXPECT_EQ(r.bytes[3 + kept.size()], 0) << "a zero ends the name inside its field";
    }
    // A peer's record whose name fills the field is read to the field's end.
    TableOpenRequest full;
    std::memcpy(full.bytes + 3, "KUNDENxyz", 9);
    full.bytes[12] = 'Q';
    EXPECT_EQ(full.ShortName(), "KUNDENxyz");
}

}  // namespace
