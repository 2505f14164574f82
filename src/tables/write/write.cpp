/*
 * Stores, creates, deletes, locks and releases records of the current table, each inside a
 * TableFrame that refuses the call when the table check fails. Write and create run the record
 * checks and change stamps, then the before-write hook. They store the record without its trailing
 * zeros and retry while DB_HandleError asks for it. A stored record raises the table's change
 * stamp and runs the after-write hook; the message pump then runs. Two seams swap the pump and
 * make the next creates answer a set result.
 */
#include "tables/write/write.h"

#include <cstring>
#include <vector>

#include "base/memory/stringpool.h"
#include "base/messages/readonly.h"
#include "base/services/serverservices.h"
#include "storage/indexmodule/indexmodule.h"
#include "storage/records/sperrinhaber.h"
#include "tables/check/check.h"
#include "tables/definition/tabelle.h"
#include "tables/errors/handleerror.h"
#include "tables/frame/frame.h"
#include "tables/globals/helpers.h"
#include "tables/open/open.h"
#include "tables/records/recordinterface.h"
#include "tables/use/use.h"
#include "tables/write/callcodes_write.h"

namespace {

// Index_Write, Index_Create and Index_SatzSperre answer 1 for success; any other value goes to
// DB_HandleError.
constexpr int kWriteStored = 1;
constexpr int kRefused = 0;

void FrameworkPump() { Server_PumpMessages(nullptr); }
tables::WritePumpProc g_pump = FrameworkPump;
// Set by RefuseNextCreates and counted down once per create attempt, retries included.
int g_refusedCreates = 0;
int g_refusedCreateResult = 0;

using tables::Ctx;
using tables::Record;

// The record size without its trailing zero bytes; at least 1.
uint32_t StoredLength(TabDef& t)
{
    const uint8_t* r = Record(t);
    uint32_t n = t.file.recordSize1;
    // Example: record size 8 with bytes 'A','B' and six zeros gives 2; an all-zero record stops at
    // 1, because the loop never goes below 1.
    while (n > 1 && r[n - 1] == 0)
        --n;
    return n < 1 ? 1 : n;
}

}  // namespace

tables::WritePumpProc tables::SetWritePump(tables::WritePumpProc proc)
{
    const tables::WritePumpProc previous = g_pump;
    // A null proc puts the framework pump back rather than leaving no pump.
    g_pump = proc ? proc : FrameworkPump;
    return previous;
}

void tables::RefuseNextCreates(int count, int result)
{
    // A negative count is taken as 0, which ends the refusals.
    g_refusedCreates = count > 0 ? count : 0;
    g_refusedCreateResult = result;
}

void DB_TabBeforeWrite(int procSwitch)
{
    if (procSwitch == 1 || !storage::IsDefinedTable(storage::Dict().DBI_AktTabelle))
        return;
    TabDef& t = Tab(storage::Dict().DBI_AktTabelle);
    if (t.procs1.beforeWrite) {
        // DB_Aktiv is off around the call so that the hook may read records itself.
        CByteSetObj idle(&tables::OpenVars().DB_Aktiv, 0);
        t.procs1.beforeWrite(t.recordBuffer, t.structureVersion, 0);
    }
    DB_ExpFlagFelderRec fields;
    DB_ExpFlagFelder(fields);
    // The key is copied only when both fields exist and are distinct. memmove is used because the
    // two fields may overlap inside the record buffer.
    if (fields.key && fields.flags[0] && fields.flags[0] != fields.key)
        std::memmove(fields.flags[0], fields.key, fields.keyLength);
}

void DB_TabAfterWrite(int procSwitch)
{
    if (procSwitch == 1 || !storage::IsDefinedTable(storage::Dict().DBI_AktTabelle))
        return;
    TabDef& t = Tab(storage::Dict().DBI_AktTabelle);
    if (t.procs1.afterWrite) {
        CByteSetObj idle(&tables::OpenVars().DB_Aktiv, 0);
        t.procs1.afterWrite(t.recordBuffer, t.structureVersion, 0);
    }
}

