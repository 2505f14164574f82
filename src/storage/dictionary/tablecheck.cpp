/*
 * Checks that the dictionary's current table number names a defined table, reporting a failure
 * first to the server log and then in an information box. Also checks a table's definition and its
 * index key fields before the table is opened, reporting every fault it finds instead of stopping
 * at the first.
 */
#include "storage/dictionary/tablecheck.h"

#include "base/memory/stringpool.h"
#include "base/messages/message.h"
#include "base/services/serverservices.h"
#include "storage/dictionary/callcodes_dictionary.h"
#include "storage/dictionary/catalogue.h"

namespace {

// Fills text from the pattern with three arguments: %1 the caller's call number, %2 the call-code
// text of the slot and chain, and %3 the current table number. Assign replaces any earlier
// content, so the same buffer can be reused for the second message.
void CheckText(CStr200& text, const char* pattern, int32_t callNumber, int32_t slot, uint64_t chain)
{
    CStr200 number;
    number.AppendInt(callNumber);
    CStr200 table;
    table.AppendUInt(storage::Dict().DBI_AktTabelle);
    text.Assign(pattern);
    text.SubstArgs(number.GetText(), DB_CallCodeTextSlot(slot, chain), table.GetText());
}

}  // namespace

bool storage::IsCurrentTableValid() { return storage::IsDefinedTable(storage::Dict().DBI_AktTabelle); }

bool DB_PruefeTabelle(int32_t callNumber, int32_t slot, uint64_t chain)
{
    if (storage::IsCurrentTableValid())
        return true;
    // The call-code record is built once from the chain and slot, and both reports use it.
    const CallCodeRec rec = CallCodeRec::CallCodeRec_Code(chain, slot, 0);
    CStr200 text;
    CheckText(text, "Tabelle ungültig (1) - Aufruf: %1/%2  Tabelle Nr: %3", callNumber, slot, chain);
    Server_Protokolleintrag(text.GetText(), rec);
    // The table is tested again after the log entry. Only a second failure reaches the user and
    // makes the result false.
    if (storage::IsCurrentTableValid())
        return true;
    CheckText(text, "Tabellennummer bei Funktionsaufruf ungültig (2) - Aufruf: %1/%2  Tabelle Nr: %3", callNumber, slot,
              chain);
    ShowInfoBox(text.GetText(), rec, 0, 0);
    return false;
}

bool storage::CheckTableDefinition(uint16_t table, CallCodeRec rec)
{
    if (!storage::IsDefinedTable(table))
        return false;
    const TabDef& t = Tab(table);
    // sound collects the outcome, so the definition error and every faulty index are all reported
    // before the function returns.
    bool sound = true;
    if (storage::Dict().definitionErrors[table]) {
        CStr200 text("MU_DataB/DB_Open: Tabellendefinition fehlerhaft: ");
        DBI_StringBufferAppendTo(text, t.name);
        ShowErrorBox(text.GetText(), CallCodeRec::CallCodeRec_Push(rec, storage::kCC_DefinitionFaulty), 0, 0);
        sound = false;
    }
    // The loop stops at the smaller of indexCount and kMaxIndexes, so a count above the array size
    // never reads past the array.
    for (uint8_t i = 0; i < t.indexCount && i < storage::kMaxIndexes; ++i) {
        const IndexDef& x = t.indexes[i];
        // An index has a gap when it has no key positions, more than kMaxKeyPositions, or a key
        // field outside the table's firstField..lastField range. For example, a table with fields
        // 3..8 and a key field 9 has a gap.
        bool gap = x.KeyPositions() == 0 || x.KeyPositions() > storage::kMaxKeyPositions;
        for (uint8_t k = 0; !gap && k < x.KeyPositions(); ++k)
            gap = x.keyFields[k] < t.firstField || x.keyFields[k] > t.lastField;
        if (gap) {
            CStr200 text("MU_DataB/DB_Open: Lücke in den Schlüsselpositionen von Index: ");
            DBI_StringBufferAppendTo(text, x.name);
            text.Append(", Tabelle: ");
            DBI_StringBufferAppendTo(text, t.name);
            ShowErrorBox(text.GetText(), CallCodeRec::CallCodeRec_Push(rec, storage::kCC_DefinitionCheck), 0, 0);
            sound = false;
        }
    }
    return sound;
}
