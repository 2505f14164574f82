// A small data file built by hand, byte by byte: read by the engine's primitives,
// and written again by them to the same bytes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "storage/blockfile/bat.h"
#include "storage/blockfile/fixture.h"
#include "support/bitcrc.h"
#include "support/tempdir.h"

namespace bftest {
namespace {

// Stores v little-endian in the four bytes from at. The string must already be at least at + 4
// long, as a block of kette bytes and the 84-byte header are.
void Put32(std::string& s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + i] = char(v >> (8 * i));
}

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::vector<uint8_t> Deflate8(const std::vector<uint8_t>& in)
{
    // compress2 takes the room in n and sets n to the count it wrote. So the buffer starts at the
    // bound and is cut to that count.
    uLongf n = compressBound(uLong(in.size()));
    std::vector<uint8_t> out(n);
    EXPECT_EQ(compress2(out.data(), &n, in.data(), uLong(in.size()), 8), Z_OK);
    out.resize(n);
    return out;
}

// One block written by hand: header words with explicit shifts, data, slack.
struct HandBlock {
    // kette is the block's whole length with its 16-byte header. kettZ is the length of the block
    // before it, the back link.
    uint32_t kette, kettZ, textNr, flags;
    // Only the low byte of the record length fits here: r13's 570 bytes give 58.
    uint8_t laengeByte;
    std::vector<uint8_t> stored;

