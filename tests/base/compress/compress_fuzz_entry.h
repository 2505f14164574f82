// The fuzz entry for the expanders: uncompressRL, ZipUncompress and the LZW decoder.
// Shared by the in-process fuzz test (tests/base) and the standalone driver
// (tests/helpers/kv_fuzz_decoders.cpp), which also builds as a libFuzzer target.
//
// Input layout: byte 0 picks the mode, bytes 1-2 the destination capacity
// (little-endian, 0 to 65535), the rest is the payload:
//   mode 0: payload is a zlib stream for uncompressRL (with and without destination)
//   mode 1: payload is zero-run coded content: compressed, then expanded and compared
//           with a reference decoding
//   mode 2: payload is an LZW stream
//   mode 3: payload is a zlib stream for ZipUncompress, compared with zlib's own result
// A broken property aborts, so the sanitizers and libFuzzer see it as a crash.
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
#include "base/compress/lzw.h"
#include "base/compress/lzw_test_codec.h"
#include "base/compress/zerorun_test_codec.h"

namespace fuzz_decoders {

using Bytes = std::vector<uint8_t>;

[[noreturn]] inline void Fail(const char* what, int line)
{
    std::fprintf(stderr, "decoder fuzz check failed: %s (line %d)\n", what, line);
    std::abort();
}
#define KV_FUZZ_CHECK(cond) ((cond) ? (void)0 : ::fuzz_decoders::Fail(#cond, __LINE__))

inline void RunRL(const uint8_t* p, size_t n, uint32_t cap)
{
    // An exact-size heap buffer: a write past the capacity is an address error.
    std::unique_ptr<uint8_t[]> out(new uint8_t[cap]);
    uint32_t len = cap;
    const int r = uncompressRL(0, out.get(), len, p, uint32_t(n));
    KV_FUZZ_CHECK(len <= cap);
    KV_FUZZ_CHECK(r <= 0);
    if (r == base::kZipDestinationFull)
        KV_FUZZ_CHECK(len == cap);
    if (r == base::kZipNoOutput)
        KV_FUZZ_CHECK(len == 0);

    uint32_t counted = 12345;
    const int rc = uncompressRL(1, nullptr, counted, p, uint32_t(n));
    if (r == base::kZipOk) {
        KV_FUZZ_CHECK(rc == base::kZipOk);
        KV_FUZZ_CHECK(counted == len);
    }
    if (r == base::kZipDestinationFull && rc == base::kZipOk)
        KV_FUZZ_CHECK(counted > cap);
}

inline void RunRoundTrip(const uint8_t* p, size_t n, uint32_t cap)
{
    const Bytes coded(p, p + n);
    const Bytes want = zerorun_test::Decode(coded);
    Bytes packed(compressBound(uLong(n)) + 16);
    uint32_t plen = uint32_t(packed.size());
    KV_FUZZ_CHECK(ZipCompress(2, packed.data(), plen, p, uint32_t(n), 8, nullptr) == base::kZipOk);

    std::unique_ptr<uint8_t[]> out(new uint8_t[cap]);
    uint32_t len = cap;
    const int r = uncompressRL(2, out.get(), len, packed.data(), plen);
    if (want.size() <= cap) {
        KV_FUZZ_CHECK(r == base::kZipOk);
        KV_FUZZ_CHECK(len == want.size());
    } else {
        KV_FUZZ_CHECK(r == base::kZipDestinationFull);
        KV_FUZZ_CHECK(len == cap);
    }
    KV_FUZZ_CHECK(len == 0 || std::memcmp(out.get(), want.data(), len) == 0);
}

inline void RunLzw(const uint8_t* p, size_t n, uint32_t cap)
{
    std::unique_ptr<uint8_t[]> out(new uint8_t[cap]);
    uint32_t len = uint32_t(n);
    LzwExpand(out.get(), p, len, cap);
    KV_FUZZ_CHECK(len <= cap);
}

inline void RunZip(const uint8_t* p, size_t n, uint32_t cap)
{
    std::unique_ptr<uint8_t[]> out(new uint8_t[cap]);
    uint32_t len = cap;
    const int r = ZipUncompress(0, out.get(), len, p, uint32_t(n));
    KV_FUZZ_CHECK(len <= cap);
    if (r == base::kZipOk) {
        Bytes ref(size_t(cap) + 1);
        uLongf refLen = uLongf(ref.size());
        KV_FUZZ_CHECK(uncompress(ref.data(), &refLen, p, uLong(n)) == Z_OK);
        KV_FUZZ_CHECK(refLen == len);
        KV_FUZZ_CHECK(len == 0 || std::memcmp(out.get(), ref.data(), len) == 0);
    }
}

inline int OneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const uint32_t cap = uint32_t(data[1]) | uint32_t(data[2]) << 8;
    const uint8_t* p = data + 3;
    const size_t n = size - 3;
    switch (data[0] % 4) {
        case 0:
            RunRL(p, n, cap);
            break;
        case 1:
            RunRoundTrip(p, n, cap);
            break;
        case 2:
            RunLzw(p, n, cap);
            break;
        default:
            RunZip(p, n, cap);
            break;
    }
    return 0;
}

