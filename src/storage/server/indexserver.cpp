/*
 * Checks and applies the index blocks of the server's answer to a table's registration.
 * ServerIndexBlockBytes measures how many stream bytes a block announces, or returns -1 for a
 * block no image can hold. Idx_Server_LadeIndex uses that result as a gate. Only then does it take
 * over root, free-list head and known size, and read the block's bytes from the stream into the
 * index image, by ranges, whole or packed. The stream is read in order, so each block has to take
 * exactly the bytes it announced, or the blocks after it would read the wrong bytes.
 */
#include "storage/server/indexserver.h"

#include <algorithm>
#include <cstring>

#include "base/compress/compress.h"
#include "base/messages/message.h"
#include "base/services/serverservices.h"
#include "platform/clock.h"
#include "storage/blockfile/errors.h"
#include "storage/blockfile/fileimage.h"
#include "storage/blockfile/imageuse.h"
#include "storage/blockfile/packing.h"
#include "storage/records/locklist.h"
#include "storage/server/blockfileserver.h"
#include "storage/server/callcodes_server.h"

int64_t storage::ServerIndexBlockBytes(const storage::ServerAccessRecord& access, uint32_t place, uint32_t i)
{
    const storage::ServerIndexBlock& b = access.indexes[place][i];
    const uint32_t kind = b.Kind();
    // Kinds are ordered, so this one test rejects every kind above the packed-check kind before
    // any other field of the block is trusted.
    if (kind > storage::kServerKindPackedCheck)
        return -1;
    if (kind == storage::kServerKindNone)
        return 0;
    const uint32_t size = b.Size();
    // The size is bounded before any range is compared with it, so a range end cannot pass this
    // check just because the size is huge.
    if (size > storage::kMaxDataFileSize)
        return -1;
    switch (kind) {
        case storage::kServerKindRanges: {
            if (b.RangeCount() > storage::ServerIndexBlock::kMaxRanges)
                return -1;
            int64_t sum = 0;
            // Example with size 100 and ranges (10,30), (40,50), (0,0), (60,70): the sum is 20 +
            // 10 = 30, and the list ends at the empty range. A range (50,40) or (90,120) returns
            // -1 instead.
            for (uint32_t r = 0; r < b.RangeCount(); ++r) {
                if (b.From(r) == 0 && b.To(r) == 0)
                    break;  // the ranges end at the first empty one
                if (b.From(r) > b.To(r) || b.To(r) > size)
                    return -1;
                sum += b.To(r) - b.From(r);
            }
            return sum;
        }
        case storage::kServerKindWhole:
        case storage::kServerKindWholeCheck:
            return size;
        case storage::kServerKindPacked:
        case storage::kServerKindPackedCheck:
            // Packed kinds announce their packed length, which is what travels in the stream. The
            // unpacked size is only bounded here, because it later decides how far the image
            // grows.
            if (b.UnpackedSize() > storage::kMaxDataFileSize)
                return -1;
            return size;
        default:
            return 0;
    }
}

