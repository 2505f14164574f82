#include "storage/services/serverclient.h"

namespace {

StorageServerServices g_defaults;
StorageServerServices* g_installed = nullptr;

StorageServerServices& Installed() { return g_installed ? *g_installed : g_defaults; }

}  // namespace

void StorageServerServices::AddBereichsDaten(ChangedRanges&, uint32_t, uint32_t, uint32_t, const CallCodeRec&) {}

StorageServerServices* SetStorageServerServices(StorageServerServices* services)
{
    StorageServerServices* before = g_installed;
    g_installed = services;
    return before;
}

void AddBereichsDaten(ChangedRanges& list, uint32_t start, uint32_t end, uint32_t knownSize, const CallCodeRec& ctx)
{
    Installed().AddBereichsDaten(list, start, end, knownSize, ctx);
}
