/*
 * Makes a table's data image, record-number holder and index images flushable once the table is
 * marked so. MakeImagesFlushable sets that mark and runs the pass. KeepImagesFlushable runs it
 * again later, so blocks allocated since then follow the others.
 */
#include "storage/blockfile/imageuse.h"

#include "base/messages/errortext.h"

namespace {

// Any one of these flags makes MakeFlushable leave the record as it is.
constexpr uint16_t kHeldOrKept = base::kPtrFlushable | base::kPtrFlushed | base::kPtrInUse | base::kPtrPinned |
                                 base::kPtrResident | base::kPtrHoldsRecords | base::kPtrByKey;

// A live block that nothing holds becomes flushable and counted.
void MakeFlushable(PtrRec& rec)
{
    if (!rec.HasBlock() || (rec.flags & kHeldOrKept))
        return;
    CMemManager& mm = base::TheMemManager();
    mm.SetFlags(&rec, 2);
    if (rec.flags & base::kPtrFlushable)
        mm.CountFlushable(&rec);
}

}  // namespace

void storage::ImageUse::ReadBackFailed() { FatalSystemErrorExit(); }

void storage::KeepImagesFlushable(BDatei& t)
{
    if (!t.imagesFlushable)
        return;
    MakeFlushable(t.file.image);
    MakeFlushable(t.batHolder);
    for (uint8_t i = 0; i < t.indexCount && i < storage::kMaxIndexes; ++i)
        MakeFlushable(t.indexes[i].file.image);
}

void storage::MakeImagesFlushable(BDatei& t)
{
    t.imagesFlushable = 1;
    KeepImagesFlushable(t);
}
