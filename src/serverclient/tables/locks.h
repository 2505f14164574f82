// Record locks on the database server and the wait for a table, record or
// function that another computer holds.
#pragma once

#include <cstdint>
#include <string>

#include "storage/services/inuseinfo.h"

// The holder fields of a caller's lock record, filled by a refused lock.
struct SperrInhaberFelder {
    uint32_t reason = 0;
    uint64_t chain = 0;
    uint16_t table = 0;
    uint16_t computerNr = 0;
    char computerName[30] = {};
    uint16_t userNr = 0;
    char userName[30] = {};
};

// Locks record `record` of table `table` on the server (command 12). Returns 1
// locked; 2 held by another computer (`holder`, when given, is cleared and
// filled); 578 for answer code 3; 179 not sent; 180 no answer or one shorter
// than 112 bytes; any other answer code as it is.
uint16_t Server_SatzSperre(uint16_t table, uint32_t record, SperrInhaberFelder* holder, uint64_t chain);

// Releases the record (command 13, no answer awaited): 1 sent, 179 not.
uint16_t Server_SatzFreigabe(uint16_t table, uint32_t record);

// Waits on channel 0 for the server's answer to the pending access request
// that found something in use (kind 0 a table or function, 1 a record, 2 the
// till's security device); after a while in wait dialog 32170. Returns 1 when
// the answer arrived (it lies in the receive record), 2 when the user
// cancelled and the server confirmed, 3 on failure.
int Server_WarteAufSperre(int kind, const char* text, const storage::InUseInfo& inUse, uint64_t chain);

namespace serverclient {

// The text of the lock-wait dialog for the caller's text, the wait kind and
// the in-use information (names bounded and control characters masked).
std::string LockWaitText(int kind, const char* text, const storage::InUseInfo& inUse, uint64_t chain);
// The text of a reason code.
std::string ReasonText(uint32_t reason);

// Whether the framework runs in support-user mode (log entry and Cancel come
// with the dialog); tests set it.
void SetSupportUserMode(bool on);

}  // namespace serverclient
