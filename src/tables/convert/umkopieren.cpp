#include "tables/convert/umkopieren.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/format/date.h"
#include "base/language/language.h"
#include "base/memory/memmanager.h"
#include "base/memory/pagefile.h"
#include "base/memory/stringpool.h"
#include "base/messages/errortext.h"
#include "base/messages/message.h"
#include "base/services/serverservices.h"
#include "base/strings/cp850.h"
#include "storage/blockfile/bat.h"
#include "storage/blockfile/state.h"
#include "storage/chaincheck/chaincheck.h"
#include "storage/dictionary/catalogue.h"
#include "storage/indexmodule/indexmodule.h"
#include "storage/records/locklist.h"
#include "storage/records/recordio.h"
#include "storage/records/transaction.h"
#include "tables/check/check.h"
#include "tables/convert/callcodes_convert.h"
#include "tables/convert/feldkonvert.h"
#include "tables/open/open.h"
#include "ui/message_box.h"

namespace {

tables::ConversionServices g_defaultServices;
tables::ConversionServices* g_services = nullptr;
tables::ConversionRunState g_run;

constexpr uint32_t kStampBytes = 4;
constexpr uint32_t kWriteGrowthReserve = 2000;
constexpr uint32_t kPackAfterFreed = 1000;

const char* const kTextOlder =
    "Alte Programmversion. Dateiformate zurückkopieren ?\n\n(Bei Antwort 'Nein' erfolgt ein Programmabbruch).";
const char* const kTextNewer =
    "Neue Programmversion. Dateiformate umkopieren ?\n\n(Bei Antwort 'Nein' erfolgt ein Programmabbruch.).";

tables::ConversionServices& Services() { return g_services ? *g_services : g_defaultServices; }

CallCodeRec Push(const CallCodeRec& ctx, uint16_t code) { return CallCodeRec::CallCodeRec_Push(ctx, code); }

std::string PoolText(uint32_t handle)
{
    const char* t = handle ? DBI_StringBufferText(handle) : nullptr;
    return t ? t : "";
}

std::string TitleOf(const TabDef& t)
{
    std::string title = PoolText(t.title);
    return title.empty() ? PoolText(t.name) : title;
}

std::string DateTimeText(const PackedDate& d, const PackedTime& t)
{
    const std::string date = PackedDate::ToText(2, d);
    return date + " " + PackedTime::ToText(3, t);
}

// Clears DB_Aktiv and the open-in-progress flag around a table procedure.
int32_t CallProc(DB_SatzProc proc, void* record, uint16_t version)
{
    if (!proc)
        return 1;
    tables::OpenState& o = tables::OpenVars();
    const uint8_t active = o.DB_Aktiv, opening = o.openInProgress;
    o.DB_Aktiv = 0;
    o.openInProgress = 0;
    const int32_t r = proc(record, version, 1);
    o.DB_Aktiv = active;
    o.openInProgress = opening;
    return r;
}

// The offsets of the stored fields in the old layout and the old record size
// (the values, then one stamp per stored field).
struct OldLayout {
    std::vector<uint32_t> offsets;
    uint64_t dataSize = 0;
    uint64_t size = 0;
};

OldLayout LayoutOf(const Anker& stored)
{
    OldLayout l;
    l.offsets.reserve(stored.felder.size());
    for (const tables::AnkerFeld& f : stored.felder) {
        l.offsets.push_back(uint32_t(l.dataSize));
        l.dataSize += f.Length();
    }
    l.size = l.dataSize + uint64_t(kStampBytes) * stored.felder.size();
    return l;
}

uint32_t DefinedLength(const TabDef& t)
{
    if (storage::FieldsOf(t) == 0)
        return 0;
    const FeldDef& last = Feld(t.lastField);
    return last.offset + last.length;
}

// The new record: zero-filled, then the field defaults (an S length byte within
// its field), today for E and Ä fields without one, the empty time for Z.
void FillDefaults(const TabDef& t, uint8_t* record, uint32_t size, const PackedDate& today)
{
    std::memset(record, 0, size);
    for (uint32_t k = t.firstField; k <= t.lastField && storage::FieldsOf(t) > 0; ++k) {
        const FeldDef& f = Feld(k);
        if (uint64_t(f.offset) + f.length > size)
            continue;
        uint8_t* p = record + f.offset;
        if (f.defaultValue) {
            std::memcpy(p, f.defaultValue, f.length);
            if (f.type == 'S' && f.length > 0 && p[0] > f.length - 1)
                p[0] = uint8_t(f.length - 1);
        } else if ((f.type == 'E' || f.type == storage::kTypeDateAe) && f.length >= 4) {
            p[0] = uint8_t(uint16_t(today.year));
            p[1] = uint8_t(uint16_t(today.year) >> 8);
            p[2] = today.month;
            p[3] = today.day;
        } else if (f.type == 'Z' && f.length >= 3) {
            p[0] = 0;
            p[1] = 0;
            p[2] = 0xFF;
        }
    }
}

void ToWindowsText(uint8_t type, uint8_t* value, uint16_t length)
{
    if (type == 'S') {
        if (length > 0)
            base::Cp850ToWindowsInPlace(value + 1, std::min<uint32_t>(value[0], length - 1u));
    } else if (type == 'A' || type == 'M') {
        base::Cp850ToWindowsInPlace(value, uint32_t(strnlen(reinterpret_cast<const char*>(value), length)));
    }
}

// The place of each stored field: the map, the DPFSPEZ rule, -2 for an F field
// kept at its old offset, -1 dropped.
std::vector<int32_t> PlacesOf(const TabDef& t, const Anker& stored, const std::vector<int32_t>& map,
                              bool sameRecordSize)
{
    const uint32_t fields = storage::FieldsOf(t);
    std::vector<int32_t> place(stored.felder.size(), -1);
    for (size_t k = 0; k < stored.felder.size(); ++k) {
        int32_t p = k < map.size() ? map[k] : -1;
        if (p >= int32_t(fields))
            p = -1;
        if (p < 0 && k > 0 && place[k - 1] >= 0 && uint32_t(place[k - 1] + 1) < fields) {
            const FeldDef& f = Feld(t.firstField + uint32_t(place[k - 1] + 1));
            if ((f.flags & storage::kFeldFlag_DPFSPEZ) && f.type == stored.felder[k].Type() &&
                f.length == stored.felder[k].Length())
                p = place[k - 1] + 1;
        }
        if (p < 0 && stored.felder[k].Type() == 'F' && sameRecordSize)
            p = -2;
        place[k] = p;
    }
    return place;
}

uint32_t WithoutTrailingZeros(const uint8_t* record, uint32_t size)
{
    while (size > 1 && record[size - 1] == 0)
        --size;
    return std::max<uint32_t>(size, 1);
}

// Frees the work buffer on every way out.
class WorkBuffer {
public:
    explicit WorkBuffer(const CallCodeRec& ctx) : ctx_(ctx) {}
    ~WorkBuffer()
    {
        pin_.reset();
        if (rec_.HasBlock() || rec_.IsFlushed())
            MemFree(&rec_, ctx_);
    }
    WorkBuffer(const WorkBuffer&) = delete;
    WorkBuffer& operator=(const WorkBuffer&) = delete;
    uint8_t* Get()
    {
        if (!MemAlloc(&rec_, tables::kUmkopierenBufferSize, 0, ctx_, "DBI_Buffer Umkopieren", nullptr))
            return nullptr;
        pin_ = std::make_unique<CPtrRecFixObj>(&rec_, ctx_);
        std::memset(rec_.data, 0, tables::kUmkopierenBufferSize);
        return rec_.data;
    }

private:
    CallCodeRec ctx_;
    PtrRec rec_;
    std::unique_ptr<CPtrRecFixObj> pin_;
};

class ProgressGuard {
public:
    ~ProgressGuard()
    {
        if (open_)
            Services().CloseProgress();
    }
    void Open(const std::string& title, uint32_t total)
    {
        Services().OpenProgress(tables::kUmkopierenDialog, title, total);
        open_ = true;
    }

private:
    bool open_ = false;
};

}  // namespace

