// The server client's services for the storage layer: the table access, the
// data stream, data storing, record locks and the range lists, on the client
// functions of this folder. The client works on the storage layer's access
// record and range lists in place (storage/services/serveraccessrecord.h,
// changedranges.h).
//
// InstallStorageServerServices installs one object for the process at start-up
// (dialogs/install/frameworkservices.h) together with the out-of-band hook; the ranges
// are collected only while the server mode is on. Tests install their own with
// storage::ScopedStorageServerServices.
#pragma once

#include <memory>

#include "serverclient/tables/accessrecord.h"
#include "storage/selection/counting.h"
#include "storage/services/serverclient.h"

namespace serverclient {

class StorageServices : public storage::StorageServerServices {
public:
    StorageServices();
    ~StorageServices() override;

    void AddBereichsDaten(storage::ChangedRanges& list, uint32_t start, uint32_t end, uint32_t knownSize,
                          const CallCodeRec& ctx) override;
    // Only in server mode, as AddBereichsDaten drops them otherwise.
    bool CollectsRanges() override;
    int Server_SatzSperre(uint16_t tableNumber, uint32_t n, SperrInhaber* holder, const CallCodeRec& ctx) override;
    void Server_SatzFreigabe(uint16_t tableNumber, uint32_t n, const CallCodeRec& ctx) override;
    int Server_OeffneTabelle(const uint8_t* request, uint32_t length, const CallCodeRec& ctx) override;
    uint16_t ComputerNumber() override;
    uint8_t SessionNumber() override;

    storage::ServerAccessResult Server_TabellenZugriff(uint8_t mode, uint8_t kind, bool localAllowed, uint8_t flagByte,
                                                       storage::ServerAccessRecord& access, uint64_t chain) override;
    int Server_GetDB(PtrRec& dest, uint32_t offset, uint32_t count, bool startupProgress, uint32_t progressTotal,
                     storage::ServerProgress* progress, uint64_t chain) override;
    void Server_PruefeDatenEnde() override;
    int Server_DatenSpeichernStart(const storage::ServerAccessRecord& access) override;
    int Server_PutBlockFileData(const PtrRec& source, uint32_t offset, uint32_t count,
                                storage::ServerProgress* progress, uint64_t chain) override;
    int Server_Zugriffsende(uint64_t chain) override;
    bool QuietSwitch() override { return quiet; }

    // ServerQuietSwitch: while set, a table registration shows no wait display.
    bool quiet = false;
};

// Installs the services for the process and the client's out-of-band hook
// (outofband.h); returns them.
StorageServices& InstallStorageServerServices();

// The count's access with the installation identifier of the selection files:
// the first 64-bit identifier of the process's access data (ServerKennung), so
// that a selection file is reused only by the installation that wrote it.
class SelectionCountAccess : public storage::CountAccess {
public:
    uint64_t InstallationId() override;
};
// Installs one for the process; returns it.
SelectionCountAccess& InstallSelectionInstallationId();

}  // namespace serverclient
