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
#include "storage/blockfile/errors.h"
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
#include "tables/globals/helpers.h"
#include "tables/open/open.h"
#include "ui/boxes/message_box.h"

namespace {

tables::ConversionServices g_defaultServices;
tables::ConversionServices* g_services = nullptr;
tables::ConversionRunState g_run;

constexpr uint32_t kCopyStampBytes = 4;
constexpr uint32_t kWriteGrowthReserve = 2000;
constexpr uint32_t kPackAfterFreed = 1000;

const char* const kTextOlder =
    "Alte Programmversion. Dateiformate zurückkopieren ?\n\n(Bei Antwort 'Nein' erfolgt ein Programmabbruch).";
const char* const kTextNewer =
    "Neue Programmversion. Dateiformate umkopieren ?\n\n(Bei Antwort 'Nein' erfolgt ein Programmabbruch.).";

tables::ConversionServices& Services() { return g_services ? *g_services : g_defaultServices; }

using storage::PoolText;
using tables::TitleOf;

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
    l.size = l.dataSize + uint64_t(kCopyStampBytes) * stored.felder.size();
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
void FillRecordDefaults(const TabDef& t, uint8_t* record, uint32_t size, const PackedDate& today)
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

// ---- The steps of a conversion --------------------------------------------------------

// Whether the table may be converted: a stored layout of a known format, records
// that fit the work buffer, and the user's yes (asked once per run; a program
// older than the table is logged).
bool AgreedToConvert(const TabDef& t, const Anker& stored, uint64_t limit, const CallCodeRec& ctx)
{
    if (stored.kopf.Format() > tables::kAnkerFormat) {
        ShowErrorNumber(572, base::kErrorKindNumbered, Push(ctx, tables::kCC_UmkFormat), TitleOf(t).c_str());
        return false;
    }
    if (limit > tables::kUmkopierenBufferSize) {
        const std::string text = "Die Tabelle '" + TitleOf(t) + "' kann nicht umkopiert werden: ein Datensatz von " +
                                 std::to_string(limit) + " Bytes ist größer als der Umkopierpuffer.";
        ShowErrorBoxPlain(text.c_str(), Push(ctx, tables::kCC_UmkPuffer));
        return false;
    }
    PackedDate programDate;
    PackedTime programTime;
    GetProgramFileTime(programDate, programTime);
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
    return g_run.answer;
}

// The record numbers of the pass (1 to 9 are the table's own and never
// converted); `count` gets every number the table holds.
std::vector<uint32_t> RecordNumbersToConvert(BDatei& file, uint32_t& count, const CallCodeRec& ctx)
{
    storage::TableRecordSource source(file, Push(ctx, tables::kCC_UmkZaehlen));
    std::vector<uint32_t> numbers;
    count = source.Count();
    numbers.reserve(count);
    for (uint32_t r = 1; r <= count; ++r) {
        const uint32_t n = source.NumberAt(r);
        if (n >= storage::kFirstUserRecordNumber)
            numbers.push_back(n);
    }
    return numbers;
}

// What every record of one conversion shares: the old layout, the new record,
// and where each stored field goes.
struct ConversionPass {
    ConversionPass(TabDef& table, uint16_t number, const Anker& anker, const std::vector<int32_t>& feldMap)
        : t(table),
          tableNumber(number),
          stored(anker),
          old(LayoutOf(anker)),
          recordSize(table.file.recordSize1),
          limit(std::max<uint64_t>(old.size, recordSize)),
          defined(DefinedLength(table)),
          stamps(table.stampMode != 0 && recordSize >= defined + kCopyStampBytes * storage::FieldsOf(table)),
          place(PlacesOf(table, anker, feldMap, old.size == recordSize)),
          oemTexts((anker.kopf.Flags() & tables::kAnkerFlagCurrentLayout) == 0),
          lastStored(anker.felder.size())
    {
        PackedDate::SetToday(today);
        int32_t latestPlace = -1;
        for (int32_t p : place)
            latestPlace = std::max(latestPlace, p);
        surplusPossible = lastStored > 0 && place[lastStored - 1] >= 0 && place[lastStored - 1] == latestPlace;
    }

