// Checksums against zlib's crc32 on the same buffers, and the zero-run expansion
// against zlib's plain uncompress. Bytes per second are those of the input buffer.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include <zlib.h>

#include "base/checksum/checksum.h"
#include "base/compress/compress.h"

namespace {

// The fixed seed 1 gives every benchmark and every run the same bytes; each byte is the low 8 bits
// of one mt19937 output.
std::vector<uint8_t> RandomBuffer(size_t n)
{
    std::mt19937 rng(1);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = uint8_t(rng());
    return v;
}

// Reports iterations times buffer size, e.g. 1000 iterations over 4096 bytes give 4,096,000 bytes,
// so the shown rate is input bytes per second.
void SetBytes(benchmark::State& state, size_t n) { state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n)); }

void BM_ZlibCrc32(benchmark::State& state)
{
    const auto buf = RandomBuffer(size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, buf.data(), uInt(buf.size())));
    SetBytes(state, buf.size());
}

void BM_Crc32(benchmark::State& state)
{
    const auto buf = RandomBuffer(size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(Crc32(buf.data(), buf.size()));
    SetBytes(state, buf.size());
}

void BM_Crc32x64(benchmark::State& state)
{
    const auto buf = RandomBuffer(size_t(state.range(0)));
    uint64_t st = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(Crc32x64(buf.data(), buf.size(), st, true));
    SetBytes(state, buf.size());
}

void BM_Crc64(benchmark::State& state)
{
    const auto buf = RandomBuffer(size_t(state.range(0)));
    uint64_t st = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(Crc64(buf.data(), buf.size(), st, true));
    SetBytes(state, buf.size());
}

// The table code the processors without carry-less multiplication run.
void BM_Crc64Tables(benchmark::State& state)
{
    const auto buf = RandomBuffer(size_t(state.range(0)));
    uint64_t st = 0;
    // The table code is forced only around the timed loop and switched off again before returning,
    // so the benchmarks registered after this one run with the usual choice.
    base::ForceChecksumTablesForTests(true);
    for (auto _ : state)
        benchmark::DoNotOptimize(Crc64(buf.data(), buf.size(), st, true));
    base::ForceChecksumTablesForTests(false);
    SetBytes(state, buf.size());
}

void BM_UpdateFileChecksums(benchmark::State& state)
{
    const auto buf = RandomBuffer(size_t(state.range(0)));
    // The three sums live outside the loop and are passed by reference on every iteration;
    // DoNotOptimize on each after the call keeps the compiler from dropping the work.
    uint64_t a = 0, b = 0;
    uint32_t s = 0;
    for (auto _ : state) {
        UpdateFileChecksums(buf.data(), buf.size(), a, b, s, true);
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        benchmark::DoNotOptimize(s);
    }
    SetBytes(state, buf.size());
}

// The same with the 128-bit folding and the byte tables of the register fed back
// with its own byte (the code before the bit planes, and the code of processors
// without the 512-bit forms).
void BM_UpdateFileChecksumsNarrow(benchmark::State& state)
{
    // Runs the wide benchmark's body with the same state, so buffer size and byte count match it
    // exactly; the narrow switch is reset afterwards for the following runs.
    base::ForceChecksumNarrowForTests(true);
    BM_UpdateFileChecksums(state);
    base::ForceChecksumNarrowForTests(false);
}

// A record-like content: mostly zeros with text and numbers between them, zero-run
// coded the way the block files store it.
struct Packed {
    std::vector<uint8_t> plain;
    std::vector<uint8_t> plainDeflated;
    std::vector<uint8_t> codedDeflated;
};

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& src)
{
    // compressBound is the most compress2 can write for this input; compress2 sets len to the
    // length it wrote, and out is cut to it.
    uLongf len = compressBound(uLong(src.size()));
    std::vector<uint8_t> out(len);
    compress2(out.data(), &len, src.data(), uLong(src.size()), 8);
    out.resize(len);
    return out;
}

