/*
 * Keeps each data file's memory image in step with the file. A file is read whole into a growable
 * memory-manager block, and later reads copy out of that block, bounded by the caller's per-slot
 * known size. A write goes to the file first, unless it is deferred or memory-only, and then to
 * the image through PutImageBytes. While changed ranges are collected, the write's bytes are
 * compared with the image and each changed run is reported to AddBereichsDaten before the copy. A
 * flush clears a part's unflushed flag only once the host reports success, whether it runs alone,
 * overlapped across files, or inside a write round.
 */
#include "storage/blockfile/fileimage.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "base/services/serverservices.h"
#include "platform/files/flushset.h"
#include "storage/blockfile/callcodes_blockfile.h"
#include "storage/blockfile/changecount.h"
#include "storage/blockfile/errors.h"
#include "storage/blockfile/hostio.h"
#include "storage/blockfile/imageuse.h"
#include "storage/blockfile/state.h"
#include "storage/blockfile/tablehelpers.h"
#include "storage/limits.h"
#include "storage/services/serverclient.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using storage::Passive;
using storage::Trace;

// A mask of the bytes of a and b that are equal, bit k for byte k, over the
// `n` bytes from the start (n <= 64); the bits from n on are clear.
uint64_t EqualMask(const uint8_t* a, const uint8_t* b, uint32_t n)
{
    uint64_t mask = 0;
#if defined(__SSE2__)
    uint32_t k = 0;
    // Sixteen bytes at a time: the byte compare yields all ones per equal byte, and movemask packs
    // their top bits into 16 mask bits shifted to the chunk's place; the last n mod 16 bytes go
    // one by one.
    for (; k + 16 <= n; k += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
        mask |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)))) << k;
    }
    for (; k < n; ++k)
        mask |= uint64_t(a[k] == b[k]) << k;
#else
    for (uint32_t k = 0; k < n; ++k)
        mask |= uint64_t(a[k] == b[k]) << k;
#endif
    return mask;
}

// The bits from `at` up (none when at is 64).
uint64_t From(uint32_t at) { return at >= 64 ? 0 : ~uint64_t(0) << at; }

