/*
 * Reads, positions and counts records of the current table through the index module; each call
 * opens a TableFrame and returns 0 when the frame is not ok. Read calls run their storage pass in
 * RetryLoop, which repeats while the result does not end the call and the retry procedure (by
 * default the error handler) answers true. DB_First, DB_Last, DB_Next, DB_Pred, DB_SeekNr and
 * DB_Seek copy the index module's status into g_status, which DB_Status exposes. DB_Seek and
 * DB_Read may retry with other branch numbers written into the record's branch byte, and DB_Read
 * can also pad a numeric first text field with leading zeros.
 */
#include "tables/records/recordinterface.h"

#include <cstring>
#include <string>

#include "base/callcode/guards.h"
#include "base/services/serverservices.h"
#include "storage/blockfile/bat.h"
#include "storage/dictionary/catalogue.h"
#include "storage/dictionary/lookup.h"
#include "storage/dictionary/tablecheck.h"
#include "storage/indexmodule/indexmodule.h"
#include "storage/records/sperrinhaber.h"
#include "tables/clear/clear.h"
#include "tables/definition/tabelle.h"
#include "tables/errors/handleerror.h"
#include "tables/frame/frame.h"
#include "tables/globals/globals.h"
#include "tables/globals/helpers.h"
#include "tables/open/open.h"
#include "tables/records/callcodes_records_tables.h"

namespace {

// Holds the index module's last status byte, or after DB_NextGet 0 for a read record and 1
// otherwise; DB_Status hands out a writable reference to it.
uint8_t g_status = 0;

// The retry question: the error handler, which answers true only when the
// user chose to try again.
bool AskHandler(int status, int displayMode, const CallCodeRec& ctx, const char* errorName)
{
    return DB_HandleError(displayMode, status, ctx, errorName);
}
// RetryLoop asks this procedure after each result that does not end the call; SetRetryProc
// replaces it and ResetRecordInterface restores the handler.
tables::RetryProc g_retry = AskHandler;

// A table with this many branches or more gets no branch variation at all.
constexpr uint8_t kBranchLimit = 128;
// A first A field shorter than this is never zero-filled by DB_Read's key variation.
constexpr uint32_t kMinZeroFillLength = 6;
constexpr int kDamagedRecord = 270;

using Frame = tables::TableFrame;

using tables::Ctx;

void CopyStatus(TabDef& t) { g_status = Index_Status(t.file); }

// Runs the table's after-read callback, if one is set, on the record buffer with the table's
// structure version.
void AfterRead(TabDef& t)
{
    if (t.procs1.afterRead)
        t.procs1.afterRead(t.recordBuffer, t.structureVersion, 0);
}

using tables::Record;

// The byte that holds the branch number: the first byte of the table's field
// whose place equals the number of main-key fields.
uint8_t* BranchByte(TabDef& t)
{
    // With no main-key fields, or fewer table fields than main-key fields, there is no branch byte
    // and no variation happens. Two main-key fields give the table's second field, firstField + 1.
    if (t.mainKeyFieldCount == 0 || storage::FieldsOf(t) < t.mainKeyFieldCount)
        return nullptr;
    return Record(t) + Feld(t.firstField + t.mainKeyFieldCount - 1).offset;
}

// Tries the branches 0..n-1 but the remembered one with `attempt`; the first
// result other than 0 ends it (the byte keeps that branch); when all give 0
// the remembered value is written back.
template <class Attempt>
int VaryBranches(TabDef& t, Attempt attempt)
{
    uint8_t* b = BranchByte(t);
    if (!b || t.branchCount == 0 || t.branchCount >= kBranchLimit)
        return 0;
    const uint8_t remembered = *b;
    // Example: branchCount 3 and remembered 1 try 0 and then 2. If 2 answers nonzero, the byte
    // keeps 2; if both give 0, it is set back to 1. A remembered value at or above branchCount
    // means every branch is tried.
    for (uint8_t j = 0; j < t.branchCount; ++j) {
        if (j == remembered)
            continue;
        *b = j;
        const int r = attempt();
        if (r != 0)
            return r;
    }
    *b = remembered;
    return 0;
}

template <class Pass>
int RetryLoop(Pass pass, int displayMode, const CallCodeRec& ctx, const char* name, bool (*ends)(int, int))
{
    // The loop stops when `ends` accepts the result or the retry procedure declines, and either
    // way it returns the last pass's result. A declined retry therefore hands a failure code on to
    // the caller.
    for (;;) {
        const int r = pass();
        if (ends(r, displayMode) || !g_retry(r, displayMode, ctx, name))
            return r;
    }
}

bool EndsAtSuccess(int r, int) { return r == 1; }
bool EndsAtZeroOrOne(int r, int) { return r == 0 || r == 1; }
// In mode 2 a 0 result also goes to the retry question; other modes take 0 as final.
bool EndsAtOneOrZeroUnlessMode2(int r, int mode) { return r == 1 || (r == 0 && mode != 2); }

int ReadPass(TabDef& t, bool lock, SperrInhaber* holder, const CallCodeRec& ctx)
{
    uint32_t length = 0;
    // The read length is dropped.
    return Index_SeekGet(t.file, Record(t), lock, length, holder, ctx);
}

}  // namespace

