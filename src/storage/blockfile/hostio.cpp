#include "storage/blockfile/hostio.h"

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
    if (!Position(handle, name, offset, e, ctx))
        return false;
    uint32_t done = 0;
    if (!platform::ReadFile(handle, dest, length, &done)) {
        storage::BlockFileError(e.transfer, e.silent, ctx, {storage::OSText(name)});
        return false;
    }
    return Counted(length, done, name, e, ctx);
}

bool storage::HostWrite(platform::FileHandle handle, const std::string& name, const void* data, uint64_t offset,
                        uint32_t length, const storage::HostIoErrors& e, const CallCodeRec& ctx)
{
    if (!Position(handle, name, offset, e, ctx))
        return false;
    uint32_t done = 0;
    if (!platform::WriteFile(handle, data, length, &done)) {
        storage::BlockFileError(e.transfer, e.silent, ctx, {storage::OSText(name)});
        return false;
    }
    return Counted(length, done, name, e, ctx);
}
