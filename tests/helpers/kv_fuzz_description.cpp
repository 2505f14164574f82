// Fuzz driver for the description of tables, indexes, ranges and lists that
// opens access answers and out-of-band packets (serverclient/tables/
// description.h). Properties on every input:
//   - nothing is read or written outside the packet and the record (the
//     sanitizers);
//   - a refused description shows exactly one message and leaves the
//     connection status 0 or 2; an accepted one shows none and keeps every
//     count within the record's bounds and every table number below 260;
//   - an accepted record builds again (with room enough), the built description
//     parses, and building that gives the same bytes.
//
// Input: byte 0, bit 0 set: the end offset at 36 is forced to the packet's
// length (so that most mutations reach the entries); the rest is the packet
// from offset 32 on (stream length, end offset, entries). See fuzz_driver.h for
// the program's modes.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz_driver.h"
#include "platform/byteorder.h"
#include "serverclient/channel/clientsocket.h"
#include "serverclient/channel/serverpacket.h"
#include "serverclient/tables/description.h"
#include "ui/boxes/message_box.h"

namespace {

using storage::InUseInfo;
using storage::TableList;
using Bytes = fuzz_driver::Bytes;

// Counts the boxes instead of showing them.
class CountingBoxes : public ui::MessageBoxBackend {
public:
    int Show(const ui::BoxRequest&) override
    {
        ++shown;
        return ui::IDOK;
    }
    int shown = 0;
};

CountingBoxes& Boxes()
{
    static CountingBoxes boxes;
    static bool installed = (ui::SetMessageBoxBackend(&boxes), true);
    (void)installed;
    return boxes;
}

// A built description is never longer than the parsed one.
constexpr uint32_t kBuildRoom = serverclient::kMaxPacketSize;

Bytes Build(const storage::TableList& record)
{
    Bytes out(kBuildRoom, 0);
    uint8_t start[40] = {};
    ServerPaketKopf::At(start).SetBefehl(11);
    KV_DRIVER_CHECK(Server_BaueBereichsKopf(start, record, out.data(), kBuildRoom));
    out.resize(ServerPaketKopf::At(out.data()).SizeInhalt());
    return out;
}

void CheckBounds(const storage::TableList& record)
{
    KV_DRIVER_CHECK(record.TableCount() <= storage::TableList::kMaxTables);
    for (uint32_t t = 0; t < record.TableCount(); ++t) {
        KV_DRIVER_CHECK(record.TableNumber(t) < 260);
        KV_DRIVER_CHECK(record.IndexCount(t) <= storage::TableList::kMaxIndexes);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    CountingBoxes& boxes = Boxes();
    const size_t body = std::min<size_t>(size - 1, serverclient::kMaxPacketSize - ServerPaketKopf::kSize);
    // Exactly the packet's bytes, so that a read behind it is caught.
    Bytes packet(ServerPaketKopf::kSize + body, 0);
    std::copy(data + 1, data + 1 + body, packet.begin() + ServerPaketKopf::kSize);
    ServerPaketKopf& k = ServerPaketKopf::At(packet.data());
    k.SetSizeInhalt(uint32_t(packet.size()));
    k.SetBefehl(5);
    k.SetCode(1);
    if ((data[0] & 1) && packet.size() >= 40)
        platform::StoreLE32(&packet[36], uint32_t(packet.size()));

    static auto record = std::make_unique<storage::TableList>();
    storage::InUseInfo inUse;
    serverclient::ServerClient().Verbindungsstatus = 1;
    boxes.shown = 0;
    const bool ok = Server_LeseEmpfangsDaten(packet.data(), uint32_t(packet.size()), *record, inUse);
    if (!ok) {
        const uint8_t status = serverclient::ServerClient().Verbindungsstatus;
        KV_DRIVER_CHECK(boxes.shown == 1);
        KV_DRIVER_CHECK(status == 0 || status == 2);
        return 0;
    }
    KV_DRIVER_CHECK(boxes.shown == 0);
    CheckBounds(*record);
    const Bytes first = Build(*record);
    static auto again = std::make_unique<storage::TableList>();
    KV_DRIVER_CHECK(Server_LeseEmpfangsDaten(first.data(), uint32_t(first.size()), *again, inUse));
    const Bytes second = Build(*again);
    KV_DRIVER_CHECK(first == second);
    return 0;
}

namespace fuzz_driver {

std::vector<Bytes> StartInputs()
{
    std::vector<Bytes> out;
    // Built descriptions of a few records: tables of every kind with indexes,
    // ranges, lock lists and a changed-table list.
    auto record = std::make_unique<storage::TableList>();
    for (uint32_t variant = 0; variant < 4; ++variant) {
        record->Clear();
        const uint32_t tables = 1 + variant * 3;
        record->SetTableCount(uint8_t(tables));
        for (uint32_t t = 0; t < tables; ++t) {
            const uint32_t kind = (t + variant) % 8;
            record->SetTableNumber(t, uint16_t(t * 7 + variant));
            uint8_t* e = record->TableEntry(t);
            storage::EntryFields::SetKind(e, kind);
            storage::EntryFields::Info(e)[0] = uint8_t(t + 1);
            if (kind == 2) {
                const uint32_t n = 1 + (t * 13) % 96;
                for (uint32_t r = 0; r < n; ++r) {
                    platform::StoreLE32(storage::kTableFields.Ranges(e) + 8 * r, r * 16);
                    platform::StoreLE32(storage::kTableFields.Ranges(e) + 8 * r + 4, r * 16 + 4);
                }
                storage::kTableFields.SetRangeCount(e, uint8_t(n));
            }
            record->SetIndexCount(t, uint8_t(t % 4));
            for (uint32_t i = 0; i < t % 4; ++i) {
                uint8_t* x = record->IndexEntry(t, i);
                storage::EntryFields::SetKind(x, (i + t) % 8);
                if ((i + t) % 8 == 2) {
                    platform::StoreLE32(storage::kIndexFields.Ranges(x), 8);
                    platform::StoreLE32(storage::kIndexFields.Ranges(x) + 4, 12);
                    storage::kIndexFields.SetRangeCount(x, 1);
                }
            }
            for (uint32_t l = 0; l < t % 3; ++l)
                platform::StoreLE32(record->LockEntry(t, l), 100 + l);
        }
        for (uint32_t c = 0; c < variant * 5; ++c)
            record->SetChangedTable(c, uint16_t(c + 1));
        Bytes built = Build(*record);
        Bytes input(1, uint8_t(variant % 2));
        input.insert(input.end(), built.begin() + ServerPaketKopf::kSize, built.end());
        out.push_back(std::move(input));
    }
    // An in-use entry.
    Bytes inUse = {1, 0, 0, 0, 0, 0, 0, 0, 0, 16, 3, 0, 3};
    inUse.insert(inUse.end(), 80, uint8_t('a'));
    out.push_back(std::move(inUse));
    return out;
}

}  // namespace fuzz_driver