uint8_t& DB_Status() { return g_status; }

tables::RetryProc tables::SetRetryProc(tables::RetryProc proc)
{
    const tables::RetryProc previous = g_retry;
    // A null procedure restores the error handler, so g_retry is never null.
    g_retry = proc ? proc : AskHandler;
    return previous;
}

void tables::ResetRecordInterface()
{
    g_status = 0;
    g_retry = AskHandler;
}

void DB_First(const CallCodeRec& ctx)
{
    // Unlike the others, DB_First takes its slot from the given context and pushes its call code
    // onto that context instead of building one with Ctx.
    Frame f("DB_First", 129, ctx.slot, ctx);
    if (!f.ok())
        return;
    Index_First(f.T().file, CallCodeRec::CallCodeRec_Push(ctx, tables::kCC_RiFirst));
    CopyStatus(f.T());
}

void DB_FirstByCode(uint64_t code) { DB_First(CallCodeRec::CallCodeRec_CodeOnly(code)); }

void DB_Last(uint64_t code)
{
    Frame f("DB_Last", 130, 0, CallCodeRec::CallCodeRec_CodeOnly(code));
    if (!f.ok())
        return;
    Index_Last(f.T().file, Ctx(code, tables::kCC_RiLast));
    CopyStatus(f.T());
}

void DB_Next(uint64_t code)
{
    Frame f("DB_Next", 131, 0, CallCodeRec::CallCodeRec_CodeOnly(code));
    if (!f.ok())
        return;
    Index_Next(f.T().file, Record(f.T()), Ctx(code, tables::kCC_RiNext));
    CopyStatus(f.T());
}

void DB_Pred(uint64_t code)
{
    Frame f("DB_Pred", 132, 0, CallCodeRec::CallCodeRec_CodeOnly(code));
    if (!f.ok())
        return;
    Index_Prev(f.T().file, Record(f.T()), Ctx(code, tables::kCC_RiPred));
    CopyStatus(f.T());
}

int32_t DB_GetLastSeekNr(uint64_t code)
{
    Frame f("DB_GetLastSeekNr", 0, 0, CallCodeRec::CallCodeRec_CodeOnly(code));
    if (!f.ok())
        return 0;
    return Index_GetLastSeekNr(f.T().file, Record(f.T()), Ctx(code, tables::kCC_RiLastSeekNr));
}

int DB_SeekNr(int32_t& position, uint64_t code)
{
    Frame f("DB_SeekNr", 138, 0, CallCodeRec::CallCodeRec_CodeOnly(code));
    if (!f.ok())
        return 0;
    const int r = Index_SeekNr(f.T().file, Record(f.T()), position, Ctx(code, tables::kCC_RiSeekNr));
    CopyStatus(f.T());
    return r;
}

int DB_Seek(uint64_t code)
{
    Frame f("DB_Seek", 139, 0, CallCodeRec::CallCodeRec_CodeOnly(code), ", ThreadNr, ClientNr");
    if (!f.ok())
        return 0;
    TabDef& t = f.T();
    const CallCodeRec ctx = Ctx(code, tables::kCC_RiSeek);
    int r = Index_Seek(t.file, Record(t), ctx);
    CopyStatus(t);
    // The other branches are tried only after a 0 from the plain seek. Each try updates g_status,
    // so it reflects the last seek made.
    if (r != 0)
        return r;
    return VaryBranches(t, [&] {
        const int s = Index_Seek(t.file, Record(t), ctx);
        CopyStatus(t);
        return s;
    });
}

