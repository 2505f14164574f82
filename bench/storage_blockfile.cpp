// Block files against the tools a user would otherwise use:
//  - FileSub_PutDB on a data file, with write-through and with a flush at the end
//    of each write access, beside plain pwrite with O_DSYNC and pwrite followed by
//    fdatasync of the same bytes;
//  - packing and unpacking of typical records (zero-rich, text, random) beside
//    plain zlib deflate (level 8) and inflate of the same data;
//  - finding room in a data file with 100,000 freed entries beside malloc/free
//    of the same sizes.
// Run from a Release build, interleaved and repeated:
//   ./build/release/bench/bench_storage_blockfile --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/memory/stringpool.h"
#include "base/startup/startup.h"
#include "engine_bench.h"
#include "storage/blockfile/allocation.h"
#include "storage/blockfile/bat.h"
#include "storage/blockfile/fileimage.h"
#include "storage/blockfile/packing.h"
#include "storage/blockfile/state.h"

namespace {

CallCodeRec Ctx() { return CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(20999)); }

std::string TempFolder() { return enginebench::TempFolder("blockfile"); }

void Setup() { enginebench::SetUpEngine(); }

// ---- Records --------------------------------------------------------------------------------

std::vector<uint8_t> Record(int kind, uint32_t length, uint32_t variant)
{
    std::mt19937 rng(variant);
    std::vector<uint8_t> v(length, 0);
    static const char kWords[] = "Stellplatz Strom Wasser Vorzelt Gast Rechnung Saison Reisemobil Wohnwagen ";
    switch (kind) {
        case 0:  // zero-rich: fields of a fixed layout, most left empty
            for (uint32_t pos = 0; pos < length;) {
                const uint32_t field = 8 + rng() % 40;
                if (rng() % 3 == 0)
                    for (uint32_t i = 0; i < field / 2 && pos + i < length; ++i)
                        v[pos + i] = uint8_t(kWords[(pos + i) % (sizeof kWords - 1)]);
                pos += field;
            }
            break;
        case 1:  // text
            for (uint32_t i = 0; i < length;) {
                const uint32_t w = rng() % (sizeof kWords - 12);
                for (uint32_t k = 0; k < 10 && i < length; ++k)
                    v[i++] = uint8_t(kWords[w + k]);
            }
            break;
        default:
            for (auto& c : v)
                c = uint8_t(rng());
    }
    return v;
}

const char* KindName(int kind) { return kind == 0 ? "zero-rich" : kind == 1 ? "text" : "random"; }
constexpr uint32_t kRecordLength = 2048;

void Pack(benchmark::State& state)
{
    Setup();
    const int kind = int(state.range(0));
    const std::vector<uint8_t> r = Record(kind, kRecordLength, 1);
    storage::PackingBuffers buffers(Ctx());
    storage::PackedForm pf;
    for (auto _ : state) {
        storage::PackRecord(buffers, r.data(), kRecordLength, pf, "BENCH", Ctx());
        benchmark::DoNotOptimize(pf);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kRecordLength);
    state.SetLabel(std::string(KindName(kind)) + ", stored " + std::to_string(pf.storedLength));
}

void ZlibDeflate(benchmark::State& state)
{
    const int kind = int(state.range(0));
    const std::vector<uint8_t> r = Record(kind, kRecordLength, 1);
    std::vector<uint8_t> out(compressBound(kRecordLength));
    uLongf n = 0;
    for (auto _ : state) {
        n = uLongf(out.size());
        compress2(out.data(), &n, r.data(), kRecordLength, 8);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kRecordLength);
    state.SetLabel(std::string(KindName(kind)) + ", stored " + std::to_string(n));
}

void Unpack(benchmark::State& state)
{
    Setup();
    const int kind = int(state.range(0));
    const std::vector<uint8_t> r = Record(kind, kRecordLength, 1);
    storage::PackingBuffers buffers(Ctx());
    storage::PackedForm pf;
    storage::PackRecord(buffers, r.data(), kRecordLength, pf, "BENCH", Ctx());
    const std::vector<uint8_t> stored(buffers.StoredData(), buffers.StoredData() + pf.storedLength);
    std::vector<uint8_t> out(kRecordLength);
    uint32_t n = 0;
    for (auto _ : state) {
        storage::UnpackRecord(pf.flags, stored.data(), uint32_t(stored.size()), out.data(), kRecordLength, n);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kRecordLength);
    state.SetLabel(KindName(kind));
}

void ZlibInflate(benchmark::State& state)
{
    const int kind = int(state.range(0));
    const std::vector<uint8_t> r = Record(kind, kRecordLength, 1);
    std::vector<uint8_t> z(compressBound(kRecordLength));
    uLongf zn = uLongf(z.size());
    compress2(z.data(), &zn, r.data(), kRecordLength, 8);
    std::vector<uint8_t> out(kRecordLength);
    for (auto _ : state) {
        uLongf n = kRecordLength;
        uncompress(out.data(), &n, z.data(), zn);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kRecordLength);
    state.SetLabel(KindName(kind));
}

BENCHMARK(Pack)->DenseRange(0, 2);
BENCHMARK(ZlibDeflate)->DenseRange(0, 2);
BENCHMARK(Unpack)->DenseRange(0, 2);
BENCHMARK(ZlibInflate)->DenseRange(0, 2);

// ---- PutDB ----------------------------------------------------------------------------------

constexpr uint32_t kFileSize = 4u << 20;
constexpr uint32_t kChunk = 4096;

