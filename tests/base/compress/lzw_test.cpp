#include "base/compress/lzw.h"

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/compress/lzw_test_codec.h"

namespace {

using Bytes = std::vector<uint8_t>;
using lzw_test::Encode;
using lzw_test::PackCodes;

struct Result {
    bool ok;
    Bytes data;
};

Result ExpandCodes(const Bytes& src, uint32_t capacity)
{
    Bytes buf(capacity + 16, 0xAA);
    uint32_t len = uint32_t(src.size());
    const bool ok = LzwExpand(buf.data(), src.data(), len, capacity);
    EXPECT_LE(len, capacity);
    for (size_t i = capacity; i < buf.size(); ++i)
        EXPECT_EQ(buf[i], 0xAA) << "written past the capacity at " << i;
    buf.resize(std::min(len, capacity));
    return {ok, buf};
}

Bytes LzwText(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

TEST(Lzw, HandBuiltStreams)
{
    struct Case {
        const char* name;
        std::vector<uint32_t> codes;
        bool ok;
        std::string out;
    };
    const Case cases[] = {
        {"literals", {'A', 'B', 'C'}, true, "ABC"},
        {"repeated string: code equal to the next one", {'a', 256, 257}, true, "aaaaaa"},
        {"repeated string on a longer entry", {'a', 'b', 256, 258}, true, "abababa"},
        {"code above the next one ends the stream at its end", {'A', 300}, true, "A"},
        {"code above the next one with input left is invalid", {'A', 300, 'B', 'C'}, false, "A"},
        {"first code must be a byte", {300, 'A'}, false, ""},
        {"first code equal to the next one is invalid", {256}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result r = ExpandCodes(PackCodes(c.codes), 100);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.data, LzwText(c.out));
    }
}

TEST(Lzw, EmptySourceWritesNothing)
{
    uint8_t out[4];
    uint32_t len = 0;
    EXPECT_TRUE(LzwExpand(out, nullptr, len, sizeof out));
    EXPECT_EQ(len, 0u);
    // A single byte cannot hold a 9-bit code: the input has ended.
    const uint8_t one = 0x41;
    len = 1;
    EXPECT_TRUE(LzwExpand(out, &one, len, sizeof out));
    EXPECT_EQ(len, 0u);
}

TEST(Lzw, TableRestartsAt256AfterEntry2047)
{
    // 1793 literal codes fill entries 256..2047 (widths 9, 10 and 11). The table then
    // starts again: the next code is read at 9 bits, and entry 256 is redefined as the
    // last literal followed by the first byte of the next code.
    std::vector<uint32_t> codes;
    std::string want;
    for (uint32_t i = 0; i < 1793; ++i) {
        const char ch = char('a' + i % 26);
        codes.push_back(uint8_t(ch));
        want += ch;
    }
    const char last = want.back();
    codes.push_back('Z');  // read at 9 bits, defines 256 = last + 'Z'
    codes.push_back(256);  // below the next code 257: the new entry 256
    want += 'Z';
    want += last;
    want += 'Z';
    Result r = ExpandCodes(PackCodes(codes), 4000);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.data, LzwText(want));
}

TEST(Lzw, RoundTripsThroughMoreThanOneTableRestart)
{
    std::mt19937 rng(3);
    for (int round = 0; round < 20; ++round) {
        Bytes src(1 + rng() % 40000);
        const uint32_t alphabet = 2 + rng() % 60;
        for (auto& b : src)
            b = uint8_t('0' + rng() % alphabet);
        Result r = ExpandCodes(Encode(src), uint32_t(src.size()));
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.data, src);
    }
    const Bytes text = LzwText("TOBEORNOTTOBEORTOBEORNOT#TOBEORNOTTOBEORTOBEORNOT");
    // The tables are left as they are between calls; every call rebuilds what it uses.
    EXPECT_EQ(ExpandCodes(Encode(text), 200).data, text);
}

TEST(Lzw, FullDestinationStopsWithTrue)
{
    const Bytes text = LzwText("TOBEORNOTTOBEORTOBEORNOT");
    const Bytes packed = Encode(text);
    for (uint32_t cap = 0; cap < text.size(); ++cap) {
        SCOPED_TRACE(cap);
        Result r = ExpandCodes(packed, cap);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.data, Bytes(text.begin(), text.begin() + cap));
    }
    uint32_t len = uint32_t(packed.size());
    EXPECT_TRUE(LzwExpand(nullptr, packed.data(), len, 100));  // no destination: no room
    EXPECT_EQ(len, 0u);
}

TEST(Lzw, LoopOfPrefixesAfterTheRestartIsRefused)
{
    // Codes 97, 256, 257, ..., 2047 each define the next entry as the one before plus
    // 'a', so entry 257 extends 256 and the last, 2047, extends 2046. After the restart
    // the code 256 redefines entry 256 to extend 2047: its string would loop
    // 256 -> 2047 -> ... -> 257 -> 256 for ever. The longest legal string (1793 bytes
    // for code 2047) comes out in full before that.
    std::vector<uint32_t> codes = {'a'};
    for (uint32_t c = 256; c < 2048; ++c)
        codes.push_back(c);
    codes.push_back(256);
    const size_t legal = 1793u * 1794u / 2u;
    Result r = ExpandCodes(PackCodes(codes), uint32_t(legal + 5000));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.data.size(), legal);
    EXPECT_EQ(r.data, Bytes(legal, 'a'));
}

TEST(Lzw, RandomGarbageFinishesSafely)
{
    std::mt19937 rng(99);
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < 3000; ++round) {
        Bytes src(rng() % 4000);
        for (auto& b : src)
            b = uint8_t(rng());
        const uint32_t cap = rng() % 3 == 0 ? uint32_t(rng() % 64) : 1u << 16;
        ExpandCodes(src, cap);  // the checks are inside: no write past the capacity
    }
    // A generous bound: a decoder that loops would never get here at all.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(2));
}
