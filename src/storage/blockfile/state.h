// The process-wide state of the block-file layer, in one place, with a reset for
// tests.
//
// Silent flag: while set (the chain check sets it), the block primitives fail
// without their error boxes; each primitive's header says which boxes obey it.
//
// Durability, the setting "DURABILITY" (environment KV_DURABILITY):
//   "writethrough" (default)  data files are opened with write-through, so every
//                             write has reached the disk when it returns;
//   "flush"                   data files are opened without it, and the end of
//                             each write access flushes the file (FileSub_Flush).
// Tests that are not about durability may choose "flush", which is faster.
//
// A scratch copy (a private copy that is deleted after its use) needs neither:
// files opened while a ScratchFiles object lives are neither written through nor
// flushed.
#pragma once

#include <cstdint>

namespace storage {

enum class Durability : uint8_t { kWriteThrough, kFlushAtAccessEnd, kScratch };

struct BlockFileGlobals {
    uint8_t silent = 0;
    Durability durability = Durability::kWriteThrough;
};

BlockFileGlobals& BlockFiles();
// Silent flag off, durability from the setting again.
void ResetBlockFileGlobals();

// The name of the durability setting and its values.
inline constexpr const char* kSettingDurability = "DURABILITY";
inline constexpr const char* kDurabilityWriteThrough = "writethrough";
inline constexpr const char* kDurabilityFlush = "flush";

// The open flags of a data file under the current durability: random access,
// regular files only (no link followed), and write-through unless the setting
// says "flush" or scratch files are open.
uint32_t DataFileOpenFlags();

// Scratch durability for its lifetime; the durability before comes back after.
class ScratchFiles {
public:
    ScratchFiles() : before_(BlockFiles().durability) { BlockFiles().durability = Durability::kScratch; }
    ~ScratchFiles() { BlockFiles().durability = before_; }
    ScratchFiles(const ScratchFiles&) = delete;
    ScratchFiles& operator=(const ScratchFiles&) = delete;

private:
    Durability before_;
};

}  // namespace storage
