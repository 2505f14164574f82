// Loading a served table's image from the server's answer, beside zlib:
//  - a 20 MB table image sent packed (kind 4): FileSub_LadeVomServer reading the
//    stream and unpacking into the image, beside plain zlib inflate (uncompress)
//    of the same packed bytes;
//  - the same image sent as 96 changed ranges (kind 2), beside memcpy of the
//    same bytes.
// The stream comes from memory (the loopback transfer is the server client's).
// Run from a Release build, interleaved and repeated:
//   ./build/release/bench/bench_storage_server --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "base/compress/compress.h"
#include "base/memory/stringpool.h"
#include "engine_bench.h"
#include "storage/blockfile/fileimage.h"
#include "storage/server/blockfileserver.h"
#include "storage/services/serverclient.h"

namespace {

// 20 MiB, that is 20,971,520 bytes.
constexpr uint32_t kImageSize = 20u << 20;

CallCodeRec Ctx() { return CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(20999)); }

// A table image of text-like records with empty fields between them.
const std::vector<uint8_t>& Image()
{
    // Built once; fields of 8 to 67 bytes are either left zero or half filled with text, e.g. a
    // 40-byte field holds 20 characters and then 20 zeros.
    static const std::vector<uint8_t> image = [] {
        std::vector<uint8_t> v(kImageSize, 0);
        std::mt19937 rng(11);
        static const char kWords[] = "Stellplatz Strom Wasser Vorzelt Gast Rechnung Saison Reisemobil Wohnwagen ";
        for (uint32_t pos = 0; pos < kImageSize;) {
            const uint32_t field = 8 + rng() % 60;
            if (rng() % 2 == 0)
                for (uint32_t i = 0; i < field / 2 && pos + i < kImageSize; ++i)
                    v[pos + i] = uint8_t(kWords[(pos + i + rng() % 3) % (sizeof kWords - 1)]);
            pos += field;
        }
        return v;
    }();
    return image;
}

const std::vector<uint8_t>& Packed()
{
    static const std::vector<uint8_t> packed = [] {
        // compressBound gives a size that compress2 can always fill, and resize trims the vector
        // to the length written, at level 7.
        std::vector<uint8_t> p(compressBound(kImageSize));
        uLongf len = p.size();
        compress2(p.data(), &len, Image().data(), kImageSize, 7);
        p.resize(len);
        return p;
    }();
    return packed;
}

class MemoryStream : public storage::StorageServerServices {
public:
    int Server_GetDB(PtrRec& dest, uint32_t offset, uint32_t count, bool, uint32_t, storage::ServerProgress*,
                     uint64_t) override
    {
        // Each call copies count bytes from source + position to dest.data + offset and moves
        // position on, so source is handed out in order from position 0, whatever offset the
        // caller names; the other arguments are ignored and every call returns 1.
        std::memcpy(dest.data + offset, source + position, count);
        position += count;
        return 1;
    }
    // source and position must be set again before each load, since a load leaves position at the
    // end of what it read.
    const uint8_t* source = nullptr;
    size_t position = 0;
};

struct Served {
    BDatei t;
    MemoryStream stream;
    storage::ServerAccessRecordPtr access = storage::NewServerAccessRecord();
    Served()
    {
        enginebench::SetUpEngine();
        // The services are process-wide: the constructor installs stream and the destructor
        // removes it, so only one Served may exist at a time.
        storage::SetStorageServerServices(&stream);
        t.multiUser = 1;
        t.file.memoryOnly = 1;
        // tableNumber 1 matches access->tableNumbers[0].
        t.tableNumber = 1;
        t.file.fileName = DBI_StringBufferAdd("Bench.DTA", Ctx());
        t.bareName = DBI_StringBufferAdd("Bench", Ctx());
        access->tableCount = 1;
        access->tableNumbers[0] = 1;
    }
    ~Served()
    {
        // Frees the image the loads put into t.file.
        storage::FreeImage(t.file, Ctx());
        storage::SetStorageServerServices(nullptr);
    }
};

void BM_LoadPacked(benchmark::State& state)
{
    Served s;
    storage::ServerDataBlock& b = s.access->data[0];
    b.SetKind(storage::kServerKindPacked);
    // The packed length is both the block size and streamLength, so a load reads exactly the
    // packed bytes from the stream.
    b.SetSize(uint32_t(Packed().size()));
    b.SetRange(0, kImageSize, 0);
    s.access->streamLength = uint32_t(Packed().size());
    for (auto _ : state) {
        // The stream is reset in every pass so that each load reads the packed bytes from their
        // start.
        s.stream.source = Packed().data();
        s.stream.position = 0;
        bool check = false;
        FileSub_LadeVomServer(s.t, *s.access, check, true, false, nullptr, false, Ctx());
        // DoNotOptimize on the image's last byte keeps the load's result in use.
        benchmark::DoNotOptimize(s.t.file.imageData[kImageSize - 1]);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kImageSize);
}
BENCHMARK(BM_LoadPacked)->Unit(benchmark::kMillisecond);

void BM_ZlibInflate(benchmark::State& state)
{
    std::vector<uint8_t> out(kImageSize);
    for (auto _ : state) {
        uLongf len = out.size();
        // The same packed bytes as BM_LoadPacked, into a buffer allocated outside the loop, so
        // only the inflation is timed.
        uncompress(out.data(), &len, Packed().data(), uLong(Packed().size()));
        benchmark::DoNotOptimize(out[kImageSize - 1]);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kImageSize);
}
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);

void BM_LoadRanges(benchmark::State& state)
{
    Served s;
    storage::ServerDataBlock& b = s.access->data[0];
    b.SetKind(storage::kServerKindRanges);
    b.SetSize(kImageSize);
    // 96 ranges of equal length with a gap of 8 bytes before each.
    const uint32_t step = kImageSize / 96;
    // step is 218,453 (20,971,520 / 96, truncated); range i covers i * step + 8 to (i + 1) * step,
    // 218,445 bytes, for 20,970,720 in all, and the last range ends 32 bytes short of the image's
    // end.
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 96; ++i) {
        b.SetRange(i, i * step + 8, (i + 1) * step);
        sum += step - 8;
    }
    b.SetRangeCount(96);
    s.access->streamLength = sum;
    for (auto _ : state) {
        // The stream hands out Image() from its start, in order, whatever offsets the ranges name.
        s.stream.source = Image().data();
        s.stream.position = 0;
        bool check = false;
        FileSub_LadeVomServer(s.t, *s.access, check, true, false, nullptr, false, Ctx());
        benchmark::DoNotOptimize(s.t.file.imageData[kImageSize - 1]);
    }
    // Only the bytes the ranges carry are counted, as streamLength is.
    state.SetBytesProcessed(int64_t(state.iterations()) * sum);
}
BENCHMARK(BM_LoadRanges)->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& state)
{
    std::vector<uint8_t> out(kImageSize);
    for (auto _ : state) {
        // The whole image is copied, against the ranges loaded in BM_LoadRanges.
        std::memcpy(out.data(), Image().data(), kImageSize);
        benchmark::DoNotOptimize(out[kImageSize - 1]);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kImageSize);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

}  // namespace