bool Idx_Server_LadeIndex(BDatei& t, uint8_t i, const storage::ServerAccessRecord& access,
                          storage::ServerProgress* progress, const CallCodeRec& ctx)
{
    const CallCodeRec rc = Push(ctx, storage::kCC_LadeIndex);
    // An index number past the table's index array is sent to the invalid-data path before
    // anything indexes the table with it.
    if (i >= storage::kMaxIndexes)
        storage::ServerInvalidData(storage::kInvalidBlock, t.tableNumber, i, rc);
    // The count only rises: loading index 3 into a table with 2 indexes makes it 4, while loading
    // index 0 leaves a count of 5 unchanged.
    if (t.indexCount < i + 1)
        t.indexCount = uint8_t(i + 1);
    IndexDeskriptor& idx = t.indexes[i];
    // The image stays in use for the whole load, which covers the growth, the zero fill and the
    // reads below.
    storage::ImageUse use(idx.file.image, rc);
    const storage::ServerIndexBlock& b = access.indexes[0][i];
    const uint32_t kind = b.Kind();
    // A table outside server mode, or a block of kind none, skips straight to step 4 and leaves
    // the image as it is.
    if (storage::TableInServerMode(t) && kind != storage::kServerKindNone) {
        // Checked before anything is taken over.
        if (i >= access.indexCounts[0] || storage::ServerIndexBlockBytes(access, 0, i) < 0)
            storage::ServerInvalidData(storage::kInvalidBlock, t.tableNumber, kind, rc);
        // 1. Root, free-list head and size. The rebuild flag marks the
        // indexes as delivered by the server; the table's open rebuilds them
        // only when one of them is empty.
        t.indexRebuild = 1;
        idx.kopf.SetRoot(int32_t(b.Root()));
        idx.kopf.SetFreeHead(b.FreeHead());
        const uint32_t size = b.Size();
        const uint8_t mode = t.serverAccessMode;
        // Only server access modes 7 and 8 drop the root, and only for the rebuild kinds or for an
        // answer that names no index at place 0.
        if ((kind >= storage::kServerKindWholeCheck || access.indexCounts[0] == 0) && (mode == 7 || mode == 8))
            idx.kopf.SetRoot(-1);
        // 2. The image holds the size.
        const bool packed = kind == storage::kServerKindPacked || kind == storage::kServerKindPackedCheck;
        // A packed image needs room for both the packed input and the unpacked result. For
        // example, a size of 4000 with an unpacked size of 10000 needs 10000.
        const uint32_t needed = packed ? std::max(size, b.UnpackedSize()) : size;
        if (idx.file.imageSize < needed || !idx.file.imageData) {
            if (!storage::GrowImage(idx.file, needed + idx.file.growthReserve, rc))
                storage::BlockFileFatal(42, int32_t(needed), int32_t(idx.file.growthReserve),
                                        storage::PoolText(idx.file.fileName), rc);
        }
        uint32_t known = packed ? b.UnpackedSize() : size;
        // Bytes the image gains are zero until the server's data cover them.
        const uint32_t oldKnown = storage::KnownSizeOf(idx.file, ctx);
        // Example: with an old known size of 2000 and 10000 needed, bytes 2000 to 9999 are zeroed,
        // and the earlier bytes keep their contents.
        if (needed > oldKnown)
            std::memset(idx.file.imageData + oldKnown, 0, needed - oldKnown);
        // 3. The data. An index to be rebuilt (kinds 5 and 6) still comes
        // with its bytes, whole or packed like kinds 3 and 4: they are read
        // so that the stream stays in step with what the answer announced.
        storage::StorageServerServices& server = storage::StorageServer();
        if (size != 0) {
            if (kind == storage::kServerKindRanges) {
                // This loop follows the same end rule as ServerIndexBlockBytes, so the bytes read
                // here match the bytes that were checked. Empty ranges inside the list read
                // nothing.
                for (uint32_t r = 0; r < b.RangeCount(); ++r) {
                    if (b.From(r) == 0 && b.To(r) == 0)
                        break;
                    if (b.To(r) > b.From(r))
                        server.Server_GetDB(idx.file.image, b.From(r), b.To(r) - b.From(r), true, b.To(r) - b.From(r),
                                            progress, rc.code);
                }
            } else if (packed) {
                // For packed kinds, the known size becomes whatever the unpacking reports, in
                // place of the announced unpacked size.
                known = storage::ServerLoadPacked(idx.file, size, b.UnpackedSize(), true,
                                                  storage::PoolText(idx.file.fileName), 46, progress, rc);
            } else if (kind >= storage::kServerKindWhole) {
                server.Server_GetDB(idx.file.image, 0, size, true, size, progress, rc.code);
            }
        }
        storage::KnownSize(idx.file, ctx) = int32_t(known);
        // Idx_Server_Nachbereitung later turns this mark into one increment of the index's change
        // counter.
        idx.serverChanged = 1;
    }
    // 4.
    idx.changeCountAtTransactionStart = idx.changeCount;
    return true;
}
