// The expansion of stored records beside zlib, in one program: records of the table
// benchmarks' kind (a number, a name, a place and about 200 bytes of words, empty
// stretches between them, about 250 bytes in all) packed as the block files pack
// them (zero-run coded, then deflated at level 8, each record its own zlib stream),
// expanded by uncompressRL with the own expander in front and by zlib alone, whole
// and up to a reach of 40 bytes (a count that tests one field near the start).
// Also ZipUncompress on plain deflated records and on one large stream (4 MiB of
// words and numbers, as a download's blocks are). KV_BENCH_RECORDS sets the record
// count (default 20,000); the first run prints how many records use which block kind.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/compress/compress.h"
#include "engine_bench.h"
#include "storage/blockfile/nullfolgen.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t RecordCount() { return enginebench::CountFromEnvironment("KV_BENCH_RECORDS", 20000u); }

Bytes Record(uint32_t i)
{
    Bytes r(250, 0);
    std::memcpy(r.data(), &i, 4);
    const std::string name = "Name" + std::to_string(uint64_t(i) * 7919u % 1000003u);
    std::memcpy(r.data() + 4, name.data(), name.size());
    std::memcpy(r.data() + 24, i % 3 ? "BERN" : "CHUR", 4);
    const std::string text = enginebench::WordText(i);
    std::memcpy(r.data() + 32, text.data(), std::min<size_t>(text.size(), 210));
    return r;
}

struct Packed {
    std::vector<Bytes> zeroRun;  // zero-run coded, then deflated (the block files' form)
    std::vector<Bytes> plain;    // deflated as they are
};

const Packed& Records()
{
    static const Packed packed = [] {
        Packed p;
        unsigned kinds[4] = {};
        for (uint32_t i = 1; i <= RecordCount(); ++i) {
            const Bytes r = Record(i);
            Bytes coded(r.size() * 2);
            uint32_t codedLen = uint32_t(coded.size());
            if (!FileSub_KomprimiereNullfolgen(coded.data(), codedLen, r.data(), uint32_t(r.size())))
                std::abort();
            Bytes out(1024);
            uint32_t n = uint32_t(out.size());
            if (ZipCompress(0, out.data(), n, coded.data(), codedLen, 8, nullptr) != base::kZipOk)
                std::abort();
            out.resize(n);
            ++kinds[(out[2] >> 1) & 3];
            p.zeroRun.push_back(out);
            n = 1024;
            out.assign(1024, 0);
            if (ZipCompress(0, out.data(), n, r.data(), uint32_t(r.size()), 8, nullptr) != base::kZipOk)
                std::abort();
            out.resize(n);
            p.plain.push_back(out);
        }
        std::fprintf(stderr, "records: %u; first block stored %u, fixed %u, dynamic %u\n", RecordCount(), kinds[0],
                     kinds[1], kinds[2]);
        return p;
    }();
    return packed;
}

void ExpandZeroRun(benchmark::State& state, bool own, uint32_t reach)
{
    const Packed& p = Records();
    Bytes out(250);
    ZipUseOwnExpander(own);
    for (auto _ : state) {
        for (const Bytes& s : p.zeroRun) {
            uint32_t n = reach;
            const int r = uncompressRL(0, out.data(), n, s.data(), uint32_t(s.size()));
            if (r != base::kZipOk && r != base::kZipDestinationFull)
                std::abort();
        }
        benchmark::ClobberMemory();
    }
    ZipUseOwnExpander(true);
    state.counters["records"] = double(p.zeroRun.size());
}

void ExpandPlain(benchmark::State& state, bool own)
{
    const Packed& p = Records();
    Bytes out(250);
    ZipUseOwnExpander(own);
    for (auto _ : state) {
        for (const Bytes& s : p.plain) {
            uint32_t n = uint32_t(out.size());
            if (ZipUncompress(0, out.data(), n, s.data(), uint32_t(s.size())) != base::kZipOk)
                std::abort();
        }
        benchmark::ClobberMemory();
    }
    ZipUseOwnExpander(true);
}

