// The table catalogue: the table array, the field array, the enumeration texts
// shared by all fields, the counters of what is defined, and the current table
// and index. Tables and their fields form a stack: a table is defined after all
// tables still open, its fields follow those of the tables before it, and only
// the table defined last is closed.
//
// The arrays come from the ordinary heap on the first table definition
// (EnsureCatalogue) and live for the whole run: DBI_TabZahl table entries and
// DBI_FeldZahl field entries, the sizes set before the first definition (at most
// 260 and 70,000; a larger one ends the process with a message). Together they
// take some 17 MB, of which a program uses little: they come zeroed from the
// system and a page is touched only where an entry is used. A table entry is
// made (constructed) the first time its number is used (Tab); a field entry's
// start values are all zero.
//
// One thread (the user-interface thread). Tests start from a clean catalogue
// with ResetCatalogue.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/callcode/callcode.h"
#include "storage/dictionary/felddef.h"
#include "storage/dictionary/indexdef.h"
#include "storage/dictionary/tabdef.h"
#include "storage/limits.h"

// The sizes of the two arrays (settings, read on the first table definition).
extern uint32_t DBI_TabZahl;   // 260 at start, at most 260
extern uint32_t DBI_FeldZahl;  // 70,000 at start, at most 70,000

namespace storage {

// "None" values: no table is base::kNoTable (also the current table before any
// is used); no field:
inline constexpr uint32_t kNoField = storage::kMaxFields;
// The current table after a refused close.
inline constexpr uint16_t kRefusedCloseTable = 255;
// The largest key: the counter of an index with the M flag takes 4 of its bytes.
inline constexpr uint32_t kMaxKeyLengthWithCounter = storage::kMaxKeyLength - 4;
// The largest key part of a field (the key length is counted in one byte).
inline constexpr uint32_t kMaxKeyPart = 255;

struct DictionaryState {
    TabDef* tables = nullptr;    // DBI_TabZahl entries once allocated
    uint32_t tableCapacity = 0;  // DBI_TabZahl when they were allocated
    uint32_t tablesMade = 0;     // entries [0, tablesMade) are constructed
    FeldDef* fields = nullptr;   // DBI_FeldZahl entries once allocated
    uint32_t fieldCapacity = 0;  // DBI_FeldZahl when they were allocated

    uint16_t DBI_AnzahlTabellen = 0;  // tables defined: also the number the next one gets
    uint32_t fieldCount = 0;          // fields defined: also the number the next one gets

    // The enumeration table: storage::kMaxEnumTexts slots, `enumCount` in use.
    std::vector<std::string> enumTexts;
    uint16_t enumCount = 0;

    uint16_t DBI_AktTabelle = base::kNoTable;  // the current table; 255 after a refused close
    uint8_t currentIndex = 0;                  // the current index of the current table

    // Decimals chosen by the value of an NKSI selector field: entry 256 + value
    // is the first count, entry value the second. Zero at start; an application
    // that needs them fills them.
    uint8_t nksiDecimals[512] = {};

    // Per table: definition errors reported since its DB_Tabelle (CheckTableDefinition
    // refuses such a table).
    uint16_t definitionErrors[storage::kMaxTables] = {};
};

DictionaryState& Dict();

// Frees the arrays and sets every value back to its start (for tests). The
// settings DBI_TabZahl and DBI_FeldZahl go back to 260 and 70,000.
void ResetCatalogue();

// Allocates the arrays unless they exist. A setting above its limit shows
// "MU_DataB/DB_Tabelle: Falscher Parameter 'DBI_TabZahl'" (or 'DBI_FeldZahl') in
// an error box and ends the process with kErrorExitCode.
void EnsureCatalogue();

// Constructs the table entries below `count` (at most the allocated size) that
// are not made yet.
void MakeTableEntries(uint32_t count);

}  // namespace storage

// Access to entries; the number must be below the allocated size.
inline TabDef& Tab(uint32_t nr)
{
    storage::DictionaryState& d = storage::Dict();
    if (nr >= d.tablesMade) [[unlikely]]
        storage::MakeTableEntries(nr + 1);
    return d.tables[nr];
}
inline FeldDef& Feld(uint32_t nr) { return storage::Dict().fields[nr]; }

namespace storage {

// The number of fields a table owns (lastField is firstField - 1 while it has
// none).
inline uint32_t FieldsOf(const TabDef& t) { return t.lastField + 1 - t.firstField; }
// The field lies in the table's range.
inline bool OwnsField(const TabDef& t, uint32_t field) { return field - t.firstField < FieldsOf(t); }

// The table number is below the table count and the table has a name.
bool IsDefinedTable(uint32_t nr);
// The table defined last, or null when none is.
TabDef* LastDefinedTable();

// Enumeration texts: the slot of a text equal to `text` or, when it is new, the
// next free slot with the text stored in it. kNoEnumNr when the table is full
// (nothing stored).
uint16_t EnumTextSlot(const char* text);
// The text of a slot, or null for a slot not in use.
const char* EnumText(uint16_t slot);

// Records a reported definition error of a table.
void NoteDefinitionError(uint16_t table);

// Gives up the catalogue entries of the table defined last, as the close of a
// table does after its files: its enumeration texts that are the highest slots in
// use and that no field of another table shares are emptied (last field first),
// its fields are dropped (fields defined
// after it, which a caller must not have, move down over them with a test
// message), the string pool goes back to the level saved at its definition, its
// name handle and in-use byte are cleared and the table count goes down by one
// (its name, title and extension stay in the pool). The current table does not
// change. Does nothing when no table is defined.
void ReleaseLastTableEntry();

}  // namespace storage
