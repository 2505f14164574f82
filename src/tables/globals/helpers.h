// Small helpers that many sources of the table layer share.
#pragma once

#include <cstdint>
#include <string>

#include "base/callcode/callcode.h"
#include "storage/blockfile/errors.h"
#include "storage/dictionary/catalogue.h"
#include "storage/dictionary/tabdef.h"

struct SperrInhaber;

namespace tables {

// The context of a call into the storage layer: the caller's chain with the
// table layer's own code pushed, and the other fields as given.
inline CallCodeRec Ctx(uint64_t code, uint32_t own, uint8_t flag = 0, int32_t slot = 0, int32_t passAlong = 0,
                       SperrInhaber* holder = nullptr)
{
    CallCodeRec rec = CallCodeRec::CallCodeRec_Push(CallCodeRec::CallCodeRec_Code(code, slot, passAlong), own);
    rec.flag = flag;
    rec.lockInfo = holder;
    return rec;
}

// A table's record buffer, by its descriptor or its number.
inline uint8_t* Record(const TabDef& t) { return static_cast<uint8_t*>(t.recordBuffer); }
inline uint8_t* Record(uint16_t table) { return Record(Tab(table)); }
// The record buffer of a defined table, else null.
inline const uint8_t* RecordOf(uint16_t table)
{
    return storage::IsDefinedTable(table) ? static_cast<const uint8_t*>(Tab(table).recordBuffer) : nullptr;
}

// A table's title, or its name when it has none.
inline std::string TitleOf(const TabDef& t)
{
    std::string title = storage::PoolText(t.title);
    return title.empty() ? storage::PoolText(t.name) : title;
}

}  // namespace tables
