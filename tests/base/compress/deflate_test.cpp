// The deflater for short records against zlib: on thousands of random and
// record-like sources, at every level it takes and every memLevel, its stream is
// the one a fresh zlib stream writes (so never longer), zlib's inflate and our
// expander give the source back, and what it does not take is left to zlib.
#include "base/compress/deflate.h"

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "base/compress/compress.h"
#include "base/compress/inflate.h"
#include "base/compress/zlib_oracle.h"

namespace {

using Bytes = std::vector<uint8_t>;

using ziptest::DeflateWithMemLevel;

Bytes ZlibInflate(const Bytes& stream, size_t size)
{
    Bytes out(size + 1);
    uLongf len = uLongf(out.size());
    EXPECT_EQ(uncompress(out.data(), &len, stream.data(), uLong(stream.size())), Z_OK);
    out.resize(len);
    return out;
}

struct WorkDeleter {
    void operator()(base::DeflateWork* w) const { base::DeleteDeflateWork(w); }
};

// Sources of many kinds, each `n` bytes from the generator.
enum class Kind { kRandom, kTwoLetters, kRecord, kRuns, kSkewed, kText, kRepeats, kCount };

Bytes Source(Kind kind, size_t n, std::mt19937& rng)
{
    Bytes v(n);
    switch (kind) {
        case Kind::kRandom:
            for (auto& b : v)
                b = uint8_t(rng());
            break;
        case Kind::kTwoLetters:  // long hash chains: the chain limits of the levels count
            for (auto& b : v)
                b = uint8_t('a' + (rng() & 1));
            break;
        case Kind::kRecord: {  // fields of names, numbers and zero-run escapes, as stored
            static const char* const kWords[] = {"Name", "Ort", "Strasse", "Meier", "Schulz", "Bern", "0815", "V"};
            size_t i = 0;
            while (i < n) {
                const std::string w = std::string(kWords[rng() % 8]) + std::to_string(rng() % 10007);
                for (size_t k = 0; k < w.size() && i < n; ++k)
                    v[i++] = uint8_t(w[k]);
                if (i < n)
                    v[i++] = rng() % 3 ? 0xE7 : uint8_t(rng());
                if (i < n)
                    v[i++] = uint8_t(rng() % 40);
            }
            break;
        }
        case Kind::kRuns:  // matches of every length up to the longest and past it
            for (size_t i = 0; i < n;) {
                const uint8_t b = uint8_t(rng() % 4);
                const size_t run = 1 + rng() % (rng() % 4 ? 12 : 600);
                for (size_t k = 0; k < run && i < n; ++k)
                    v[i++] = b;
            }
            break;
        case Kind::kSkewed:  // frequencies far apart: deep trees, cut lengths
            for (auto& b : v) {
                uint32_t r = rng(), s = 0;
                while ((r & 1) && s < 24) {
                    r >>= 1;
                    ++s;
                }
                b = uint8_t(s * 9);
            }
            break;
        case Kind::kText:
            for (auto& b : v)
                b = uint8_t(" etaoinshrdlucmfwypvbgkqjxz,.ETAOIN"[rng() % 35]);
            break;
        case Kind::kRepeats: {  // a stretch copied from far and near, with changes
            for (size_t i = 0; i < n; ++i)
                v[i] = i < 64 || rng() % 8 == 0 ? uint8_t(rng()) : v[i - 1 - rng() % std::min<size_t>(i, 6000)];
            break;
        }
        case Kind::kCount:
            break;
    }
    return v;
}

// The lengths worth their own row: every length to 300, then the memLevel
// boundaries and a spread up to the longest taken.
std::vector<size_t> Lengths()
{
    std::vector<size_t> lengths;
    for (size_t n = 1; n <= 300; ++n)
        lengths.push_back(n);
    for (size_t n : {510, 511, 1022, 1023, 2046, 2047, 4094, 4095, 4096, 4097, 8189, 8190})
        lengths.push_back(n);
    for (size_t n = 301; n < 8190; n += 97)
        lengths.push_back(n);
    return lengths;
}

TEST(OwnDeflater, WritesZlibsStreamAtEveryLevelMemLevelLengthAndKind)
{
    std::unique_ptr<base::DeflateWork, WorkDeleter> work(base::NewDeflateWork());
    base::InflateTables tables;
    std::mt19937 rng(61);
    uint32_t streams = 0, stored = 0, fixed = 0, dynamic = 0;
    for (size_t n : Lengths()) {
        for (int k = 0; k < int(Kind::kCount); ++k) {
            const Bytes src = Source(Kind(k), n, rng);
            // The records' level most, the others in turn; the smallest memLevel
            // that holds the source and one above it.
            const int level = n % 3 == 0 ? 4 + int(n / 3 + size_t(k)) % 6 : 8;
            int memLevel = 1;
            while (n + 2 > (size_t(1) << (memLevel + 6)))
                ++memLevel;
            for (int m : {memLevel, std::min(memLevel + 1 + k % 2, 9)}) {
                SCOPED_TRACE("length " + std::to_string(n) + " kind " + std::to_string(k) + " level " +
                             std::to_string(level) + " memLevel " + std::to_string(m));
                Bytes out(n + 64);
                uint32_t produced = 0;
                ASSERT_EQ(base::DeflateShort(*work, level, m, src.data(), uint32_t(n), out.data(), uint32_t(out.size()),
                                             produced),
                          base::kZipOk);
                out.resize(produced);
                const Bytes zlibs = DeflateWithMemLevel(src, level, m);
                ASSERT_LE(out.size(), zlibs.size());
                ASSERT_EQ(out, zlibs);
                ASSERT_EQ(ZlibInflate(out, n), src);
                Bytes back(n);
                uint32_t got = 0;
                ASSERT_EQ(base::InflateInto(tables, out.data(), uint32_t(out.size()), back.data(), uint32_t(n), got),
                          base::kZipOk);
                ASSERT_EQ(back, src);
                ++streams;
                const int type = (out[2] >> 1) & 3;
                stored += type == 0;
                fixed += type == 1;
                dynamic += type == 2;
            }
        }
    }
    // Every block kind was written and compared.
    EXPECT_GT(stored, 100u);
    EXPECT_GT(fixed, 100u);
    EXPECT_GT(dynamic, 100u);
    EXPECT_EQ(stored + fixed + dynamic, streams);
}

// Sources made for the tree building's own paths: many symbols of one frequency
// (ties at every depth of the heap), frequencies that grow as fast as they can
// (deep trees; the matches keep the literals' lengths within 15 here, the skewed
// kind above cuts them), every symbol or a single one, symbols only at the ends
// of the groups the counts are scanned in, and long runs of equal and of missing
// code lengths.
TEST(OwnDeflater, WritesZlibsTreesForFrequenciesMadeToTieOverflowAndRunLong)
{
    std::mt19937 rng(1861);
    // Each symbol of `symbols` `times[k]` times, in shuffled order.
    auto counted = [&](const std::vector<uint8_t>& symbols, const std::vector<uint32_t>& times) {
        Bytes v;
        for (size_t k = 0; k < symbols.size(); ++k)
            v.insert(v.end(), times[k % times.size()], symbols[k]);
        std::shuffle(v.begin(), v.end(), rng);
        return v;
    };
    auto range = [](int from, int to) {
        std::vector<uint8_t> v;
        for (int b = from; b <= to; ++b)
            v.push_back(uint8_t(b));
        return v;
    };
    std::vector<uint32_t> fibonacci{1, 1};
    while (fibonacci.size() < 18)
        fibonacci.push_back(fibonacci[fibonacci.size() - 1] + fibonacci[fibonacci.size() - 2]);
    std::vector<uint32_t> powers;
    for (uint32_t p = 1; p <= 1024; p *= 2)
        powers.insert(powers.end(), {p, p});
    const std::vector<uint8_t> edges{0, 15, 16, 63, 64, 127, 128, 191, 192, 255};
    struct Row {
        const char* what;
        Bytes source;
    } rows[] = {
        {"every byte once", counted(range(0, 255), {1})},
        {"every byte twice", counted(range(0, 255), {2})},
        {"every byte five times", counted(range(0, 255), {5})},
        {"64 bytes of equal counts", counted(range(100, 163), {3})},
        {"counts doubling in pairs", counted(range(32, 53), powers)},
        {"fibonacci counts", counted(range(40, 57), fibonacci)},
        {"fibonacci counts on every fourth byte",
         counted({1, 5, 9, 13, 17, 21, 25, 29, 33, 37, 41, 45, 49, 53, 57, 61, 65, 69}, fibonacci)},
        {"the scan's group edges", counted(edges, {7, 1, 3})},
        {"the last byte alone", Bytes(1, 255)},
        {"one byte repeated", Bytes(700, 'x')},
        {"two bytes", counted({0, 255}, {40, 1})},
        {"the longest match again and again",
         [] {
             Bytes v(8000);
             for (size_t i = 0; i < v.size(); ++i)
                 v[i] = uint8_t(i % 259 * 7);
             return v;
         }()},
    };
    std::unique_ptr<base::DeflateWork, WorkDeleter> work(base::NewDeflateWork());
    for (const Row& r : rows) {
        const size_t n = r.source.size();
        int memLevel = 1;
        while (n + 2 > (size_t(1) << (memLevel + 6)))
            ++memLevel;
        for (int level = 4; level <= 9; ++level) {
            for (int m : {memLevel, 9}) {
                SCOPED_TRACE(std::string(r.what) + ", level " + std::to_string(level) + " memLevel " +
                             std::to_string(m));
                Bytes out(n + 64);
                uint32_t produced = 0;
                ASSERT_EQ(base::DeflateShort(*work, level, m, r.source.data(), uint32_t(n), out.data(),
                                             uint32_t(out.size()), produced),
                          base::kZipOk);
                out.resize(produced);
                ASSERT_EQ(out, DeflateWithMemLevel(r.source, level, m));
            }
        }
    }
}

TEST(OwnDeflater, LeavesToZlibWhatItDoesNotTakeAndRefusesAShortDestination)
{
    std::unique_ptr<base::DeflateWork, WorkDeleter> work(base::NewDeflateWork());
    std::mt19937 rng(7);
    const Bytes src = Source(Kind::kRecord, 300, rng);
    const Bytes big = Source(Kind::kRecord, base::kDeflateShortLimit + 1, rng);
    Bytes out(8000, 0xAA);
    struct Row {
        const char* reason;
        const Bytes* source;
        size_t length;
        int level, memLevel;
    } rows[] = {
        {"an empty source", &src, 0, 8, 1},
        {"longer than the limit", &big, big.size(), 8, 9},
        {"a level of fast matching", &src, src.size(), 3, 3},
        {"no compression", &src, src.size(), 0, 3},
        {"a level past 9", &src, src.size(), 10, 3},
        {"a symbol buffer the source would fill", &src, src.size(), 8, 2},
        {"a memLevel past 9", &src, src.size(), 8, 10},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.reason);
        uint32_t produced = 12345;
        EXPECT_EQ(base::DeflateShort(*work, r.level, r.memLevel, r.source->data(), uint32_t(r.length), out.data(),
                                     uint32_t(out.size()), produced),
                  base::kDeflateNotTaken);
        EXPECT_EQ(produced, 12345u);
    }
    // Level -1 is zlib's default, 6.
    uint32_t produced = 0;
    ASSERT_EQ(
        base::DeflateShort(*work, -1, 3, src.data(), uint32_t(src.size()), out.data(), uint32_t(out.size()), produced),
        base::kZipOk);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + produced), DeflateWithMemLevel(src, 6, 3));
    // One byte short of the stream: refused, nothing counted.
    const uint32_t whole = produced;
    produced = 0;
    EXPECT_EQ(base::DeflateShort(*work, 8, 3, src.data(), uint32_t(src.size()), out.data(), whole - 1, produced),
              base::kZipCompressShort);
    EXPECT_EQ(produced, 0u);
}

