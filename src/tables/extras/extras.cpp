/*
 * Sets extras on the table defined last, and copies keys between a sub-table group of the current
 * table and the sub-table's main key. A group is found by stepping back from a field to the
 * nearest field flagged as group head. Its sub-table is the head's linked table, or DBI_TabZahl
 * when no head is found. WalkPairs pairs, in order, each group field linked to the sub-table with
 * the sub-table's next main-key field. The joins copy or compare these pairs byte by byte when
 * their lengths and types fit. A sub-table record is read through OnSubTable, which makes the
 * sub-table current and afterwards restores the previous table and index.
 */
#include "tables/extras/extras.h"

#include <cstring>
#include <string>

#include "base/memory/stringpool.h"
#include "base/messages/message.h"
#include "storage/blockfile/errors.h"
#include "storage/dictionary/catalogue.h"
#include "storage/dictionary/dberror.h"
#include "storage/dictionary/lookup.h"
#include "storage/indexmodule/indexmodule.h"
#include "tables/records/recordinterface.h"
#include "tables/use/use.h"

namespace {

// Message shown when the group names no valid sub-table.
constexpr int kMsgNoSubTable = 549;
// A third date type letter besides 'D' and 'E'.
constexpr uint8_t kTypeDateUmlaut = 0xC4;
// Only index numbers below this are stored for the record list.
constexpr uint8_t kMaxListIndex = 12;

using storage::PoolText;

bool IsDateLetter(uint8_t c) { return c == 'D' || c == 'E' || c == kTypeDateUmlaut; }

// The group's first field (stepping back from `field` within its table), or
// kNoField.
uint32_t GroupHead(const TabDef& t, uint32_t field)
{
    // A field outside the table belongs to no group.
    if (!storage::OwnsField(t, field))
        return storage::kNoField;
    // Counts down from `field` to firstField inclusive; starting at field + 1 with a
    // post-decrement avoids wrapping when firstField is 0. E.g. field 10 with firstField 8 checks
    // 10, 9 and 8.
    for (uint32_t f = field + 1; f-- > t.firstField;) {
        if (Feld(f).flags2 & storage::kFeldFlag2_SFGroupHead)
            return f;
    }
    return storage::kNoField;
}

// The pairs of a group: the current table's group fields and the sub-table's
// main-key fields, n of them; the walks stop at each table's last field.
struct Pair {
    uint32_t group;
    uint32_t key;
};
template <class Visit>
void WalkPairs(const TabDef& t, uint32_t head, uint16_t sub, Visit visit)
{
    const TabDef& s = Tab(sub);
    uint32_t g = head;
    uint32_t k = s.firstField;
    for (uint32_t i = 0; i < s.mainKeyFieldCount; ++i) {
        // Fields not linked to this sub-table are skipped, so other fields among the group's
        // fields do not shift the pairing.
        while (g <= t.lastField && Feld(g).linkedTable != sub)
            ++g;
        // Only the sub-table's main-key (HI) fields take part.
        while (k <= s.lastField && !(Feld(k).flags & storage::kFeldFlag_HI))
            ++k;
        // When either table runs out of fields the walk ends, so fewer than mainKeyFieldCount
        // pairs may be visited.
        if (g > t.lastField || k > s.lastField)
            return;
        visit(Pair{g, k});
        ++g;
        ++k;
    }
}

bool Fits(const Pair& p)
{
    // A pair is copied or compared only when the two fields have the same length and compatible
    // types.
    return Feld(p.group).length == Feld(p.key).length && DB_TypKompatibel(Feld(p.group).type, Feld(p.key).type);
}

// `which` tells the uses apart in the box: 1 for modes 1 and 2, 2 for the copy into the
// sub-table's key.
void MismatchBox(int which, const TabDef& t, const TabDef& s, const Pair& p)
{
    const std::string text = "SubTab_BackJoin(" + std::to_string(which) + ") Typen: '" + PoolText(t.name) + "->" +
                             PoolText(Feld(p.group).label) + "' <> '" + PoolText(s.name) + "->" +
                             PoolText(Feld(p.key).label) + "'.";
    ShowErrorBoxPlain(text.c_str(), CallCodeRec(0));
}

// The sub-table of the group, or kNoTable after error 549.
uint16_t SubTableOf(uint32_t head, uint64_t code)
{
    // With no group head, DBI_TabZahl is taken as the sub-table.
    const uint16_t sub = head == storage::kNoField ? static_cast<uint16_t>(DBI_TabZahl) : Feld(head).linkedTable;
    // A number beyond the defined tables reports 549 with the head's label, or an empty label when
    // there is no head.
    if (sub >= storage::Dict().DBI_AnzahlTabellen) {
        const std::string label = head == storage::kNoField ? std::string() : PoolText(Feld(head).label);
        DB_Fehlermeldung(kMsgNoSubTable, CallCodeRec::CallCodeRec_CodeOnly(code), label.c_str());
        return base::kNoTable;
    }
    return sub;
}

// Makes the sub-table current (keeping the index number), runs `work` and makes
// the previous table and index current again.
template <class Work>
int OnSubTable(uint16_t sub, uint64_t code, Work work)
{
    // Saved before DBI_Use changes them, so that both can be made current again after `work`.
    const uint16_t prevTable = storage::Dict().DBI_AktTabelle;
    const uint8_t prevIndex = storage::Dict().currentIndex;
    // The read goes through the current index number; the sub-table keeps the
    // index it is used in (its record steps and lists go on in that order).
    const uint8_t subIndex = Tab(sub).file.currentIndex;
    const CallCodeRec ctx = CallCodeRec::CallCodeRec_CodeOnly(code);
    DBI_Use(sub, ctx, prevIndex);
    const int r = work();
    // The sub-table's own index goes back on its file only when it was a valid index number.
    if (subIndex < storage::kMaxIndexes)
        Index_Set(Tab(sub).file, subIndex);
    DBI_Use(prevTable, ctx, prevIndex);
    return r;
}

}  // namespace