bool tables::ConversionServices::Ask(const std::string& text)
{
    return ShowInfoBox(text.c_str(), CallCodeRec::CallCodeRec_CodeOnly(tables::kCC_UmkFrage), ui::MB_OKCANCEL, 0) ==
           ui::IDOK;
}
void tables::ConversionServices::OpenProgress(int, const std::string&, uint32_t) {}
void tables::ConversionServices::SetProgress(uint32_t) {}
void tables::ConversionServices::CloseProgress() {}

tables::ConversionServices* tables::SetConversionServices(tables::ConversionServices* services)
{
    tables::ConversionServices* previous = g_services;
    g_services = services;
    return previous;
}

tables::ConversionRunState& tables::ConversionRun() { return g_run; }
void tables::ResetConversionRun() { g_run = tables::ConversionRunState{}; }

int Dat_Umkopieren(uint16_t table, const Anker& stored, const std::vector<int32_t>& feldMap, bool& reopen,
                   const CallCodeRec& ctx)
{
    reopen = false;
    TabDef& t = Tab(table);
    BDatei& file = t.file;
    g_run.droppedRecords = 0;

    PackedDate programDate, today;
    PackedTime programTime;
    GetProgramFileTime(programDate, programTime);
    PackedDate::SetToday(today);

    if (stored.kopf.Format() > tables::kAnkerFormat) {
        ShowErrorNumber(572, base::kErrorKindNumbered, Push(ctx, tables::kCC_UmkFormat), TitleOf(t).c_str());
        return tables::kUmkopierenRefused;
    }
    const OldLayout old = LayoutOf(stored);
    const uint32_t recordSize = file.recordSize1;
    const uint64_t limit = std::max<uint64_t>(old.size, recordSize);
    if (limit > tables::kUmkopierenBufferSize) {
        const std::string text = "Die Tabelle '" + TitleOf(t) + "' kann nicht umkopiert werden: ein Datensatz von " +
                                 std::to_string(limit) + " Bytes ist größer als der Umkopierpuffer.";
        ShowErrorBoxPlain(text.c_str(), Push(ctx, tables::kCC_UmkPuffer));
        return tables::kUmkopierenRefused;
    }
    const PackedDate ankerDate = stored.kopf.Date();
    const PackedTime ankerTime = stored.kopf.Time();
    const bool older = PackedDate::Less(programDate, ankerDate) ||
                       (PackedDate::Equal(programDate, ankerDate) &&
                        PackedTime::ToSeconds(programTime) < PackedTime::ToSeconds(ankerTime));
    if (older) {
        const std::string entry =
            "DEBUG: Dateiformate umkopieren: Exe-Zeit: " + DateTimeText(programDate, programTime) +
            ". Dta-Zeit: " + DateTimeText(ankerDate, ankerTime);
        Server_Protokolleintrag(entry.c_str(), Push(ctx, tables::kCC_UmkProtokoll));
    }
    if (!g_run.asked) {
        const int n = older ? tables::kUmkopierenTextOlder : tables::kUmkopierenTextNewer;
        const char* text = GetLanguageTextOr(n, older ? kTextOlder : kTextNewer);
        g_run.answer = Services().Ask(text);
        g_run.asked = true;
    }
    if (!g_run.answer)
        return tables::kUmkopierenRefused;
    // Only an agreed conversion touches the table: its index files go first.
    LoescheIndizes(table, 2);

    WaitCursorGuard cursor;
    WorkBuffer work(Push(ctx, tables::kCC_UmkPuffer));
    uint8_t* buffer = work.Get();
    if (!buffer)
        return tables::kUmkopierenRefused;

    if (storage::TableInServerMode(file) && file.serverAccessMode < 7) {
        reopen = true;
        return tables::kUmkopierenDone;
    }
    file.serverAccessMode = 5;
    if (!TransaktionsAnfang(file, Push(ctx, tables::kCC_UmkTransaktion)))
        return tables::kUmkopierenRefused;
    auto rollback = [&](int code) {
        Transaktionsende(file, false, Push(ctx, tables::kCC_UmkTransaktion));
        return code;
    };

    uint8_t* record = static_cast<uint8_t*>(t.recordBuffer);
    const uint32_t defined = DefinedLength(t);
    const bool stamps = t.stampMode != 0 && recordSize >= defined + kStampBytes * storage::FieldsOf(t);
    const std::vector<int32_t> place = PlacesOf(t, stored, feldMap, old.size == recordSize);
    const bool oemTexts = (stored.kopf.Flags() & tables::kAnkerFlagCurrentLayout) == 0;
    const size_t lastStored = stored.felder.size();
    int32_t latestPlace = -1;
    for (int32_t p : place)
        latestPlace = std::max(latestPlace, p);
    const bool surplusPossible = lastStored > 0 && place[lastStored - 1] >= 0 && place[lastStored - 1] == latestPlace;

    // The record numbers of the pass (1 to 9 are the table's own and never
    // converted); writing a record back keeps its number.
    storage::TableRecordSource source(file, Push(ctx, tables::kCC_UmkZaehlen));
    std::vector<uint32_t> numbers;
    const uint32_t count = source.Count();
    numbers.reserve(count);
    for (uint32_t r = 1; r <= count; ++r) {
        const uint32_t n = source.NumberAt(r);
        if (n >= storage::kFirstUserRecordNumber)
            numbers.push_back(n);
    }
    ProgressGuard progress;
    if (count > tables::kUmkopierenProgressFrom)
        progress.Open(TitleOf(t), count);

    for (size_t i = 0; i < numbers.size(); ++i) {
        const uint32_t number = numbers[i];
        if (count > tables::kUmkopierenProgressFrom && i % 16 == 0)
            Services().SetProgress(uint32_t(i));
        uint32_t length = 0;
        bool isNew = false;
        std::memset(buffer, 0, size_t(limit));
        // A damaged record is dropped without a box of its own: the count of
        // dropped records is reported at the end.
        const uint8_t silent = storage::BlockFiles().silent;
        storage::BlockFiles().silent = 1;
        const int r = FileSub_LeseBlock(file, buffer, number, uint32_t(limit), 0, length, isNew, nullptr,
                                        Push(ctx, tables::kCC_UmkLesen));
        storage::BlockFiles().silent = silent;
        if (r == storage::kRecordDamaged) {
            // The damaged block goes; its record is lost and counted.
            if (!Loesche_Block(file, number, 3, Push(ctx, tables::kCC_UmkLoeschen)))
                return rollback(storage::kRecordDamaged);
            ++g_run.droppedRecords;
            continue;
        }
        if (r != storage::kRecordOk)
            return rollback(r);
        if (isNew)
            continue;
        CallProc(t.procs1.afterRead, buffer, stored.kopf.Version());

        FillDefaults(t, record, recordSize, today);
        for (size_t k = 0; k < lastStored; ++k) {
            const tables::AnkerFeld& sf = stored.felder[k];
            const uint8_t* oldValue = buffer + old.offsets[k];
            if (place[k] == -2) {
                std::memcpy(record + old.offsets[k], oldValue, sf.Length());
                continue;
            }
            if (place[k] < 0)
                continue;
            const FeldDef& nf = Feld(t.firstField + uint32_t(place[k]));
            if (uint64_t(nf.offset) + nf.length > recordSize)
                continue;
            Dat_FeldKonvert(oldValue, record + nf.offset, sf.Type(), nf.type, sf.Length(), nf.length, nf.decimals, 0);
            if (oemTexts)
                ToWindowsText(nf.type, record + nf.offset, nf.length);
            if (stamps)
                std::memcpy(record + defined + kStampBytes * uint32_t(place[k]),
                            buffer + old.dataSize + kStampBytes * k, kStampBytes);
        }
        if (length > old.size && surplusPossible) {
            const FeldDef& nf = Feld(t.firstField + uint32_t(place[lastStored - 1]));
            const uint64_t surplus = length - old.size;
            const uint64_t behind = uint64_t(nf.offset) + nf.length;
            if (behind + surplus <= defined) {
                Server_Protokolleintrag("DEBUG: Alter Anker unkorrekt - wird korrigiert !",
                                        Push(ctx, tables::kCC_UmkProtokoll));
                std::memcpy(record + behind, buffer + old.size, size_t(surplus));
            }
        }
        // The record check tidies the new record. A record it refuses is written
        // all the same (a conversion drops no record), and its message goes into a
        // text nobody shows: a box per record would stop a conversion of thousands.
        CStr1000 refusal;
        DB_SatzPruefung(table, 1, ctx.code, false, nullptr, &refusal, false);
        CallProc(t.procs1.beforeWrite, record, stored.kopf.Version());

        const uint32_t savedReserve = file.file.growthReserve;
        file.file.growthReserve = std::max(savedReserve, kWriteGrowthReserve);
        uint32_t writeNumber = number;
        const int w = FileSub_SchreibeBlock(file, record, writeNumber, WithoutTrailingZeros(record, recordSize), 3,
                                            Push(ctx, tables::kCC_UmkSchreiben));
        file.file.growthReserve = savedReserve;
        if (w != storage::kRecordOk)
            return rollback(w);
    }
    std::memset(record, 0, recordSize);
    if (g_run.droppedRecords > 0) {
        const std::string text = "Beim Umkopieren der Tabelle '" + TitleOf(t) + "' wurden " +
                                 std::to_string(g_run.droppedRecords) + " beschädigte Datensätze entfernt.";
        Server_Protokolleintrag(("DEBUG: " + text).c_str(), Push(ctx, tables::kCC_UmkProtokoll));
        ShowInfoBox(text.c_str(), Push(ctx, tables::kCC_UmkMeldung), ui::MB_OK, 0);
    }
    return tables::kUmkopierenDone;
}

void Dat_PackeNachUmkopieren(uint16_t table, const CallCodeRec& ctx)
{
    BDatei& file = Tab(table).file;
    if (file.m_BATFreedNew > kPackAfterFreed)
        FileSub_PruefeKette(file, true, Push(ctx, tables::kCC_UmkPacken));
}
