#include "storage/blockfile/state.h"

#include "platform/file.h"
#include "platform/settings.h"

namespace {

Durability DurabilityFromSetting()
{
    const auto v = platform::GetSetting(kSettingDurability);
    return v && *v == kDurabilityFlush ? Durability::kFlushAtAccessEnd : Durability::kWriteThrough;
}

BlockFileGlobals MakeGlobals()
{
    BlockFileGlobals g;
    g.durability = DurabilityFromSetting();
    return g;
}

}  // namespace

BlockFileGlobals& BlockFiles()
{
    static BlockFileGlobals globals = MakeGlobals();
    return globals;
}

void ResetBlockFileGlobals() { BlockFiles() = MakeGlobals(); }

uint32_t DataFileOpenFlags()
{
    uint32_t flags = platform::kFlagRandomAccess;
    if (BlockFiles().durability == Durability::kWriteThrough)
        flags |= platform::kFlagWriteThrough;
    return flags;
}
