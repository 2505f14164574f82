/*
 * Holds the layer's one RecordGlobals; the reset assigns a default-constructed value.
 */
#include "storage/records/recordstate.h"

namespace {
storage::RecordGlobals g_records;
}  // namespace

storage::RecordGlobals& Records() { return g_records; }
void storage::ResetRecordGlobals() { g_records = storage::RecordGlobals{}; }
