#include "storage/dictionary/catalogue.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "base/memory/stringpool.h"
#include "base/messages/message.h"
#include "platform/clock.h"

uint32_t DBI_TabZahl = storage::kMaxTables;
uint32_t DBI_FeldZahl = storage::kMaxFields;

namespace {

// Field entries are used from zeroed memory: they must need no construction
// and start at zero (a test checks the start values).
static_assert(std::is_trivially_copyable_v<FeldDef> && std::is_trivially_destructible_v<FeldDef>);

storage::DictionaryState g_dict;

[[noreturn]] void ParameterError(const char* text)
{
    ShowErrorBox(text, CallCodeRec(), 0, 0);
    platform::ExitNormal(base::kErrorExitCode);
}

}  // namespace

storage::DictionaryState& storage::Dict() { return g_dict; }

void storage::ResetCatalogue()
{
    for (uint32_t k = 0; k < g_dict.tablesMade; ++k)
        g_dict.tables[k].~TabDef();
    std::free(g_dict.tables);
    std::free(g_dict.fields);
    g_dict = storage::DictionaryState();
    DBI_TabZahl = storage::kMaxTables;
    DBI_FeldZahl = storage::kMaxFields;
}

void storage::EnsureCatalogue()
{
    if (g_dict.tables)
        return;
    if (DBI_TabZahl > storage::kMaxTables)
        ParameterError("MU_DataB/DB_Tabelle: Falscher Parameter 'DBI_TabZahl'");
    if (DBI_FeldZahl > storage::kMaxFields)
        ParameterError("MU_DataB/DB_Tabelle: Falscher Parameter 'DBI_FeldZahl'");
    // Zeroed memory, touched only where an entry is used (see the header).
    g_dict.tables = static_cast<TabDef*>(std::calloc(DBI_TabZahl, sizeof(TabDef)));
    g_dict.fields = static_cast<FeldDef*>(std::calloc(DBI_FeldZahl, sizeof(FeldDef)));
    if ((DBI_TabZahl && !g_dict.tables) || (DBI_FeldZahl && !g_dict.fields))
        throw std::bad_alloc();
    g_dict.tableCapacity = DBI_TabZahl;
    g_dict.tablesMade = 0;
    g_dict.fieldCapacity = DBI_FeldZahl;
    g_dict.enumTexts.assign(storage::kMaxEnumTexts, std::string());
    g_dict.enumCount = 0;
}

bool storage::IsDefinedTable(uint32_t nr)
{
    return g_dict.tables && nr < g_dict.DBI_AnzahlTabellen && Tab(nr).name != 0;
}

TabDef* storage::LastDefinedTable()
{
    return g_dict.DBI_AnzahlTabellen ? &Tab(g_dict.DBI_AnzahlTabellen - 1u) : nullptr;
}

void storage::MakeTableEntries(uint32_t count)
{
    count = std::min(count, g_dict.tableCapacity);
    for (; g_dict.tablesMade < count; ++g_dict.tablesMade)
        new (&g_dict.tables[g_dict.tablesMade]) TabDef();
}

uint16_t storage::EnumTextSlot(const char* text)
{
    for (uint16_t i = 0; i < g_dict.enumCount; ++i) {
        if (g_dict.enumTexts[i] == text)
            return i;
    }
    if (g_dict.enumCount >= g_dict.enumTexts.size())
        return storage::kNoEnumNr;
    g_dict.enumTexts[g_dict.enumCount] = text;
    return g_dict.enumCount++;
}

const char* storage::EnumText(uint16_t slot)
{
    return slot < g_dict.enumCount ? g_dict.enumTexts[slot].c_str() : nullptr;
}

void storage::NoteDefinitionError(uint16_t table)
{
    if (table < storage::kMaxTables && g_dict.definitionErrors[table] < UINT16_MAX)
        ++g_dict.definitionErrors[table];
}

void storage::ReleaseLastTableEntry()
{
    TabDef* t = storage::LastDefinedTable();
    if (!t)
        return;
    const uint16_t nr = static_cast<uint16_t>(g_dict.DBI_AnzahlTabellen - 1u);

    // Enumeration texts: a field's text is given up while it is the highest slot
    // in use and no field of another table uses it (a text is defined once and
    // shared by every field that names it).
    auto usedElsewhere = [&](uint16_t slot) {
        for (uint32_t f = 0; f < g_dict.fieldCount; ++f)
            if ((f < t->firstField || f > t->lastField) && Feld_GetPropNr(Feld(f)) == slot)
                return true;
        return false;
    };
    for (uint32_t f = t->lastField + 1; f-- > t->firstField;) {
        const uint16_t slot = Feld_GetPropNr(Feld(f));
        if (slot != storage::kNoEnumNr && slot + 1u == g_dict.enumCount && !usedElsewhere(slot)) {
            g_dict.enumTexts[slot].clear();
            --g_dict.enumCount;
        }
    }

    // Fields: a table owns first..last; fields counted after them (left by a
    // refused open) move down over them.
    const uint32_t removed = t->lastField + 1 - t->firstField;
    if (removed) {
        const uint32_t tail = t->lastField + 1;
        if (tail < g_dict.fieldCount) {
            Testmeldung("DB_Close: nachträglich eingefügte Felder vorhanden", 0, 0, 0);
            std::memmove(static_cast<void*>(&Feld(t->firstField)), &Feld(tail),
                         (g_dict.fieldCount - tail) * sizeof(FeldDef));
            for (uint16_t k = 0; k < nr; ++k) {
                if (Tab(k).firstField >= tail) {
                    Tab(k).firstField -= removed;
                    Tab(k).lastField -= removed;
                }
            }
        }
        g_dict.fieldCount -= removed;
    }

    DBI_StringBufferFill = t->poolLevel;
    t->name = 0;
    t->inUse = 0;
    g_dict.definitionErrors[nr] = 0;
    g_dict.DBI_AnzahlTabellen = nr;
}
