// The process-wide switches of the record layer, with a reset for tests.
#pragma once

#include <cstdint>

namespace storage {

struct RecordGlobals {
    // The length test of a read (on at start; the index layer switches it off
    // during reorganisation and counting runs).
    uint8_t lengthCheck = 1;
    // Set by any open that found damage: every later open of a local table
    // larger than the header runs the chain check.
    uint8_t reorganise = 0;
};

}  // namespace storage

storage::RecordGlobals& Records();
namespace storage {

void ResetRecordGlobals();

}  // namespace storage