// Rewrites 4 KiB pieces of a 4 MiB data file: each write is one write access.
void PutDB(benchmark::State& state)
{
    Setup();
    // 1 write-through, 0 a flush per write access, 2 neither (the page cache: the
    // cost of the image, the comparison and the changed ranges).
    const bool writeThrough = state.range(0) == 1;
    const bool flush = state.range(0) == 0;
    storage::BlockFiles().durability =
        writeThrough ? storage::Durability::kWriteThrough : storage::Durability::kFlushAtAccessEnd;
    const std::string path = TempFolder() + "/PUTDB.DTA";
    {
        const std::vector<uint8_t> zeros(kFileSize, 0);
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(zeros.data(), 1, zeros.size(), f);
        std::fclose(f);
    }
    auto t = std::make_unique<BDatei>();
    t->file.fileName = DBI_StringBufferAdd(path.c_str(), Ctx());
    FileSub_OeffneDatei(*t, Ctx());
    for (int32_t& k : t->file.knownSize)
        k = int32_t(kFileSize);
    storage::GrowImage(t->file, kFileSize + 4096, Ctx());
    FileSub_LeseDateiImage(t->file, kFileSize, Ctx());
    std::vector<uint8_t> data = Record(1, kChunk, 2);
    uint32_t i = 0;
    for (auto _ : state) {
        data[i % kChunk] ^= 1;  // every write changes something
        FileSub_PutDB(t->file, data.data(), (i * kChunk) % kFileSize, kChunk, Ctx());
        if (flush)
            FileSub_Flush(t->file);
        ++i;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kChunk);
    state.SetLabel(writeThrough ? "write-through" : flush ? "flush per access" : "no flush");
    platform::CloseFile(t->file.handle);
    storage::FreeImage(t->file, Ctx());
    storage::ResetBlockFileGlobals();
}

// The same bytes with plain POSIX calls: O_DSYNC, or a write followed by fdatasync.
void Pwrite(benchmark::State& state)
{
    const bool dsync = state.range(0) == 1;
    const bool sync = state.range(0) == 0;
    const std::string path = TempFolder() + "/PWRITE.DAT";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | (dsync ? O_DSYNC : 0), 0600);
    const std::vector<uint8_t> zeros(kFileSize, 0);
    if (pwrite(fd, zeros.data(), zeros.size(), 0) < 0)
        state.SkipWithError("pwrite");
    std::vector<uint8_t> data = Record(1, kChunk, 2);
    uint32_t i = 0;
    for (auto _ : state) {
        data[i % kChunk] ^= 1;
        if (pwrite(fd, data.data(), kChunk, off_t((i * kChunk) % kFileSize)) < 0)
            state.SkipWithError("pwrite");
        if (sync)
            fdatasync(fd);
        ++i;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kChunk);
    state.SetLabel(dsync ? "O_DSYNC" : sync ? "fdatasync per write" : "no sync");
    close(fd);
}

BENCHMARK(PutDB)->Arg(1)->Arg(0)->Arg(2)->UseRealTime();
BENCHMARK(Pwrite)->Arg(1)->Arg(0)->Arg(2)->UseRealTime();

// ---- Finding room -----------------------------------------------------------------------------

// A memory-only data file of `blocks` blocks of mixed sizes, every second one
// free and listed. Beyond 100,000 numbers between the first and the last freed
// entry, room is looked for in one random window of them; below, in all.
BDatei& FragmentedTable(int blocks)
{
    static std::map<int, std::unique_ptr<BDatei>> tables;
    std::unique_ptr<BDatei>& t = tables[blocks];
    if (t)
        return *t;
    Setup();
    t = std::make_unique<BDatei>();
    t->file.memoryOnly = 1;
    t->file.fileName = DBI_StringBufferAdd("FRAG.DTA", Ctx());
    std::mt19937 rng(7);
    std::vector<uint8_t> bytes(84, 0);
    uint32_t prev = 0, number = 10;
    for (int i = 0; i < blocks; ++i) {
        const bool free = i % 2 == 1;
        const uint32_t kette = free ? 32 + rng() % 600 : 64 + rng() % 200;
        Block b;
        if (free)
            b.SetKennZFlag(Block::kFlagFree);
        b.Build(kette, prev, 0, number++, 0, 0);
        const size_t at = bytes.size();
        bytes.resize(at + kette, 0);
        std::memcpy(bytes.data() + at, b.bytes, 16);
        prev = kette;
    }
    for (int32_t& k : t->file.knownSize)
        k = int32_t(bytes.size());
    storage::GrowImage(t->file, uint32_t(bytes.size()) + 65536, Ctx());
    std::memcpy(t->file.imageData, bytes.data(), bytes.size());
    storage::EnsureBATCapacity(*t, number + 500, Ctx());
    CheckBATElemente(*t, 84, uint32_t(bytes.size()), false, false, Ctx());
    return *t;
}

void NeuerPlatz(benchmark::State& state)
{
    BDatei& t = FragmentedTable(int(state.range(0)));
    std::mt19937 rng(3);
    for (auto _ : state) {
        const uint32_t s = 16 + rng() % 400;
        storage::AllocationUndo undo(t);
        uint32_t offset = 0;
        Block h;
        FileSub_NeuerPlatz(t, offset, s, s, 0, 0, t.m_BATAnzNew + 1, h, &undo, Ctx());
        benchmark::DoNotOptimize(offset);
        undo.Rollback(Ctx());  // back to the 100,000 free blocks
    }
    state.SetLabel(std::to_string(t.m_BATFreedNew) + " freed entries");
}

void MallocFree(benchmark::State& state)
{
    std::mt19937 rng(3);
    for (auto _ : state) {
        void* p = std::malloc(32 + rng() % 400);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}

BENCHMARK(NeuerPlatz)->Arg(200'000)->Arg(90'000)->Arg(20'000);
BENCHMARK(MallocFree);

}  // namespace