// Through the record compressor: the same bytes with the own deflater on and
// off, records of a realistic mix one after another in one slot.
TEST(OwnDeflater, TheRecordCompressorGivesTheSameStreamsWithAndWithoutIt)
{
    std::mt19937 rng(99);
    for (int i = 0; i < 600; ++i) {
        const size_t n = i % 10 == 0 ? 1 + rng() % 8000 : 40 + rng() % 600;
        const Bytes src = Source(Kind(i % int(Kind::kCount)), n, rng);
        Bytes a(n + 64), b(n + 64);
        uint32_t la = uint32_t(a.size()), lb = uint32_t(b.size());
        uint32_t crcA = 0xFFFFFFFFu, crcB = 0xFFFFFFFFu;
        ZipUseOwnDeflater(true);
        ASSERT_EQ(ZipCompressRecord(1, a.data(), la, src.data(), uint32_t(n), 8, &crcA), base::kZipOk);
        ZipUseOwnDeflater(false);
        ASSERT_EQ(ZipCompressRecord(1, b.data(), lb, src.data(), uint32_t(n), 8, &crcB), base::kZipOk);
        ZipUseOwnDeflater(true);
        a.resize(la);
        b.resize(lb);
        ASSERT_EQ(a, b) << "record " << i << " of " << n << " bytes";
        ASSERT_EQ(crcA, crcB);
    }
}

}  // namespace
