// Out-of-band packets (type 160) as the server client handles them: a small
// change of a served table (two ranges of 16 bytes, plain and compressed) read,
// evaluated and applied to the table's image. Beside it, what a packet cost
// before its record and buffer were reused: a fresh access record, its table
// list cleared whole and a fresh expansion buffer, each zeroed (malloc and
// memset of about 3.4 MB); and zlib expanding the same compressed part alone.
//
// Run interleaved and repeated on a Release build, e.g.
//   bench_serverclient_outofband --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/compress/compress.h"
#include "base/memory/memmanager.h"
#include "base/memory/stringpool.h"
#include "platform/byteorder.h"
#include "serverclient/channel/clientsocket.h"
#include "serverclient/channel/serverpacket.h"
#include "serverclient/tables/accessrecord.h"
#include "serverclient/tables/description.h"
#include "serverclient/tables/outofband.h"
#include "serverclient/tables/storageservices.h"
#include "storage/blockfile/fileimage.h"
#include "storage/dictionary/catalogue.h"
#include "storage/server/blockfileserver.h"

namespace {

using Bytes = std::vector<uint8_t>;
using storage::TableList;

constexpr uint16_t kTable = 3;
constexpr uint32_t kImageSize = 64 * 1024;

// One served table with an image in memory, the client's buffers and the
// storage services, made once.
struct Frame {
    Frame()
    {
        new base::ScopedMemManager(base::MemLimits());  // lives to the process end
        Server_InitSockets();
        if (!serverclient::AllocateBuffers(CallCodeRec()))
            std::abort();
        storage::SetStorageServerServices(&services);
        storage::EnsureCatalogue();
        storage::Dict().DBI_AnzahlTabellen = 8;
        Tab(kTable).name = 1;
        BDatei& t = Tab(kTable).file;
        t.tableNumber = kTable;
        t.multiUser = 1;
        t.file.memoryOnly = 1;
        t.file.fileName = DBI_StringBufferAdd("C:\\Daten\\BENCH.DTA", CallCodeRec());
        t.bareName = DBI_StringBufferAdd("BENCH", CallCodeRec());
        if (!storage::GrowImage(t.file, kImageSize, CallCodeRec()))
            std::abort();
        std::memset(t.file.imageData, 0x42, kImageSize);
        for (int32_t& k : t.file.knownSize)
            k = int32_t(kImageSize);
    }
    serverclient::StorageServices services;
};

Frame& TheFrame()
{
    static Frame* frame = new Frame;
    return *frame;
}

// The packet: one table, a kind-2 data block with two ranges of 16 bytes.
Bytes Packet(bool compressed)
{
    auto rec = std::make_unique<storage::TableList>();
    rec->SetTableCount(1);
    rec->SetTableNumber(0, kTable);
    storage::ServerDataBlock d;
    d.SetKind(2);
    d.SetSize(kImageSize);
    d.SetRange(0, 1000, 1016);
    d.SetRange(1, 30000, 30016);
    d.SetRangeCount(2);
    std::memcpy(rec->TableEntry(0), d.bytes, sizeof d.bytes);
    Bytes p(serverclient::kMaxPacketSize, 0);
    uint8_t start[40] = {};
    if (!Server_BaueBereichsKopf(start, *rec, p.data(), uint32_t(p.size())))
        std::abort();
    const uint32_t offset = ServerPaketKopf::At(p.data()).SizeInhalt();
    p.resize(offset);
    Bytes data(32);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7 + 1);
    if (compressed) {
        Bytes z(1024);
        uint32_t zl = uint32_t(z.size());
        if (ZipCompress(0, z.data(), zl, data.data(), uint32_t(data.size()), 7, nullptr) != base::kZipOk)
            std::abort();
        p.insert(p.end(), z.begin(), z.begin() + zl);
    } else {
        p.insert(p.end(), data.begin(), data.end());
    }
    ServerPaketKopf& k = ServerPaketKopf::At(p.data());
    k.SetSizeInhalt(uint32_t(p.size()));
    k.SetSizeUnkompr(uint32_t(offset + data.size()));
    k.SetBefehl(160);
    k.SetCode(compressed ? 0x31 : 0x11);
    platform::StoreLE32(&p[32], uint32_t(data.size()));
    platform::StoreLE32(&p[36], offset);
    return p;
}

void OutOfBandPacket(benchmark::State& state)
{
    TheFrame();
    const Bytes p = Packet(state.range(0) != 0);
    uint8_t* record = serverclient::ServerClient().channels[0].EmpfangsPuffer;
    for (auto _ : state) {
        std::memcpy(record, p.data(), p.size());
        Server_OutOfBandData();
    }
    benchmark::DoNotOptimize(Tab(kTable).file.file.imageData[1000]);
}
BENCHMARK(OutOfBandPacket)->Arg(0)->Arg(1)->ArgName("compressed");

// The zeroing that every packet did before: a fresh access record, its table
// list cleared again, a fresh expansion buffer.
void OldPacketZeroing(benchmark::State& state)
{
    for (auto _ : state) {
        auto record = std::make_unique<storage::ServerAccessRecord>();
        std::memset(static_cast<void*>(record.get()), 0, storage::TableList::kSize);
        auto expansion = std::make_unique<uint8_t[]>(serverclient::kMaxPacketSize);
        benchmark::DoNotOptimize(record.get());
        benchmark::DoNotOptimize(expansion.get());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(OldPacketZeroing);

// zlib expanding the compressed part of the packet alone.
void ZlibExpandPart(benchmark::State& state)
{
    const Bytes p = Packet(true);
    const uint32_t offset = platform::LoadLE32(&p[36]);
    Bytes out(64);
    for (auto _ : state) {
        uLongf n = uLongf(out.size());
        if (uncompress(out.data(), &n, p.data() + offset, uLong(p.size() - offset)) != Z_OK)
            state.SkipWithError("not a zlib stream");
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(ZlibExpandPart);

}  // namespace
