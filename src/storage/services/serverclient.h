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
#include "storage/services/changedranges.h"

class StorageServerServices {
public:
    virtual ~StorageServerServices() = default;

    // Adds the byte range [start, end) of an image to its list of changed ranges,
    // cut to the image's known size; a call with start = end = known size cuts
    // the list at the end of the image. Ranges that overlap or lie within 2 bytes
    // of each other merge; the list holds at most 96. No result.
    virtual void AddBereichsDaten(ChangedRanges& list, uint32_t start, uint32_t end, uint32_t knownSize,
                                  const CallCodeRec& ctx);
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

// The calls of the storage layer, on the installed services.
void AddBereichsDaten(ChangedRanges& list, uint32_t start, uint32_t end, uint32_t knownSize, const CallCodeRec& ctx);
