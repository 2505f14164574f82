// The lock-holder record: who holds a record that a lock request was refused
// for. Filled by the record-lock layer from the server's lock list (or by the
// server); its remaining numeric fields are 0.
#pragma once

#include <cstdint>

struct SperrInhaber {
    static constexpr uint32_t kNameLen = 30;

    uint16_t tableNumber = 0;
    uint16_t computerNumber = 0;    // the holder's computer number
    uint16_t secondNumber = 0;      // the entry's second 16-bit number (its session)
    char name1[kNameLen + 1] = {};  // the holder's name
    char name2[kNameLen + 1] = {};  // the user's name
    uint32_t recordNumber = 0;
    uint32_t reserved = 0;
};
