#include "storage/services/storagedialogs.h"

namespace {

StorageDialogServices g_defaults;
StorageDialogServices* g_installed = nullptr;

}  // namespace

void StorageDialogServices::WaitCursor(bool) {}
void StorageDialogServices::OpenWaitDialog(int, const std::string&) {}
bool StorageDialogServices::WaitDialogCancelled() { return false; }
void StorageDialogServices::CloseWaitDialog() {}

StorageDialogServices* SetStorageDialogServices(StorageDialogServices* services)
{
    StorageDialogServices* before = g_installed;
    g_installed = services;
    return before;
}

StorageDialogServices& StorageDialogs() { return g_installed ? *g_installed : g_defaults; }
