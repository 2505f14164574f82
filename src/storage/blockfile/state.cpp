#include "storage/blockfile/state.h"

#include "platform/files/file.h"
#include "platform/settings.h"
#include "storage/blockfile/freespace.h"

namespace {

storage::Durability DurabilityFromSetting()
{
    const auto v = platform::GetSetting(storage::kSettingDurability);
    return v && *v == storage::kDurabilityFlush ? storage::Durability::kFlushAtAccessEnd
                                                : storage::Durability::kWriteThrough;
}

storage::BlockFileGlobals MakeGlobals()
{
    storage::BlockFileGlobals g;
    g.durability = DurabilityFromSetting();
    return g;
}

}  // namespace

storage::BlockFileGlobals& storage::BlockFiles()
{
    static storage::BlockFileGlobals globals = MakeGlobals();
    return globals;
}

void storage::ResetBlockFileGlobals()
{
    storage::BlockFiles() = MakeGlobals();
    storage::ResetFreeSpace();
}

uint32_t storage::DataFileOpenFlags()
{
    // A table's files are never reached through a link or opened as anything
    // but a regular file: a link planted in a shared data folder would
    // otherwise have the open, the create or the rebuild write into its target.
    uint32_t flags = platform::kFlagRandomAccess | platform::kFlagRegularOnly;
    if (storage::BlockFiles().durability == storage::Durability::kWriteThrough)
        flags |= platform::kFlagWriteThrough;
    return flags;
}
