#include "storage/blockfile/hostio.h"

#include <algorithm>

#include "platform/error.h"
#include "platform/files/fileat.h"

#include "storage/blockfile/errors.h"
#include "storage/blockfile/fileimage.h"

namespace {

bool Position(platform::FileHandle handle, const std::string& name, uint64_t offset, const storage::HostIoErrors& e,
              const CallCodeRec& ctx)
{
    if (offset == storage::kHostHere || FileSub_Positioniere(handle, offset) == offset)
        return true;
    if (e.positionOffset)
        storage::BlockFileError(e.positioning, e.silent, ctx, {storage::OSText(name), storage::Dec(offset)});
    else
        storage::BlockFileError(e.positioning, e.silent, ctx, {storage::OSText(name)});
    return false;
}

// A positioned transfer fails with the handle's or the offset's error where a
// seek would have failed first: those keep the positioning error (the seek made
// again gives its code and text), anything else is the transfer's.
bool PositionAfterFailure(platform::FileHandle handle, const std::string& name, uint64_t offset,
                          const storage::HostIoErrors& e, const CallCodeRec& ctx)
{
    const uint32_t code = platform::GetLastError();
    if (offset == storage::kHostHere || (code != platform::kErrInvalidHandle && code != platform::kErrInvalidParameter))
        return true;
    if (!Position(handle, name, offset, e, ctx))
        return false;
    platform::SetLastError(code);
    return true;
}

bool Counted(uint32_t length, uint32_t done, const std::string& name, const storage::HostIoErrors& e,
             const CallCodeRec& ctx)
{
    if (done == length)
        return true;
    if (e.shortCallCode)
        storage::BlockFileError(e.shortCount, e.silent, ctx,
                                {storage::Dec(length), storage::Dec(done), name, ctx.Text()});
    else
        storage::BlockFileError(e.shortCount, e.silent, ctx, {storage::Dec(length), storage::Dec(done), name});
    return false;
}

}  // namespace

bool storage::HostRead(platform::FileHandle handle, const std::string& name, void* dest, uint64_t offset,
                       uint32_t length, const storage::HostIoErrors& e, const CallCodeRec& ctx)
{
    return HostReadInPieces(handle, name, dest, offset, length, length, e, ctx, {});
}

bool storage::HostReadInPieces(platform::FileHandle handle, const std::string& name, void* dest, uint64_t offset,
                               uint32_t length, uint32_t piece, const storage::HostIoErrors& e, const CallCodeRec& ctx,
                               const storage::PieceFilled& filled)
{
    auto* bytes = static_cast<uint8_t*>(dest);
    uint32_t done = 0;
    for (;;) {
        // A call that returns short has met the end of the file.
        const uint32_t want = piece ? std::min(piece, length - done) : length - done;
        uint32_t got = 0;
        const bool ok = offset == storage::kHostHere
                            ? platform::ReadFile(handle, bytes + done, want, &got)
                            : platform::ReadFileAt(handle, offset + done, bytes + done, want, &got);
        if (!ok && !PositionAfterFailure(handle, name, offset, e, ctx))
            return false;
        if (!ok) {
            storage::BlockFileError(e.transfer, e.silent, ctx, {storage::OSText(name)});
            return false;
        }
        done += got;
        if (filled && got)
            filled(done);
        if (got < want || done == length)
            break;
    }
    return Counted(length, done, name, e, ctx);
}

bool storage::HostWrite(platform::FileHandle handle, const std::string& name, const void* data, uint64_t offset,
                        uint32_t length, const storage::HostIoErrors& e, const CallCodeRec& ctx)
{
    uint32_t done = 0;
    const bool ok = offset == storage::kHostHere ? platform::WriteFile(handle, data, length, &done)
                                                 : platform::WriteFileAt(handle, offset, data, length, &done);
    if (!ok && !PositionAfterFailure(handle, name, offset, e, ctx))
        return false;
    if (!ok) {
        storage::BlockFileError(e.transfer, e.silent, ctx, {storage::OSText(name)});
        return false;
    }
    return Counted(length, done, name, e, ctx);
}
