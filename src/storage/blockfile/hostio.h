// Positioned reads and writes of the file primitives, each with its three
// numbered errors: positioning and transfer failures (with the system's text of
// the error and the file name), and short counts (requested, done, name).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

// The writes of one point of the order made together. Under write-through each
// write waits for the disk; writes that no other has to wait for (the marker
// bytes of several index files, their bodies, their headers) then wait for the
// slowest of them instead of their sum.
//
// While a round is open on this thread, HostWrite at an offset notes the write
// (its bytes copied) in the innermost round and returns true; End makes the noted
// writes and flushes with platform::WriteFilesTogether (each file's in the order
// noted, the files side by side), then reports each failed write as HostWrite
// would have reported it, in the order noted, and runs its failure hook. A write
// at the file pointer and every read first end the round's noted writes. A round
// opened under any other durability notes nothing (the writes go straight to the
// file's cache and cost no wait): Current() does not return it. A round opened
// inside another first makes what the outer ones noted, so no write overtakes
// one noted before it.
class HostWriteRound {
public:
    HostWriteRound();
    ~HostWriteRound();
    HostWriteRound(const HostWriteRound&) = delete;
    HostWriteRound& operator=(const HostWriteRound&) = delete;

    // Makes what is noted; false when any of it failed. The round stays open.
    bool End();
    // Notes a flush of the file (FileSub_Flush's) after the writes noted so far;
    // `done` gets its result at the end: 0 when the file is on the disk, else
    // the system's code of the failure.
    void AddFlush(platform::FileHandle handle, std::function<void(uint32_t)> done);
    // Runs `failed` at the end if the write noted last fails then (after the
    // hooks given before for it).
    void OnLastWriteFailed(std::function<void()> failed);
    // The writes noted from now on need no order among themselves or with the
    // others of their file in the round (none overlaps another, and each stands
    // behind what reached the disk before the round): they go side by side.
    void NoteWritesApart() { apart_ = true; }
    // Whether the round notes writes, and how many entries it holds.
    bool Noting() const { return noting_; }
    size_t Noted() const { return entries_.size(); }

    // The innermost open round that notes writes, or null.
    static HostWriteRound* Current();
    // Makes what every open round of this thread noted, the outermost first.
    static void EndAll();

    // HostWrite's: notes a write.
    void Note(platform::FileHandle handle, const std::string& name, const void* data, uint64_t offset, uint32_t length,
              const HostIoErrors& errors, const CallCodeRec& ctx);

private:
    struct Entry {
        platform::FileHandle handle;
        std::string name;
        std::vector<uint8_t> bytes;
        uint64_t offset = 0;
        HostIoErrors errors{0, 0, 0, true};
        CallCodeRec ctx;
        bool flush = false;
        bool apart = false;
        std::function<void(uint32_t)> done;
        std::vector<std::function<void()>> failed;
    };
    std::vector<Entry> entries_;
    HostWriteRound* outer_ = nullptr;
    bool noting_ = false;
    bool apart_ = false;
};

}  // namespace storage