    std::string Bytes() const
    {
        std::string b(kette, '\0');
        // kettZ's low 12 bits sit above kette's 20 here, and its next 8 bits go to bit 20 of word
        // 8.
        Put32(b, 0, (kette & 0xFFFFF) | (kettZ & 0xFFF) << 20);
        Put32(b, 4, textNr);
        Put32(b, 8, uint32_t(stored.size()) | ((kettZ >> 12) & 0xFF) << 20);
        // A free block (0x1000) gets a zero check field and no data copied. It stays zero after
        // its header, while word 8 still holds the stored size.
        const uint32_t kennZ = flags & 0x1000 ? 0 : kvtest::BitCrc32(stored.data(), stored.size()) & 0xFFF;
        Put32(b, 12, kennZ | flags | uint32_t(laengeByte) << 16);
        // Comes last because it overwrites byte 15, the top byte of word 12, with a check over the
        // 15 bytes before it.
        b[15] = char(kvtest::BitCrc32(reinterpret_cast<const uint8_t*>(b.data()), 15) & 0xFF);
        if (!(flags & 0x1000))
            std::memcpy(b.data() + 16, stored.data(), stored.size());
        return b;
    }
};

struct Fixture {
    std::vector<std::vector<uint8_t>> records;  // numbers 10..15
    std::string file;
    uint32_t offsets[6];
};

Fixture BuildByHand()
{
    Fixture f;
    const std::vector<uint8_t> r10 = Bytes("Campingplatz");  // 12 bytes: stored as it is
    const std::vector<uint8_t> r11(100, 0);                  // 100 zeros: E7 61
    std::vector<uint8_t> r12;                                // text without zeros: deflate of the record
    for (int i = 0; i < 20; ++i)
        for (char c : std::string("Stellplatz "))
            r12.push_back(uint8_t(c));
    std::vector<uint8_t> r13, r13coded;  // fields and zero runs: deflate of the zero-run form
    for (int i = 0; i < 10; ++i) {
        for (char c : std::string("Vorzelt Strom 16A")) {
            r13.push_back(uint8_t(c));
            r13coded.push_back(uint8_t(c));
        }
        r13.insert(r13.end(), 40, 0);
        r13coded.push_back(0xE7);
        r13coded.push_back(40 - 3);
    }
    const std::vector<uint8_t> r14 = Bytes("Saison 2025 frei");  // freed later
    const std::vector<uint8_t> r15 = Bytes("Rechnung 4711");
    f.records = {r10, r11, r12, r13, r14, r15};

    const HandBlock blocks[6] = {
        {28, 0, 10, 0x0000, 12, r10},
        {18, 28, 11, 0x2000, 100, {0xE7, 0x61}},
        {0, 18, 12, 0x4000, uint8_t(r12.size()), Deflate8(r12)},
        {0, 0, 13, 0x6000, uint8_t(r13.size()), Deflate8(r13coded)},
        {32, 0, 14, 0x1000, 0, r14},  // free: listed under 14, NrByt kept, data zeroed
        {29, 32, 15, 0x0000, 13, r15},
    };
    std::string body;
    // Blocks start after the 84-byte header; off ends as the file size written at 48.
    uint32_t off = 84, prev = 0;
    for (int i = 0; i < 6; ++i) {
        HandBlock b = blocks[i];
        // Zero means a block just big enough: 16 header bytes plus the stored bytes. This is how
        // the deflated records, whose size is known only here, get their length.
        if (b.kette == 0)
            b.kette = uint32_t(b.stored.size()) + 16;
        // Back links follow the lengths settled in this loop; the first block keeps 0.
        if (i > 0)
            b.kettZ = prev;
        f.offsets[i] = off;
        body += b.Bytes();
        prev = b.kette;
        off += b.kette;
    }
    // Header: version 7, created 1.2.2025 03:04:05, 8 changes (the creation, six
    // writes and one delete), the file size.
    std::string head(84, '\0');
    head[32] = char(0xE9), head[33] = 0x07, head[34] = 2, head[35] = 1;
    head[37] = 3, head[38] = 4, head[39] = 5;
    Put32(head, 48, off);
    Put32(head, 56, 8);
    head[60] = 7;
    f.file = head + body;
    return f;
}

class FixtureFile : public BlockFileTest {};

TEST_F(FixtureFile, HandWrittenCrcMatchesTheKnownVector)
{
    const char* v = "123456789";
    // The known value for the nine digits, so a fault in the hand CRC shows here rather than in
    // every block.
    EXPECT_EQ(kvtest::BitCrc32(reinterpret_cast<const uint8_t*>(v), 9), 0x340BC6D9u);
}

TEST_F(FixtureFile, HandBuiltFileIsReadAndChecked)
{
    const Fixture fx = BuildByHand();
    kvtest::WriteFile(Path("FIXTURE.DTA"), fx.file);
    DataFile f;
    ASSERT_TRUE(f.Open(Path("FIXTURE.DTA")));
    EXPECT_EQ(CheckBlockFile(f), "");
    const BDatei& b = *f.t;
    // Numbers 1 to 9 were never written, so they stay free. They are indexed from 0, giving bounds
    // 0 and 8, and the freed 14 sits at index 13.
    EXPECT_EQ(b.m_BATAnzNew, 15u);
    EXPECT_EQ(b.m_BATFreiNew, 9u);  // numbers 1-9
    EXPECT_EQ(b.m_BATFreiMin, 0u);
    EXPECT_EQ(b.m_BATFreiMax, 8u);
    EXPECT_EQ(b.m_BATFreedNew, 1u);  // the free block under 14
    EXPECT_EQ(b.m_BATFreedMin, 13u);
    EXPECT_EQ(b.m_BATFreedMax, 13u);
    EXPECT_EQ(b.bat[13], BATElement::Freed(fx.offsets[4]));
    EXPECT_EQ(b.letzterSatz, fx.offsets[5]);
    EXPECT_EQ(b.kopf.ChangeCount(), 8);
    for (uint32_t n : {10u, 11u, 12u, 13u, 15u}) {
        std::vector<uint8_t> got;
        ASSERT_TRUE(f.Read(n, got)) << n;
        EXPECT_EQ(got, fx.records[n - 10]) << n;
    }
    std::vector<uint8_t> none;
    EXPECT_FALSE(f.Read(14, none));
    // Five records remain, since 14's block is free.
    EXPECT_EQ(FileSub_GetSatzZahlOhneZugriff(b), 5u);
}

TEST_F(FixtureFile, WrittenByTheCodeEqualsTheHandBuiltFileByteForByte)
{
    const Fixture fx = BuildByHand();
    DataFile f;
    ASSERT_TRUE(f.Create(Path("WRITTEN.DTA")));
    for (uint32_t i = 0; i < 6; ++i) {
        uint32_t n = 10 + i;
        // n is 10 + i, not 0, so each record takes the number the hand-built file gives it.
        ASSERT_EQ(f.Write(n, fx.records[i]), 1) << n;
        EXPECT_EQ(n, 10 + i);
    }
    // The eighth change: it must free 14's block in place for the lengths to match.
    ASSERT_TRUE(f.Delete(14));
    EXPECT_EQ(CheckBlockFile(f), "");
    const std::string written = kvtest::ReadFile(Path("WRITTEN.DTA"));
    // Sizes go first so the byte loop stays in range and stops at the first difference.
    ASSERT_EQ(written.size(), fx.file.size());
    for (size_t i = 0; i < written.size(); ++i)
        ASSERT_EQ(uint8_t(written[i]), uint8_t(fx.file[i])) << "first difference at byte " << i;
}

}  // namespace
}  // namespace bftest
