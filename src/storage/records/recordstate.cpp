#include "storage/records/recordstate.h"

namespace {
RecordGlobals g_records;
}  // namespace

RecordGlobals& Records() { return g_records; }
void ResetRecordGlobals() { g_records = RecordGlobals{}; }