// Copies src over the image at `offset` and hands each changed run to
// AddBereichsDaten. Bytes at or beyond `oldKnown` always count as changed; a run
// takes up to two equal bytes when a changed byte follows, the third ends it.
// The runs are read off masks of the equal bytes of windows of 64 bytes, each
// starting two bytes before the last one's end so that three equal bytes across
// the border are seen; the bytes from the first run's start to the last one's
// end are copied at once (those between are equal).
void CopyAndCollect(storage::FilePart& fp, const uint8_t* src, uint32_t offset, uint32_t length, uint32_t oldKnown,
                    const CallCodeRec& rc, const CallCodeRec& ctx)
{
    uint8_t* img = fp.imageData + offset;
    // Read after PutImageBytes has raised the slot's known size, so every range is handed over
    // with the size the file has after this write.
    const uint32_t known = uint32_t(storage::KnownSizeOf(fp, ctx));
    // copyFrom starts past any run and copyTo at 0, so when no run is emitted the final copy is
    // skipped.
    uint32_t copyFrom = length, copyTo = 0;
    auto emit = [&](uint32_t first, uint32_t end) {
        copyFrom = std::min(copyFrom, first);
        copyTo = end;
        AddBereichsDaten(fp.changedRanges, offset + first, offset + end, known, rc);
    };
    // Only bytes below the old known size are compared; e.g. offset 100, length 50, old known size
    // 120 gives 20 compared bytes, and bytes 20 to 49 form the tail.
    const uint32_t compared = oldKnown <= offset ? 0 : std::min(length, oldKnown - offset);
    bool open = false;   // a run has started and not ended
    uint32_t start = 0;  // its first byte
    uint32_t base = 0;   // the window's first byte
    uint32_t at = 0;     // the next bit of the window to look at
    // E.g. 10 compared bytes that differ only at 2 and 4: the run opens at 2, the first triple
    // after it starts at 5 (bytes 5, 6, 7), so [2, 5) is emitted with the equal byte 3 inside, and
    // no later changed byte is found.
    while (base < compared) {
        const uint32_t width = std::min<uint32_t>(64, compared - base);
        const uint64_t eq = EqualMask(img + base, src + base, width);
        // Bits from width up are cleared so bytes outside the window never open a run; the full
        // window is split off because 1 << 64 is undefined.
        const uint64_t differ = ~eq & (width == 64 ? ~uint64_t(0) : (uint64_t(1) << width) - 1);
        // EqualMask leaves the bits past width clear, so no triple can be seen at the window's
        // last two bytes; the next window looks at them again.
        const uint64_t triple = eq & (eq >> 1) & (eq >> 2);  // bit k: bytes k, k + 1, k + 2 equal
        for (;;) {
            if (!open) {
                const uint64_t d = differ & From(at);
                if (!d) {
                    at = width;
                    break;
                }
                at = uint32_t(std::countr_zero(d));
                start = base + at;
                open = true;
                ++at;
            }
            const uint64_t t = triple & From(at);
            if (!t) {
                // No triple yet: the run stays open and the scan resumes at the window's last two
                // bytes, which start the next window; the min keeps widths under 2 from wrapping.
                at = std::max(at, width - std::min<uint32_t>(width, 2));
                break;
            }
            const uint32_t k = uint32_t(std::countr_zero(t));
            emit(start, base + k);
            open = false;
            // The three equal bytes cannot start a run, so the search for the next changed byte
            // begins behind them.
            at = k + 3;
        }
        if (base + width >= compared)
            break;
        // The next window starts two bytes back, and at moves by the same amount so it keeps
        // naming the same byte; at is at least width - 2 here, so it cannot wrap.
        base += width - 2;
        at -= width - 2;
    }
    bool tail = compared < length;  // the bytes beyond the old end are a run still to tell
    if (open) {
        // The run is open at the end of the compared bytes: it takes in the bytes
        // beyond the old end, or ends at its last changed byte.
        if (tail) {
            emit(start, length);
            tail = false;
        } else {
            // The scan stops at the latest changed byte, which is at or after start since that
            // byte differs; the run thus drops its trailing equal bytes, at most two, as three
            // would have formed a triple.
            uint32_t last = compared - 1;
            while (img[last] == src[last])
                --last;
            emit(start, last + 1);
        }
    }
    // With no run open, the bytes beyond the old end form a run of their own, counted changed
    // without comparison.
    if (tail)
        emit(compared, length);
    // The copy comes after every comparison, as it overwrites the image bytes they read; bytes
    // outside the span and between runs already equal the source, so one copy leaves the image
    // equal to it.
    if (copyFrom < copyTo)
        std::memcpy(img + copyFrom, src + copyFrom, copyTo - copyFrom);
}

}  // namespace

int32_t& storage::KnownSize(storage::FilePart& fp, const CallCodeRec& ctx)
{
    // A flag beyond the slots shares slot 0's size, through ClientSlot.
    return fp.knownSize[storage::ClientSlot(ctx)];
}

uint32_t storage::KnownSizeOf(const storage::FilePart& fp, const CallCodeRec& ctx)
{
    const int32_t k = fp.knownSize[storage::ClientSlot(ctx)];
    // A zero or negative count reads as 0.
    return k > 0 ? uint32_t(k) : 0u;
}

uint64_t FileSub_Positioniere(platform::FileHandle handle, uint64_t offset)
{
    uint64_t pos = 0;
    // The caller compares the returned position with the offset it asked for.
    if (!platform::SetFilePointer(handle, int64_t(offset), platform::kFileBegin, &pos))
        return storage::kPositionFailed;
    return pos;
}

bool FileSub_Flush(storage::FilePart& fp)
{
    // A failed flush keeps the flag: the next flush point tries again.
    if (fp.memoryOnly || fp.handle == platform::kInvalidFileHandle || platform::FlushFileBuffers(fp.handle)) {
        fp.unflushed = 0;
        return true;
    }
    return false;
}

bool storage::FlushTogether(std::span<storage::FilePart* const> parts, std::vector<bool>& flushed,
                            std::vector<uint32_t>* codes)
{
    // Every part starts as flushed with code 0; memory-only and unopened parts keep that and have
    // their flag cleared without a host call.
    flushed.assign(parts.size(), true);
    if (codes)
        codes->assign(parts.size(), 0);
    std::vector<platform::FileHandle> handles;
    // slots maps the k-th handle back to its part's index in parts.
    std::vector<size_t> slots;
    for (size_t i = 0; i < parts.size(); ++i) {
        storage::FilePart& fp = *parts[i];
        if (fp.memoryOnly || fp.handle == platform::kInvalidFileHandle) {
            fp.unflushed = 0;
            continue;
        }
        handles.push_back(fp.handle);
        slots.push_back(i);
    }
    std::vector<uint32_t> results(handles.size(), 0);
    const bool all = platform::FlushFileBuffersTogether(handles, results);
    // A file that failed stays marked, so that the next flush point tries again.
    for (size_t k = 0; k < slots.size(); ++k) {
        // A result of 0 means the flush succeeded.
        flushed[slots[k]] = results[k] == 0;
        if (codes)
            (*codes)[slots[k]] = results[k];
        if (results[k] == 0)
            parts[slots[k]]->unflushed = 0;
    }
    return all;
}

