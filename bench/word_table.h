// The record table of the table benchmarks: Nr U (main key), Name A 20 with a
// second index, Ort A 8, Text A 210 (about 250 bytes a record), defined, and filled
// under write accesses held over batches of 50,000 records.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine_bench.h"
#include "storage/dictionary/catalogue.h"
#include "storage/indexmodule/indexmodule.h"
#include "tables/definition/feld.h"
#include "tables/definition/tabelle.h"
#include "tables/records/recordinterface.h"
#include "tables/use/use.h"

namespace enginebench {

struct WordLayout {
    uint32_t nr = 0, name = 0, ort = 0, text = 0, size = 0;
};

// A name per record number, unique up to a million records.
inline std::string WordName(uint32_t i) { return "Name" + std::to_string(uint64_t(i) * 7919u % 1000003u); }

// Defines the table; `nameField` is the name field's definition with its index keyword.
inline WordLayout DefineWordTable(const char* table, const char* nameField)
{
    DB_Tabelle(table);
    DB_Feld("Nr U HI");
    DB_Feld(nameField);
    DB_Feld("Ort A 8");
    DB_Feld("Text A 210");
    const TabDef& t = *storage::LastDefinedTable();
    return {Feld(t.firstField).offset, Feld(t.firstField + 1).offset, Feld(t.firstField + 2).offset,
            Feld(t.firstField + 3).offset, Feld(t.lastField).offset + Feld(t.lastField).length};
}

// Creates records 1..count in the current table, which is open and empty.
inline void FillWordTable(const WordLayout& layout, uint32_t count)
{
    TabDef& tab = Tab(storage::Dict().DBI_AktTabelle);
    std::vector<uint8_t> r(layout.size, 0);
    for (uint32_t i = 1; i <= count; ++i) {
        if (i % 50000 == 1 && !DB_SetWriteAccess(6, 0, false, 1))
            std::abort();
        std::memset(r.data(), 0, r.size());
        std::memcpy(r.data() + layout.nr, &i, 4);
        const std::string name = WordName(i);
        std::memcpy(r.data() + layout.name, name.data(), name.size());
        std::memcpy(r.data() + layout.ort, i % 3 ? "BERN" : "CHUR", 4);
        const std::string text = WordText(i);
        std::memcpy(r.data() + layout.text, text.data(), text.size());
        if (Index_Create(tab.file, r.data(), layout.size, nullptr, false, CallCodeRec(0)) != 1)
            std::abort();
        if (i % 50000 == 0 || i == count)
            DB_Release(false, 1);
    }
}

}  // namespace enginebench
