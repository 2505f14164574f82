// The access record of a table access through the database server: the group
// of tables asked for (the table itself first, then its friends) in the
// table-list record (storage/services/tablelist.h), and per table what the
// server answered or what the storage layer hands back there; besides it the
// answer's Befehl, the length of the stream the answer starts, the tables'
// names and titles, and the description of the holder of a refused access.
// The storage layer fills and reads it; the server client sends and parses its
// table list in place.
//
// The record is 1.4 MB: it lives on the heap and is taken from a small pool
// of the process (NewServerAccessRecord). Clear and the return to the pool
// zero the header, the holder and the places below the largest table count
// held (SetTableCount) alone: every place of a record just taken reads as zero.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "storage/services/inuseinfo.h"
#include "storage/services/tablelist.h"

namespace storage {

struct ServerAccessRecord : TableList {
    // The answer's Befehl: bit 7 more parts follow (repeat), bits 0-6 the mode
    // granted.
    uint8_t answerBefehl = 0;
    uint32_t streamLength = 0;         // the bytes the server announced for the stream
    uint32_t names[kMaxTables] = {};   // string-pool handles of the .DTA names
    uint32_t titles[kMaxTables] = {};  // and of the titles (0: none)
    // The in-use information of a refused access: who holds the table.
    InUseInfo holder;

    // Zeroes the header, the holder and the places in use: the whole record
    // reads as zero afterwards.
    void Clear();
    // Whether every byte of the record is zero (a check for tests and for the
    // pool of builds with assertions).
    bool AllZero() const;
};

// Gives a record back to the pool (cleared as far as it was used).
struct ServerAccessRecordReturn {
    void operator()(ServerAccessRecord* record) const noexcept;
};
using ServerAccessRecordPtr = std::unique_ptr<ServerAccessRecord, ServerAccessRecordReturn>;

// A record that reads as zero throughout: from the pool when it holds one,
// else newly allocated. Safe from any thread.
ServerAccessRecordPtr NewServerAccessRecord();

// The records the pool keeps at most; beyond them a returned record is freed.
inline constexpr uint32_t kServerAccessRecordPoolSize = 4;
// The records the pool holds now (for tests).
uint32_t PooledServerAccessRecords();

}  // namespace storage
