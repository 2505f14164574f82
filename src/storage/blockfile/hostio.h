// Positioned reads and writes of the file primitives, each with its three
// numbered errors: positioning and transfer failures (with the system's text of
// the error and the file name), and short counts (requested, done, name).
#pragma once

#include <cstdint>
#include <string>

#include "base/callcode/callcode.h"
#include "platform/files/file.h"

namespace storage {

struct HostIoErrors {
    int positioning;
    int transfer;
    int shortCount;
    bool silent;                  // the boxes obey the silent flag
    bool positionOffset = false;  // the positioning error also names the offset
    bool shortCallCode = false;   // the short-count error also names the call code
};

// Reads or writes at `offset` in one positioned call (the file pointer is neither
// used nor moved), or at the file pointer with kHostHere.
inline constexpr uint64_t kHostHere = ~uint64_t(0);
bool HostRead(platform::FileHandle handle, const std::string& name, void* dest, uint64_t offset, uint32_t length,
              const HostIoErrors& errors, const CallCodeRec& ctx);
bool HostWrite(platform::FileHandle handle, const std::string& name, const void* data, uint64_t offset, uint32_t length,
               const HostIoErrors& errors, const CallCodeRec& ctx);

}  // namespace storage