void DB_Strukturversion(uint16_t version)
{
    TabDef* t = storage::LastDefinedTable();
    if (!t) {
        ShowErrorBoxPlain("DB_Strukturversion keine Angabe", CallCodeRec(0));
        return;
    }
    t->structureVersion = version;
}

void DB_SetTabProcs(DB_SatzProc beforeWrite, DB_SatzProc afterRead, DB_TabCheckProc tableCheck, DB_SatzProc validation,
                    DB_WertProc clear, DB_WertProc maskBeforeSave, DB_WertProc maskAfterSave, DB_CountProc count,
                    DB_PlainProc edit, DB_PlainProc beforeList, DB_SatzProc afterWrite, DB_PlainProc reserve,
                    DB_WertProc runningNumber, DB_PlainProc maskA, DB_PlainProc dependency, DB_PlainProc maskB)
{
    // With no table defined yet the procedures are dropped without a box, unlike
    // DB_Strukturversion.
    TabDef* t = storage::LastDefinedTable();
    if (!t)
        return;
    t->procs1.beforeWrite = beforeWrite;
    t->procs1.afterRead = afterRead;
    t->procs1.tableCheck = tableCheck;
    t->procs1.validation = validation;
    t->procs1.clear = clear;
    t->procs1.maskBeforeSave = maskBeforeSave;
    t->procs1.maskAfterSave = maskAfterSave;
    t->procs1.count = count;
    t->procs2.edit = edit;
    t->procs2.beforeList = beforeList;
    // afterWrite goes into procs1 even though it comes between procs2 entries in the parameter
    // list.
    t->procs1.afterWrite = afterWrite;
    t->procs2.reserve = reserve;
    t->procs2.runningNumber = runningNumber;
    t->procs2.maskA = maskA;
    t->procs2.dependency = dependency;
    t->procs2.maskB = maskB;
}

