// The services of the database server client that the storage layer calls.
//
// Storage sits below the server client, so it reaches these through one
// process-wide object that the server client installs at start-up (and tests
// through ScopedStorageServerServices). Until one is installed the defaults
// answer "no server": changed ranges are not collected, since nobody would send
// them.
//
// The log entries and the server-mode flag are the framework base's services
// (base/services/serverservices.h); they are not repeated here.
#pragma once

#include <cstdint>

#include "base/callcode/callcode.h"
#include "base/memory/memmanager.h"
#include "storage/services/changedranges.h"
#include "storage/services/serveraccessrecord.h"

struct BDatei;
struct SperrInhaber;

namespace storage {

// The answer of every server call below while no server client is installed.
inline constexpr int kServerNone = 0;

// How a table access through the server ended; the Code byte of the server's
// answer is kept apart from it (ServerAccessResult).
enum class ServerAccessOutcome : uint8_t {
    kNoServer,        // no server client is installed (the default services)
    kAnswered,        // the server answered: `code` is the answer's Code byte
    kGrantedLocally,  // granted by the local shortcut: nothing was sent
    kCancelled,       // the user cancelled the wait for a table in use
    kNotSent,         // the request was not sent, or the wait for a table in use failed
};

struct ServerAccessResult {
    // The Code byte of an access answer: the result in its low nibble (1
    // granted), the table's ask-server flag in bit 0x40.
    static constexpr uint8_t kResultMask = 0x0F;
    static constexpr uint8_t kResultGranted = 1;
    static constexpr uint8_t kAskServerFlag = 0x40;
    // The results the storage layer reports for the outcomes without an answer.
    static constexpr uint16_t kResultCancelled = 2;
    static constexpr uint16_t kResultNotSent = 3;

    ServerAccessOutcome outcome = ServerAccessOutcome::kNoServer;
    uint8_t code = 0;  // kAnswered only

    bool Granted() const
    {
        return outcome == ServerAccessOutcome::kGrantedLocally ||
               (outcome == ServerAccessOutcome::kAnswered && (code & kResultMask) == kResultGranted);
    }
    // Whether the answer set the table's ask-server flag.
    bool AskServer() const { return outcome == ServerAccessOutcome::kAnswered && (code & kAskServerFlag) != 0; }
    // The result a storage call reports for the access: the answer's result
    // nibble; 1 granted locally; 2 cancelled; 3 not sent; kServerNone without a
    // server.
    uint16_t Result() const
    {
        switch (outcome) {
            case ServerAccessOutcome::kAnswered:
                return uint16_t(code & kResultMask);
            case ServerAccessOutcome::kGrantedLocally:
                return kResultGranted;
            case ServerAccessOutcome::kCancelled:
                return kResultCancelled;
            case ServerAccessOutcome::kNotSent:
                return kResultNotSent;
            case ServerAccessOutcome::kNoServer:
                break;
        }
        return uint16_t(kServerNone);
    }
};

// The progress of a stream read or a transfer: its position grows by the bytes
// given (a wait dialog with a progress bar).
class ServerProgress {
public:
    virtual ~ServerProgress() = default;
    virtual void Advance(uint32_t bytes) = 0;
};

class StorageServerServices {
public:
    virtual ~StorageServerServices() = default;

    // Adds the byte range [start, end) of an image to its list of changed ranges,
    // cut to the image's known size; a call with start = end = known size cuts
    // the list at the end of the image. Ranges that overlap or lie within 2 bytes
    // of each other merge; the list holds at most 96. No result.
    virtual void AddBereichsDaten(ChangedRanges& list, uint32_t start, uint32_t end, uint32_t knownSize,
                                  const CallCodeRec& ctx);
    // Whether AddBereichsDaten keeps what it is given now. When it does not, a
    // write copies its bytes into the image without looking for the changed
    // ranges. True unless an override tells otherwise.
    virtual bool CollectsRanges();

    // ---- Server mode of the record layer ----
    // Asks the server for an access on the table (request 3 read, 4 read before
    // write, 6 write, 9 reload): 1 granted, 4 refused for the user, else failed.
    // The defaults run the storage layer's exchange (storage/server/blockfileserver.h)
    // on the calls below; a test may replace a whole access here.
    virtual int Oeffne_Server(BDatei& table, int request, int mode, const CallCodeRec& ctx);
    // Ends a server access of the table (its changes travel with it).
    virtual void BDatei_Server_Freigabe(BDatei& table, const CallCodeRec& ctx);

