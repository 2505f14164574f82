// The lock-conflict and error handler of the record interface, and its small
// helpers.
//
// DB_HandleError turns a result code into its message for a display mode:
//   0 show errors, ask "try again?" on a conflict; 1 show errors, log a
//   conflict; 2 as 0, and a failed record lock with a holder says that the
//   record is in use; 3 show nothing, log everything with " (PROTO)"; 4 is 3
//   while any table holds a read or write access, else 0.
// True only when the user chose to try again. The lock holder is "named" when
// its computer name (SperrInhaber::name1) is not empty; the storage layer's
// holder record carries no function name, so the function forms of the
// messages are used only when a caller passes the function (holderFunction).
#pragma once

#include <cstdint>

#include "base/callcode/callcode.h"

struct TabDef;

bool DB_HandleError(int displayMode, int result, const CallCodeRec& ctx, const char* errorName = nullptr,
                    const char* preparedText = nullptr, const char* holderFunction = nullptr);
bool DB_AnyTableLocked();
uint32_t ErstesHIFeld(const TabDef& table);
bool DB_LeerSchluessel(const uint8_t* key, uint32_t length);
bool DB_WertLeer(const void* value, uint32_t length);
void DB_AufrufCodeInit(CallCodeRec& rec, uint32_t chainLow, uint32_t chainHigh, uint8_t flag, int32_t slot,
                       int32_t passAlong);
void DB_AufrufCodeInit2(CallCodeRec& rec, uint32_t chainLow, uint32_t chainHigh, int32_t slot);
