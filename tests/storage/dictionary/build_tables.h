// Tables for the dictionary tests, entered into the catalogue directly (the
// definition functions live in the table layer above).
#pragma once

#include <initializer_list>
#include <string>

#include "base/memory/stringpool.h"
#include "storage/dictionary/catalogue.h"
#include "storage/keybuild/keybuild.h"

namespace dicttest {

struct FieldSpec {
    const char* name;
    uint8_t type;
    uint16_t length;
    uint32_t flags = 0;
    uint8_t decimals = 0;
    int8_t width = 0;
};

inline uint32_t PoolAdd(const std::string& text)
{
    return DBI_StringBufferAdd(text.c_str(), CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(12345)));
}

// Appends a table with the fields given (offsets one after the other); returns
// its number. Identifiers are the names in upper case (ASCII names only).
inline uint16_t AddTable(const std::string& name, const std::string& title, std::initializer_list<FieldSpec> fields)
{
    storage::EnsureCatalogue();
    storage::DictionaryState& d = storage::Dict();
    const uint16_t nr = d.DBI_AnzahlTabellen++;
    TabDef& t = Tab(nr);
    t.name = PoolAdd(name);
    t.title = PoolAdd(title);
    t.firstField = d.fieldCount;
    t.lastField = d.fieldCount - 1;
    t.indexCount = 0;
    uint32_t offset = 0;
    for (const FieldSpec& s : fields) {
        const uint32_t fnr = d.fieldCount++;
        FeldDef& f = Feld(fnr);
        f = FeldDef();
        std::string id = s.name;
        for (char& c : id)
            c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
        f.identifier = PoolAdd(id.substr(0, 16));
        f.label = f.longLabel = f.listCaption = PoolAdd(s.name);
        f.type = s.type;
        f.length = s.length;
        f.flags = s.flags;
        f.decimals = s.decimals;
        f.width = s.width;
        f.offset = offset;
        f.linkedTable = base::kNoTable;
        f.filterField = f.listRefField = storage::kNoField;
        Feld_SetPropNr(f, storage::kNoEnumNr);
        Feld_SetVLPStrNr(f, storage::kNoEnumNr);
        offset += s.length;
        t.lastField = fnr;
    }
    d.DBI_AktTabelle = nr;
    return nr;
}

// Appends an index of the table with its fields at positions 1, 2, ...; the key
// length is the sum of their part lengths.
inline uint8_t AddIndex(uint16_t table, const std::string& name, std::initializer_list<uint32_t> fields,
                        uint8_t jFlag = 0)
{
    TabDef& t = Tab(table);
    const uint8_t nr = t.indexCount++;
    IndexDef& x = t.indexes[nr];
    x = IndexDef();
    x.name = PoolAdd(name);
    x.jFlag = jFlag;
    for (uint32_t& k : x.keyFields)
        k = storage::kNoField;
    for (uint32_t f : fields)
        x.keyFields[x.keyFieldCount++] = f;
    x.keyLength = static_cast<uint8_t>(storage::IndexKeyLength(x, storage::Dict().fields, storage::Dict().fieldCount));
    return nr;
}

}  // namespace dicttest
