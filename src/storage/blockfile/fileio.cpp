/*
 * Each primitive builds a HostIoErrors set naming its positioning, transfer and short-count
 * errors, pushes its own call code onto the caller's CallCodeRec, and hands the transfer to
 * HostRead or HostWrite. The three that take a FilePart return true without any I/O while
 * Passive(fp) holds. The two selection-file primitives take a raw handle and name and always
 * transfer.
 */
#include "storage/blockfile/fileio.h"

#include <string>

#include "storage/blockfile/callcodes_blockfile.h"
#include "storage/blockfile/errors.h"
#include "storage/blockfile/fileimage.h"
#include "storage/blockfile/hostio.h"
#include "storage/blockfile/tablehelpers.h"

namespace {

using storage::Passive;

}  // namespace

bool FileSub_LeseIndexRumpf(storage::FilePart& fp, void* dest, uint32_t length, const CallCodeRec& ctx)
{
    if (Passive(fp))
        return true;
    // Seek and read: a sequential read goes on from where the body ends.
    const CallCodeRec rc = CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_LeseIndexRumpf);
    const std::string name = storage::PoolText(fp.fileName);
    // The seek must land exactly on the body's offset. A failed seek or any other position gives
    // 288 with the OS text only, since positionOffset is not set here.
    if (FileSub_Positioniere(fp.handle, storage::kIndexRumpfOffset) != storage::kIndexRumpfOffset) {
        storage::BlockFileError(288, true, rc, {storage::OSText(name)});
        return false;
    }
    // The read runs at kHostHere, so the positioning code 288 in this set is never used by
    // HostRead: a failed read reports 286 and a short one 287.
    return storage::HostRead(fp.handle, name, dest, storage::kHostHere, length, {288, 286, 287, true}, rc);
}

bool FileSub_LeseSequentiell(storage::FilePart& fp, void* dest, uint32_t length, const CallCodeRec& ctx)
{
    if (Passive(fp))
        return true;
    // Positioning is 0 because a read at kHostHere never seeks.
    storage::HostIoErrors e{0, 292, 207, false};
    e.shortCallCode = true;
    return storage::HostRead(fp.handle, storage::PoolText(fp.fileName), dest, storage::kHostHere, length, e,
                             CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_LeseSequentiell));
}

bool FileSub_SchreibeGanzeDatei(storage::FilePart& fp, const void* data, uint32_t length, const CallCodeRec& ctx)
{
    if (Passive(fp))
        return true;
    // The flag is set before the write, so it stays set even when the write then fails.
    fp.unflushed = 1;
    storage::HostIoErrors e{280, 294, 295, true};
    e.positionOffset = true;
    // Under an open write-through HostWriteRound, this positioned write is only noted and returns
    // true. Its errors are reported when the round ends.
    return storage::HostWrite(fp.handle, storage::PoolText(fp.fileName), data, 0, length, e,
                              CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_SchreibeGanzeDatei));
}

bool FileSub_LeseFilBereich(platform::FileHandle handle, const char* name, void* dest, uint32_t offset, uint32_t length,
                            const CallCodeRec& ctx)
{
    storage::HostIoErrors e{278, 279, 206, true};
    e.shortCallCode = true;
    // A null name becomes an empty string in the error inserts.
    return storage::HostRead(handle, name ? name : "", dest, offset, length, e,
                             CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_LeseFilBereich));
}

bool FileSub_SchreibeFilBereich(platform::FileHandle handle, const char* name, const void* data, uint32_t offset,
                                uint32_t length, const CallCodeRec& ctx)
{
    storage::HostIoErrors e{297, 281, 282, true};
    e.positionOffset = true;
    return storage::HostWrite(handle, name ? name : "", data, offset, length, e,
                              CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_SchreibeFilBereich));
}
