/*
 * Sets each field of a table's record buffer to its start value and then runs the table's clear or
 * after-read procedure. DB_Clear collects the current table and its group-head sub-tables and runs
 * DB_SatzLeeren on each with the current table switched. DB_ClearForRead clears without
 * procedures.
 */
#include "tables/clear/clear.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/format/date.h"
#include "base/services/serverservices.h"
#include "storage/blockfile/errors.h"
#include "storage/dictionary/felddef.h"
#include "storage/indexmodule/indexmodule.h"
#include "tables/definition/tabelle.h"
#include "tables/errors/handleerror.h"
#include "tables/frame/frame.h"
#include "tables/open/open.h"
#include "tables/use/use.h"
#include "tables/write/callcodes_write.h"

namespace {

constexpr uint16_t kClearExpFlag1 = 0x8001;
constexpr uint16_t kClearExpFlag8 = 0x8008;

bool ExportFlag(const FeldDef& f) { return f.exportWord >= kClearExpFlag1 && f.exportWord <= kClearExpFlag8; }

// The two rules are tried in turn. A main-key field that the first rule does not keep (for
// example, an EFILIALE key with a preset value while the option is off) can still be kept by copy
// mode. An empty key is never kept by the first rule.
bool Kept(const FeldDef& f, const uint8_t* p, bool clearKeys, bool copyMode, bool branchKeyOption, bool subTable)
{
    if (!clearKeys && !subTable && (f.flags & storage::kFeldFlag_HI) && !DB_WertLeer(p, f.length)) {
        const bool branchPreset = (f.flags & storage::kFeldFlag_EFILIALE) && f.defaultValue;
        if (branchKeyOption || !branchPreset)
            return true;
    }
    if (copyMode && !(f.flags & storage::kFeldFlag_NOCOPY) && !ExportFlag(f) && f.type != 'E' &&
        f.type != storage::kTypeDateAe)
        return true;
    return false;
}

}  // namespace

void DB_SatzLeeren(bool clearKeys, bool copyMode, bool branchKeyOption, bool subTable, int procSwitch, uint64_t code)
{
    const CallCodeRec ctx =
        CallCodeRec::CallCodeRec_Push(CallCodeRec::CallCodeRec_CodeOnly(code), tables::kCC_WrClearOne);
    tables::TableFrame frame("DB_SatzLeeren", 151, 0, ctx);
    if (!frame.ok())
        return;
    ClearUpdateFlags(ctx);
    TabDef& t = frame.T();
    auto* record = static_cast<uint8_t*>(t.recordBuffer);
    if (!record)
        return;
    PackedDate today;
    PackedDate::SetToday(today);
    for (uint32_t i = t.firstField; storage::OwnsField(t, i); ++i) {
        const FeldDef& f = Feld(i);
        uint8_t* p = record + f.offset;
        if (Kept(f, p, clearKeys, copyMode, branchKeyOption, subTable))
            continue;
        // The date is zeroed and then today fills its leading bytes. A field shorter than a date
        // stays zero.
        if (f.type == 'E' || f.type == storage::kTypeDateAe) {
            std::memset(p, 0, f.length);
            if (f.length >= sizeof today)
                std::memcpy(p, &today, sizeof today);
        } else if (f.defaultValue) {
            std::memcpy(p, f.defaultValue, f.length);
            if (f.type == 'S' && f.length > 0 && p[0] >= f.length)
                p[0] = static_cast<uint8_t>(f.length - 1);
        } else if (f.type == 'Z') {
            std::memset(p, 0, f.length);
            if (f.length >= 3)
                p[2] = PackedTime::kEmpty;
        } else {
            std::memset(p, 0, f.length);
        }
    }
    // Switch 1 clears the buffer without calling any table procedure.
    if (procSwitch == 1)
        return;
    // DB_Aktiv is set to 0 before the procedures run. The clear procedure takes precedence, and
    // after-read runs only outside copy mode.
    CByteSetObj idle(&tables::OpenVars().DB_Aktiv, 0);
    if (t.procs1.clear)
        t.procs1.clear(copyMode ? 1 : 0);
    else if (t.procs1.afterRead && !copyMode)
        t.procs1.afterRead(t.recordBuffer, t.structureVersion, 0);
}

void DB_Clear(bool clearKeys, bool withSubTables, uint64_t code, bool copyMode, bool branchKeyOption, int procSwitch)
{
    const uint16_t current = storage::Dict().DBI_AktTabelle;
    if (!storage::IsDefinedTable(current))
        return;
    const CallCodeRec ctx = CallCodeRec::CallCodeRec_Push(CallCodeRec::CallCodeRec_CodeOnly(code), tables::kCC_WrClear);
    TabDef& t = Tab(current);
    // A guard of 1 logs and then clears; 2 or more logs and leaves the buffer untouched.
    if (t.clearGuard) {
        const std::string text = "DEBUG: DB_Clear: DBI_AktTabelle ist '" + storage::PoolText(t.name) +
                                 "'! (ist OK beim Programmstart nach Update oder neuer Rechnernummer)";
        Server_Protokolleintrag(text.c_str(), ctx);
        if (t.clearGuard >= 2)
            return;
    }
    if (!withSubTables) {
        DB_SatzLeeren(clearKeys, copyMode, branchKeyOption, false, procSwitch, ctx.code);
        return;
    }
    std::vector<uint16_t> list{current};
    for (uint32_t i = t.firstField; storage::OwnsField(t, i); ++i) {
        const FeldDef& f = Feld(i);
        if (!(f.flags2 & storage::kFeldFlag2_SFGroupHead))
            continue;
        const uint16_t sub = f.linkedTable;
        if (!storage::IsDefinedTable(sub) || Tab(sub).subTableClearExclusion)
            continue;
        bool seen = false;
        for (uint16_t n : list)
            seen = seen || n == sub;
        if (!seen)
            list.push_back(sub);
    }
    const uint8_t index = storage::Dict().currentIndex;
    for (size_t k = 0; k < list.size(); ++k) {
        storage::Dict().DBI_AktTabelle = list[k];
        // Entries after the first are cleared as sub-tables, so their main-key values go unless
        // copy mode keeps them.
        DB_SatzLeeren(clearKeys, copyMode, branchKeyOption, k > 0, procSwitch, ctx.code);
    }
    storage::Dict().DBI_AktTabelle = current;
    storage::Dict().currentIndex = index;
}

void DB_ClearForRead(uint16_t table)
{
    const uint16_t current = storage::Dict().DBI_AktTabelle;
    storage::Dict().DBI_AktTabelle = table;
    // Keys and a preset branch key stay, no procedures run and the call code is 0. Only the
    // current table is restored, not the index.
    DB_SatzLeeren(false, false, true, false, 1, 0);
    storage::Dict().DBI_AktTabelle = current;
}