int DB_GoAndGetFast(int32_t position, bool lock, int displayMode, SperrInhaber* holder, uint64_t code)
{
    Frame f("DB_GoAndGetFast", 137, 0, CallCodeRec::CallCodeRec_CodeOnly(code));
    if (!f.ok())
        return 0;
    TabDef& t = f.T();
    // With lock the update flags are cleared before the read; DB_Read clears them after it.
    if (lock)
        ClearUpdateFlags(CallCodeRec::CallCodeRec_CodeOnly(code));
    // Without a caller's holder, a local SperrInhaber is passed to the index module and the caller
    // never sees it.
    SperrInhaber own{};
    SperrInhaber* h = holder ? holder : &own;
    const CallCodeRec ctx = Ctx(code, tables::kCC_RiGoAndGetFast, 0, 0, 0, h);
    // The pass repeats while the result is not 1 and the retry procedure agrees; here 0 is not
    // final.
    return RetryLoop(
        [&] {
            uint32_t length = 0;
            return Index_GoAndGet(t.file, position, Record(t), lock, length, h, ctx);
        },
        displayMode, ctx, "GoAndGetFast", EndsAtSuccess);
}

int DB_GoAndGet(int32_t position, bool lock, int displayMode, uint64_t code)
{
    const int r = DB_GoAndGetFast(position, lock, displayMode, nullptr, code);
    // The after-read callback runs only after a successful read, on the table the dictionary names
    // as current after the call.
    if (r == 1)
        AfterRead(Tab(storage::Dict().DBI_AktTabelle));
    return r;
}

int DB_Get(uint8_t lock, int displayMode, uint64_t code, int afterReadSwitch, SperrInhaber* holder, uint8_t flag,
           int32_t slot, int32_t passAlong)
{
    Frame f("DB_Get", 142, slot, CallCodeRec::CallCodeRec_CodeOnly(code));
    if (!f.ok())
        return 0;
    TabDef& t = f.T();
    if (lock)
        ClearUpdateFlags(CallCodeRec::CallCodeRec_Code(code, slot, passAlong));
    SperrInhaber own{};
    SperrInhaber* h = holder ? holder : &own;
    const CallCodeRec ctx = Ctx(code, tables::kCC_RiGet, flag, slot, passAlong, h);
    const int r = RetryLoop(
        [&] {
            uint32_t length = 0;
            return Index_Get(t.file, Record(t), lock != 0, length, h, ctx);
        },
        displayMode, ctx, "GetRecord", EndsAtSuccess);
    // The after-read callback runs for any result, a failed read included, unless afterReadSwitch
    // is 1.
    if (afterReadSwitch != 1)
        AfterRead(t);
    return r;  // 270 with lock stays 270: a damaged record is no successful read
}

int DB_NextGet(int displayMode, int afterReadSwitch, uint64_t code, uint8_t flag, int32_t slot, int32_t passAlong)
{
    Frame f("DB_NextGet", 143, slot, CallCodeRec::CallCodeRec_CodeOnly(code));
    if (!f.ok())
        return 0;
    TabDef& t = f.T();
    const CallCodeRec ctx = Ctx(code, tables::kCC_RiNextGet, flag, slot, passAlong);
    const int r = RetryLoop(
        [&] {
            uint32_t length = 0;
            return Index_NextGet(t.file, Record(t), length, ctx);
        },
        displayMode, ctx, nullptr, EndsAtOneOrZeroUnlessMode2);
    if (afterReadSwitch != 1)
        AfterRead(t);
    // Overwrites the index module's status: 0 after a read record, 1 for any other result.
    g_status = r == 1 ? 0 : 1;
    return r;
}