uint16_t DB_Write(int releaseMode, int checkMode, uint64_t code, int displayMode, CStr1000* text, int procSwitch,
                  uint8_t flag, int32_t slot, int32_t passAlong)
{
    if (RefuseIfReadOnlyMode("Datensatz speichern")) {
        // A refused write still gives up a held record lock in release modes 0 and 1, so a refusal
        // leaves no lock behind.
        if ((releaseMode == 0 || releaseMode == 1) && storage::IsDefinedTable(storage::Dict().DBI_AktTabelle) &&
            Tab(storage::Dict().DBI_AktTabelle).file.heldCount > 0)
            DB_ReleaseRec(code);
        return kRefused;
    }
    tables::TableFrame f("DB_Write", 147, slot, CallCodeRec::CallCodeRec_Code(code, slot, passAlong));
    if (!f.ok())
        return 0;
    TabDef& t = f.T();
    const uint16_t table = storage::Dict().DBI_AktTabelle;
    if (checkMode == 0 || checkMode == 1) {
        if (!DB_SatzPruefung(table, checkMode, CallCodeRec::CallCodeRec_CodeOnly(code).Push(tables::kCC_WrCheck), false,
                             nullptr, nullptr, true)) {
            // A failed check in release mode 1 gives up the lock here, because the write that
            // would release it never runs.
            if (releaseMode == 1)
                Index_SatzFreigabe(t.file, Ctx(code, tables::kCC_WrRelease));
            return 0;
        }
        SetUpdateFlags(Ctx(code, tables::kCC_WrStamps));
    } else if (checkMode == 2) {
        SetUpdateFlags(Ctx(code, tables::kCC_WrStamps));
    }
    DB_TabBeforeWrite(procSwitch);
    const uint32_t length = StoredLength(t);
    const CallCodeRec ctx = Ctx(code, tables::kCC_WrWrite, flag, slot, passAlong);
    CStr1000 own;
    CStr1000* collector = text ? text : &own;
    int r = 0;
    // Repeats the write while DB_HandleError answers true. A stored result or a false answer ends
    // the loop, and r keeps the last storage status.
    for (;;) {
        r = Index_Write(t.file, Record(t), length, releaseMode, collector, ctx);
        if (r == kWriteStored || !DB_HandleError(displayMode, r, ctx, "WriteRecord", collector->GetText()))
            break;
    }
    if (r == kWriteStored) {
        ++t.changeStamp;
        DB_TabAfterWrite(procSwitch);
    } else if (r >= 2 && (displayMode == 0 || displayMode == 4))
        r = 0;
    // The pump runs after every outcome that got past the frame and the checks; the earlier
    // returns skip it.
    g_pump();
    return static_cast<uint16_t>(r);
}

int DB_Create(int displayMode, CStr1000* text, uint64_t code, bool keepLocked)
{
    if (RefuseIfReadOnlyMode("Datensatz anlegen"))
        return kRefused;
    tables::TableFrame f("DB_Create", 149, 0, CallCodeRec::CallCodeRec_CodeOnly(code));
    if (!f.ok())
        return 0;
    TabDef& t = f.T();
    if (!DB_SatzPruefung(storage::Dict().DBI_AktTabelle, 0,
                         CallCodeRec::CallCodeRec_CodeOnly(code).Push(tables::kCC_WrCheck), false, nullptr, nullptr,
                         true))
        return 0;
    SetUpdateFlags(Ctx(code, tables::kCC_WrStamps));
    DB_TabBeforeWrite(0);
    const uint32_t length = StoredLength(t);
    const CallCodeRec ctx = Ctx(code, tables::kCC_WrCreate);
    CStr1000 own;
    CStr1000* collector = text ? text : &own;
    int r = 0;
    for (;;) {
        // A retry asked for by DB_HandleError consumes another refusal. A count of 2 therefore
        // refuses both the first attempt and one retry.
        if (g_refusedCreates > 0) {
            --g_refusedCreates;
            r = g_refusedCreateResult;
        } else {
            r = Index_Create(t.file, Record(t), length, collector, keepLocked, ctx);
        }
        if (r == kWriteStored || !DB_HandleError(displayMode, r, ctx, "Create", collector->GetText()))
            break;
    }
    if (r == kWriteStored) {
        ++t.changeStamp;
        DB_TabAfterWrite(0);
    }
    g_pump();
    return r;
}

int DB_Delete(uint64_t code)
{
    if (RefuseIfReadOnlyMode("Datensatz löschen"))
        return kRefused;
    tables::TableFrame f("DB_Delete", 152, 0, CallCodeRec::CallCodeRec_CodeOnly(code));
    if (!f.ok())
        return 0;
    TabDef& t = f.T();
    const bool deleted = Index_Delete(t.file, Record(t), Ctx(code, tables::kCC_WrDelete));
    // The storage status is copied whether or not the delete succeeded.
    DB_Status() = Index_Status(t.file);
    if (deleted)
        ++t.changeStamp;
    return deleted ? 1 : 0;
}

