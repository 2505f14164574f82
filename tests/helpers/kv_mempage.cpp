// Child program of the page-file tests: flushes one block into the page file of
// the given folder.
//   kv_mempage <folder>   exit 0 when the block was flushed, 2 when refused
#include <cstring>
#include <string>

#include "base/memory/memmanager.h"

int main(int argc, char** argv)
{
    if (argc != 2)
        return 254;
    base::MemLimits limits;
    limits.reserved = limits.defaultFirstCommit = limits.minSize = 64 * 1024;
    base::ScopedMemManager mm(limits);
    mm->SetPageFileFolder((std::string(argv[1]) + "/").c_str());
    PtrRec rec;
    CallCodeRec ctx;
    if (!mm->Alloc(&rec, 256, 2, &ctx, "child", nullptr))
        return 253;
    std::memset(rec.data, 0x11, rec.size);
    const bool flushed = mm->FlushMemory(&rec, 0, 0, 0);
    MemFree(&rec, ctx);
    return flushed ? 0 : 2;
}