void DB_VLSekundaerIndex(const char* indexName)
{
    const uint16_t nr = storage::Dict().DBI_AktTabelle;
    if (storage::IsDefinedTable(nr)) {
        const uint8_t x = DB_SucheIndex(nr, indexName);
        if (x < kMaxListIndex) {
            // The first entry still holding kNoSecondaryIndex takes the index. No check is made
            // for duplicates, so a name given twice takes two entries.
            for (uint8_t& entry : Tab(nr).secondaryListIndexes) {
                if (entry == storage::kNoSecondaryIndex) {
                    entry = x;
                    return;
                }
            }
        }
    }
    // Reached when there is no defined current table, when the index number is out of range, or
    // when every entry is taken.
    ShowErrorBoxPlain("DB_VLSekundaerIndex: Index", CallCodeRec(0));
}

// Equal letters always match; different letters match only when both are date letters, e.g. 'D'
// and 'E'.
bool DB_TypKompatibel(uint8_t a, uint8_t b) { return a == b || (IsDateLetter(a) && IsDateLetter(b)); }

bool SubTab_BackJoin(uint32_t field, int mode, bool read, uint64_t code)
{
    if (!storage::IsDefinedTable(storage::Dict().DBI_AktTabelle))
        return false;
    TabDef& t = Tab(storage::Dict().DBI_AktTabelle);
    const uint32_t head = GroupHead(t, field);
    const uint16_t sub = SubTableOf(head, code);
    if (sub == base::kNoTable)
        return false;
    TabDef& s = Tab(sub);
    auto* own = static_cast<uint8_t*>(t.recordBuffer);
    auto* other = static_cast<uint8_t*>(s.recordBuffer);
    // Modes 1 and 2 work only on the record buffers: nothing is read and the current table stays
    // as it is.
    if (mode == 1 || mode == 2) {
        bool result = true;
        WalkPairs(t, head, sub, [&](const Pair& p) {
            // A pair that does not fit shows a box and is skipped; the other pairs and mode 2's
            // result go on unaffected.
            if (!Fits(p)) {
                MismatchBox(1, t, s, p);
                return;
            }
            uint8_t* g = own + Feld(p.group).offset;
            const uint8_t* k = other + Feld(p.key).offset;
            if (mode == 1)
                std::memcpy(g, k, Feld(p.group).length);
            else if (std::memcmp(g, k, Feld(p.group).length) != 0)
                result = false;
        });
        return result;
    }
    // Any other mode copies the group into the sub-table's key fields and then reads or seeks; the
    // result is true only when that call returns 1.
    WalkPairs(t, head, sub, [&](const Pair& p) {
        if (!Fits(p)) {
            MismatchBox(2, t, s, p);
            return;
        }
        std::memcpy(other + Feld(p.key).offset, own + Feld(p.group).offset, Feld(p.group).length);
    });
    return OnSubTable(sub, code, [&] { return read ? DB_Read(0, 4, code) : DB_Seek(code); }) == 1;
}

bool SubTab_Join(uint32_t field, uint64_t code, const void* record)
{
    if (!storage::IsDefinedTable(storage::Dict().DBI_AktTabelle))
        return false;
    TabDef& t = Tab(storage::Dict().DBI_AktTabelle);
    const uint32_t head = GroupHead(t, field);
    const uint16_t sub = SubTableOf(head, code);
    if (sub == base::kNoTable)
        return false;
    TabDef& s = Tab(sub);
    // A caller's record must have the current table's layout, since the group offsets index into
    // it.
    const auto* source = static_cast<const uint8_t*>(record ? record : t.recordBuffer);
    auto* key = static_cast<uint8_t*>(s.recordBuffer);
    // The first pass only compares, so an unchanged key leaves the sub-table buffer untouched and
    // causes no read.
    bool same = true;
    WalkPairs(t, head, sub, [&](const Pair& p) {
        // Pairs that do not fit are ignored here and in the copy below, without a box.
        if (Fits(p) && std::memcmp(key + Feld(p.key).offset, source + Feld(p.group).offset, Feld(p.key).length))
            same = false;
    });
    // False here means no read was made, not that the record is missing.
    if (same)
        return false;
    WalkPairs(t, head, sub, [&](const Pair& p) {
        if (Fits(p))
            std::memcpy(key + Feld(p.key).offset, source + Feld(p.group).offset, Feld(p.key).length);
    });
    // The key is already in the sub-table buffer, even when the read does not return 1.
    return OnSubTable(sub, code, [&] { return DB_Read(0, 4, code); }) == 1;
}