void DB_ReleaseRec(uint64_t code)
{
    tables::TableFrame f("DB_ReleaseRec", 154, 0, CallCodeRec::CallCodeRec_CodeOnly(code));
    if (!f.ok())
        return;
    Index_SatzFreigabe(f.T().file, Ctx(code, tables::kCC_WrRelease));
}

int DB_SatzSperre(uint64_t code)
{
    tables::TableFrame f("DB_SatzSperre", 155, 0, CallCodeRec::CallCodeRec_CodeOnly(code));
    if (!f.ok())
        return 0;
    TabDef& t = f.T();
    ClearUpdateFlags(CallCodeRec::CallCodeRec_CodeOnly(code));
    int r = 0;
    for (;;) {
        // Each attempt starts with a fresh holder, so a retry sees no holder left over from the
        // refused attempt.
        SperrInhaber holder{};
        const CallCodeRec ctx = Ctx(code, tables::kCC_WrLock, 0, 0, 0, &holder);
        r = Index_SatzSperre(t.file, Record(t), &holder, ctx);
        if (r == kWriteStored || !DB_HandleError(4, r, ctx, "LockRecord"))
            break;
    }
    if (r == kWriteStored) {
        // The record buffer gets the record as it is stored under the lock.
        uint32_t length = 0;
        // Index_GetLastAccessed refills the record buffer with the stored record, so edits made
        // before the lock are replaced.
        Index_GetLastAccessed(t.file, Record(t), length, Ctx(code, tables::kCC_WrLock));
    }
    return r;
}

DB_SatzSperreObj::~DB_SatzSperreObj() { Freigeben(); }

bool DB_SatzSperreObj::Sperren(uint64_t code)
{
    // A lock already held is not taken a second time.
    if (held_)
        return true;
    if (DB_SatzSperre(code) != kWriteStored)
        return false;
    Uebernehmen(code);
    return true;
}

void DB_SatzSperreObj::Uebernehmen(uint64_t code)
{
    held_ = 1;
    chain_ = code;
    table_ = storage::Dict().DBI_AktTabelle;
    index_ = storage::Dict().currentIndex;
}

void DB_SatzSperreObj::Freigeben()
{
    if (!held_)
        return;
    const CallCodeRec ctx = Ctx(chain_, tables::kCC_WrLockObj, flag_, slot_, passAlong_);
    {
        // The use object spans only the release, so the previous table and index become current
        // again once it ends.
        DB_UseObj keep(ctx.code);
        DBI_Use(table_, ctx, index_);
        DB_ReleaseRec(ctx.code);
    }
    held_ = 0;
}

DB_TempTabelleObj::~DB_TempTabelleObj()
{
    Schliessen(CallCodeRec::CallCodeRec_CodeOnly(chain_).Push(tables::kCC_WrTempClose));
}

void DB_TempTabelleObj::VorDefinition() { poolLevel_ = DBI_StringBufferFill; }

void* DB_TempTabelleObj::Puffer(uint32_t size)
{
    delete[] buffer_;
    // A size of 0 still gives one zeroed byte; any earlier buffer is freed first.
    buffer_ = new uint8_t[size ? size : 1]();
    return buffer_;
}

void DB_TempTabelleObj::Geoeffnet()
{
    if (storage::Dict().DBI_AnzahlTabellen == 0)
        return;
    // The table defined last has the highest number, count − 1; with no tables the object stays
    // closed.
    table_ = static_cast<uint16_t>(storage::Dict().DBI_AnzahlTabellen - 1);
    open_ = 1;
}

void DB_TempTabelleObj::Schliessen(uint64_t code)
{
    if (open_) {
        const CallCodeRec ctx = CallCodeRec::CallCodeRec_CodeOnly(code);
        DBI_Use(table_, ctx, 0);
        // Names go back only when the close gave up the table's entry.
        if (DB_Close(ctx) == 0 && poolLevel_ <= DBI_StringBufferFill)
            DBI_StringBufferFill = poolLevel_;
    }
    // The buffer is freed and open_ cleared even when the table was not open, so a second call has
    // nothing left to close.
    delete[] buffer_;
    buffer_ = nullptr;
    open_ = 0;
}
