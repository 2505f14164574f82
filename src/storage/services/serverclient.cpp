/*
 * Holds the one process-wide set of server services that the storage layer calls: a default object
 * whose answers mean "no server", and an optional installed object that every entry point checks
 * first. The default access and release calls forward to the storage layer's own exchange
 * functions, which work through the transport calls further down. An override of only those
 * transport calls therefore still runs the real exchange. The global AddBereichsDaten reaches
 * whichever object is current.
 */
#include "storage/services/serverclient.h"

#include "storage/server/blockfileserver.h"
#include "storage/server/tableaccess.h"

namespace {

// Used whenever nothing is installed.
storage::StorageServerServices g_defaults;
// Not owned: SetStorageServerServices only stores the caller's pointer, and nullptr brings back
// the defaults.
storage::StorageServerServices* g_installed = nullptr;

// Every entry point here resolves through this, so an install takes effect on the very next call.
storage::StorageServerServices& Installed() { return g_installed ? *g_installed : g_defaults; }

}  // namespace

// The default keeps no ranges, since without a server nobody would send them.
void storage::StorageServerServices::AddBereichsDaten(storage::ChangedRanges&, uint32_t, uint32_t, uint32_t,
                                                      const CallCodeRec&)
{
}
// True here, yet RangesCollected reports false while nothing is installed.
bool storage::StorageServerServices::CollectsRanges() { return true; }

// The leading :: picks the storage layer's free function over this same-named member; without it
// the call would recurse.
int storage::StorageServerServices::Oeffne_Server(BDatei& table, int request, int mode, const CallCodeRec& ctx)
{
    return ::Oeffne_Server(table, request, mode, ctx);
}
void storage::StorageServerServices::BDatei_Server_Freigabe(BDatei& table, const CallCodeRec& ctx)
{
    ::BDatei_Server_Freigabe(table, ctx);
}
uint16_t storage::StorageServerServices::Idx_Server_Oeffne(BDatei& table, uint8_t mode, uint8_t reload,
                                                           uint16_t friendCount, BDatei* const* friends,
                                                           SperrInhaber* holder, const CallCodeRec& ctx,
                                                           const uint8_t* keyData, bool keyDataFlag)
{
    return ::Idx_Server_Oeffne(table, mode, reload, friendCount, friends, holder, ctx, keyData, keyDataFlag);
}
void storage::StorageServerServices::Server_Freigabe(BDatei& table, uint16_t friendCount, BDatei* const* friends,
                                                     const CallCodeRec& ctx)
{
    ::Server_Freigabe(table, friendCount, friends, ctx);
}
// Value-initialised: outcome kNoServer, so Result() gives kServerNone and Granted() is false.
storage::ServerAccessResult storage::StorageServerServices::Server_TabellenZugriff(uint8_t, uint8_t, bool, uint8_t,
                                                                                   storage::ServerAccessRecord&,
                                                                                   uint64_t)
{
    return {};
}
// 0 tells the caller there is no stream to read.
int storage::StorageServerServices::Server_GetDB(PtrRec&, uint32_t, uint32_t, bool, uint32_t, storage::ServerProgress*,
                                                 uint64_t)
{
    return 0;
}
void storage::StorageServerServices::Server_PruefeDatenEnde() {}
int storage::StorageServerServices::Server_DatenSpeichernStart(const storage::ServerAccessRecord&) { return 0; }
int storage::StorageServerServices::Server_PutBlockFileData(const PtrRec&, uint32_t, uint32_t, storage::ServerProgress*,
                                                            uint64_t)
{
    // Returning 1 here, and 1 from Server_Zugriffsende, lets a release finish as sent, with no
    // resend.
    return 1;
}
int storage::StorageServerServices::Server_Zugriffsende(uint64_t) { return 1; }
bool storage::StorageServerServices::QuietSwitch() { return false; }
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
// Session 1 by default, while the computer number stays 0.
uint8_t storage::StorageServerServices::SessionNumber() { return 1; }

storage::StorageServerServices& storage::StorageServer() { return Installed(); }

// Tests the install itself rather than Installed(), because the defaults' CollectsRanges would
// answer true.
bool storage::RangesCollected() { return g_installed && g_installed->CollectsRanges(); }

// Swaps without locking. The prior pointer, or nullptr for the defaults, is what
// ScopedStorageServerServices restores.
storage::StorageServerServices* storage::SetStorageServerServices(storage::StorageServerServices* services)
{
    storage::StorageServerServices* before = g_installed;
    g_installed = services;
    return before;
}

// The storage layer's free entry point for recording a changed range; without an install it
// reaches the empty default.
void AddBereichsDaten(storage::ChangedRanges& list, uint32_t start, uint32_t end, uint32_t knownSize,
                      const CallCodeRec& ctx)
{
    Installed().AddBereichsDaten(list, start, end, knownSize, ctx);
}
