// Fuzz driver for out-of-band packets (type 160) as the server client handles
// them (serverclient/tables/outofband.h): the description, the header's data
// offset, stream length and sizes, compressed data parts, and the blocks that
// the storage layer applies to a served table's image. Properties on every
// input:
//   - nothing is read or written outside the packet, the record or the image
//     (the sanitizers);
//   - a packet that is refused ends the process (after its box) with the
//     stream state of the exchange in progress as it was, and, when refused as
//     invalid data, with the image and its known size as they were (an image
//     that cannot grow ends it as an internal error after earlier blocks);
//   - an accepted one leaves the stream state as it was, both out-of-band
//     markers cleared unless the data asked for a check, and the image's known
//     size within its block.
//
// Input: the packet from offset 16 on (SizeUnkompr, filler, Befehl, Code, ...);
// the driver sets SizeInhalt to the packet's length, the type to 160 and no
// filler. See fuzz_driver.h for the program's modes.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/compress/compress.h"
#include "base/memory/memmanager.h"
#include "base/memory/stringpool.h"
#include "fuzz_driver.h"
#include "platform/byteorder.h"
#include "platform/clock.h"
#include "serverclient/channel/clientsocket.h"
#include "serverclient/channel/serverpacket.h"
#include "serverclient/tables/description.h"
#include "serverclient/tables/outofband.h"
#include "serverclient/tables/storageservices.h"
#include "storage/blockfile/fileimage.h"
#include "storage/dictionary/catalogue.h"
#include "storage/server/blockfileserver.h"
#include "support/exit_trap.h"
#include "support/pinned_clock.h"
#include "ui/boxes/message_box.h"

namespace {

using serverclient::ClientState;
using storage::TableList;
using Bytes = fuzz_driver::Bytes;

constexpr uint16_t kTable = 3;
constexpr uint32_t kImageSize = 4096;
// The input is the packet from this offset on.
constexpr uint32_t kInputFrom = 16;

// The text of the last box shown (for the report of a broken property).
std::string g_lastBox;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "out-of-band fuzz check failed: %s (last box: %s)\n", what, g_lastBox.c_str());
    std::abort();
}
#define KV_OOB_FUZZ_CHECK(cond) ((cond) ? (void)0 : Fail(#cond))

class CountingBoxes : public ui::MessageBoxBackend {
public:
    int Show(const ui::BoxRequest& request) override
    {
        g_lastBox = std::string(request.text);
        ++shown;
        return ui::IDOK;
    }
    int shown = 0;
};

// The process-wide frame: memory manager, client buffers, one served table.
struct Frame {
    Frame()
    {
        base::MemLimits limits;
        limits.reserved = limits.defaultFirstCommit = limits.minSize = 64u << 20;
        limits.reserveStep = limits.commitStep = 4096;
        mm = std::make_unique<base::ScopedMemManager>(limits);
        ui::SetMessageBoxBackend(&boxes);
        // The wall clock pinned: a served table's fresh header holds the time.
        platform::SystemHooks hooks = kvtest::PinWallClock(kvtest::TrapExit());
        hooks.sleepMs = [](uint32_t) {};  // the log-off's pause
        platform::SetSystemHooks(hooks);
        Server_InitSockets();
        if (!serverclient::AllocateBuffers(CallCodeRec()))
            Fail("buffers");
        storage::SetStorageServerServices(&services);
        storage::EnsureCatalogue();
        storage::Dict().DBI_AnzahlTabellen = 8;
        Tab(kTable).name = 1;
        BDatei& t = Tab(kTable).file;
        t.tableNumber = kTable;
        t.multiUser = 1;
        t.indexCount = 1;
        t.file.memoryOnly = 1;
        t.file.fileName = DBI_StringBufferAdd("C:\\Daten\\FUZZ.DTA", CallCodeRec());
        t.bareName = DBI_StringBufferAdd("FUZZ", CallCodeRec());
        t.indexes[0].file.memoryOnly = 1;
        t.indexes[0].file.fileName = t.file.fileName;
    }
    // The table's images back at their start.
    void ResetImages()
    {
        BDatei& t = Tab(kTable).file;
        for (storage::FilePart* fp : {&t.file, &t.indexes[0].file}) {
            storage::FreeImage(*fp, CallCodeRec());
            if (!storage::GrowImage(*fp, kImageSize, CallCodeRec()))
                Fail("image");
            std::memset(fp->imageData, 0x42, kImageSize);
            for (int32_t& k : fp->knownSize)
                k = int32_t(kImageSize);
        }
        t.serverReload = 0;
    }
    std::unique_ptr<base::ScopedMemManager> mm;
    CountingBoxes boxes;
    serverclient::StorageServices services;
};

Frame& TheFrame()
{
    static Frame* frame = new Frame;  // lives to the process end
    return *frame;
}

