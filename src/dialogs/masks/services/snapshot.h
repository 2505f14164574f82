// The record snapshot "Mask-Merk": the current records of a mask's tables, kept
// so that a memory mask that is cancelled can put them back.
#pragma once

#include <cstdint>
#include <vector>

class CMaske;

class MaskRecordSnapshot {
public:
    static constexpr uint32_t kMaxTables = 100;

    // Takes the snapshot (Take).
    MaskRecordSnapshot(CMaske* mask, int32_t page, int32_t kind);
    // An empty snapshot on a call-code chain.
    explicit MaskRecordSnapshot(uint64_t chain);
    ~MaskRecordSnapshot();
    MaskRecordSnapshot(const MaskRecordSnapshot&) = delete;
    MaskRecordSnapshot& operator=(const MaskRecordSnapshot&) = delete;

    // Remembers the current record of each table: kind 2 only the mask's main
    // table; otherwise every table of the mask's fields in field order without
    // repeats, leaving out fields of other pages (when page is 0 or more; -1
    // takes all pages), fields of an NA kind and, unless kind is 1, fields of
    // memory-only tables. At most 100 tables; the others are not remembered.
    void Take(CMaske* mask, int32_t page, int32_t kind);
    // Copies each remembered record back into its table's record buffer, except
    // the table numbered `keep` (255 keeps none). A table whose record has shrunk
    // since gets what fits.
    void Restore(uint8_t keep);
    // True when a table's current record differs from its remembered copy.
    bool HasChanged() const;

    CMaske* mask = nullptr;
    std::vector<uint8_t> block;  // the remembered records, in table order
    uint32_t tableCount = 0;
    uint16_t tables[kMaxTables] = {};
    uint32_t sizes[kMaxTables] = {};  // the record size of each table when taken
    uint64_t callChain = 0;
};
