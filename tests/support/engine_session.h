// The engine's process-wide state around a test (or a fuzz run): the storage
// modules' state reset, the work buffers taken and given back, the faster
// durability of test files. Header only, for the suites and helper programs that
// link the storage library.
#pragma once

#include "base/memory/memmanager.h"
#include "base/memory/stringpool.h"
#include "base/startup/globals.h"
#include "base/startup/startup.h"
#include "platform/settings.h"
#include "storage/access/accessstate.h"
#include "storage/blockfile/state.h"
#include "storage/indexmodule/indexmodule.h"
#include "storage/records/recordstate.h"

namespace kvtest {

// The state of the index module, the access modes, the records and the block
// files as at the start of the process.
inline void ResetStorageModules()
{
    storage::ResetIndexModule();
    storage::ResetAccessState();
    storage::ResetRecordGlobals();
    storage::ResetBlockFileGlobals();
}

// The two packing buffers given back (they live in the test's memory arena).
inline void FreePackingBuffers()
{
    for (PtrRec* r : {&DBI_MainBuffer, &DBI_GlobalBlock})
        if (r->HasBlock() || r->IsFlushed())
            MemFree(r, CallCodeRec());
}

// The start of a session on the block files: test files flushed at the end of
// each write access rather than written through, a fresh block-file state, the
// work buffers.
inline void StartEngineSession()
{
    platform::SetSetting(storage::kSettingDurability, storage::kDurabilityFlush);
    storage::ResetBlockFileGlobals();
    AllocDBIBuffers();
}

// Its end: the work buffers and the string buffer given back, the durability
// setting dropped, the block-file state fresh again.
inline void EndEngineSession()
{
    FreePackingBuffers();
    DBI_StringBufferFreeAll();
    platform::UnsetSetting(storage::kSettingDurability);
    storage::ResetBlockFileGlobals();
}

}  // namespace kvtest