void storage::FlushTogetherIn(storage::HostWriteRound& round, std::span<storage::FilePart* const> parts,
                              std::vector<bool>& flushed, std::vector<uint32_t>* codes)
{
    // A round that does not note writes flushes at once.
    if (!round.Noting()) {
        FlushTogether(parts, flushed, codes);
        return;
    }
    flushed.assign(parts.size(), true);
    if (codes)
        codes->assign(parts.size(), 0);
    for (size_t i = 0; i < parts.size(); ++i) {
        storage::FilePart& fp = *parts[i];
        if (fp.memoryOnly || fp.handle == platform::kInvalidFileHandle) {
            fp.unflushed = 0;
            continue;
        }
        // The callback runs at the round's End and writes through references to flushed, codes and
        // the part, so these must live until then; i is captured by value.
        round.AddFlush(fp.handle, [&flushed, codes, &fp, i](uint32_t error) {
            flushed[i] = error == 0;
            if (codes)
                (*codes)[i] = error;
            if (error == 0)
                fp.unflushed = 0;
        });
    }
}

bool FileSub_OeffneDatei(BDatei& table, const CallCodeRec& ctx)
{
    if (table.dataFileOpen || table.file.memoryOnly)
        return true;
    const std::string name = storage::PoolText(table.file.fileName);
    const uint32_t share =
        (table.multiUser || table.shared) ? (platform::kShareRead | platform::kShareWrite) : platform::kShareNone;
    const platform::FileHandle h = platform::CreateFile(name, platform::kFileRead | platform::kFileWrite, share,
                                                        platform::kOpenExisting, storage::DataFileOpenFlags());
    if (h == platform::kInvalidFileHandle) {
        // This box ignores the silent flag.
        storage::BlockFileError(106, false, CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_OeffneDatei),
                                {storage::OSText(name)});
        return false;
    }
    table.file.handle = h;
    table.dataFileOpen = 1;
    return true;
}

bool storage::GrowImage(storage::FilePart& fp, uint32_t size, const CallCodeRec& ctx, uint32_t filledByCaller)
{
    storage::ImageUse use(fp.image, ctx);
    // The image only grows: a size not above the current one returns at once.
    if (fp.imageData && size <= fp.imageSize)
        return true;
    const CallCodeRec gc = CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_GrowImage);
    std::string name = storage::PoolText(fp.fileName);
    // The memory manager's block name falls back to a fixed text when the file has no name.
    if (name.empty())
        name = "Datei-Image";
    if (!base::TheMemManager().AllocZeroed(&fp.image, size, 0, &gc, name.c_str(), base::OwnerVar(&fp.imageData),
                                           filledByCaller))
        return false;
    // The size is recorded only after the allocation succeeded.
    fp.imageSize = size;
    return true;
}

void storage::FreeImage(storage::FilePart& fp, const CallCodeRec& ctx)
{
    // The pointer and sizes are reset in every case, and each slot's known size falls to 0, so
    // later reads see an empty file.
    if (fp.image.HasBlock() || fp.image.IsFlushed())
        MemFree(&fp.image, ctx);
    fp.imageData = nullptr;
    fp.imageSize = 0;
    for (int32_t& k : fp.knownSize)
        k = 0;
}

bool FileSub_LeseDateiImage(storage::FilePart& fp, uint32_t length, const CallCodeRec& ctx)
{
    // One piece of the whole length, with no callback.
    return FileSub_LeseDateiImage(fp, length, length, {}, ctx);
}

