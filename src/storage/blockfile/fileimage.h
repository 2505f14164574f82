// The file image and its primitives.
//
// A data file is read whole into its memory image when it is opened; every read
// afterwards is a copy out of the image, and every write goes to the file and to
// the image in the same call. The image is one memory-manager block held by the
// file part (filepart.h); it grows when a write reaches beyond it. Each client
// slot (the 8-bit `flag` of the caller's CallCodeRec, 0 to 4; a larger value is
// taken as slot 0) keeps its own known size of the file, which bounds its reads.
//
// While writes are deferred (a transaction runs) or the file is memory-only
// (served by the database server), the primitives leave the file alone and work
// on the image; the read-whole and write-whole primitives then do nothing.
//
// Errors are shown through the standard error box with the inserts given per
// function ("OS text": the system's text of the error with the file name). A box
// marked (silent) is left out while the layer's silent flag is set (state.h).
// Every failed read, write or positioning leaves the image and the known sizes
// as they were.
//
// Tests replace nothing here: they run on real files in a temporary folder and
// inject file faults through the platform layer (platform/files/filefault.h).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/callcode/callcode.h"
#include "platform/files/file.h"
#include "storage/blockfile/bdatei.h"
#include "storage/blockfile/filepart.h"
#include "storage/blockfile/hostio.h"
#include "storage/limits.h"

namespace storage {

// The caller's client slot (0 for a flag beyond the five slots).
inline size_t ClientSlot(const CallCodeRec& ctx) { return ctx.flag < storage::kClientSlots ? ctx.flag : 0; }

// The known size of the caller's slot.
int32_t& KnownSize(FilePart& fp, const CallCodeRec& ctx);
uint32_t KnownSizeOf(const FilePart& fp, const CallCodeRec& ctx);

// Sets the file pointer to an absolute offset; the new position, or
// kPositionFailed (the thread's last error tells why).
inline constexpr uint64_t kPositionFailed = ~uint64_t(0);

}  // namespace storage
uint64_t FileSub_Positioniere(platform::FileHandle handle, uint64_t offset);

// Unless the file is memory-only or not open, writes the file's buffers to
// disk, and clears the unflushed flag. False when the host's flush failed; the
// flag then stays set.
bool FileSub_Flush(storage::FilePart& fp);

namespace storage {
// FileSub_Flush for several files whose flushes need not wait for one another
// (platform/files/flushset.h): the flushes overlap. flushed[i] tells whether
// parts[i] is on the disk (a memory-only or unopened one counts as flushed);
// true when all are. A part whose flush failed keeps its unflushed flag.
// With `codes`, codes[i] is 0 for a part on the disk, else the system's code of
// its failure (for the part's own error text).
bool FlushTogether(std::span<FilePart* const> parts, std::vector<bool>& flushed,
                   std::vector<uint32_t>* codes = nullptr);
// FlushTogether as part of a write round (HostWriteRound): when the round notes
// writes, the flushes join it after what it noted so far, and `flushed` and the
// unflushed flags are set at its End (both must outlive it); else FlushTogether
// at once.
void FlushTogetherIn(HostWriteRound& round, std::span<FilePart* const> parts, std::vector<bool>& flushed,
                     std::vector<uint32_t>* codes = nullptr);
}  // namespace storage

// Opens the table's data file when it is not open and the table is not
// memory-only: read and write access; shared for reading and writing when the
// table is multi-user or shared, else not shared; the file must exist; the open
// flags of the durability setting (state.h). Sets the open flag.
// Error 106 (OS text).
bool FileSub_OeffneDatei(BDatei& table, const CallCodeRec& ctx);

