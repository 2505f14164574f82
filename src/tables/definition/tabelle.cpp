/*
 * Creates table catalogue entries and keeps the per-field change stamps of the current table.
 * DB_Tabelle takes the next free table number, makes it current and writes the name parts to the
 * string pool. SetUpEntry then resets the entry to a table without fields that starts at the
 * catalogue's next field. ClearUpdateFlags and SetUpdateFlags find the current table through
 * CurrentTable and walk its fields in order, reading and writing the stamp array through LoadStamp
 * and StoreStamp.
 */
#include "tables/definition/tabelle.h"

#include <cstring>
#include <string>

#include "base/memory/stringpool.h"
#include "base/messages/message.h"
#include "base/strings/fold.h"
#include "platform/clock.h"
#include "storage/dictionary/catalogue.h"
#include "tables/definition/callcodes_definition.h"

namespace {

// Compares the first six characters case-insensitively with "MEMVAR", so "memvar2" matches; a name
// shorter than six characters never matches.
bool StartsWithMemVar(const std::string& name)
{
    static const char kMemVar[] = "MEMVAR";
    if (name.size() < 6)
        return false;
    for (int i = 0; i < 6; ++i) {
        if (ToUpperAnsi(static_cast<unsigned char>(name[i])) != static_cast<unsigned char>(kMemVar[i]))
            return false;
    }
    return true;
}

// The entry of a newly defined table, as DB_Tabelle sets it. Not touched: the
// protocol prefix length and kind, the key procedures, the index entries (filled
// when an index is created) and the freshness period (DB_Open).
void SetUpEntry(TabDef& t)
{
    // With a field count of 40, firstField is 40 and lastField is 39, which marks a table with no
    // fields yet; DB_Feld fills field 40 next.
    const uint32_t first = storage::Dict().fieldCount;
    t.structureVersion = 1;
    t.firstField = first;
    t.lastField = first - 1;
    t.endOfKeyFields = first;
    t.firstMainKeyField = 0;
    t.mainKeyFieldCount = 0;
    t.maskValue = 0;
    t.indexCount = 0;
    t.recordBuffer = nullptr;
    t.fieldStamps = nullptr;
    t.deleteQuestionText = nullptr;
    t.reserved = 0;
    t.procs1 = DB_TabProcs1();
    t.procs2 = DB_TabProcs2();
    t.filterProc = nullptr;
    std::memset(t.listSettings, 0, sizeof t.listSettings);
    t.listTitle = 0;
    std::memset(t.friendTables, 0, sizeof t.friendTables);
    t.filterParameter = 0;
    t.filterCaption = 0;
    t.countTableCount = 0;
    t.subTableClearExclusion = 0;
    t.clearGuard = 0;
    t.branchCount = 0;
    t.runningNumberField = storage::kNoRunningNumberField;
    t.runningNumberDateMode = 0;
    std::memset(t.runningNumberTemplate, 0, sizeof t.runningNumberTemplate);
    t.runningNumberRange[0] = t.runningNumberRange[1] = 0;
    // memset writes the marker into every byte of the array.
    std::memset(t.secondaryListIndexes, storage::kNoSecondaryIndex, sizeof t.secondaryListIndexes);
    t.listSortSelection = storage::kNoListSort;
    t.mainKeyLength = 0;
    t.subTableRefCount = 0;
    t.protocolOn = 0;
    t.protocolReserve = 0;
    t.protocolTable = storage::kNoProtocolTable;
    t.inUse = 1;
}

// The current table when it is a defined table, else null.
TabDef* CurrentTable()
{
    const uint16_t nr = storage::Dict().DBI_AktTabelle;
    return storage::IsDefinedTable(nr) ? &Tab(nr) : nullptr;
}

PackedDate LoadStamp(const PackedDate* stamps, uint32_t i)
{
    PackedDate d;
    // Copying bytes from offset i * sizeof(PackedDate) means the stamp array need not be aligned
    // for PackedDate.
    std::memcpy(&d, reinterpret_cast<const uint8_t*>(stamps) + i * sizeof(PackedDate), sizeof d);
    return d;
}

void StoreStamp(PackedDate* stamps, uint32_t i, const PackedDate& d)
{
    std::memcpy(reinterpret_cast<uint8_t*>(stamps) + i * sizeof(PackedDate), &d, sizeof d);
}

// Stamps are kept only when a stamp mode is set and a stamp array is present.
bool KeepsStamps(const TabDef& t) { return t.stampMode != 0 && t.fieldStamps != nullptr; }

}  // namespace