bool FileSub_LeseDateiImage(storage::FilePart& fp, uint32_t length, uint32_t piece, const storage::PieceFilled& filled,
                            const CallCodeRec& ctx)
{
    // A part for which Passive holds is not read, and the call counts as success.
    if (Passive(fp))
        return true;
    const CallCodeRec rc = CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_LeseDateiImage);
    storage::ImageUse use(fp.image, rc);
    // The image grows to the length plus the part's growth reserve, not just to the length.
    if (fp.imageSize < length && !storage::GrowImage(fp, length + fp.growthReserve, rc))
        return false;
    return storage::HostReadInPieces(fp.handle, storage::PoolText(fp.fileName), fp.imageData, 0, length, piece,
                                     {102, 103, 203, true}, rc, filled);
}

bool FileSub_SchreibeNeuenKopf(storage::FilePart& fp, const DTAKopf& kopf, const CallCodeRec& ctx)
{
    if (Passive(fp))
        return true;
    // Set before the write, so the flag is set even when the write fails.
    fp.unflushed = 1;
    return storage::HostWrite(fp.handle, storage::PoolText(fp.fileName), kopf.bytes, 0, DTAKopf::kSize,
                              {104, 105, 205, true},
                              CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_SchreibeNeuenKopf));
}

bool FileSub_GetDB(storage::FilePart& fp, void* dest, uint32_t offset, uint32_t length, const CallCodeRec& ctx)
{
    storage::ImageUse use(fp.image, ctx);
    Trace(fp, "FileSub_GetDB", ctx, storage::kCC_GetDB);
    // The bound is the slot's known size, capped by the allocated image and 0 when there is no
    // image.
    const uint64_t known = std::min<uint64_t>(storage::KnownSizeOf(fp, ctx), fp.imageData ? fp.imageSize : 0);
    // In 64 bits so that offset + length cannot wrap.
    const uint64_t end = uint64_t(offset) + length;
    if (end <= known) {
        std::memcpy(dest, fp.imageData + offset, length);
        return true;
    }
    // E.g. offset 80, length 20, bound 90: 10 bytes are copied, the last 10 are zero-filled, and
    // error 204 is shown.
    const uint32_t n = offset < known ? uint32_t(known - offset) : 0;
    if (n)
        std::memcpy(dest, fp.imageData + offset, n);
    std::memset(static_cast<uint8_t*>(dest) + n, 0, length - n);
    storage::BlockFileError(204, true, CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_GetDB),
                            {storage::PoolText(fp.fileName), storage::Dec(offset), storage::Dec(length),
                             storage::Dec(storage::KnownSizeOf(fp, ctx)), storage::Dec(fp.imageSize)});
    return false;
}

uint32_t FileSub_GetSpezialDB(storage::FilePart& fp, void* dest, uint32_t offset, uint32_t length,
                              const CallCodeRec& ctx)
{
    storage::ImageUse use(fp.image, ctx);
    Trace(fp, "FileSub_GetSpezialDB", ctx, storage::kCC_GetSpezialDB);
    const uint64_t known = std::min<uint64_t>(storage::KnownSizeOf(fp, ctx), fp.imageData ? fp.imageSize : 0);
    if (offset >= known) {
        storage::BlockFileError(204, true, CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_GetSpezialDB),
                                {storage::PoolText(fp.fileName), storage::Dec(offset), storage::Dec(length),
                                 storage::Dec(storage::KnownSizeOf(fp, ctx)), storage::Dec(fp.imageSize)});
        return 0;
    }
    // E.g. offset 80, length 20, bound 90 returns 10.
    const uint32_t n = uint32_t(std::min<uint64_t>(length, known - offset));
    std::memcpy(dest, fp.imageData + offset, n);
    return n;
}