namespace storage {

// The image side of a write of `length` bytes at `offset` (FileSub_PutDB, PutIndex),
// after the file side: grows the image when the write reaches past it (fatal end
// `growFatal` under `growCtx` when it cannot), copies the bytes in, raises the known
// size and hands each changed run to the changed ranges under `rangesCtx` (only when
// they are collected: storage::RangesCollected; else the bytes are copied without a
// comparison); a write of length 0 sets the known size to `offset`. A source inside the image is copied
// first, as the image can move when it grows. The caller has checked the 2 GiB limit.
void PutImageBytes(FilePart& fp, const void* data, uint32_t offset, uint32_t length, int32_t growFatal,
                   const CallCodeRec& growCtx, const CallCodeRec& rangesCtx, const CallCodeRec& ctx);

// Makes the image at least `size` bytes (zero-filled beyond its old contents,
// except below `filledByCaller`: bytes the caller writes at once), named by the
// file name. False when the memory manager cannot (its own box). The image's
// data pointer may change.
bool GrowImage(FilePart& fp, uint32_t size, const CallCodeRec& ctx, uint32_t filledByCaller = 0);
// Frees the image; the allocated size and every known size become 0.
void FreeImage(FilePart& fp, const CallCodeRec& ctx);

}  // namespace storage

// Reads `length` bytes from offset 0 of the file into the image (grown first
// when it is smaller). Errors: 102 positioning (OS text); 103 read (OS text);
// 203 short read (requested, read, name); all (silent). The known sizes are the
// caller's to set.
bool FileSub_LeseDateiImage(storage::FilePart& fp, uint32_t length, const CallCodeRec& ctx);
// The same read in pieces of `piece` bytes, `filled` told of each as it comes in
// (storage::HostReadInPieces); the errors stay those of the read in one call.
bool FileSub_LeseDateiImage(storage::FilePart& fp, uint32_t length, uint32_t piece, const storage::PieceFilled& filled,
                            const CallCodeRec& ctx);

// Writes the 84-byte header at offset 0 straight to the file (a file being
// created); marks unflushed. Errors: 104, 105 (OS text); 205 (84, written, name);
// all (silent).
bool FileSub_SchreibeNeuenKopf(storage::FilePart& fp, const DTAKopf& kopf, const CallCodeRec& ctx);

// Copies `length` bytes of the image from `offset`. True when the range lies
// within the known size. Otherwise the bytes of the range that lie within the
// known size are copied, the rest of the destination is zero-filled, error 204
// (name, offset, length, known size, allocated size; silent) is shown and the
// result is false.
bool FileSub_GetDB(storage::FilePart& fp, void* dest, uint32_t offset, uint32_t length, const CallCodeRec& ctx);

// Copies min(length, known size - offset) bytes and returns the count; 0 with
// error 204 (silent) when the offset is at or beyond the known size.
uint32_t FileSub_GetSpezialDB(storage::FilePart& fp, void* dest, uint32_t offset, uint32_t length,
                              const CallCodeRec& ctx);

// Writes to the file and the image.
//  - A range that would end beyond 2 GiB is refused with error 546 (name,
//    offset, length; silent): nothing is written.
//  - Sets the unflushed flag; while writes are deferred also the dirty flag.
//  - Unless deferred or memory-only: positions the file (104, OS text) and
//    writes the bytes (105, OS text; 205 fewer written: length, written, name),
//    or with length 0 cuts the file at the offset (105); all (silent). A failure
//    returns false with the image and known sizes unchanged.
//  - The image grows to the write's end plus the growth reserve when needed;
//    when the memory manager cannot, internal error 25 (290: "25  /  size  /
//    +reserve  /  name") and the process ends.
//  - The slot's known size rises to the write's end. Length 0 sets it to the
//    offset and cuts the changed-range list there.
//  - Every changed byte range (a byte counts when it lies at or beyond the old
//    known size or differs from the image; runs join across at most two equal
//    bytes) goes to AddBereichsDaten (storage/services/serverclient.h) while
//    ranges are collected (storage::RangesCollected).
bool FileSub_PutDB(storage::FilePart& fp, const void* data, uint32_t offset, uint32_t length, const CallCodeRec& ctx);

// Writes the header copy at offset 0 through FileSub_PutDB, its file size set
// from the known size (high half 0). Skipped (true) for a multi-user table in
// server mode unless forced.
bool FileSub_SchreibeKopf(BDatei& table, bool force, const CallCodeRec& ctx);

// Raises the header copy's change counter and the table's server pacing counter.
void FileSub_ZaehleAenderung(BDatei& table);

// Empties a list of changed ranges (all 777 bytes zeroed).
void FileSub_LoescheBereiche(storage::ChangedRanges& list);
