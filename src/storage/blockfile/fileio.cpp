#include "storage/blockfile/fileio.h"

#include <string>

#include "storage/blockfile/callcodes_blockfile.h"
#include "storage/blockfile/errors.h"
#include "storage/blockfile/fileimage.h"

namespace {

bool Passive(const FilePart& fp) { return fp.deferredWrite || fp.memoryOnly; }

}  // namespace

bool FileSub_LeseIndexRumpf(FilePart& fp, void* dest, uint32_t length, const CallCodeRec& ctx)
{
    if (Passive(fp))
        return true;
    const CallCodeRec rc = CallCodeRec::CallCodeRec_Push(ctx, kCC_LeseIndexRumpf);
    const std::string name = PoolText(fp.fileName);
    if (FileSub_Positioniere(fp.handle, kIndexRumpfOffset) != kIndexRumpfOffset) {
        BlockFileError(288, true, rc, {OSText(name)});
        return false;
    }
    uint32_t got = 0;
    if (!platform::ReadFile(fp.handle, dest, length, &got)) {
        BlockFileError(286, true, rc, {OSText(name)});
        return false;
    }
    if (got != length) {
        BlockFileError(287, true, rc, {Dec(length), Dec(got), name});
        return false;
    }
    return true;
}

bool FileSub_LeseSequentiell(FilePart& fp, void* dest, uint32_t length, const CallCodeRec& ctx)
{
    if (Passive(fp))
        return true;
    const CallCodeRec rc = CallCodeRec::CallCodeRec_Push(ctx, kCC_LeseSequentiell);
    const std::string name = PoolText(fp.fileName);
    uint32_t got = 0;
    if (!platform::ReadFile(fp.handle, dest, length, &got)) {
        BlockFileError(292, false, rc, {OSText(name)});
        return false;
    }
    if (got != length) {
        BlockFileError(207, false, rc, {Dec(length), Dec(got), name, rc.Text()});
        return false;
    }
    return true;
}

bool FileSub_SchreibeGanzeDatei(FilePart& fp, const void* data, uint32_t length, const CallCodeRec& ctx)
{
    if (Passive(fp))
        return true;
    const CallCodeRec rc = CallCodeRec::CallCodeRec_Push(ctx, kCC_SchreibeGanzeDatei);
    const std::string name = PoolText(fp.fileName);
    fp.unflushed = 1;
    if (FileSub_Positioniere(fp.handle, 0) != 0) {
        BlockFileError(280, true, rc, {OSText(name), "0"});
        return false;
    }
    uint32_t written = 0;
    if (!platform::WriteFile(fp.handle, data, length, &written)) {
        BlockFileError(294, true, rc, {OSText(name)});
        return false;
    }
    if (written != length) {
        BlockFileError(295, true, rc, {Dec(length), Dec(written), name});
        return false;
    }
    return true;
}

bool FileSub_LeseFilBereich(platform::FileHandle handle, const char* name, void* dest, uint32_t offset, uint32_t length,
                            const CallCodeRec& ctx)
{
    const CallCodeRec rc = CallCodeRec::CallCodeRec_Push(ctx, kCC_LeseFilBereich);
    const std::string n = name ? name : "";
    if (FileSub_Positioniere(handle, offset) != offset) {
        BlockFileError(278, true, rc, {OSText(n)});
        return false;
    }
    uint32_t got = 0;
    if (!platform::ReadFile(handle, dest, length, &got)) {
        BlockFileError(279, true, rc, {OSText(n)});
        return false;
    }
    if (got != length) {
        BlockFileError(206, true, rc, {Dec(length), Dec(got), n, rc.Text()});
        return false;
    }
    return true;
}

bool FileSub_SchreibeFilBereich(platform::FileHandle handle, const char* name, const void* data, uint32_t offset,
                                uint32_t length, const CallCodeRec& ctx)
{
    const CallCodeRec rc = CallCodeRec::CallCodeRec_Push(ctx, kCC_SchreibeFilBereich);
    const std::string n = name ? name : "";
    if (FileSub_Positioniere(handle, offset) != offset) {
        BlockFileError(297, true, rc, {OSText(n), Dec(offset)});
        return false;
    }
    uint32_t written = 0;
    if (!platform::WriteFile(handle, data, length, &written)) {
        BlockFileError(281, true, rc, {OSText(n)});
        return false;
    }
    if (written != length) {
        BlockFileError(282, true, rc, {Dec(length), Dec(written), n});
        return false;
    }
    return true;
}
