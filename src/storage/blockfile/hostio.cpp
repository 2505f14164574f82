#include "storage/blockfile/hostio.h"

#include "storage/blockfile/errors.h"
#include "storage/blockfile/fileimage.h"

namespace {

bool Position(platform::FileHandle handle, const std::string& name, uint64_t offset, const HostIoErrors& e,
              const CallCodeRec& ctx)
{
    if (offset == kHostHere || FileSub_Positioniere(handle, offset) == offset)
        return true;
    if (e.positionOffset)
        BlockFileError(e.positioning, e.silent, ctx, {OSText(name), Dec(offset)});
    else
        BlockFileError(e.positioning, e.silent, ctx, {OSText(name)});
    return false;
}

bool Counted(uint32_t length, uint32_t done, const std::string& name, const HostIoErrors& e, const CallCodeRec& ctx)
{
    if (done == length)
        return true;
    if (e.shortCallCode)
        BlockFileError(e.shortCount, e.silent, ctx, {Dec(length), Dec(done), name, ctx.Text()});
    else
        BlockFileError(e.shortCount, e.silent, ctx, {Dec(length), Dec(done), name});
    return false;
}

}  // namespace

bool HostRead(platform::FileHandle handle, const std::string& name, void* dest, uint64_t offset, uint32_t length,
              const HostIoErrors& e, const CallCodeRec& ctx)
{
    if (!Position(handle, name, offset, e, ctx))
        return false;
    uint32_t done = 0;
    if (!platform::ReadFile(handle, dest, length, &done)) {
        BlockFileError(e.transfer, e.silent, ctx, {OSText(name)});
        return false;
    }
    return Counted(length, done, name, e, ctx);
}

bool HostWrite(platform::FileHandle handle, const std::string& name, const void* data, uint64_t offset, uint32_t length,
               const HostIoErrors& e, const CallCodeRec& ctx)
{
    if (!Position(handle, name, offset, e, ctx))
        return false;
    uint32_t done = 0;
    if (!platform::WriteFile(handle, data, length, &done)) {
        BlockFileError(e.transfer, e.silent, ctx, {OSText(name)});
        return false;
    }
    return Counted(length, done, name, e, ctx);
}