int DB_Read(uint8_t lock, int displayMode, uint64_t code, int32_t readOption, SperrInhaber* holder, uint8_t flag,
            int32_t slot, int32_t passAlong)
{
    // A local holder is used only when locking was asked for and no holder was given. Then the
    // first pass always locks, and in mode 2 a 0 result also asks to retry.
    const bool own = lock && !holder;
    Frame f(own ? "DB_Read (1)" : "DB_Read (2)", 146, slot, CallCodeRec::CallCodeRec_CodeOnly(code));
    if (!f.ok())
        return 0;
    TabDef& t = f.T();
    SperrInhaber ownHolder{};
    SperrInhaber* h = own ? &ownHolder : holder;
    const CallCodeRec ctx = Ctx(code, tables::kCC_RiRead, flag, slot, passAlong, h);
    // Passes of the key variation use the caller's lock flag and end at 0 or 1 without asking.
    auto variantTwo = [&] {
        return RetryLoop([&] { return ReadPass(t, lock != 0, h, ctx); }, displayMode, ctx, "DB_Read (3)",
                         EndsAtZeroOrOne);
    };
    int r = own ? RetryLoop([&] { return ReadPass(t, true, h, ctx); }, displayMode, ctx, "DB_Read (1)",
                            EndsAtOneOrZeroUnlessMode2)
                : RetryLoop([&] { return ReadPass(t, lock != 0, h, ctx); }, displayMode, ctx, "DB_Read (2)",
                            EndsAtZeroOrOne);
    if (r == 1) {
        if (readOption != 1)
            AfterRead(t);
    } else if (r == 0 && readOption < 1) {
        if (DBI_ListenAktion >= kListeZurueck) {
            DB_ClearForRead(storage::Dict().DBI_AktTabelle);
        } else {
            // Key variation: branches, then a leading zero on a numeric first A field.
            FeldDef& first = Feld(t.firstField);
            char* text = reinterpret_cast<char*>(Record(t) + first.offset);
            uint32_t zeros = 0;
            for (;;) {
                // Each round first tries the other branches with the current text. It then adds
                // one leading zero and tries that under the remembered branch, which VaryBranches
                // has restored.
                r = VaryBranches(t, variantTwo);
                if (r != 0 || first.type != 'A' || first.length < kMinZeroFillLength)
                    break;
                // Only a text of at least two digits, not all zeros, with room for one more
                // character and the terminator is padded. Example: "42" in a 6-byte field becomes
                // "042", then "0042", then "00042", and stops at length 5.
                const uint32_t len = static_cast<uint32_t>(strnlen(text, first.length));
                bool digits = len >= 2;
                bool nonZero = false;
                for (uint32_t i = 0; i < len && digits; ++i) {
                    digits = text[i] >= '0' && text[i] <= '9';
                    nonZero = nonZero || (digits && text[i] != '0');
                }
                if (!digits || !nonZero || len + 1 >= first.length)
                    break;
                // Moving len + 1 bytes also shifts the terminating zero, which lies inside the
                // field because len + 1 < length.
                std::memmove(text + 1, text, len + 1);
                text[0] = '0';
                ++zeros;
                r = variantTwo();
                if (r != 0)
                    break;
            }
            if (r == 1) {
                if (readOption != 1)
                    AfterRead(t);
            } else {
                // On failure the added zeros are removed again together with the terminator, so
                // "00042" with three zeros gives back "42". The record is cleared only for a plain
                // 0, not for another error code.
                if (zeros) {
                    const uint32_t len = static_cast<uint32_t>(strnlen(text, first.length));
                    std::memmove(text, text + zeros, len - zeros + (len < first.length ? 1 : 0));
                }
                if (r == 0)
                    DB_ClearForRead(storage::Dict().DBI_AktTabelle);
            }
        }
    }
    // g_status takes the status after the last pass, including any pass of the key variation.
    g_status = Index_Status(t.file);
    // Here the update flags are cleared after the read, whether or not it succeeded.
    if (lock)
        ClearUpdateFlags(CallCodeRec::CallCodeRec_Code(code, slot, passAlong));
    (void)kDamagedRecord;  // a damaged record read with lock stays 270, as every storage error stays itself
    return r;
}

