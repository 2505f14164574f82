// The three-index table of the index module's tests, shared by the test
// fixture and the child programs of the multi-user runs (no test framework).
//
// Record layout (64 bytes): bytes 0-9 the name (index 0 "NAME", unique), bytes
// 10-13 the city (index 1 "CITY", with the counter flag), bytes 14-17 a number,
// big-endian (index 2 "NUM", unique), bytes 20-23 a counter value (no key).
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/byteorder.h"
#include "storage/access/accessstate.h"
#include "storage/blockfile/bat.h"
#include "storage/blockfile/fileimage.h"
#include "storage/index/indexfile.h"
#include "storage/index/search.h"
#include "storage/indexmodule/indexmodule.h"
#include "storage/open/open.h"
#include "storage/records/access.h"
#include "storage/records/recordio.h"
#include "support/byte_order.h"

namespace imtable {

using Bytes = std::vector<uint8_t>;
inline constexpr uint32_t kRecordSize = 64;

inline Bytes Rec(const std::string& name, const std::string& city, uint32_t number, uint32_t value = 0)
{
    Bytes r(kRecordSize, 0);
    std::memcpy(r.data(), name.data(), std::min<size_t>(10, name.size()));
    std::memcpy(r.data() + 10, city.data(), std::min<size_t>(4, city.size()));
    for (int i = 0; i < 4; ++i)
        r[size_t(14 + i)] = uint8_t(number >> (24 - 8 * i));  // big-endian: keys sort by number
    platform::StoreLE32(r.data() + 20, value);
    return r;
}

inline std::string NameOf(const Bytes& r)
{
    return std::string(reinterpret_cast<const char*>(r.data()), strnlen(reinterpret_cast<const char*>(r.data()), 10));
}
inline uint32_t ValueOf(const Bytes& r) { return platform::LoadLE32(r.data() + 20); }
inline void SetValue(Bytes& r, uint32_t value) { platform::StoreLE32(r.data() + 20, value); }
// The tail (bytes 24 on) a record of value `value` gets from a writer that moves
// records: noise made from the value when it is odd (the record no longer fits
// its block), zeros when it is even (it shrinks in place).
inline Bytes MovedTail(uint32_t value)
{
    Bytes tail(kRecordSize - 24, 0);
    if (value % 2)
        for (size_t k = 0; k < tail.size(); ++k)
            tail[k] = uint8_t((k * 37 + value * 101) ^ (value >> 3));
    return tail;
}
inline void SetMovedTail(Bytes& r)
{
    const Bytes tail = MovedTail(ValueOf(r));
    std::copy(tail.begin(), tail.end(), r.begin() + 24);
}

inline void NameKey(const uint8_t* record, uint8_t* key) { std::memcpy(key, record, 10); }
inline void CityKey(const uint8_t* record, uint8_t* key) { std::memcpy(key, record + 10, 4); }
inline void NumKey(const uint8_t* record, uint8_t* key) { std::memcpy(key, record + 14, 4); }
inline void KeyText(CStr200& out, const uint8_t* record, int32_t)
{
    const Bytes r(record, record + 10);
    out = CStr200(NameOf(r).c_str());
}

// Opens the table T.DTA in `folder` (created when missing) with its three
// indexes, as the table layer opens a table.
inline bool OpenTableFiles(BDatei& t, const std::string& folder, bool multiUser, const CallCodeRec& ctx)
{
    const std::string path = folder + "/T.DTA";
    t.multiUser = multiUser ? 1 : 0;
    storage::BDateiInitArgs args;
    args.path = path.c_str();
    args.growthReserve = 4096;
    uint8_t answer = 0;
    if (!t.Init(args, answer, ctx))
        return false;
    bool reorganise = false, converted = false;
    if (t.Init2(reorganise, converted, true, ctx) == storage::kInit2Failed)
        return false;
    FileSub_ZugriffEndeNachOeffnen(t, ctx);
    t.recordSize1 = kRecordSize;
    struct Def {
        const char* name;
        storage::IndexKeyBuilder key;
        uint32_t length;
        bool counter;
    };
    const Def defs[] = {{"NAME", NameKey, 10, false}, {"CITY", CityKey, 4, true}, {"NUM", NumKey, 4, false}};
    for (const Def& d : defs)
        if (!Index_Init(t, (folder + "/" + d.name).c_str(), d.key, KeyText, d.length, d.counter, nullptr, true, ctx))
            return false;
    for (uint8_t i = 0; i < 3; ++i)
        if (!Index_DateiInitialisierung(t, i, defs[i].length, defs[i].counter, ctx))
            return false;
    return Index_RebuildAfterOpen(t, ctx);
}

// All records (number -> bytes) read through the record layer.
inline std::map<uint32_t, Bytes> AllRecords(BDatei& t, const CallCodeRec& ctx)
{
    std::map<uint32_t, Bytes> out;
    if (Idx_Oeffne_R(t, nullptr, 0, ctx) != 1)
        return out;
    storage::TableRecordSource source(t, ctx);
    for (uint32_t i = 1; i <= source.Count(); ++i) {
        Bytes r(kRecordSize, 0);
        uint32_t length = 0;
        const uint32_t n = source.NumberAt(i);
        if (source.Read(n, r.data(), kRecordSize, length) == storage::kRecordOk)
            out[n] = r;
    }
    Idx_ZugriffEnde(t, ctx);
    return out;
}

// The entries of index `x` in their order, under the table's read access:
// each stored key over `length` bytes (the whole key: its key length) with its
// record number; the walk gives up after `bound` entries.
inline std::vector<std::pair<Bytes, uint32_t>> IndexEntries(IndexDeskriptor& x, uint32_t length, size_t bound,
                                                            const CallCodeRec& ctx)
{
    std::vector<std::pair<Bytes, uint32_t>> out;
    IdxKontextObj guard(x, ctx);
    uint8_t atEnd = 0;
    IdxSub_First(atEnd, ctx);
    while (!atEnd && x.cursorRecord && out.size() < bound) {
        out.emplace_back(Bytes(x.currentKey, x.currentKey + length), uint32_t(x.cursorRecord));
        IdxSub_Next(atEnd, ctx);
    }
    return out;
}

// Every index of the table compared with a rebuild from the records: the walk
// in index order gives exactly the (compare key, record) pairs of the records,
// keys never falling. Empty when all hold, else the first difference.
inline std::string CheckIndexesMatchRecords(BDatei& t, const CallCodeRec& ctx)
{
    const auto records = AllRecords(t, ctx);
    if (Idx_Oeffne_R(t, nullptr, 0, ctx) != 1)
        return "no read access";
    struct End {
        BDatei& t;
        const CallCodeRec& ctx;
        ~End() { Idx_ZugriffEnde(t, ctx); }
    } end{t, ctx};
    for (uint8_t i = 0; i < t.indexCount; ++i) {
        IndexDeskriptor& x = t.indexes[i];
        const uint32_t l = x.compareLength;
        std::vector<std::pair<Bytes, uint32_t>> want, got;
        for (const auto& [n, r] : records) {
            uint8_t key[80] = {};
            x.keyBuilder(r.data(), key);
            want.emplace_back(Bytes(key, key + l), n);
        }
        got = IndexEntries(x, l, records.size() + 2, ctx);
        for (size_t e = 1; e < got.size(); ++e)
            if (got[e].first < got[e - 1].first)
                return "index " + std::to_string(i) + ": keys fall at record " + std::to_string(got[e].second);
        std::sort(want.begin(), want.end(), kvtest::KeyThenNumber{});
        std::sort(got.begin(), got.end(), kvtest::KeyThenNumber{});
        if (want != got)
            return "index " + std::to_string(i) + ": " + std::to_string(got.size()) + " entries, " +
                   std::to_string(want.size()) + " records, or other keys";
    }
    return "";
}

}  // namespace imtable
