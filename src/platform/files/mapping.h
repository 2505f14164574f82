// Read-only views of whole files in memory.
#pragma once

#include <cstdint>

#include "platform/files/file.h"

namespace platform {

// Maps the whole file read-only into memory: *data and *size describe its bytes as
// they were at the call (an empty file gives null and 0). The view outlives the
// handle and is given back with UnmapFileReadOnly. A caller that must not see the
// file cut under the view holds it with share mode 0 (file.h) as long as it keeps
// the view.
bool MapFileReadOnly(FileHandle file, const uint8_t** data, uint64_t* size);
bool UnmapFileReadOnly(const uint8_t* data, uint64_t size);

}  // namespace platform