const Bytes& LargeStream()
{
    static const Bytes packed = [] {
        Bytes text;
        for (uint32_t i = 1; text.size() < (4u << 20); ++i) {
            const std::string t = enginebench::WordText(i);
            text.insert(text.end(), t.begin(), t.end());
        }
        text.resize(4u << 20);
        Bytes out(text.size() + text.size() / 100 + 1024);
        uint32_t n = uint32_t(out.size());
        if (ZipCompress(1, out.data(), n, text.data(), uint32_t(text.size()), 6, nullptr) != base::kZipOk)
            std::abort();
        out.resize(n);
        return out;
    }();
    return packed;
}

void ExpandLarge(benchmark::State& state, bool own)
{
    const Bytes& s = LargeStream();
    Bytes out(4u << 20);
    ZipUseOwnExpander(own);
    for (auto _ : state) {
        uint32_t n = uint32_t(out.size());
        if (ZipUncompress(1, out.data(), n, s.data(), uint32_t(s.size())) != base::kZipOk)
            std::abort();
        benchmark::ClobberMemory();
    }
    ZipUseOwnExpander(true);
}

// A download's blocks: program bytes (this program's own file, repeated to 8 MiB)
// in blocks of 64 KiB, each its own stream at level 6, as the server sends them.
const std::vector<Bytes>& DownloadBlocks()
{
    static const std::vector<Bytes> blocks = [] {
        Bytes program;
        if (FILE* f = std::fopen("/proc/self/exe", "rb")) {
            uint8_t buf[65536];
            for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
                program.insert(program.end(), buf, buf + n);
            std::fclose(f);
        }
        Bytes all;
        while (all.size() < (8u << 20))
            all.insert(all.end(), program.begin(), program.end());
        all.resize(8u << 20);
        std::vector<Bytes> out;
        for (size_t at = 0; at < all.size(); at += 65536) {
            Bytes b(65536 + 1024);
            uint32_t n = uint32_t(b.size());
            if (ZipCompress(1, b.data(), n, all.data() + at, 65536, 6, nullptr) != base::kZipOk)
                std::abort();
            b.resize(n);
            out.push_back(std::move(b));
        }
        return out;
    }();
    return blocks;
}

void ExpandBlocks(benchmark::State& state, bool own)
{
    const std::vector<Bytes>& blocks = DownloadBlocks();
    Bytes out(65536);
    ZipUseOwnExpander(own);
    for (auto _ : state) {
        for (const Bytes& b : blocks) {
            uint32_t n = uint32_t(out.size());
            if (ZipUncompress(1, out.data(), n, b.data(), uint32_t(b.size())) != base::kZipOk || n != 65536)
                std::abort();
        }
        benchmark::ClobberMemory();
    }
    ZipUseOwnExpander(true);
}

void OwnWhole(benchmark::State& state) { ExpandZeroRun(state, true, 250); }
void ZlibWhole(benchmark::State& state) { ExpandZeroRun(state, false, 250); }
void OwnReach40(benchmark::State& state) { ExpandZeroRun(state, true, 40); }
void ZlibReach40(benchmark::State& state) { ExpandZeroRun(state, false, 40); }
void OwnPlain(benchmark::State& state) { ExpandPlain(state, true); }
void ZlibPlain(benchmark::State& state) { ExpandPlain(state, false); }
void OwnLarge(benchmark::State& state) { ExpandLarge(state, true); }
void ZlibLarge(benchmark::State& state) { ExpandLarge(state, false); }
void OwnBlocks(benchmark::State& state) { ExpandBlocks(state, true); }
void ZlibBlocks(benchmark::State& state) { ExpandBlocks(state, false); }

BENCHMARK(OwnWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(OwnReach40)->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibReach40)->Unit(benchmark::kMillisecond);
BENCHMARK(OwnPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(OwnLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(OwnBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibBlocks)->Unit(benchmark::kMillisecond);

}  // namespace