const Packed& Records()
{
    // Built once, on the first call, so generating and deflating stay outside every timed loop;
    // all three expansion benchmarks share this one set.
    static const Packed p = [] {
        Packed r;
        std::mt19937 rng(2);
        r.plain.resize(200000);
        for (size_t i = 0; i < r.plain.size(); ++i)
            r.plain[i] = (i % 97) < 30 ? uint8_t('A' + rng() % 26) : 0;
        std::vector<uint8_t> coded;
        size_t zeros = 0;
        // A pending run of three or more zeros becomes 0xE7 followed by its length minus 3, so 67
        // zeros become 0xE7, 64; one or two zeros stay literal.
        auto flush = [&] {
            if (zeros >= 3) {
                coded.push_back(0xE7);
                coded.push_back(uint8_t(zeros - 3));
            } else {
                coded.insert(coded.end(), zeros, 0);
            }
            zeros = 0;
        };
        for (uint8_t b : r.plain) {
            if (b == 0) {
                // Cutting a run at 257 zeros keeps the length byte at most 257 - 3 = 254, so it
                // always fits in one byte.
                if (zeros == 257)
                    flush();
                ++zeros;
                continue;
            }
            flush();
            coded.push_back(b);
        }
        flush();
        // The deflated plain bytes feed zlib and ZipUncompress; the deflated zero-run form feeds
        // uncompressRL.
        r.plainDeflated = Deflate(r.plain);
        r.codedDeflated = Deflate(coded);
        return r;
    }();
    return p;
}

void BM_ZlibUncompress(benchmark::State& state)
{
    const Packed& p = Records();
    // out holds the whole 200,000-byte plain record, and len is reset on each iteration because
    // the call overwrites it with the produced length.
    std::vector<uint8_t> out(p.plain.size());
    for (auto _ : state) {
        uLongf len = uLongf(out.size());
        benchmark::DoNotOptimize(uncompress(out.data(), &len, p.plainDeflated.data(), uLong(p.plainDeflated.size())));
    }
    // Counts the plain bytes, not the deflated input, so all three expansions report the same
    // output size per iteration.
    SetBytes(state, p.plain.size());
}

void BM_ZipUncompress(benchmark::State& state)
{
    const Packed& p = Records();
    std::vector<uint8_t> out(p.plain.size());
    for (auto _ : state) {
        uint32_t len = uint32_t(out.size());
        benchmark::DoNotOptimize(
            ZipUncompress(0, out.data(), len, p.plainDeflated.data(), uint32_t(p.plainDeflated.size())));
    }
    SetBytes(state, p.plain.size());
}

void BM_UncompressRL(benchmark::State& state)
{
    const Packed& p = Records();
    std::vector<uint8_t> out(p.plain.size());
    for (auto _ : state) {
        uint32_t len = uint32_t(out.size());
        benchmark::DoNotOptimize(
            uncompressRL(0, out.data(), len, p.codedDeflated.data(), uint32_t(p.codedDeflated.size())));
    }
    SetBytes(state, p.plain.size());
}

}  // namespace

// Each sum right after zlib's crc32 on the same size, so that the pairs run
// interleaved; compare the medians with --benchmark_repetitions.
BENCHMARK(BM_ZlibCrc32)->Arg(4096);
BENCHMARK(BM_Crc64)->Arg(4096);
BENCHMARK(BM_ZlibCrc32)->Arg(1 << 20);
BENCHMARK(BM_Crc64)->Arg(1 << 20);
BENCHMARK(BM_Crc64Tables)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_Crc32)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_Crc32x64)->Arg(4096)->Arg(1 << 20);
// Another zlib run at each size comes right before the wide and narrow file checksums, at 4 KiB,
// 64 KiB and 1 MiB.
BENCHMARK(BM_ZlibCrc32)->Arg(4096);
BENCHMARK(BM_UpdateFileChecksums)->Arg(4096);
BENCHMARK(BM_UpdateFileChecksumsNarrow)->Arg(4096);
BENCHMARK(BM_ZlibCrc32)->Arg(65536);
BENCHMARK(BM_UpdateFileChecksums)->Arg(65536);
BENCHMARK(BM_UpdateFileChecksumsNarrow)->Arg(65536);
BENCHMARK(BM_ZlibCrc32)->Arg(1 << 20);
BENCHMARK(BM_UpdateFileChecksums)->Arg(1 << 20);
BENCHMARK(BM_UpdateFileChecksumsNarrow)->Arg(1 << 20);
// The expansions take no argument; each works on the same 200,000-byte record set.
BENCHMARK(BM_ZlibUncompress);
BENCHMARK(BM_ZipUncompress);
BENCHMARK(BM_UncompressRL);
