// The access record of a table access through the server: the group of tables
// asked for, what the server answered about them, and the stream that the
// answer starts. It holds the 1.4 MB table-list record: keep it on the heap.
#pragma once

#include <cstdint>

#include "serverclient/tables/inuseinfo.h"
#include "serverclient/tables/tablelist.h"

struct Zugriffssatz {
    uint8_t answerBefehl = 0;        // the Befehl of the last answer evaluated
    uint32_t streamLength = 0;       // the length of the data stream the answer announced
    serverclient::TableList tables;  // the group (number and table numbers first) and the parsed description
    uint32_t names[serverclient::TableList::kMaxTables] = {};   // string-pool handles of the tables' names
    uint32_t titles[serverclient::TableList::kMaxTables] = {};  // and titles (0: none)
    serverclient::InUseInfo inUse;                              // the in-use information of the answer
};

namespace serverclient {

// Table numbers named in the server's lists lie below this.
inline constexpr uint32_t kTableLimit = 260;
// The Code byte of an access answer: the result in its low nibble (kGranted: the
// access is granted) and bit 0x20 for a compressed data part.
inline constexpr uint8_t kResultMask = 0x0F;
inline constexpr uint8_t kGranted = 1;
inline constexpr uint8_t kCodeCompressed = 0x20;

}  // namespace serverclient
