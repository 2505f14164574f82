#include "platform/files/flushset.h"

#include <vector>

#include "platform/error.h"
#include "platform/files/writeset.h"

namespace platform {

// A set of flushes is a write set of flush entries, each on its own.
bool FlushFileBuffersTogether(std::span<const FileHandle> files, std::span<uint32_t> results)
{
    if (results.size() < files.size()) {
        SetLastError(kErrInvalidParameter);
        return false;
    }
    std::vector<FileSetEntry> entries(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        entries[i].file = files[i];
        entries[i].flush = true;
        entries[i].apart = true;
    }
    std::vector<FileSetResult> done(files.size());
    const bool all = WriteFilesTogether(entries, done);
    for (size_t i = 0; i < files.size(); ++i)
        results[i] = done[i].error;
    return all;
}

}  // namespace platform
