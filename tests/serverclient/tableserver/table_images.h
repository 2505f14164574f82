// The client's copy of served tables as byte images, filled through the server
// client's functions the way the storage layer fills its images: an access,
// the stream read by each entry of the answer's description (changed ranges,
// a size, the whole image, or the whole image packed), the end of the stream
// checked; and changed ranges stored back; the tables opened by name first.
// Used by the table-server tests and by their second client (kv_table_client).
//
// The table and index information in the description is the storage layer's
// (tests/peers/tabstore.h writes it out): its first word the image's size, for
// kinds 4 and 6 the packed length, with the unpacked size as the extra bytes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "base/compress/compress.h"
#include "base/memory/memmanager.h"
#include "platform/byteorder.h"
#include "serverclient/channel/clientsocket.h"
#include "serverclient/tables/access.h"
#include "serverclient/tables/accessrecord.h"
#include "serverclient/tables/combined_result.h"
#include "serverclient/tables/storing.h"
#include "storage/services/tablelist.h"
#include "storage/services/tableopenrequest.h"

namespace tabletest {

using Bytes = std::vector<uint8_t>;

struct TableCopy {
    Bytes data;
    std::vector<Bytes> indexes;
};

// What the last access brought per table: the data image's kind and ranges.
struct Loaded {
    uint32_t kind = 0;
    uint32_t ranges = 0;
};

inline constexpr uint32_t kLargestImage = 256u << 20;

// A block of the memory manager's kind over a byte buffer.
struct Block {
    explicit Block(Bytes& b)
    {
        rec.data = b.data();
        rec.size = uint32_t(b.size());
    }
    ~Block() { rec.data = nullptr; }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    PtrRec rec;
};

// Reads `count` bytes of the stream into `dest` at `offset` (Server_GetDB
// refuses a destination that cannot take them).
inline void Read(Bytes& dest, uint32_t offset, uint32_t count)
{
    if (count == 0)
        return;
    Bytes empty(8);
    Block b(dest.empty() ? empty : dest);
    Server_GetDB(b.rec, offset, count, false, 0, nullptr, 0);
}

// One image by its entry. False when its information is out of bounds (no
// byte is read then).
inline bool ReadImage(const uint8_t* entry, const storage::EntryFields& f, Bytes& image)
{
    using storage::EntryFields;
    const uint32_t kind = storage::EntryFields::Kind(entry);
    if (kind == 0)
        return true;
    const uint8_t* info = storage::EntryFields::Info(entry);
    const bool packed = kind == 4 || kind == 6;
    const uint32_t size = platform::LoadLE32(info);
    const uint32_t unpacked = packed ? platform::LoadLE32(f.Ranges(entry)) : size;
    if (size > kLargestImage || unpacked > kLargestImage)
        return false;
    if (packed) {
        Bytes z(size);
        Read(z, 0, size);
        image.assign(unpacked, 0);
        uint32_t length = unpacked;
        return ZipUncompress(0, image.data(), length, z.data(), size) == base::kZipOk && length == unpacked;
    }
    image.resize(size);
    if (kind == 2) {
        const uint8_t* r = f.Ranges(entry);
        for (uint32_t i = 0; i < f.RangeCount(entry); ++i) {
            const uint32_t from = platform::LoadLE32(r + 8 * i), to = platform::LoadLE32(r + 8 * i + 4);
            if (to < from)
                return false;
            Read(image, from, to - from);
        }
    } else if (kind == 3 || kind == 5) {
        Read(image, 0, size);
    }
    return true;
}

// Opens the table `name` on the server under the client's number `number`,
// with the table-open request the storage layer sends when it opens a table in
// server mode; true when the server granted it.
inline bool OpenOnServer(uint16_t number, std::string_view name)
{
    storage::TableOpenRequest request;
    request.SetTableNr(number);
    request.SetCreate(true);
    request.SetShortName(name);
    return Server_OeffneTabelle(request.bytes, nullptr, nullptr, 0) == 1;
}

// Asks for `mode` on `tables` (always through the server) and, when granted,
// reads what the answer brings into `copies`. The access's Code byte.
inline uint16_t Access(uint8_t mode, const std::vector<uint16_t>& tables, storage::ServerAccessRecord& access,
                       std::map<uint16_t, TableCopy>& copies, std::map<uint16_t, Loaded>* loaded = nullptr)
{
    access.Clear();
    access.SetTableCount(uint8_t(tables.size()));
    for (size_t i = 0; i < tables.size(); ++i)
        access.SetTableNumber(uint32_t(i), tables[i]);
    const uint16_t code = accesstest::Combined(Server_TabellenZugriff(mode, 1, false, 0, access, 0));
    if ((code & 0x0F) != 1)
        return code;
    const storage::TableList& list = access;
    for (uint32_t t = 0; t < list.TableCount(); ++t) {
        TableCopy& copy = copies[list.TableNumber(t)];
        const uint8_t* entry = list.TableEntry(t);
        if (!ReadImage(entry, storage::kTableFields, copy.data))
            return 0;
        if (loaded)
            (*loaded)[list.TableNumber(t)] = {storage::EntryFields::Kind(entry),
                                              storage::kTableFields.RangeCount(entry)};
        if (copy.indexes.size() < list.IndexCount(t))
            copy.indexes.resize(list.IndexCount(t));
        for (uint32_t i = 0; i < list.IndexCount(t); ++i)
            if (!ReadImage(list.IndexEntry(t, i), storage::kIndexFields, copy.indexes[i]))
                return 0;
    }
    Server_PruefeDatenEnde();
    return code;
}

struct Change {
    uint32_t from = 0;
    Bytes bytes;
};

// Writes `changes` into the copy's data image and stores them: the storing
// transfer of one table of kind 2 with those ranges (kind 0 when there are
// none: the access ends without a change).
inline void Store(uint16_t table, TableCopy& copy, const std::vector<Change>& changes,
                  storage::ServerAccessRecord& access)
{
    using storage::EntryFields;
    using storage::kTableFields;
    access.Clear();
    access.SetTableCount(1);
    access.SetTableNumber(0, table);
    uint8_t* entry = access.TableEntry(0);
    for (const Change& c : changes)
        if (c.from + c.bytes.size() > copy.data.size())
            copy.data.resize(c.from + c.bytes.size());
    if (!changes.empty()) {
        storage::EntryFields::SetKind(entry, 2);
        platform::StoreLE32(storage::EntryFields::Info(entry), uint32_t(copy.data.size()));
        uint8_t* r = storage::kTableFields.Ranges(entry);
        for (size_t i = 0; i < changes.size(); ++i) {
            std::copy(changes[i].bytes.begin(), changes[i].bytes.end(), copy.data.begin() + changes[i].from);
            platform::StoreLE32(r + 8 * i, changes[i].from);
            platform::StoreLE32(r + 8 * i + 4, uint32_t(changes[i].from + changes[i].bytes.size()));
        }
        storage::kTableFields.SetRangeCount(entry, uint8_t(changes.size()));
    }
    if (Server_DatenSpeichernStart(access) != 1)
        return;
    Block b(copy.data);
    for (const Change& c : changes)
        Server_PutBlockFileData(b.rec, c.from, uint32_t(c.bytes.size()), nullptr, 0);
    Server_Zugriffsende(0);
}

// A short fingerprint of an image (FNV-1a).
inline uint64_t Fingerprint(const Bytes& b)
{
    uint64_t h = 1469598103934665603ull;
    for (uint8_t v : b)
        h = (h ^ v) * 1099511628211ull;
    return h;
}

}  // namespace tabletest
