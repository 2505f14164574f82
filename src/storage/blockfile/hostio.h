// Positioned reads and writes of the file primitives, each with its three
// numbered errors: positioning and transfer failures (with the system's text of
// the error and the file name), and short counts (requested, done, name).
#pragma once

#include <cstdint>
#include <functional>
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
// The same read in pieces of `piece` bytes, each handed to `filled` with the
// count read so far as soon as it is in (while it is still in the cache); the
// errors are those of the read in one call, with the whole length and count.
// A positioned read of many pieces tells `filled` on a helper thread while this
// one copies the next pieces (platform::FollowedRead), where the process may use
// more than one processor and the machine is not too busy: several pieces at
// once where they came in together, never a byte not yet in, and all of them
// before the read returns. What `filled` throws there is thrown here, as when
// it is told on this thread, and the read stops as it would.
using PieceFilled = std::function<void(uint32_t done)>;
bool HostReadInPieces(platform::FileHandle handle, const std::string& name, void* dest, uint64_t offset,
                      uint32_t length, uint32_t piece, const HostIoErrors& errors, const CallCodeRec& ctx,
                      const PieceFilled& filled);

// When `filled` is told on a helper thread: kAuto for reads of at least
// kFollowedPieces pieces of at least kFollowedMinPiece bytes where
// platform::FollowedReadWorthAThread finds the machine not too busy; kNever;
// kAlways for every positioned read of two pieces or more (tests). Returns the
// setting before.
enum class FollowOnHelper : uint8_t { kAuto, kNever, kAlways };
inline constexpr uint32_t kFollowedPieces = 4;
inline constexpr uint32_t kFollowedMinPiece = 64 * 1024;
FollowOnHelper SetFollowOnHelper(FollowOnHelper setting);
bool HostWrite(platform::FileHandle handle, const std::string& name, const void* data, uint64_t offset, uint32_t length,
               const HostIoErrors& errors, const CallCodeRec& ctx);

}  // namespace storage
