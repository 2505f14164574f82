/*
 * Copies the current records of a mask's tables end to end into one block, so they can later be
 * written back or compared. Take chooses the tables and notes each one's record size at that
 * moment. Restore and HasChanged walk the same table order with a running offset, so the tables,
 * sizes and block must stay in step between the calls.
 */
#include "dialogs/masks/services/snapshot.h"

#include <algorithm>
#include <cstring>

#include "dialogs/masks/definition/maske.h"
#include "storage/dictionary/catalogue.h"
#include "tables/globals/helpers.h"

namespace {

// Zero for a table number the dictionary does not define, so such a table takes no room in the
// block and is copied with length zero.
uint32_t RecordSize(uint16_t table) { return storage::IsDefinedTable(table) ? Tab(table).file.recordSize1 : 0; }
using tables::RecordOf;

}  // namespace

MaskRecordSnapshot::MaskRecordSnapshot(CMaske* m, int32_t page, int32_t kind) : callChain(m ? m->callChain : 0)
{
    Take(m, page, kind);
}

MaskRecordSnapshot::MaskRecordSnapshot(uint64_t chain) : callChain(chain) {}

MaskRecordSnapshot::~MaskRecordSnapshot() = default;

void MaskRecordSnapshot::Take(CMaske* m, int32_t page, int32_t kind)
{
    mask = m;
    tableCount = 0;
    block.clear();
    if (!m)
        return;
    const auto add = [&](uint16_t table) {
        // Duplicates and tables past the hundredth are dropped without notice; field order decides
        // which hundred stay.
        if (tableCount >= kMaxTables || std::find(tables, tables + tableCount, table) != tables + tableCount)
            return;
        tables[tableCount++] = table;
    };
    if (kind == 2) {
        add(m->mainTable);
    } else {
        for (uint32_t i = 0; i < m->fieldCount; ++i) {
            const Maskenfeld& f = *m->Field(i);
            if (page >= 0 && f.page != page)
                continue;
            if (f.naKind != 0)
                continue;
            if (kind != 1 && storage::IsDefinedTable(f.table) && Tab(f.table).memoryOnly)
                continue;
            add(f.table);
        }
    }
    uint32_t total = 0;
    for (uint32_t k = 0; k < tableCount; ++k)
        total += sizes[k] = RecordSize(tables[k]);
    block.assign(total, 0);
    uint32_t at = 0;
    for (uint32_t k = 0; k < tableCount; ++k) {
        // A table without a record buffer keeps its zero-filled span, so the offsets of later
        // tables still line up.
        if (const uint8_t* record = RecordOf(tables[k]))
            std::memcpy(block.data() + at, record, sizes[k]);
        at += sizes[k];
    }
}

void MaskRecordSnapshot::Restore(uint8_t keep)
{
    uint32_t at = 0;
    for (uint32_t k = 0; k < tableCount; ++k) {
        const uint16_t table = tables[k];
        if (table != keep || keep == 255)
            if (uint8_t* record = const_cast<uint8_t*>(RecordOf(table)))
                std::memcpy(record, block.data() + at, std::min(sizes[k], RecordSize(table)));
        at += sizes[k];
    }
}

bool MaskRecordSnapshot::HasChanged() const
{
    uint32_t at = 0;
    for (uint32_t k = 0; k < tableCount; ++k) {
        const uint8_t* record = RecordOf(tables[k]);
        if (record && (RecordSize(tables[k]) != sizes[k] || std::memcmp(record, block.data() + at, sizes[k]) != 0))
            return true;
        at += sizes[k];
    }
    return false;
}
