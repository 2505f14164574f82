#include "storage/services/serverclient.h"

namespace {

storage::StorageServerServices g_defaults;
storage::StorageServerServices* g_installed = nullptr;

storage::StorageServerServices& Installed() { return g_installed ? *g_installed : g_defaults; }

}  // namespace

void storage::StorageServerServices::AddBereichsDaten(storage::ChangedRanges&, uint32_t, uint32_t, uint32_t,
                                                      const CallCodeRec&)
{
}

int storage::StorageServerServices::Oeffne_Server(BDatei&, int, int, const CallCodeRec&)
{
    return storage::kServerNone;
}
void storage::StorageServerServices::BDatei_Server_Freigabe(BDatei&, const CallCodeRec&) {}
int storage::StorageServerServices::Server_SatzSperre(uint16_t, uint32_t, SperrInhaber*, const CallCodeRec&)
{
    return storage::kServerNone;
}
void storage::StorageServerServices::Server_SatzFreigabe(uint16_t, uint32_t, const CallCodeRec&) {}
int storage::StorageServerServices::Server_OeffneTabelle(const uint8_t*, uint32_t, const CallCodeRec&)
{
    return storage::kServerNone;
}
uint16_t storage::StorageServerServices::ComputerNumber() { return 0; }
uint8_t storage::StorageServerServices::SessionNumber() { return 1; }

storage::StorageServerServices& storage::StorageServer() { return Installed(); }

storage::StorageServerServices* storage::SetStorageServerServices(storage::StorageServerServices* services)
{
    storage::StorageServerServices* before = g_installed;
    g_installed = services;
    return before;
}

void AddBereichsDaten(storage::ChangedRanges& list, uint32_t start, uint32_t end, uint32_t knownSize,
                      const CallCodeRec& ctx)
{
    Installed().AddBereichsDaten(list, start, end, knownSize, ctx);
}