    // ---- Server mode of the index module's accesses ----
    // Asks for access `mode` on the table and its friends with their data and
    // index images (storage/server/tableaccess.h): 1 granted, 4 another access
    // is active, 3 a repair failed, else the server's code (the holder filled
    // when given). The defaults run the storage layer's exchange; with key
    // data (the caller's record) and its flag the cursor of the current index
    // is put back on its record after new data.
    virtual uint16_t Idx_Server_Oeffne(BDatei& table, uint8_t mode, uint8_t reload, uint16_t friendCount,
                                       BDatei* const* friends, SperrInhaber* holder, const CallCodeRec& ctx,
                                       const uint8_t* keyData = nullptr, bool keyDataFlag = false);
    // Ends the access of the table and its friends; the changed ranges of the
    // data and index images travel with it.
    virtual void Server_Freigabe(BDatei& table, uint16_t friendCount, BDatei* const* friends, const CallCodeRec& ctx);

    // ---- Table access through the server (the defaults: no server) ----
    // Asks for access `mode` on the group of `access` (table count, numbers,
    // index counts, names). `kind` 0 allows the local shortcut, 1 always asks, 2
    // asks for at least mode 4. The outcome, and for an answer its Code byte
    // (read into `access` before the call returns). Invalid answers end the
    // process in the server client. Default: ServerAccessOutcome::kNoServer.
    virtual ServerAccessResult Server_TabellenZugriff(uint8_t mode, uint8_t kind, bool localAllowed, uint8_t flagByte,
                                                      ServerAccessRecord& access, uint64_t chain);
    // Copies the next `count` bytes of the answer's stream into `dest` at
    // `offset`; 1. Every fault of the stream ends the process. Default: 0 (no
    // stream).
    virtual int Server_GetDB(PtrRec& dest, uint32_t offset, uint32_t count, bool startupProgress,
                             uint32_t progressTotal, ServerProgress* progress, uint64_t chain);
    // Ends the process unless the stream was read to its end. Default: nothing.
    virtual void Server_PruefeDatenEnde();
    // Starts the transfer of the changes of the group of `access` (the blocks
    // filled by the storage layer): 1 started, 0 nothing to send (granted
    // locally). Default: 0.
    virtual int Server_DatenSpeichernStart(const ServerAccessRecord& access);
    // Appends `count` bytes of `source` from `offset` to the transfer; 1.
    virtual int Server_PutBlockFileData(const PtrRec& source, uint32_t offset, uint32_t count, ServerProgress* progress,
                                        uint64_t chain);
    // Ends the transfer and the access: 1 sent; 0 interrupted (the caller sends
    // the ranges again, a bounded number of times).
    virtual int Server_Zugriffsende(uint64_t chain);
    // The quiet switch: while on, a registration shows no wait display.
    virtual bool QuietSwitch();
    // Asks the server for the lock of record n: 1 locked, 2 held by another (the
    // holder record filled), other codes from the server.
    virtual int Server_SatzSperre(uint16_t tableNumber, uint32_t n, SperrInhaber* holder, const CallCodeRec& ctx);
    // Gives the lock of record n back to the server.
    virtual void Server_SatzFreigabe(uint16_t tableNumber, uint32_t n, const CallCodeRec& ctx);
    // Registers a table with the server (the 163-byte request); the server's answer
    // (1 or 101 success, 4 missing file).
    virtual int Server_OeffneTabelle(const uint8_t* request, uint32_t length, const CallCodeRec& ctx);
    // This workstation's computer number and session number from the login.
    virtual uint16_t ComputerNumber();
    virtual uint8_t SessionNumber();
};

// Installs the services (nullptr: the defaults) and returns the ones installed
// before (nullptr for the defaults). The caller keeps ownership.
StorageServerServices* SetStorageServerServices(StorageServerServices* services);

// Installs services for the guard's lifetime.
class ScopedStorageServerServices {
public:
    explicit ScopedStorageServerServices(StorageServerServices* services)
        : previous_(SetStorageServerServices(services))
    {
    }
    ~ScopedStorageServerServices() { SetStorageServerServices(previous_); }
    ScopedStorageServerServices(const ScopedStorageServerServices&) = delete;
    ScopedStorageServerServices& operator=(const ScopedStorageServerServices&) = delete;

private:
    StorageServerServices* previous_;
};

// The installed services (the defaults when none are).
StorageServerServices& StorageServer();

// Whether the changed ranges of a write are wanted: never while no services are
// installed (the defaults keep none), else as the installed ones tell.
bool RangesCollected();

}  // namespace storage

// The calls of the storage layer, on the installed services.
void AddBereichsDaten(storage::ChangedRanges& list, uint32_t start, uint32_t end, uint32_t knownSize,
                      const CallCodeRec& ctx);
