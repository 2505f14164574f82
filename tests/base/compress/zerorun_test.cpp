/*
 * Tests the zero-run decoder against its coding rules: 0xE7 n stands for n + 3 zeros, 0xE7 0xFF
 * for a single 0xE7, and every other byte for itself. Decode writes into a caller's buffer and
 * advances a running position passed by reference. Count returns only the decoded length. Both
 * keep a pending escape between calls, so input may arrive in pieces. The test-side coder and
 * reference decoder supply the inputs and expected outputs.
 */
#include "base/compress/zerorun.h"

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "base/compress/zerorun_test_codec.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Zeros(size_t n) { return Bytes(n, 0); }

// Joins the parts in order, so an expected output such as a literal, eight zeros and two more
// literals can be written piece by piece.
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Decodes in one piece into a buffer of the given capacity.
bool DecodeAll(const Bytes& coded, Bytes& out, size_t capacity)
{
    base::ZeroRunDecoder d;
    out.assign(capacity, 0xAA);
    // pos starts at 0 and Decode advances it; the resize keeps only the bytes the decoder reports
    // as written.
    size_t pos = 0;
    bool ok = d.Decode(coded.data(), coded.size(), out.data(), capacity, pos);
    out.resize(pos);
    return ok;
}

// Coded strings with escapes of every kind, literals and a trailing lone escape.
Bytes MixedCoded()
{
    // Decodes to 283 bytes: 0x41, 8 zeros, 0x42, 0xE7, two plain zeros, 3 zeros, 257 zeros, 0x43,
    // 0xE7, 0xE7, 4 zeros, 0xFF, 0xFE, 0x44; the final 0xE7 produces nothing.
    return {0x41, 0xE7, 0x05, 0x42, 0xE7, 0xFF, 0x00, 0x00, 0xE7, 0x00, 0xE7, 0xFE,
            0x43, 0xE7, 0xFF, 0xE7, 0xFF, 0xE7, 0x01, 0xFF, 0xFE, 0x44, 0xE7};
}

}  // namespace

TEST(ZeroRun, DecodesTheCodingRules)
{
    struct Case {
        const char* name;
        Bytes coded;
        Bytes decoded;
    };
    // After an escape, 0xFF means a literal 0xE7, so 0xFE (254) is the longest run: 254 + 3 = 257
    // zeros, and 0xE7 0x05 gives 5 + 3 = 8.
    const Case cases[] = {
        {"example", {0x41, 0xE7, 0x05, 0x42, 0xE7, 0xFF}, Cat({{0x41}, Zeros(8), {0x42, 0xE7}})},
        {"shortest run", {0xE7, 0x00}, Zeros(3)},
        {"longest run", {0xE7, 0xFE}, Zeros(257)},
        {"runs back to back", {0xE7, 0xFE, 0xE7, 0x00}, Zeros(260)},
        {"plain zeros", {0x00, 0x00, 0x01}, {0x00, 0x00, 0x01}},
        {"escaped escape then zeros", {0xE7, 0xFF, 0xE7, 0x00}, {0xE7, 0, 0, 0}},
        {"lone trailing escape", {0x41, 0xE7}, {0x41}},
        {"0xFF alone is a literal", {0xFF, 0xFE}, {0xFF, 0xFE}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out;
        // Five spare bytes, so the capacity never limits these cases.
        EXPECT_TRUE(DecodeAll(c.coded, out, c.decoded.size() + 5));
        EXPECT_EQ(out, c.decoded);
        // A separate decoder, so the escape left pending by Decode cannot change what Count sees.
        base::ZeroRunDecoder counter;
        EXPECT_EQ(counter.Count(c.coded.data(), c.coded.size()), c.decoded.size());
    }
}

TEST(ZeroRun, TrailingEscapeStaysPending)
{
    base::ZeroRunDecoder d;
    const Bytes coded = {0x41, 0xE7};
    // Only 0x41 counts; the trailing 0xE7 waits for its next byte and stays pending until Reset.
    EXPECT_EQ(d.Count(coded.data(), coded.size()), 1u);
    EXPECT_TRUE(d.EscapePending());
    d.Reset();
    EXPECT_FALSE(d.EscapePending());
}

TEST(ZeroRun, PiecesAtEverySplitGiveTheSameResult)
{
    const Bytes coded = MixedCoded();
    const Bytes want = zerorun_test::Decode(coded);
    // Every pair a <= b cuts the input into three pieces, some possibly empty, including cuts
    // between an escape and the byte after it.
    for (size_t a = 0; a <= coded.size(); ++a) {
        for (size_t b = a; b <= coded.size(); ++b) {
            SCOPED_TRACE(testing::Message() << "split " << a << ", " << b);
            base::ZeroRunDecoder d, counter;
            Bytes out(want.size());
            size_t pos = 0;
            uint64_t counted = 0;
            const size_t cuts[] = {0, a, b, coded.size()};
            for (int k = 0; k < 3; ++k) {
                const uint8_t* p = coded.data() + cuts[k];
                const size_t n = cuts[k + 1] - cuts[k];
                // pos carries over from piece to piece, so each piece appends to the output.
                ASSERT_TRUE(d.Decode(p, n, out.data(), out.size(), pos));
                counted += counter.Count(p, n);
            }
            EXPECT_EQ(pos, want.size());
            EXPECT_EQ(out, want);
            EXPECT_EQ(counted, want.size());
        }
    }
}

TEST(ZeroRun, ShortDestinationIsFilledAndReported)
{
    // For every capacity below the decoded length: false, the buffer filled exactly
    // with the first decoded bytes (a zero run cut at the end), nothing beyond it.
    const Bytes coded = MixedCoded();
    const Bytes want = zerorun_test::Decode(coded);
    for (size_t cap = 0; cap < want.size(); ++cap) {
        SCOPED_TRACE(cap);
        Bytes buf(cap + 8, 0xAA);
        base::ZeroRunDecoder d;
        size_t pos = 0;
        // A full destination returns false, with pos equal to the capacity.
        EXPECT_FALSE(d.Decode(coded.data(), coded.size(), buf.data(), cap, pos));
        EXPECT_EQ(pos, cap);
        EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + long(cap), want.begin()));
        for (size_t i = cap; i < buf.size(); ++i)
            ASSERT_EQ(buf[i], 0xAA) << "written past the capacity at " << i;
    }
    Bytes out;
    EXPECT_TRUE(DecodeAll(coded, out, want.size()));  // exactly enough room
    EXPECT_EQ(out, want);
}

TEST(ZeroRun, RoundTripsWithTheCoder)
{
    std::mt19937 rng(5);
    for (int round = 0; round < 200; ++round) {
        Bytes src(rng() % 2000);
        for (auto& b : src) {
            // About 60% zeros and 20% escape bytes, to produce runs and escaped escapes often.
            const uint32_t r = rng() % 10;
            b = r < 6 ? 0 : r < 8 ? 0xE7 : uint8_t(rng());
        }
        const Bytes coded = zerorun_test::Encode(src);
        Bytes out;
        // Capacity exactly equal to the source length.
        ASSERT_TRUE(DecodeAll(coded, out, src.size()));
        ASSERT_EQ(out, src);
    }
}