    TabDef& t;
    const uint16_t tableNumber;
    const Anker& stored;
    const OldLayout old;
    const uint32_t recordSize;
    const uint64_t limit;
    const uint32_t defined;
    const bool stamps;
    const std::vector<int32_t> place;
    const bool oemTexts;
    const size_t lastStored;
    bool surplusPossible = false;
    PackedDate today;
};

// Builds the new record from the old one in `buffer` (of `length` bytes): the
// defaults, each stored field converted to its new place (with its stamp), and
// the bytes an old anchor left behind its last field.
void BuildNewRecord(const ConversionPass& c, const uint8_t* buffer, uint32_t length, uint8_t* record,
                    const CallCodeRec& ctx)
{
    FillRecordDefaults(c.t, record, c.recordSize, c.today);
    for (size_t k = 0; k < c.lastStored; ++k) {
        const tables::AnkerFeld& sf = c.stored.felder[k];
        const uint8_t* oldValue = buffer + c.old.offsets[k];
        if (c.place[k] == -2) {
            std::memcpy(record + c.old.offsets[k], oldValue, sf.Length());
            continue;
        }
        if (c.place[k] < 0)
            continue;
        const FeldDef& nf = Feld(c.t.firstField + uint32_t(c.place[k]));
        if (uint64_t(nf.offset) + nf.length > c.recordSize)
            continue;
        Dat_FeldKonvert(oldValue, record + nf.offset, sf.Type(), nf.type, sf.Length(), nf.length, nf.decimals, 0);
        if (c.oemTexts)
            ToWindowsText(nf.type, record + nf.offset, nf.length);
        if (c.stamps)
            std::memcpy(record + c.defined + kCopyStampBytes * uint32_t(c.place[k]),
                        buffer + c.old.dataSize + kCopyStampBytes * k, kCopyStampBytes);
    }
    if (length > c.old.size && c.surplusPossible) {
        const FeldDef& nf = Feld(c.t.firstField + uint32_t(c.place[c.lastStored - 1]));
        const uint64_t surplus = length - c.old.size;
        const uint64_t behind = uint64_t(nf.offset) + nf.length;
        if (behind + surplus <= c.defined) {
            Server_Protokolleintrag("DEBUG: Alter Anker unkorrekt - wird korrigiert !",
                                    Push(ctx, tables::kCC_UmkProtokoll));
            std::memcpy(record + behind, buffer + c.old.size, size_t(surplus));
        }
    }
}

// Converts one record: read (a damaged one is deleted and counted), rebuilt,
// checked and written back under its number. kRecordOk or the failure.
int ConvertRecord(const ConversionPass& c, uint32_t number, uint8_t* buffer, const CallCodeRec& ctx)
{
    BDatei& file = c.t.file;
    uint8_t* record = static_cast<uint8_t*>(c.t.recordBuffer);
    uint32_t length = 0;
    bool isNew = false;
    std::memset(buffer, 0, size_t(c.limit));
    // A damaged record is dropped without a box of its own: the count of
    // dropped records is reported at the end.
    const uint8_t silent = storage::BlockFiles().silent;
    storage::BlockFiles().silent = 1;
    const int r = FileSub_LeseBlock(file, buffer, number, uint32_t(c.limit), 0, length, isNew, nullptr,
                                    Push(ctx, tables::kCC_UmkLesen));
    storage::BlockFiles().silent = silent;
    if (r == storage::kRecordDamaged) {
        // The damaged block goes; its record is lost and counted.
        if (!Loesche_Block(file, number, 3, Push(ctx, tables::kCC_UmkLoeschen)))
            return storage::kRecordDamaged;
        ++g_run.droppedRecords;
        return storage::kRecordOk;
    }
    if (r != storage::kRecordOk)
        return r;
    if (isNew)
        return storage::kRecordOk;
    CallProc(c.t.procs1.afterRead, buffer, c.stored.kopf.Version());
    BuildNewRecord(c, buffer, length, record, ctx);
    // The record check tidies the new record. A record it refuses is written
    // all the same (a conversion drops no record), and its message goes into a
    // text nobody shows: a box per record would stop a conversion of thousands.
    CStr1000 refusal;
    DB_SatzPruefung(c.tableNumber, 1, ctx.code, false, nullptr, &refusal, false);
    CallProc(c.t.procs1.beforeWrite, record, c.stored.kopf.Version());

    const uint32_t savedReserve = file.file.growthReserve;
    file.file.growthReserve = std::max(savedReserve, kWriteGrowthReserve);
    uint32_t writeNumber = number;
    const int w = FileSub_SchreibeBlock(file, record, writeNumber, WithoutTrailingZeros(record, c.recordSize), 3,
                                        Push(ctx, tables::kCC_UmkSchreiben));
    file.file.growthReserve = savedReserve;
    return w;
}

// The records dropped as damaged, in the log and in a box.
void ReportDroppedRecords(const TabDef& t, const CallCodeRec& ctx)
{
    if (g_run.droppedRecords == 0)
        return;
    const std::string text = "Beim Umkopieren der Tabelle '" + TitleOf(t) + "' wurden " +
                             std::to_string(g_run.droppedRecords) + " beschädigte Datensätze entfernt.";
    Server_Protokolleintrag(("DEBUG: " + text).c_str(), Push(ctx, tables::kCC_UmkProtokoll));
    ShowInfoBox(text.c_str(), Push(ctx, tables::kCC_UmkMeldung), ui::MB_OK, 0);
}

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

    const ConversionPass pass(t, table, stored, feldMap);
    if (!AgreedToConvert(t, stored, pass.limit, ctx))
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

    uint32_t count = 0;
    const std::vector<uint32_t> numbers = RecordNumbersToConvert(file, count, ctx);
    ProgressGuard progress;
    if (count > tables::kUmkopierenProgressFrom)
        progress.Open(TitleOf(t), count);
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (count > tables::kUmkopierenProgressFrom && i % 16 == 0)
            Services().SetProgress(uint32_t(i));
        const int r = ConvertRecord(pass, numbers[i], buffer, ctx);
        if (r != storage::kRecordOk) {
            Transaktionsende(file, false, Push(ctx, tables::kCC_UmkTransaktion));
            return r;
        }
    }
    std::memset(t.recordBuffer, 0, pass.recordSize);
    ReportDroppedRecords(t, ctx);
    return tables::kUmkopierenDone;
}

void Dat_PackeNachUmkopieren(uint16_t table, const CallCodeRec& ctx)
{
    BDatei& file = Tab(table).file;
    if (file.m_BATFreedNew > kPackAfterFreed)
        FileSub_PruefeKette(file, true, Push(ctx, tables::kCC_UmkPacken));
}
