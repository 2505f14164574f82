// The differential fuzz entry of the expanders: every input is expanded by
// ZipUncompress or uncompressRL twice, once by zlib alone and once with the own
// expander in front, and the two must agree in the result code, the length and
// every byte of the destination (which starts with the same filling both times).
// Shared by the in-process test (tests/base) and the standalone driver
// (tests/helpers/kv_fuzz_inflate.cpp), which also builds as a libFuzzer target.
//
// Input layout: byte 0 picks the expander (bit 0: uncompressRL, else ZipUncompress)
// and whether the stream is mended first (bit 1: a valid zlib header and, where zlib
// finds the end of the deflate data, the check value of what it decoded behind it,
// so that mutations of the deflate data reach a sound end); bytes 1-2 the
// destination capacity (little-endian); the rest is the stream.
// A broken property aborts (KV_FUZZ_CHECK), so the sanitizers and libFuzzer see it
// as a crash.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <zlib.h>

#include "base/compress/compress.h"
#include "base/compress/compress_fuzz_entry.h"
#include "base/compress/zerorun_test_codec.h"

namespace fuzz_inflate {

using Bytes = std::vector<uint8_t>;

// Sets a valid header and, where the raw deflate data end, their check value.
inline Bytes Mend(const uint8_t* p, size_t n)
{
    Bytes s(p, p + n);
    if (s.size() < 2)
        return s;
    s[0] = 0x78;
    s[1] = 0xDA;
    z_stream zs{};
    if (inflateInit2(&zs, -15) != Z_OK)
        return s;
    static thread_local Bytes out(1u << 20);
    zs.next_in = s.data() + 2;
    zs.avail_in = uInt(s.size() - 2);
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    const int r = inflate(&zs, Z_FINISH);
    if (r == Z_STREAM_END) {
        const size_t end = 2 + zs.total_in;
        const uint32_t sum = uint32_t(adler32(1, out.data(), uInt(zs.total_out)));
        if (s.size() < end + 4)
            s.resize(end + 4);
        for (int i = 0; i < 4; ++i)
            s[end + size_t(i)] = uint8_t(sum >> (24 - 8 * i));
    }
    inflateEnd(&zs);
    return s;
}

struct Outcome {
    int result;
    uint32_t length;
    Bytes dest;
};

inline Outcome Expand(bool zeroRun, bool own, const uint8_t* p, size_t n, uint32_t cap)
{
    // An exact-size heap buffer: a write past the capacity is an address error.
    std::unique_ptr<uint8_t[]> out(new uint8_t[cap]);
    std::memset(out.get(), 0x5A, cap);
    uint8_t* dest = cap == 0 && !zeroRun ? nullptr : out.get();
    uint32_t len = cap;
    ZipUseOwnExpander(own);
    const int r = zeroRun ? uncompressRL(3, dest, len, p, uint32_t(n)) : ZipUncompress(3, dest, len, p, uint32_t(n));
    ZipUseOwnExpander(true);
    return {r, len, Bytes(out.get(), out.get() + cap)};
}

inline void Compare(bool zeroRun, const uint8_t* p, size_t n, uint32_t cap)
{
    const Outcome z = Expand(zeroRun, false, p, n, cap);
    const Outcome o = Expand(zeroRun, true, p, n, cap);
    if (o.result != z.result || o.length != z.length || o.dest != z.dest) {
        std::fprintf(stderr,
                     "%s, capacity %u: own %d/%u, zlib %d/%u; stream:", zeroRun ? "uncompressRL" : "ZipUncompress", cap,
                     o.result, o.length, z.result, z.length);
        for (size_t i = 0; i < n; ++i)
            std::fprintf(stderr, " %02x", p[i]);
        std::fprintf(stderr, "\n");
    }
    KV_FUZZ_CHECK(o.result == z.result);
    KV_FUZZ_CHECK(o.length == z.length);
    KV_FUZZ_CHECK(o.dest == z.dest);
}

inline int OneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const bool zeroRun = data[0] & 1;
    const uint32_t cap = uint32_t(data[1]) | uint32_t(data[2]) << 8;
    if (data[0] & 2) {
        const Bytes s = Mend(data + 3, size - 3);
        Compare(zeroRun, s.data(), s.size(), cap);
    } else {
        Compare(zeroRun, data + 3, size - 3, cap);
    }
    return 0;
}