// A packet for the table: a description with a kind-2 data block and one
// index block, then `data` (compressed when `compress`).
Bytes StartPacket(uint32_t dataRanges, uint32_t indexKind, bool compress, uint8_t code)
{
    auto rec = std::make_unique<storage::TableList>();
    rec->SetTableCount(1);
    rec->SetTableNumber(0, kTable);
    rec->SetIndexCount(0, 1);
    storage::ServerDataBlock d;
    d.SetKind(dataRanges ? 2 : 3);
    d.SetSize(dataRanges ? kImageSize + 100 : 200);
    uint32_t bytes = dataRanges ? 0 : 200;
    for (uint32_t r = 0; r < dataRanges; ++r) {
        d.SetRange(r, r * 100, r * 100 + 10);
        bytes += 10;
    }
    d.SetRangeCount(uint8_t(dataRanges));
    std::memcpy(rec->TableEntry(0), d.bytes, sizeof d.bytes);
    storage::ServerIndexBlock x;
    x.SetKind(indexKind);
    x.SetSize(300);
    if (indexKind == 2) {
        x.SetRange(0, 20, 30);
        x.SetRangeCount(1);
        bytes += 10;
    } else if (indexKind == 3) {
        bytes += 300;
    }
    std::memcpy(rec->IndexEntry(0, 0), x.bytes, sizeof x.bytes);
    Bytes p(serverclient::kMaxPacketSize, 0);
    uint8_t start[40] = {};
    if (!Server_BaueBereichsKopf(start, *rec, p.data(), uint32_t(p.size())))
        Fail("build");
    const uint32_t offset = ServerPaketKopf::At(p.data()).SizeInhalt();
    p.resize(offset);
    Bytes data(bytes);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7 + 1);
    const uint32_t unkompr = uint32_t(offset + data.size());
    if (compress) {
        Bytes z(data.size() + 1024);
        uint32_t zl = uint32_t(z.size());
        if (ZipCompress(0, z.data(), zl, data.data(), uint32_t(data.size()), 7, nullptr) != base::kZipOk)
            Fail("compress");
        p.insert(p.end(), z.begin(), z.begin() + zl);
        code |= 0x20;
    } else {
        p.insert(p.end(), data.begin(), data.end());
    }
    platform::StoreLE32(&p[32], uint32_t(data.size()));
    platform::StoreLE32(&p[36], offset);
    platform::StoreLE32(&p[16], unkompr);
    p[23] = code;
    return Bytes(p.begin() + kInputFrom, p.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < ServerPaketKopf::kSize - kInputFrom || size > serverclient::kMaxPacketSize - kInputFrom)
        return 0;
    Frame& f = TheFrame();
    f.ResetImages();
    ClientState& st = serverclient::ServerClient();
    uint8_t* record = st.channels[0].EmpfangsPuffer;
    std::memset(record, 0, kInputFrom);
    std::memcpy(record + kInputFrom, data, size);
    ServerPaketKopf& k = ServerPaketKopf::At(record);
    k.SetSizeInhalt(uint32_t(size + kInputFrom));
    platform::StoreLE16(record + 20, 0);  // no filler
    k.SetBefehl(160);

    // The exchange in progress.
    st.DatenOffset = 77;
    st.DatenEmpfangen = st.DatenGesamt = 1000;
    st.Entpackt = 0;
    st.Verbindungsstatus = 1;
    f.boxes.shown = 0;
    storage::SetOutOfBandMarker(storage::OutOfBandMarker::kPending);
    const BDatei& t = Tab(kTable).file;
    const Bytes before(t.file.imageData, t.file.imageData + kImageSize);
    bool ended = false;
    try {
        Server_OutOfBandData();
    } catch (const kvtest::ExitCalled&) {
        ended = true;
    }
    KV_OOB_FUZZ_CHECK(st.DatenOffset == 77 && st.DatenEmpfangen == 1000 && st.DatenGesamt == 1000);
    if (ended) {
        KV_OOB_FUZZ_CHECK(f.boxes.shown >= 1);
        // An image that cannot grow ends the process as an internal error,
        // when blocks before it may have been taken over.
        if (g_lastBox.find("ungültige Daten") == std::string::npos)
            return 0;
        KV_OOB_FUZZ_CHECK(storage::KnownSizeOf(t.file, CallCodeRec()) == kImageSize);
        KV_OOB_FUZZ_CHECK(std::equal(before.begin(), before.end(), t.file.imageData));
        return 0;
    }
    KV_OOB_FUZZ_CHECK(storage::KnownSizeOf(t.file, CallCodeRec()) <= t.file.imageSize);
    KV_OOB_FUZZ_CHECK(!storage::OutOfBandMarkerSet() || t.serverReload);
    return 0;
}

namespace fuzz_driver {

std::vector<Bytes> StartInputs()
{
    std::vector<Bytes> out;
    for (uint32_t ranges : {0u, 1u, 5u, 40u})
        for (uint32_t indexKind : {0u, 2u, 3u, 5u})
            for (bool compress : {false, true})
                out.push_back(StartPacket(ranges, indexKind, compress, indexKind == 5 ? 0x01 : 0x11));
    return out;
}

}  // namespace fuzz_driver