void DB_Tabelle(const char* name, const char* title, DB_ChooseProc choose, const uint8_t* rights, uint8_t appFlag,
                uint8_t stampMode, const uint8_t* sortChoice, uint8_t* recentKeys)
{
    storage::EnsureCatalogue();
    storage::DictionaryState& d = storage::Dict();
    const std::string text = name ? name : "";
    // ExitNormal ends the process, so the number taken below always lies inside the catalogue.
    if (d.DBI_AnzahlTabellen >= d.tableCapacity) {
        const std::string message = "MU_DataB/DB_Tabelle: zu viele Tabellen, Tabelle: " + text;
        ShowErrorBox(message.c_str(), CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(tables::kCC_TabelleZuViele)), 0, 0);
        platform::ExitNormal(base::kErrorExitCode);
    }
    const uint16_t nr = d.DBI_AnzahlTabellen;
    d.DBI_AktTabelle = nr;

    std::string bare = text;
    std::string extension;
    const size_t point = text.find('.');
    // Splits at the first point, so "a.b.c" gives "a" and "b.c". A point in the first place is not
    // a split, so ".abc" keeps the whole text as its name.
    if (point != std::string::npos && point > 0) {
        bare = text.substr(0, point);
        extension = text.substr(point + 1);
    }
    const CallCodeRec rec = CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(tables::kCC_TabelleNamen));
    TabDef& t = Tab(nr);
    t.name = DBI_StringBufferAdd(bare.c_str(), rec);
    t.title = DBI_StringBufferAdd(title ? title : text.c_str(), rec);
    t.extension = extension.empty() ? 0 : DBI_StringBufferAdd(extension.c_str(), rec);
    // The pool level is read after all three strings have been added.
    t.poolLevel = DBI_StringBufferFill;

    SetUpEntry(t);
    t.chooseProc = choose;
    t.rights = rights;
    t.appFlag = appFlag;
    t.stampMode = stampMode;
    t.sortChoice = sortChoice;
    t.recentKeys = recentKeys;
    t.memoryOnly = StartsWithMemVar(bare) ? 1 : 0;
    // Clears any faulty mark left at this number, so the new definition starts clean.
    d.definitionErrors[nr] = 0;
    // The count is raised only after the entry is complete.
    d.DBI_AnzahlTabellen = static_cast<uint16_t>(nr + 1);
}

void DB_TabelleMemVar2() { DB_Tabelle("MemVar2"); }

void ClearUpdateFlags(CallCodeRec)
{
    TabDef* t = CurrentTable();
    if (!t || !KeepsStamps(*t))
        return;
    PackedDate today;
    PackedDate::SetToday(today);
    for (uint32_t i = 0; i < storage::FieldsOf(*t); ++i) {
        const uint32_t f = t->firstField + i;
        Feld(f).flags2 &= ~storage::kFeldFlag2_Changed;
        // A stamp dated tomorrow is set back to today; earlier stamps stay as they are.
        if (PackedDate::Greater(LoadStamp(t->fieldStamps, i), today))
            StoreStamp(t->fieldStamps, i, today);
    }
}

void SetUpdateFlags(CallCodeRec)
{
    TabDef* t = CurrentTable();
    if (!t)
        return;
    const bool stamps = KeepsStamps(*t);
    PackedDate today;
    PackedDate::SetToday(today);
    for (uint32_t i = 0; i < storage::FieldsOf(*t); ++i) {
        const uint32_t f = t->firstField + i;
        FeldDef& field = Feld(f);
        // A stamp is written only for a changed field, while the changed bit below is cleared for
        // every field.
        if (stamps && (field.flags2 & storage::kFeldFlag2_Changed))
            StoreStamp(t->fieldStamps, i, today);
        field.flags2 &= ~storage::kFeldFlag2_Changed;
    }
}
