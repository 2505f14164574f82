// Every object of this file is built in the order written, and destroyed in the
// reverse order at process end. Keep the order: the blocks come first, their
// owner (which frees them) after them, so that it is destroyed before them.
#include "base/startup/globals.h"

#include "base/callcode/callcode.h"
#include "base/callcode/guards.h"
#include "base/startup/callcodes_startup.h"

namespace {
// The framework lock is a function-local object of guards.cpp. Using it here
// builds it before everything below, so it is destroyed after them and stays
// usable in their destructors.
struct FrameworkLockFirst {
    FrameworkLockFirst()
    {
        base::EnterFrameworkLock();
        base::LeaveFrameworkLock();
    }
} g_lockFirst;
}  // namespace

PtrRec DBI_MainBuffer("DBI_MainBuffer");
PtrRec DBI_GlobalBlock("DBI_GlobalBlock");

uint64_t LZCC = DB_GiveCode(base::kCC_StartLZCC);
uint64_t LUCC = DB_GiveCode(base::kCC_StartLUCC);
uint64_t LUOCC = DB_GiveCode(base::kCC_StartLUOCC);

namespace {
// The memory manager, built here at the latest and never destroyed: it outlives
// every block record of the process.
struct MemManagerBuilt {
    MemManagerBuilt() { (void)base::TheMemManager(); }
} g_memManagerBuilt;
}  // namespace

CStr200 StationSectionName;

uint8_t SessionNr = 0;
uint8_t base::AltLayoutEnabled = 0;
uint32_t base::ProcessErrorMode = 0;
void (*base::MaskDialogCallback)() = nullptr;
const char* base::MaskDialogText = nullptr;
const void* base::DateFunctionsTable = nullptr;

CDBIBufferOwner::~CDBIBufferOwner() { FreeAll(); }

void CDBIBufferOwner::FreeAll()
{
    if (DBI_GlobalBlock.HasBlock() || DBI_GlobalBlock.IsFlushed())
        base::TheMemManager().Free(&DBI_GlobalBlock, DB_GiveCode(base::kCC_ExitFreeGlobalBlock), 0, 0);
    if (DBI_MainBuffer.HasBlock() || DBI_MainBuffer.IsFlushed())
        base::TheMemManager().Free(&DBI_MainBuffer, DB_GiveCode(base::kCC_ExitFreeMainBuffer), 0, 0);
}

namespace {
CDBIBufferOwner g_bufferOwner;
}  // namespace