bool FileSub_PutDB(storage::FilePart& fp, const void* data, uint32_t offset, uint32_t length, const CallCodeRec& ctx)
{
    Trace(fp, "FileSub_PutDB", ctx, storage::kCC_PutDB);
    const CallCodeRec pc = CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_PutDB);
    const uint64_t end64 = uint64_t(offset) + length;
    // A 64-bit end keeps a wrapped sum from slipping under the limit.
    if (end64 > storage::DataFileLimit()) {
        storage::BlockFileError(storage::kErrDataFileFull, true, pc,
                                {storage::PoolText(fp.fileName), storage::Dec(offset), storage::Dec(length)});
        return false;
    }
    // Set before the file write, so a failed write still leaves it set.
    fp.unflushed = 1;
    // A deferred write only marks the part dirty and changes the image; a memory-only one changes
    // only the image.
    if (fp.deferredWrite) {
        fp.dirty = 1;
    } else if (!fp.memoryOnly) {
        // The count is raised before the file changes; a failure returns before anything is
        // written.
        if (fp.raiseCountFirst && !storage::RaiseCountBeforeChange(fp, pc))
            return false;
        // Length 0 cuts the file: position at the offset, then set the end of file there.
        if (length == 0) {
            if (FileSub_Positioniere(fp.handle, offset) != offset) {
                storage::BlockFileError(104, true, pc, {storage::OSText(storage::PoolText(fp.fileName))});
                return false;
            }
            if (!platform::SetEndOfFile(fp.handle)) {
                storage::BlockFileError(105, true, CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_PutDBTruncate),
                                        {storage::OSText(storage::PoolText(fp.fileName))});
                return false;
            }
        } else if (!storage::HostWrite(fp.handle, storage::PoolText(fp.fileName), data, offset, length,
                                       {104, 105, 205, true}, pc)) {
            return false;
        }
    }

    // Reached for deferred and memory-only parts too; 25 is the fatal code used if the image
    // cannot grow.
    storage::PutImageBytes(fp, data, offset, length, 25, pc,
                           CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_PutDBRanges), ctx);
    return true;
}

void storage::PutImageBytes(storage::FilePart& fp, const void* data, uint32_t offset, uint32_t length,
                            int32_t growFatal, const CallCodeRec& growCtx, const CallCodeRec& rangesCtx,
                            const CallCodeRec& ctx)
{
    storage::ImageUse use(fp.image, ctx);
    const uint32_t end = offset + length;
    // The source may lie inside the image, which can move when it grows.
    std::vector<uint8_t> copy;
    const auto* src = static_cast<const uint8_t*>(data);
    // Catches any overlap of the source with the image's allocated bytes.
    if (length && fp.imageData && src + length > fp.imageData && src < fp.imageData + fp.imageSize) {
        copy.assign(src, src + length);
        src = copy.data();
    }
    if (!fp.imageData || end > fp.imageSize) {
        // The reserve stops at the file limit (the image never needs more).
        const uint64_t want =
            std::min<uint64_t>(uint64_t(end) + fp.growthReserve, std::max(end, storage::DataFileLimit()));
        // A size beyond what a 32-bit image size can hold, or a failed growth, ends the process
        // with growFatal; there is no false return.
        if (want > 0xFFFFFFF8u || !storage::GrowImage(fp, uint32_t(want), growCtx))
            storage::BlockFileFatal(growFatal, int32_t(end), int32_t(fp.growthReserve), storage::PoolText(fp.fileName),
                                    growCtx);
    }

    int32_t& known = storage::KnownSize(fp, ctx);
    // Taken before the raise, so CopyAndCollect can tell compared bytes from new ones.
    const uint32_t oldKnown = known > 0 ? uint32_t(known) : 0;
    if (end > oldKnown)
        known = int32_t(end);
    if (length == 0) {
        // A cut is the one case that can lower the known size; the changed-range list gets the
        // empty range at the offset, with the offset as the known size.
        known = int32_t(offset);
        AddBereichsDaten(fp.changedRanges, offset, offset, offset, rangesCtx);
        return;
    }
    // Without range collection the bytes are copied with no comparison.
    if (storage::RangesCollected())
        CopyAndCollect(fp, src, offset, length, oldKnown, rangesCtx, ctx);
    else
        std::memcpy(fp.imageData + offset, src, length);
}

bool FileSub_SchreibeKopf(BDatei& table, bool force, const CallCodeRec& ctx)
{
    // Skipped, with true, for a multi-user table while Server_IstAktiv reports an active server,
    // unless forced.
    if (!force && table.multiUser && Server_IstAktiv())
        return true;
    // The recorded size is the caller's slot's known size.
    table.kopf.SetFileSize(storage::KnownSizeOf(table.file, ctx));
    return FileSub_PutDB(table.file, table.kopf.bytes, 0, DTAKopf::kSize,
                         CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_SchreibeKopf));
}

void FileSub_ZaehleAenderung(BDatei& table)
{
    // Raised through uint32_t so the count wraps from the largest int32_t to the smallest instead
    // of overflowing a signed add.
    table.kopf.SetChangeCount(int32_t(uint32_t(table.kopf.ChangeCount()) + 1u));
    table.serverChangeCount++;
}

void FileSub_LoescheBereiche(storage::ChangedRanges& list) { list.Clear(); }
