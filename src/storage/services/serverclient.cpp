#include "storage/services/serverclient.h"

namespace {

StorageServerServices g_defaults;
StorageServerServices* g_installed = nullptr;

StorageServerServices& Installed() { return g_installed ? *g_installed : g_defaults; }

}  // namespace

void StorageServerServices::AddBereichsDaten(ChangedRanges&, uint32_t, uint32_t, uint32_t, const CallCodeRec&) {}

int StorageServerServices::Oeffne_Server(BDatei&, int, int, const CallCodeRec&) { return kServerNone; }
void StorageServerServices::BDatei_Server_Freigabe(BDatei&, const CallCodeRec&) {}
int StorageServerServices::Server_SatzSperre(uint16_t, uint32_t, SperrInhaber*, const CallCodeRec&)
{
    return kServerNone;
}
void StorageServerServices::Server_SatzFreigabe(uint16_t, uint32_t, const CallCodeRec&) {}
int StorageServerServices::Server_OeffneTabelle(const uint8_t*, uint32_t, const CallCodeRec&) { return kServerNone; }
uint16_t StorageServerServices::ComputerNumber() { return 0; }
uint8_t StorageServerServices::SessionNumber() { return 1; }

StorageServerServices& StorageServer() { return Installed(); }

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
