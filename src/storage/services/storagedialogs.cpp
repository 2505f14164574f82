/*
 * Supplies do-nothing default dialog services and a process-wide pointer that, when set, overrides
 * them. SetStorageDialogServices swaps that pointer and returns the old one; StorageDialogs picks
 * between the two on each call.
 */
#include "storage/services/storagedialogs.h"

namespace {

storage::StorageDialogServices g_dialogDefaults;
// Null selects g_dialogDefaults.
storage::StorageDialogServices* g_dialogInstalled = nullptr;

}  // namespace

void storage::StorageDialogServices::WaitCursor(bool) {}
void storage::StorageDialogServices::OpenWaitDialog(int, const std::string&) {}
bool storage::StorageDialogServices::WaitDialogCancelled() { return false; }
void storage::StorageDialogServices::SetWaitDialogStations(const std::string&, const std::string&) {}
void storage::StorageDialogServices::CloseWaitDialog() {}
void storage::StorageDialogServices::OpenProgressDialog(int, uint32_t) {}
void storage::StorageDialogServices::AdvanceProgress(uint32_t) {}
void storage::StorageDialogServices::CloseProgressDialog() {}

storage::StorageDialogServices* storage::SetStorageDialogServices(storage::StorageDialogServices* services)
{
    storage::StorageDialogServices* before = g_dialogInstalled;
    g_dialogInstalled = services;
    return before;
}

storage::StorageDialogServices& storage::StorageDialogs()
{
    // The choice is made on every call, so a reference kept across a later install still refers to
    // the services it was taken from.
    return g_dialogInstalled ? *g_dialogInstalled : g_dialogDefaults;
}