namespace {

// The storage objects of the listed tables for a count.
struct CountFriends {
    // The arrays are handed to DB_FriendDateien, which sets count; count stays 0 when no tables
    // are listed.
    BDatei* files[99] = {};
    void* buffers[99] = {};
    uint16_t count = 0;
    CountFriends(uint16_t n, const uint16_t* tables)
    {
        if (n > 0 && tables)
            DB_FriendDateien(files, buffers, count, n, tables, false);
    }
};

// The compare length of a field count; lengths the count cannot compare
// whole (above 255) are handed on as one it reads as a single byte.
uint8_t CompareLength(const FeldDef& f)
{
    // The text types A, M and S are compared by one byte; other fields by their storage length,
    // capped, so a 300-byte field gives 255.
    if (f.type == 'A' || f.type == 'M' || f.type == 'S')
        return 1;
    return f.length > 0xFF ? uint8_t(0xFF) : uint8_t(f.length);
}

}  // namespace

int32_t DB_Count(const char* field, uint8_t equal, uint64_t code, uint8_t compareValue, uint16_t tableCount,
                 const uint16_t* tables)
{
    Frame f("DB_Count", 133, 0, CallCodeRec::CallCodeRec_CodeOnly(code));
    if (!f.ok())
        return 0;
    TabDef& t = f.T();
    const CallCodeRec ctx = Ctx(code, tables::kCC_RiCount);
    // Without a field name the count is the table's plain record count with no comparison.
    if (!field || !*field)
        return Index_GetSatzZahl(t.file, 0, 0, 0, ctx, 0);
    uint16_t owner = base::kNoTable;
    uint32_t nr = 0;
    // An unknown field name gives 0 without counting.
    if (!DB_SucheFeld(field, owner, nr, ctx))
        return 0;
    const FeldDef& fd = Feld(nr);
    storage::CountRecordProc perRecord;
    // The table's count procedure, if set, is wrapped as the per-record procedure handed to the
    // index module.
    if (const DB_CountProc proc = t.procs1.count)
        perRecord = [proc](uint8_t* record) { proc(record); };
    CountFriends friends(tableCount, tables);
    // The friend files are passed only when at least one was found; otherwise the list is null.
    return Index_GetSatzZahl(t.file, fd.offset, CompareLength(fd), equal, ctx, compareValue, perRecord, friends.count,
                             friends.count ? friends.files : nullptr);
}

int32_t DB_CountWithProc(const storage::CountTestProc& test, const storage::CountStartProc& start, uint64_t code,
                         const storage::CountEndProc& end, uint8_t fileNumber, uint8_t reuse, uint16_t tableCount,
                         const uint16_t* tables, uint8_t initialLevel, uint32_t reach)
{
    Frame f("DB_CountWithProc", 134, 0, CallCodeRec::CallCodeRec_CodeOnly(code));
    // Without a test procedure nothing is counted and the result is 0.
    if (!f.ok() || !test)
        return 0;
    CountFriends friends(tableCount, tables);
    return Index_CountWithProc(f.T().file, test, start, end, fileNumber, reuse, Ctx(code, tables::kCC_RiCountWithProc),
                               friends.count, friends.count ? friends.files : nullptr, initialLevel, reach);
}

uint32_t DB_CountSimple(uint64_t code)
{
    Frame f("DB_CountSimple", 0, 0, CallCodeRec::CallCodeRec_CodeOnly(code));
    if (!f.ok())
        return 0;
    // Neither a call-code context nor the retry loop is used here.
    return FileSub_GetSatzZahlOhneZugriff(f.T().file);
}

int DB_GetLastAccessed(uint64_t code)
{
    Frame f("DB_GetLastAccessed", 0, 0, CallCodeRec::CallCodeRec_CodeOnly(code));
    if (!f.ok())
        return 0;
    TabDef& t = f.T();
    const CallCodeRec ctx = Ctx(code, tables::kCC_RiLastAccessed);
    // Always uses display mode 4 and ends at 0 or 1; any other result goes to the retry question.
    return RetryLoop(
        [&] {
            uint32_t length = 0;
            return Index_GetLastAccessed(t.file, Record(t), length, ctx);
        },
        4, ctx, nullptr, EndsAtZeroOrOne);
}

bool DB_IsOneAccessed(uint8_t* index, uint64_t code)
{
    Frame f("DB_IsOneAccessed", 0, 0, CallCodeRec::CallCodeRec_CodeOnly(code));
    if (!f.ok())
        return false;
    // A null index is replaced by a scratch byte, so the index module always has a place to write;
    // the caller then gets only the answer.
    uint8_t scratch = 0;
    return Index_IsOneAccessed(f.T().file, index ? index : &scratch);
}