inline Bytes Input(uint8_t mode, uint32_t cap, const Bytes& payload)
{
    Bytes in(3 + payload.size());
    in[0] = mode;
    in[1] = uint8_t(cap);
    in[2] = uint8_t(cap >> 8);
    std::copy(payload.begin(), payload.end(), in.begin() + 3);
    return in;
}

inline Bytes Deflated(const Bytes& src)
{
    uLongf len = compressBound(uLong(src.size()));
    Bytes out(len);
    compress2(out.data(), &len, src.data(), uLong(src.size()), 8);
    out.resize(len);
    return out;
}

// A small starting corpus: valid inputs of every mode, some with short destinations.
inline std::vector<Bytes> Corpus()
{
    const Bytes example = {0x41, 0xE7, 0x05, 0x42, 0xE7, 0xFF};
    Bytes record(600, 0);
    for (size_t i = 0; i < record.size(); i += 37)
        record[i] = uint8_t(i);
    record[100] = 0xE7;
    const Bytes coded = zerorun_test::Encode(record);
    const Bytes text = {'T', 'O', 'B', 'E', 'O', 'R', 'N', 'O', 'T', 'T', 'O', 'B',
                        'E', 'O', 'R', 'T', 'O', 'B', 'E', 'O', 'R', 'N', 'O', 'T'};
    Bytes longText;
    for (int i = 0; i < 300; ++i)
        longText.push_back(uint8_t('a' + (i * 7 + i / 13) % 5));
    return {
        Input(0, 11, Deflated(example)),
        Input(0, 10, Deflated(example)),
        Input(0, 700, Deflated(coded)),
        Input(1, 20, example),
        Input(1, 600, coded),
        Input(1, 300, coded),
        Input(2, 100, lzw_test::Encode(text)),
        Input(2, 10, lzw_test::Encode(text)),
        Input(2, 400, lzw_test::Encode(longText)),
        Input(3, 600, Deflated(record)),
        Input(3, 599, Deflated(record)),
    };
}

// One random mutation of the kinds that break decoders: bit flips, byte changes,
// cuts, insertions, deletions and repeated stretches.
inline void Mutate(Bytes& in, std::mt19937& rng)
{
    const size_t n = in.size();
    switch (rng() % 6) {
        case 0:
            if (n)
                in[rng() % n] ^= uint8_t(1u << (rng() % 8));
            break;
        case 1:
            if (n)
                in[rng() % n] = uint8_t(rng());
            break;
        case 2:
            if (n)
                in.resize(rng() % n);
            break;
        case 3:
            in.insert(in.begin() + long(n ? rng() % n : 0), uint8_t(rng()));
            break;
        case 4:
            if (n)
                in.erase(in.begin() + long(rng() % n));
            break;
        default:
            if (n > 1) {
                const size_t from = rng() % n;
                const size_t len = 1 + rng() % std::min<size_t>(n - from, 64);
                const Bytes piece(in.begin() + long(from), in.begin() + long(from + len));
                in.insert(in.begin() + long(rng() % n), piece.begin(), piece.end());
            }
            break;
    }
}

// Runs every corpus input through `one`, then `count` corpus inputs, each changed by
// 1 to `maxSteps` mutations, from a fixed random sequence.
template <class OneInputFn>
void RunCorpusMutations(const std::vector<Bytes>& corpus, uint32_t start, int count, int maxSteps, OneInputFn one)
{
    for (const Bytes& s : corpus)
        one(s.data(), s.size());
    std::mt19937 rng(start);
    for (int i = 0; i < count; ++i) {
        Bytes in = corpus[rng() % corpus.size()];
        const int steps = 1 + int(rng() % uint32_t(maxSteps));
        for (int k = 0; k < steps; ++k)
            Mutate(in, rng);
        one(in.data(), in.size());
    }
}

// Runs the corpus, then `count` mutated corpus inputs from a fixed random sequence.
inline void RunMutations(uint32_t start, int count) { RunCorpusMutations(Corpus(), start, count, 8, OneInput); }

}  // namespace fuzz_decoders
