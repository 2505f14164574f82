// The end of a table test: the tables still open closed (the last defined first,
// as the stack order asks), the storage modules' state reset, the process's two
// engine buffers given up (they live in the test's memory arena) and the table
// layer's state reset, so that the next test starts from a fresh engine.
#pragma once

#include "base/memory/memmanager.h"
#include "base/startup/globals.h"
#include "storage/access/accessstate.h"
#include "storage/blockfile/state.h"
#include "storage/dictionary/catalogue.h"
#include "storage/indexmodule/indexmodule.h"
#include "storage/records/recordstate.h"
#include "support/engine_session.h"
#include "tables/definition/definition_support.h"
#include "tables/globals/globals.h"
#include "tables/open/open.h"
#include "tables/records/recordinterface.h"
#include "tables/use/use.h"

namespace tabletest {

inline void CloseAllTables()
{
    while (storage::Dict().DBI_AnzahlTabellen > 0) {
        storage::Dict().DBI_AktTabelle = deftest::LastTableNr();
        DB_Close(CallCodeRec(0));
    }
}

inline void ResetEngine()
{
    kvtest::ResetStorageModules();
    kvtest::FreePackingBuffers();
    tables::ResetOpenState();
    tables::ResetRecordInterface();
    tables::ResetTableGlobals();
    tables::ResetUseState();
}

}  // namespace tabletest
