// Reads and writes that go straight to a file without its image: the body of an
// index file, sequential reads, writing a whole image back, and ranges of a
// selection file (".FIL").
//
// The first three do nothing and succeed while writes are deferred or the file
// is memory-only; the two selection-file primitives always touch the file.
// Errors are shown through the standard error box with the inserts given ("OS
// text": the system's text of the error with the file name); a box marked
// (silent) is left out while the layer's silent flag is set (state.h).
#pragma once

#include <cstdint>

#include "base/callcode/callcode.h"
#include "platform/files/file.h"
#include "storage/blockfile/filepart.h"

namespace storage {

// Offset of an index file's body, right behind its 35-byte header.
inline constexpr uint32_t kIndexRumpfOffset = 35;

}  // namespace storage

// Reads `length` bytes from offset 35. Errors: 288 positioning, 286 read (OS
// text); 287 short (length, read, name); all (silent).
bool FileSub_LeseIndexRumpf(storage::FilePart& fp, void* dest, uint32_t length, const CallCodeRec& ctx);

// Reads `length` bytes from the current file position. Errors: 292 (OS text);
// 207 short (length, read, name, call code); not silent.
bool FileSub_LeseSequentiell(storage::FilePart& fp, void* dest, uint32_t length, const CallCodeRec& ctx);

// Writes a whole buffer at offset 0 (the file is not cut); marks unflushed.
// Errors: 280 positioning (OS text, 0); 294 (OS text); 295 short (length,
// written, name); all (silent).
bool FileSub_SchreibeGanzeDatei(storage::FilePart& fp, const void* data, uint32_t length, const CallCodeRec& ctx);

// Reads a range of a selection file. Errors: 278 positioning, 279 read (OS
// text); 206 short (length, read, name, call code); all (silent).
bool FileSub_LeseFilBereich(platform::FileHandle handle, const char* name, void* dest, uint32_t offset, uint32_t length,
                            const CallCodeRec& ctx);

// Writes a range of a selection file. Errors: 297 positioning (OS text,
// offset); 281 (OS text); 282 short (length, written, name); all (silent).
bool FileSub_SchreibeFilBereich(platform::FileHandle handle, const char* name, const void* data, uint32_t offset,
                                uint32_t length, const CallCodeRec& ctx);
