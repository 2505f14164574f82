/*
 * Resolves tables, indexes and fields of the data dictionary by name or number with linear scans
 * over the dictionary state, and maintains each table's list of referring sub-table fields. Field
 * names may carry a table part; without one they are resolved against the dictionary's current
 * table. Only DB_SucheFeld reports a failed lookup. The other functions return their "none"
 * constant, or an error box for a full reference list.
 */
#include "storage/dictionary/lookup.h"

#include <cstring>
#include <string>

#include "base/memory/stringpool.h"
#include "base/messages/message.h"
#include "storage/dictionary/callcodes_dictionary.h"
#include "storage/dictionary/catalogue.h"
#include "storage/dictionary/dberror.h"

uint16_t DB_SucheTabelle(const char* name)
{
    const storage::DictionaryState& d = storage::Dict();
    if (!d.tables || !name)
        return base::kNoTable;
    // Entries without a name are skipped, and the lowest matching number wins when names repeat.
    for (uint16_t i = 0; i < d.DBI_AnzahlTabellen; ++i) {
        if (Tab(i).name && DBI_StringBufferEquals(Tab(i).name, name))
            return i;
    }
    return base::kNoTable;
}

uint8_t DB_SucheIndex(uint16_t table, const char* name)
{
    if (!storage::Dict().tables || table >= storage::Dict().tableCapacity || !name)
        return storage::kNoIndex;
    const TabDef& t = Tab(table);
    // The index scan is bounded by both the table's index count and the size of the index array.
    for (uint8_t i = 0; i < t.indexCount && i < storage::kMaxIndexes; ++i) {
        if (DBI_StringBufferEquals(t.indexes[i].name, name))
            return i;
    }
    return storage::kNoIndex;
}

bool DB_SucheFeld(const char* name, uint16_t& table, uint32_t& field, CallCodeRec rec)
{
    table = base::kNoTable;
    if (!name)
        name = "";
    const char* fieldName = name;
    // "->" is searched for before '.', so in "A.B->C" the table part is "A.B" and the field is
    // "C".
    const char* tableEnd = std::strstr(name, "->");
    size_t separator = 2;
    if (!tableEnd) {
        tableEnd = std::strchr(name, '.');
        separator = 1;
    }
    uint16_t nr = storage::Dict().DBI_AktTabelle;
    if (tableEnd) {
        const size_t partLength = static_cast<size_t>(tableEnd - name);
        // A table part longer than kMaxTableNamePart names no table. The lookup then falls to the
        // report below.
        nr = partLength <= storage::kMaxTableNamePart ? DB_SucheTabelle(std::string(name, partLength).c_str())
                                                      : base::kNoTable;
        fieldName = tableEnd + separator;
    }
    if (storage::IsDefinedTable(nr)) {
        // The table number is kept for the caller even when no field of that table then matches.
        table = nr;
        const TabDef& t = Tab(nr);
        // The unsigned difference from firstField counts the table's fields, so the scan covers
        // exactly FieldsOf(t) entries.
        for (uint32_t f = t.firstField; f - t.firstField < storage::FieldsOf(t); ++f) {
            if (DBI_StringBufferEquals16(Feld(f).identifier, fieldName)) {
                field = f;
                return true;
            }
        }
    } else if (tableEnd) {
        table = base::kNoTable;
    }
    // The whole name, table part included, goes into message 548.
    DB_Fehlermeldung(548, CallCodeRec::CallCodeRec_Push(rec, storage::kCC_SucheFeldNichtGefunden), name);
    return false;
}

void* DB_SucheFeldAdresse(const char* name, CallCodeRec rec)
{
    uint16_t table;
    uint32_t field;
    if (!DB_SucheFeld(name, table, field, rec))
        return nullptr;
    void* buffer = Tab(table).recordBuffer;
    // The address is the record buffer plus the field's offset. The field's table is the one
    // DB_SucheFeld resolved.
    return buffer ? static_cast<uint8_t*>(buffer) + Feld(field).offset : nullptr;
}

uint16_t DB_TabNrVonFeld(uint32_t field)
{
    const storage::DictionaryState& d = storage::Dict();
    if (!d.tables)
        return base::kNoTable;
    for (uint16_t i = 0; i < d.DBI_AnzahlTabellen; ++i) {
        const TabDef& t = Tab(i);
        // Unnamed table entries are not considered, so a field inside one of their ranges yields
        // kNoTable.
        if (t.name && storage::OwnsField(t, field))
            return i;
    }
    return base::kNoTable;
}

uint8_t DB_TabelleVonFeld(uint32_t field)
{
    const uint16_t nr = DB_TabNrVonFeld(field);
    // Table numbers of 255 and above do not fit the 8-bit form and become kNoTable8.
    return nr < storage::kNoTable8 ? static_cast<uint8_t>(nr) : storage::kNoTable8;
}

uint8_t DB_HIFeldZahl(uint16_t table)
{
    return storage::Dict().tables && table < storage::Dict().DBI_AnzahlTabellen ? Tab(table).mainKeyFieldCount : 0;
}

int32_t DB_SucheSFFeld(uint16_t table, uint32_t field)
{
    if (!storage::IsDefinedTable(table))
        return storage::kNoSFField;
    const TabDef& t = Tab(table);
    if (!storage::OwnsField(t, field))
        return storage::kNoSFField;
    const uint16_t linked = Feld(field).linkedTable;
    if (linked >= base::kNoTable)
        return storage::kNoSFField;
    // Starts at `field` itself and stops after firstField. The post-decrement test cannot wrap,
    // even when firstField is 0.
    for (uint32_t f = field + 1; f-- > t.firstField;) {
        if (Feld(f).linkedTable == linked && (Feld(f).flags2 & storage::kFeldFlag2_SFGroupHead))
            return static_cast<int32_t>(f);
    }
    return storage::kNoSFField;
}

std::optional<uint16_t> DB_AddSFVerweis(uint16_t table, uint32_t field, CallCodeRec rec)
{
    if (!storage::IsDefinedTable(table))
        return std::nullopt;
    TabDef& t = Tab(table);
    if (t.subTableRefCount >= storage::kMaxSubTableRefs) {
        CStr200 text("MU_DataB/DB_AddSFVerweis: zu viele Verweise auf Tabelle: ");
        DBI_StringBufferAppendTo(text, t.name);
        ShowErrorBox(text.GetText(), CallCodeRec::CallCodeRec_Push(rec, storage::kCC_AddSFVerweisVoll), 0, 0);
        return std::nullopt;
    }
    t.subTableRefs[t.subTableRefCount] = field;
    // The count before the increment is returned: with 3 entries the field is stored at position
    // 3, 3 is returned, and the count becomes 4.
    return t.subTableRefCount++;
}
