// The file part: what a data file, an index file and a selection file share for
// their file and its memory image. One is embedded in BDatei (the data file) and
// one in every IndexDeskriptor (its index file).
//
// The image is one memory-manager block (base/memory): `image` is its record and
// `imageData` the owner variable that the manager rewrites when the block moves,
// so no pointer into the image is kept across a call that can grow or move it.
// Its allocated size is at least every slot's known size.
#pragma once

#include <cstdint>

#include "base/memory/memmanager.h"
#include "platform/files/file.h"
#include "storage/limits.h"
#include "storage/services/changedranges.h"

namespace storage {

struct FilePart {
    // Trace bits of `traceFlags`: trace messages naming each primitive on entry.
    static constexpr uint8_t kTraceBit2 = 0x04;
    static constexpr uint8_t kTraceBit3 = 0x08;

    platform::FileHandle handle = platform::kInvalidFileHandle;  // 1. file handle
    PtrRec image;                                                // 2. image holder:
    uint8_t* imageData = nullptr;                                //    data pointer (owner variable)
    uint32_t imageSize = 0;                                      //    allocated size
    uint8_t traceFlags = 0;                                      // 3. trace flags
    // 4. known size per client slot (the 8-bit flag of the caller's CallCodeRec):
    // the file size as that slot's caller knows it; the bound of every read.
    int32_t knownSize[storage::kClientSlots] = {};
    uint32_t sizeAtTransactionStart = 0;  // 5. size at transaction start
    uint32_t growthReserve = 0;           // 6. extra bytes allocated beyond the known size
    uint32_t fileName = 0;                // 7. full path (string-pool handle)
    ChangedRanges changedRanges;          // 8. changed ranges of the image
    uint8_t memoryOnly = 0;               // 9. served by the database server: no file I/O
    uint8_t rangesPending = 0;            // 10. cleared when the ranges are handed to the server
    uint8_t deferredWrite = 0;            // 11. a transaction runs: writes change the image only
    uint8_t dirty = 0;                    // 12. written while writes were deferred
    uint8_t unflushed = 0;                // 13. set by every write, cleared by the flush
    uint8_t raiseCountFirst = 0;          // 14. the table's change counter goes to the disk before
                                          //     this file's next change (changecount.h)
};

}  // namespace storage