// A zlib stream of the chunks, each deflated with its own level and strategy and
// ended by a full flush (so each is a block of its own), the last one finishing.
inline Bytes Blocks(const std::vector<Bytes>& chunks, const std::vector<std::pair<int, int>>& settings)
{
    z_stream zs{};
    deflateInit(&zs, settings[0].first);
    Bytes out(1u << 20);
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    for (size_t i = 0; i < chunks.size(); ++i) {
        deflateParams(&zs, settings[i].first, settings[i].second);
        zs.next_in = const_cast<Bytef*>(chunks[i].data());
        zs.avail_in = uInt(chunks[i].size());
        deflate(&zs, i + 1 == chunks.size() ? Z_FINISH : Z_FULL_FLUSH);
    }
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// A record of the kind the block files store: fields of text and numbers with
// empty stretches between them.
inline Bytes Record(uint32_t start, size_t n)
{
    std::mt19937 rng(start);
    static const char* const words[] = {"Chur", "Bern", "Basel", "Muster", "Strasse", "Haus", "Kunde", "Auftrag"};
    Bytes r(n, 0);
    size_t i = 0;
    while (i < n) {
        const char* w = words[rng() % 8];
        for (const char* c = w; *c && i < n; ++c)
            r[i++] = uint8_t(*c);
        i += rng() % 12;
        if (i < n && rng() % 5 == 0)
            r[i++] = 0xE7;
    }
    return r;
}

// Starting inputs: streams of every block kind and of several blocks, short and
// long, plain and zero-run coded, with whole, short and empty destinations.
inline std::vector<Bytes> Corpus()
{
    const Bytes record = Record(1, 250);
    const Bytes coded = zerorun_test::Encode(record);
    Bytes text;
    for (int i = 0; i < 3000; ++i)
        text.push_back(uint8_t('a' + (i * 7 + i / 13) % 9));
    Bytes big;  // coded content past the 32 KiB stretch
    for (uint32_t i = 0; big.size() < 40000; ++i) {
        const Bytes r = zerorun_test::Encode(Record(i, 300));
        big.insert(big.end(), r.begin(), r.end());
    }
    const Bytes a(1000, 'a');
    const Bytes mixed =
        Blocks({record, text, coded, a}, {{0, Z_DEFAULT_STRATEGY}, {8, Z_FIXED}, {8, Z_DEFAULT_STRATEGY}, {9, Z_RLE}});
    const Bytes fixedCoded = Blocks({coded}, {{8, Z_FIXED}});
    const Bytes dynCoded = fuzz_decoders::Deflated(coded);
    using fuzz_decoders::Input;
    return {
        Input(0, 250, fuzz_decoders::Deflated(record)),
        Input(0, 40, fuzz_decoders::Deflated(record)),
        Input(2, 3000, Blocks({text}, {{8, Z_FIXED}})),
        Input(0, 2999, Blocks({text}, {{0, Z_DEFAULT_STRATEGY}})),
        Input(0, 0, fuzz_decoders::Deflated(a)),
        Input(2, 6000, mixed),
        Input(1, 250, dynCoded),
        Input(1, 40, dynCoded),
        Input(3, 250, fixedCoded),
        Input(1, 249, fixedCoded),
        Input(1, 0, dynCoded),
        Input(1, 60000, fuzz_decoders::Deflated(big)),
        Input(3, 2000, mixed),
        Input(0, 10, fuzz_decoders::Deflated(Bytes())),
    };
}

// Runs the corpus, then `count` mutated corpus inputs from a fixed random sequence.
inline void RunMutations(uint32_t start, int count)
{
    fuzz_decoders::RunCorpusMutations(Corpus(), start, count, 4, OneInput);
}

}  // namespace fuzz_inflate
