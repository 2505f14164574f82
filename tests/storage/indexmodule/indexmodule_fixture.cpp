#include "storage/indexmodule/indexmodule_fixture.h"

#include <algorithm>
#include <cstring>

#include "base/language/language.h"
#include "platform/byteorder.h"
#include "storage/access/accessstate.h"
#include "storage/blockfile/bat.h"
#include "storage/blockfile/state.h"
#include "storage/index/indexfile.h"
#include "storage/index/search.h"
#include "storage/indexmodule/indexmodule.h"
#include "storage/open/open.h"
#include "storage/records/access.h"
#include "storage/records/recordio.h"
#include "support/tempdir.h"

namespace imtest {

namespace {

constexpr int kTexts[] = {106, 154, 155, 156, 157, 158, 159, 160, 161, 162, 165, 166, 167, 168, 169, 171, 172,
                          173, 175, 176, 177, 178, 182, 188, 218, 245, 246, 250, 253, 276, 281, 282, 298, 509,
                          523, 545, 546, 564, 565, 566, 575, 576, 577, 601, 602, 603, 607, 608, 801, 804};

void KeyText(CStr200& out, const uint8_t* record, int32_t)
{
    out = CStr200(
        std::string(reinterpret_cast<const char*>(record), strnlen(reinterpret_cast<const char*>(record), 10)).c_str());
}

}  // namespace

Bytes Rec(const std::string& name, const std::string& city, uint32_t number, uint32_t value)
{
    Bytes r(kRecordSize, 0);
    std::memcpy(r.data(), name.data(), std::min<size_t>(10, name.size()));
    std::memcpy(r.data() + 10, city.data(), std::min<size_t>(4, city.size()));
    for (int i = 0; i < 4; ++i)
        r[size_t(14 + i)] = uint8_t(number >> (24 - 8 * i));  // big-endian: keys sort by number
    platform::StoreLE32(r.data() + 20, value);
    return r;
}

std::string NameOf(const Bytes& r)
{
    return std::string(reinterpret_cast<const char*>(r.data()), strnlen(reinterpret_cast<const char*>(r.data()), 10));
}
uint32_t ValueOf(const Bytes& r) { return platform::LoadLE32(r.data() + 20); }
void SetValue(Bytes& r, uint32_t value) { platform::StoreLE32(r.data() + 20, value); }

void InstallIndexModuleTexts()
{
    for (int n : kTexts)
        LanguagePool_AddText(n, ("#" + std::to_string(n) + "[%1|%2|%3|%4|%5]").c_str());
    LanguagePool_AddText(33, "dup %1 %2");
    LanguagePool_AddText(34, " kept");
    LanguagePool_AddText(69, "%1");
}

void NameKey(const uint8_t* record, uint8_t* key) { std::memcpy(key, record, 10); }
void CityKey(const uint8_t* record, uint8_t* key) { std::memcpy(key, record + 10, 4); }
void NumKey(const uint8_t* record, uint8_t* key) { std::memcpy(key, record + 14, 4); }

bool OpenFixtureTable(Table& table, const std::string& folder, bool multiUser)
{
    const CallCodeRec ctx = rectest::Ctx();
    table.f.Close();
    const std::string path = folder + "/T.DTA";
    table.f.SetHostPath(path);
    BDatei& t = table.t();
    t.multiUser = multiUser ? 1 : 0;
    BDateiInitArgs args;
    args.path = path.c_str();
    args.growthReserve = 4096;
    uint8_t answer = 0;
    if (!t.Init(args, answer, ctx))
        return false;
    bool reorganise = false, converted = false;
    if (t.Init2(reorganise, converted, true, ctx) == kInit2Failed)
        return false;
    FileSub_ZugriffEndeNachOeffnen(t, ctx);
    t.recordSize1 = kRecordSize;
    struct Def {
        const char* name;
        IndexKeyBuilder key;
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

void CloseFixtureTable(Table& table)
{
    if (!table.f.t)
        return;
    if (table.t().dataFileOpen)
        Index_Close(table.t(), rectest::Ctx());
    table.f.Close();
}

std::map<uint32_t, Bytes> AllRecords(BDatei& t)
{
    std::map<uint32_t, Bytes> out;
    TableRecordSource source(t, rectest::Ctx());
    for (uint32_t i = 1; i <= source.Count(); ++i) {
        Bytes r(kRecordSize, 0);
        uint32_t length = 0;
        const uint32_t n = source.NumberAt(i);
        if (source.Read(n, r.data(), kRecordSize, length) == kRecordOk)
            out[n] = r;
    }
    return out;
}

std::string CheckIndexesMatchRecords(BDatei& t)
{
    const CallCodeRec ctx = rectest::Ctx();
    const auto records = AllRecords(t);
    for (uint8_t i = 0; i < t.indexCount; ++i) {
        IndexDeskriptor& x = t.indexes[i];
        const uint32_t l = x.compareLength;
        std::vector<std::pair<Bytes, uint32_t>> want, got;
        for (const auto& [n, r] : records) {
            uint8_t key[80] = {};
            x.keyBuilder(r.data(), key);
            want.emplace_back(Bytes(key, key + l), n);
        }
        {
            IdxKontextObj guard(x, ctx);
            uint8_t atEnd = 0;
            IdxSub_First(atEnd, ctx);
            Bytes last;
            for (size_t guardCount = 0; !atEnd && x.cursorRecord && guardCount <= records.size() + 1; ++guardCount) {
                Bytes key(x.currentKey, x.currentKey + l);
                if (!last.empty() && key < last)
                    return "index " + std::to_string(i) + ": keys fall at record " + std::to_string(x.cursorRecord);
                last = key;
                got.emplace_back(key, uint32_t(x.cursorRecord));
                IdxSub_Next(atEnd, ctx);
            }
        }
        std::sort(want.begin(), want.end());
        std::sort(got.begin(), got.end());
        if (want != got)
            return "index " + std::to_string(i) + ": " + std::to_string(got.size()) + " entries, " +
                   std::to_string(want.size()) + " records, or other keys";
    }
    return "";
}

IndexModuleTest::IndexModuleTest()
{
    InstallIndexModuleTexts();
    ResetAccessState();
    ResetIndexModule();
}

IndexModuleTest::~IndexModuleTest()
{
    Close();
    ResetAccessState();
    ResetIndexModule();
}

int IndexModuleTest::Create(const Bytes& record)
{
    CStr1000 collector;
    return Index_Create(T(), record.data(), uint32_t(record.size()), &collector, false, rectest::Ctx());
}

int IndexModuleTest::LockByName(const std::string& name, Bytes& out)
{
    out = Rec(name, "", 0);
    Index_Set(T(), 0);
    uint32_t length = 0;
    return Index_SeekGet(T(), out.data(), true, length, nullptr, rectest::Ctx());
}

}  // namespace imtest
