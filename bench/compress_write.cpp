// The packing of records as the block files write them (zero-run coded, then
// deflated at level 8, each record its own zlib stream), in one program:
// ZipCompressRecord (a hash and symbol buffer sized to the record; with its own
// deflater for records below 8 KiB, and with zlib alone: "SizedZlib"), ZipCompress
// (zlib's defaults, the kept stream reset per record) and zlib's compress2 (a
// stream set up and ended per record). Two sets of records: the table
// benchmarks' kind (about 250 bytes) and a mix of lengths from 40 bytes to 6 KiB
// (texts, numbers and empty stretches). The first run prints the stored bytes
// of each set both ways. KV_BENCH_RECORDS sets the record count (default 20,000).
#include <benchmark/benchmark.h>

#include <zlib.h>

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

// A record of `length` bytes: a number, a name, a place, then words and numbers
// in fields with empty stretches between them.
Bytes Record(uint32_t i, uint32_t length)
{
    Bytes r(length, 0);
    std::memcpy(r.data(), &i, 4);
    const std::string name = "Name" + std::to_string(uint64_t(i) * 7919u % 1000003u);
    std::memcpy(r.data() + 4, name.data(), std::min<size_t>(name.size(), length - 4));
    for (uint32_t at = 32, k = 0; at + 8 < length; ++k) {
        const std::string text = enginebench::WordText(i * 31 + k);
        const uint32_t field = 12 + (i + k * 7) % 60;
        const uint32_t n = std::min<uint32_t>({field, uint32_t(text.size()), length - at});
        std::memcpy(r.data() + at, text.data() + (k * 13) % 100, std::min<uint32_t>(n, 100));
        at += field + (k % 3 == 0 ? 24 : 4);
    }
    return r;
}

struct Sets {
    std::vector<Bytes> tableKind;  // zero-run coded records of 250 bytes
    std::vector<Bytes> mixed;      // zero-run coded records of 40 B to 6 KiB
};

Bytes ZeroRunCoded(const Bytes& r)
{
    Bytes coded(r.size() * 2 + 16);
    uint32_t n = uint32_t(coded.size());
    if (!FileSub_KomprimiereNullfolgen(coded.data(), n, r.data(), uint32_t(r.size())))
        std::abort();
    coded.resize(n);
    return coded;
}

using Packer = int (*)(int, void*, uint32_t&, const void*, uint32_t, int, uint32_t*);

uint64_t StoredBytes(const std::vector<Bytes>& set, Packer pack)
{
    uint64_t total = 0;
    Bytes out(16384);
    for (const Bytes& s : set) {
        uint32_t n = uint32_t(out.size());
        if (pack(0, out.data(), n, s.data(), uint32_t(s.size()), 8, nullptr) != base::kZipOk)
            std::abort();
        total += n;
    }
    return total;
}

// ZipCompressRecord with zlib alone.
int RecordByZlib(int slot, void* dest, uint32_t& destLen, const void* source, uint32_t sourceLen, int level,
                 uint32_t* crc)
{
    ZipUseOwnDeflater(false);
    const int r = ZipCompressRecord(slot, dest, destLen, source, sourceLen, level, crc);
    ZipUseOwnDeflater(true);
    return r;
}

const Sets& Records()
{
    static const Sets sets = [] {
        Sets s;
        for (uint32_t i = 1; i <= RecordCount(); ++i) {
            s.tableKind.push_back(ZeroRunCoded(Record(i, 250)));
            // Mostly short records, some long ones.
            const uint32_t length = i % 10 < 6 ? 40 + (i * 37) % 400 : i % 10 < 9 ? 400 + (i * 53) % 1600 : 6000;
            s.mixed.push_back(ZeroRunCoded(Record(i, length)));
        }
        for (const auto& [name, set] : {std::pair<const char*, const std::vector<Bytes>*>{"table kind", &s.tableKind},
                                        {"mixed lengths", &s.mixed}}) {
            uint64_t coded = 0;
            for (const Bytes& b : *set)
                coded += b.size();
            const uint64_t plain = StoredBytes(*set, ZipCompress);
            const uint64_t sized = StoredBytes(*set, ZipCompressRecord);
            const uint64_t byZlib = StoredBytes(*set, RecordByZlib);
            std::fprintf(stderr,
                         "%s: %zu records, %llu bytes coded; stored %llu default, %llu sized (%+.3f %%), %llu sized "
                         "by zlib alone\n",
                         name, set->size(), static_cast<unsigned long long>(coded),
                         static_cast<unsigned long long>(plain), static_cast<unsigned long long>(sized),
                         100.0 * (double(sized) - double(plain)) / double(plain),
                         static_cast<unsigned long long>(byZlib));
        }
        return s;
    }();
    return sets;
}

void Pack(benchmark::State& state, const std::vector<Bytes>& set, Packer pack)
{
    Bytes out(16384);
    for (auto _ : state) {
        for (const Bytes& s : set) {
            uint32_t n = uint32_t(out.size());
            if (pack(0, out.data(), n, s.data(), uint32_t(s.size()), 8, nullptr) != base::kZipOk)
                std::abort();
        }
        benchmark::ClobberMemory();
    }
    state.counters["records"] = double(set.size());
}

int Compress2(int, void* dest, uint32_t& destLen, const void* source, uint32_t sourceLen, int level, uint32_t*)
{
    uLongf n = destLen;
    const int r = compress2(static_cast<Bytef*>(dest), &n, static_cast<const Bytef*>(source), sourceLen, level);
    destLen = uint32_t(n);
    return r == Z_OK ? base::kZipOk : base::kZipCompressShort;
}

void SizedTableKind(benchmark::State& state) { Pack(state, Records().tableKind, ZipCompressRecord); }
void SizedZlibTableKind(benchmark::State& state) { Pack(state, Records().tableKind, RecordByZlib); }
void DefaultTableKind(benchmark::State& state) { Pack(state, Records().tableKind, ZipCompress); }
void ZlibTableKind(benchmark::State& state) { Pack(state, Records().tableKind, Compress2); }
void SizedMixed(benchmark::State& state) { Pack(state, Records().mixed, ZipCompressRecord); }
void SizedZlibMixed(benchmark::State& state) { Pack(state, Records().mixed, RecordByZlib); }
void DefaultMixed(benchmark::State& state) { Pack(state, Records().mixed, ZipCompress); }
void ZlibMixed(benchmark::State& state) { Pack(state, Records().mixed, Compress2); }

BENCHMARK(SizedTableKind)->Unit(benchmark::kMillisecond);
BENCHMARK(SizedZlibTableKind)->Unit(benchmark::kMillisecond);
BENCHMARK(DefaultTableKind)->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibTableKind)->Unit(benchmark::kMillisecond);
BENCHMARK(SizedMixed)->Unit(benchmark::kMillisecond);
BENCHMARK(SizedZlibMixed)->Unit(benchmark::kMillisecond);
BENCHMARK(DefaultMixed)->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibMixed)->Unit(benchmark::kMillisecond);

}  // namespace
