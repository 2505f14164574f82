#include "storage/blockfile/fileio.h"

#include <string>

#include "storage/blockfile/callcodes_blockfile.h"
#include "storage/blockfile/errors.h"
#include "storage/blockfile/hostio.h"

namespace {

bool Passive(const FilePart& fp) { return fp.deferredWrite || fp.memoryOnly; }

}  // namespace

bool FileSub_LeseIndexRumpf(FilePart& fp, void* dest, uint32_t length, const CallCodeRec& ctx)
{
    if (Passive(fp))
        return true;
    return HostRead(fp.handle, PoolText(fp.fileName), dest, kIndexRumpfOffset, length, {288, 286, 287, true},
                    CallCodeRec::CallCodeRec_Push(ctx, kCC_LeseIndexRumpf));
}

bool FileSub_LeseSequentiell(FilePart& fp, void* dest, uint32_t length, const CallCodeRec& ctx)
{
    if (Passive(fp))
        return true;
    HostIoErrors e{0, 292, 207, false};
    e.shortCallCode = true;
    return HostRead(fp.handle, PoolText(fp.fileName), dest, kHostHere, length, e,
                    CallCodeRec::CallCodeRec_Push(ctx, kCC_LeseSequentiell));
}

bool FileSub_SchreibeGanzeDatei(FilePart& fp, const void* data, uint32_t length, const CallCodeRec& ctx)
{
    if (Passive(fp))
        return true;
    fp.unflushed = 1;
    HostIoErrors e{280, 294, 295, true};
    e.positionOffset = true;
    return HostWrite(fp.handle, PoolText(fp.fileName), data, 0, length, e,
                     CallCodeRec::CallCodeRec_Push(ctx, kCC_SchreibeGanzeDatei));
}

bool FileSub_LeseFilBereich(platform::FileHandle handle, const char* name, void* dest, uint32_t offset, uint32_t length,
                            const CallCodeRec& ctx)
{
    HostIoErrors e{278, 279, 206, true};
    e.shortCallCode = true;
    return HostRead(handle, name ? name : "", dest, offset, length, e,
                    CallCodeRec::CallCodeRec_Push(ctx, kCC_LeseFilBereich));
}

bool FileSub_SchreibeFilBereich(platform::FileHandle handle, const char* name, const void* data, uint32_t offset,
                                uint32_t length, const CallCodeRec& ctx)
{
    HostIoErrors e{297, 281, 282, true};
    e.positionOffset = true;
    return HostWrite(handle, name ? name : "", data, offset, length, e,
                     CallCodeRec::CallCodeRec_Push(ctx, kCC_SchreibeFilBereich));
}
