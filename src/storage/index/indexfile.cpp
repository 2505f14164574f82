#include "storage/index/indexfile.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/memory/pagefile.h"
#include "base/messages/errortext.h"
#include "platform/error.h"
#include "storage/blockfile/changecount.h"
#include "storage/blockfile/errors.h"
#include "storage/blockfile/fileimage.h"
#include "storage/blockfile/hostio.h"
#include "storage/blockfile/imageuse.h"
#include "storage/blockfile/state.h"
#include "storage/index/callcodes_index.h"
#include "storage/services/serverclient.h"

namespace {

storage::IndexContext g_context;
storage::IndexWorkBuffers g_buffers;

// A flush that failed is told as a failed write of its file: the write error of
// the data file (105) or of an index file (281), with the system's text of the
// flush's own code.
constexpr int kDataFileWriteError = 105;
constexpr int kIndexFileWriteError = 281;
void FlushFailed(const storage::FilePart& fp, int error, uint32_t code, const CallCodeRec& ctx)
{
    if (code)
        platform::SetLastError(code);
    storage::BlockFileError(error, true, ctx, {storage::OSText(storage::PoolText(fp.fileName))});
}

void MarkDamaged(IndexDeskriptor& idx)
{
    idx.damaged = 1;
    idx.headerChanged = 1;
}

// A write that a round noted (HostWriteRound) succeeded for now: should it fail
// at the round's end, the index is marked damaged as a failed write marks it.
void DamagedIfNotedWriteFails(IndexDeskriptor* idx, size_t notedBefore)
{
    storage::HostWriteRound* round = storage::HostWriteRound::Current();
    if (idx && round && round->Noted() > notedBefore)
        round->OnLastWriteFailed([idx] { MarkDamaged(*idx); });
}

size_t NotedNow()
{
    const storage::HostWriteRound* round = storage::HostWriteRound::Current();
    return round ? round->Noted() : 0;
}

// The open write batch: its file and the ranges noted, as [begin, end).
struct PendingWrites {
    storage::FilePart* file = nullptr;
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
};
PendingWrites g_pending;

// The writes held within a held write access, per index file (see HoldIndexWrites):
// the index and the noted ranges, joined from time to time.
struct HeldWrites {
    const storage::FilePart* file = nullptr;  // compared only: the index may be gone
    IndexDeskriptor* idx = nullptr;
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    std::size_t joinedCount = 0;  // the ranges at the last join
};
std::vector<HeldWrites> g_held;

// Held ranges are joined once this many are noted since the last join, and
// written when the joined ones cover more than kHeldBytes.
constexpr std::size_t kHeldJoinAfter = 8192;
constexpr uint64_t kHeldBytes = 16u << 20;
// How many of the last noted ranges a new one is looked up in.
constexpr std::size_t kHeldLookBack = 8;

HeldWrites* HeldFor(const storage::FilePart& fp)
{
    for (HeldWrites& h : g_held)
        if (h.file == &fp)
            return &h;
    return nullptr;
}

// Sorts the ranges and joins those that touch or overlap.
void JoinRanges(std::vector<std::pair<uint32_t, uint32_t>>& ranges)
{
    std::sort(ranges.begin(), ranges.end());
    std::size_t out = 0;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (out > 0 && ranges[i].first <= ranges[out - 1].second)
            ranges[out - 1].second = std::max(ranges[out - 1].second, ranges[i].second);
        else
            ranges[out++] = ranges[i];
    }
    ranges.resize(out);
}

// Writes the ranges of the index file from its image, joined, in offset order,
// and empties the list. A failed write is reported as PutIndex reports it and
// marks the index damaged.
bool WriteRanges(IndexDeskriptor& idx, std::vector<std::pair<uint32_t, uint32_t>>& ranges, const CallCodeRec& ctx)
{
    if (ranges.empty())
        return true;
    JoinRanges(ranges);
    storage::FilePart& fp = idx.file;
    storage::ImageUse use(fp.image, ctx);
    const CallCodeRec pc = Push(ctx, storage::kCC_PutIndex);
    storage::HostIoErrors errors{298, 281, 282, true};
    errors.positionOffset = true;
    bool ok = !fp.raiseCountFirst || storage::RaiseCountBeforeChange(fp, pc);
    for (std::size_t i = 0; i < ranges.size() && ok; ++i) {
        const auto [begin, end] = ranges[i];
        const size_t noted = NotedNow();
        ok = fp.imageData && end <= fp.imageSize &&
             storage::HostWrite(fp.handle, storage::PoolText(fp.fileName), fp.imageData + begin, begin, end - begin,
                                errors, pc);
        if (ok)
            DamagedIfNotedWriteFails(&idx, noted);
    }
    ranges.clear();
    if (!ok)
        MarkDamaged(idx);
    return ok;
}

// Writes what is held for the file before another write reaches it.
bool WriteHeldBefore(storage::FilePart& fp, const CallCodeRec& ctx)
{
    HeldWrites* h = g_held.empty() ? nullptr : HeldFor(fp);
    if (!h)
        return true;
    h->joinedCount = 0;
    return WriteRanges(*h->idx, h->ranges, ctx);
}

// The readable bound of the image: the known size, but never beyond the block.
uint64_t ReadableBound(const storage::FilePart& fp, const CallCodeRec& ctx)
{
    return fp.imageData ? std::min<uint64_t>(storage::KnownSizeOf(fp, ctx), fp.imageSize) : 0;
}

}  // namespace

uint32_t storage::IndexImageSizeFor(uint64_t records, uint32_t clusterSize, uint32_t reserve)
{
    const uint64_t size = uint64_t(reserve) + 35u + ((records * clusterSize * 5u) >> 9);
    return size > storage::kMaxDataFileSize ? 0u : uint32_t(size);
}

storage::IndexContext& storage::CurrentIndexContext() { return g_context; }
storage::IndexWorkBuffers& storage::IdxBuffers() { return g_buffers; }

void storage::ResetIndexGlobals()
{
    g_context = storage::IndexContext{};
    storage::ForgetHeldIndexWrites(nullptr);
    std::memset(&g_buffers, 0, sizeof g_buffers);
}

void storage::IdxTrace(const IndexDeskriptor& idx, const char* name, const CallCodeRec& ctx, uint16_t code)
{
    if (idx.file.traceFlags & (storage::FilePart::kTraceBit2 | storage::FilePart::kTraceBit3))
        Testmeldung_Rec(name, ctx, DB_GiveCode(code));
}

void IndexCluster::GetKey(const uint8_t* cluster, uint32_t i, uint32_t k, uint8_t* dest)
{
    std::memcpy(dest, Key(cluster, i, k), k);
}

void IndexCluster::PutKey(uint8_t* cluster, const uint8_t* source, uint32_t i, const CallCodeRec& ctx)
{
    const uint32_t k = g_context.k;
    const uint64_t end = storage::kIdxNodeHeader + uint64_t(i) * (k + 4) + 4 + k;
    if (i >= storage::kIdxEntries || end > storage::kIdxNodeHeader + 64u * (storage::kMaxKeyLength + 4)) {
        storage::BlockFileError(154, false, Push(ctx, storage::kCC_PutKey), {storage::Dec(i), storage::Dec(k)});
        if (end > storage::kIdxMaxCluster)
            return;
    }
    std::memcpy(cluster + end - k, source, k);
}

// ---- the context --------------------------------------------------------------------

IdxKontextObj::IdxKontextObj(IndexDeskriptor& idx, const CallCodeRec& ctx) : saved_(g_context)
{
    storage::IndexContext c;
    c.idx = &idx;
    c.k = idx.kopf.KeyLength();
    c.entrySize = c.k + 4;
    c.s = storage::IndexClusterSize(c.k);
    c.sMinus35 = c.s - 35;
    c.valid = c.k >= 1 && c.k <= storage::kMaxKeyLength && idx.compareLength <= c.k;
    c.copyLength = c.k;
    c.compareLength = idx.compareLength;
    g_context = c;
    // An image that an outer guard holds (or that is not flushable) needs none.
    if (idx.file.image.flags & (base::kPtrFlushable | base::kPtrFlushed))
        image_.Take(idx.file.image, Push(ctx, storage::kCC_IdxKontext));
}

IdxKontextObj::~IdxKontextObj()
{
    image_.Release();
    g_context = saved_;
}

bool storage::IdxSub_SetzeSchluessel(IndexDeskriptor& idx, uint32_t keyLength, bool counter, const CallCodeRec& ctx)
{
    const uint32_t k = keyLength + (counter ? 4u : 0u);
    if (keyLength == 0 || k > storage::kMaxKeyLength) {
        storage::BlockFileError(storage::kErrIndexKeyLength, false, Push(ctx, storage::kCC_IndexDefine),
                                {storage::PoolText(idx.indexName), storage::Dec(k)});
        return false;
    }
    idx.compareLength = uint8_t(keyLength);
    idx.kopf.SetKeyLength(uint8_t(k));
    idx.kopf.SetCounterFlag(counter ? 1 : 0);
    idx.clusterSize = uint16_t(storage::IndexClusterSize(k));
    idx.file.growthReserve = 2u * idx.clusterSize;
    return true;
}

// ---- file primitives ----------------------------------------------------------------

bool PutIndex(storage::FilePart& fp, const void* data, uint32_t offset, uint32_t length, const CallCodeRec& ctx)
{
    const CallCodeRec pc = Push(ctx, storage::kCC_PutIndex);
    if (fp.traceFlags & (storage::FilePart::kTraceBit2 | storage::FilePart::kTraceBit3))
        Testmeldung_Rec("PutIndex", ctx, DB_GiveCode(storage::kCC_PutIndex));
    IndexDeskriptor* idx = g_context.idx && &g_context.idx->file == &fp ? g_context.idx : nullptr;
    const uint64_t end64 = uint64_t(offset) + length;
    if (end64 > storage::kMaxDataFileSize) {
        storage::BlockFileError(storage::kErrDataFileFull, true, pc,
                                {storage::PoolText(fp.fileName), storage::Dec(offset), storage::Dec(length)});
        if (idx)
            MarkDamaged(*idx);
        return false;
    }
    fp.unflushed = 1;
    if (fp.deferredWrite) {
        fp.dirty = 1;
    } else if (!fp.memoryOnly && length && g_pending.file == &fp) {
        g_pending.ranges.emplace_back(offset, offset + length);
    } else if (!fp.memoryOnly && length) {
        if (!WriteHeldBefore(fp, pc))
            return false;
        if (fp.raiseCountFirst && !storage::RaiseCountBeforeChange(fp, pc)) {
            if (idx)
                MarkDamaged(*idx);
            return false;
        }
        storage::HostIoErrors errors{298, 281, 282, true};
        errors.positionOffset = true;
        const size_t noted = NotedNow();
        if (!storage::HostWrite(fp.handle, storage::PoolText(fp.fileName), data, offset, length, errors, pc)) {
            if (idx)
                MarkDamaged(*idx);
            return false;
        }
        DamagedIfNotedWriteFails(idx, noted);
    }
    storage::PutImageBytes(fp, data, offset, length, 26, Push(ctx, storage::kCC_IndexGrow),
                           Push(ctx, storage::kCC_PutIndexRanges), ctx);
    return true;
}

storage::IndexWriteBatch::IndexWriteBatch(IndexDeskriptor& idx, const CallCodeRec& ctx) : idx_(idx), ctx_(ctx)
{
    if (g_pending.file || idx.file.deferredWrite || idx.file.memoryOnly)
        return;
    g_pending.file = &idx.file;
    g_pending.ranges.clear();
    open_ = true;
}

storage::IndexWriteBatch::~IndexWriteBatch() { Finish(); }

bool storage::IndexWriteBatch::Finish()
{
    if (!open_)
        return true;
    open_ = false;
    g_pending.file = nullptr;
    auto& ranges = g_pending.ranges;
    HeldWrites* h = ranges.empty() || g_held.empty() ? nullptr : HeldFor(idx_.file);
    if (!h)
        return WriteRanges(idx_, ranges, ctx_);
    // A node written again and again (the leaf that takes ascending keys, the
    // root) is noted once while it stays among the last few ranges: a range that
    // overlaps or touches one of them widens it, as the join would. The write
    // takes the image's bytes when it comes, so the range once is enough.
    for (const auto& r : ranges) {
        const std::size_t last = h->ranges.size();
        const std::size_t from = std::max(h->joinedCount, last - std::min<std::size_t>(last, kHeldLookBack));
        bool joined = false;
        for (std::size_t k = last; k > from && !joined; --k) {
            auto& e = h->ranges[k - 1];
            if (r.first <= e.second && e.first <= r.second) {
                e = {std::min(e.first, r.first), std::max(e.second, r.second)};
                joined = true;
            }
        }
        if (!joined)
            h->ranges.push_back(r);
    }
    ranges.clear();
    if (h->ranges.size() < h->joinedCount + kHeldJoinAfter)
        return true;
    JoinRanges(h->ranges);
    h->joinedCount = h->ranges.size();
    uint64_t bytes = 0;
    for (const auto& [begin, end] : h->ranges)
        bytes += end - begin;
    if (bytes <= kHeldBytes && h->ranges.size() <= kHeldJoinAfter)
        return true;
    h->joinedCount = 0;
    return WriteRanges(idx_, h->ranges, ctx_);
}

void storage::HoldIndexWrites(IndexDeskriptor& idx)
{
    if (idx.file.memoryOnly || idx.file.deferredWrite || HeldFor(idx.file))
        return;
    g_held.push_back(HeldWrites{});
    g_held.back().file = &idx.file;
    g_held.back().idx = &idx;
}

bool storage::WriteHeldIndexWrites(IndexDeskriptor& idx, bool stop, const CallCodeRec& ctx)
{
    for (std::size_t i = 0; i < g_held.size(); ++i) {
        if (g_held[i].file != &idx.file)
            continue;
        g_held[i].joinedCount = 0;
        const bool ok = WriteRanges(idx, g_held[i].ranges, ctx);
        if (stop)
            g_held.erase(g_held.begin() + std::ptrdiff_t(i));
        return ok;
    }
    return true;
}

bool storage::IndexWritesHeld(const IndexDeskriptor& idx) { return HeldFor(idx.file) != nullptr; }

void storage::ForgetHeldIndexWrites(const storage::FilePart* file)
{
    std::erase_if(g_held, [file](const HeldWrites& h) { return !file || h.file == file; });
}

bool IndexSub_GetIndex(storage::FilePart& fp, uint8_t* dest, const CallCodeRec& ctx)
{
    storage::ImageUse use(fp.image, ctx);
    const uint64_t bound = ReadableBound(fp, ctx);
    if (bound >= IndexKopf::kSize) {
        std::memcpy(dest, fp.imageData, IndexKopf::kSize);
        return true;
    }
    if (bound)
        std::memcpy(dest, fp.imageData, bound);
    std::memset(dest + bound, 0, IndexKopf::kSize - bound);
    storage::BlockFileError(253, true, Push(ctx, storage::kCC_GetIndex),
                            {storage::PoolText(fp.fileName), "0", "35", storage::Dec(storage::KnownSizeOf(fp, ctx)),
                             storage::Dec(fp.imageSize)});
    return false;
}

uint32_t storage::IdxClusterCount(const CallCodeRec& ctx)
{
    if (!g_context.idx || !g_context.valid)
        return 0;
    const uint64_t bound = ReadableBound(g_context.idx->file, ctx);
    return bound < 35 ? 0u : uint32_t((bound - 35) / g_context.s);
}

const uint8_t* GetCluReadOnly(uint32_t n, const CallCodeRec& ctx)
{
    if (n == 0 || n > storage::IdxClusterCount(ctx))
        return nullptr;
    return g_context.idx->file.imageData + (uint64_t(n) * g_context.s - g_context.sMinus35);
}

bool GetClu(uint8_t* buffer, uint32_t n, const CallCodeRec& ctx)
{
    const uint8_t* c = GetCluReadOnly(n, ctx);
    if (!c) {
        storage::BlockFileError(
            204, true, Push(ctx, storage::kCC_GetClu),
            {g_context.idx ? storage::PoolText(g_context.idx->file.fileName) : std::string(),
             storage::Dec(uint64_t(n) * g_context.s - g_context.sMinus35), storage::Dec(g_context.s),
             g_context.idx ? storage::Dec(storage::KnownSizeOf(g_context.idx->file, ctx)) : "0",
             g_context.idx ? storage::Dec(g_context.idx->file.imageSize) : "0"});
        return false;
    }
    std::memcpy(buffer, c, g_context.s);
    return true;
}

bool storage::IdxCheckFailed(uint32_t n, const char* what, const CallCodeRec& ctx)
{
    IndexDeskriptor* idx = g_context.idx;
    if (!idx)
        return false;
    ++g_context.checkFailures;
    if (!idx->checkReported) {
        idx->checkReported = 1;
        storage::BlockFileError(storage::kErrIndexNodeCheck, false, Push(ctx, storage::kCC_IndexCheck),
                                {storage::PoolText(idx->indexName), storage::Dec(n), what});
    }
    MarkDamaged(*idx);
    return false;
}

const uint8_t* storage::CheckedNode(uint32_t n, int level, const CallCodeRec& ctx)
{
    if (!g_context.valid) {
        storage::IdxCheckFailed(n, "key length", ctx);
        return nullptr;
    }
    const uint8_t* c = GetCluReadOnly(n, ctx);
    if (!c) {
        storage::IdxCheckFailed(n, "cluster outside the file", ctx);
        return nullptr;
    }
    if (IndexCluster::Count(c) > storage::kIdxEntries) {
        storage::IdxCheckFailed(n, "count", ctx);
        return nullptr;
    }
    const uint8_t lv = IndexCluster::Level(c);
    if (lv >= storage::kIdxFreeLevel || (level != storage::kAnyLevel && lv != level)) {
        storage::IdxCheckFailed(n, "level", ctx);
        return nullptr;
    }
    return c;
}

bool storage::ReadNode(uint8_t* buffer, uint32_t n, int level, const CallCodeRec& ctx)
{
    const uint8_t* c = storage::CheckedNode(n, level, ctx);
    if (!c)
        return false;
    std::memcpy(buffer, c, g_context.s);
    return true;
}

bool PutClu(const uint8_t* buffer, uint32_t n, uint32_t count, const CallCodeRec& ctx)
{
    IndexDeskriptor& idx = *g_context.idx;
    const uint64_t offset = uint64_t(n) * g_context.s - g_context.sMinus35;
    if (n == 0 || offset + g_context.s > storage::kMaxDataFileSize)
        return storage::IdxCheckFailed(n, "cluster beyond the file limit", ctx);
    const uint32_t length =
        offset < storage::KnownSizeOf(idx.file, ctx)
            ? storage::kIdxNodeHeader + std::min<uint32_t>(count, storage::kIdxEntries) * g_context.entrySize
            : g_context.s;
    return PutIndex(idx.file, buffer, uint32_t(offset), length, Push(ctx, storage::kCC_PutClu));
}

namespace {

bool PutField(uint32_t n, uint32_t at, const void* data, uint32_t length, const CallCodeRec& ctx)
{
    const uint64_t offset = uint64_t(n) * g_context.s - g_context.sMinus35;
    if (n == 0 || n > storage::IdxClusterCount(ctx))
        return storage::IdxCheckFailed(n, "link to a cluster outside the file", ctx);
    return PutIndex(g_context.idx->file, data, uint32_t(offset + at), length, Push(ctx, storage::kCC_PutCluLink));
}

}  // namespace

bool PutCluNext(uint32_t n, uint32_t value, const CallCodeRec& ctx)
{
    uint8_t b[4];
    platform::StoreLE32(b, value);
    return PutField(n, 0, b, 4, ctx);
}

bool PutCluPrev(uint32_t n, uint32_t value, const CallCodeRec& ctx)
{
    uint8_t b[4];
    platform::StoreLE32(b, value);
    return PutField(n, 4, b, 4, ctx);
}

bool storage::PutCluParent(uint32_t n, uint32_t parent, uint8_t position, const CallCodeRec& ctx)
{
    uint8_t b[5];
    platform::StoreLE32(b, parent);
    b[4] = position;
    return PutField(n, 8, b, 5, ctx);
}

bool storage::IndexBeginChange(const CallCodeRec& ctx)
{
    IndexDeskriptor& idx = *g_context.idx;
    if (idx.tornMark || idx.file.memoryOnly)
        return true;
    const uint8_t zero = IndexKopf::kMarkerRebuild;
    const CallCodeRec tc = Push(ctx, storage::kCC_IndexTornMark);
    if (!PutIndex(idx.file, &zero, 0, 1, tc))
        return false;
    // Without write-through the mark must reach the disk before the changes.
    if (!idx.file.deferredWrite && storage::BlockFiles().durability == storage::Durability::kFlushAtAccessEnd &&
        !FileSub_Flush(idx.file)) {
        FlushFailed(idx.file, kIndexFileWriteError, 0, tc);
        MarkDamaged(idx);
        return false;
    }
    idx.tornMark = 1;
    return true;
}

bool storage::IndexBeginChanges(std::span<IndexDeskriptor* const> set, const CallCodeRec& ctx)
{
    const uint8_t zero = IndexKopf::kMarkerRebuild;
    const CallCodeRec tc = Push(ctx, storage::kCC_IndexTornMark);
    const bool flush = storage::BlockFiles().durability == storage::Durability::kFlushAtAccessEnd;
    std::vector<IndexDeskriptor*> written;
    // Under write-through the marks go to the disk together, none waiting for
    // another; each counts once its write is done.
    std::vector<IndexDeskriptor*> noted;
    std::vector<uint8_t> failed;
    bool ok = true;
    {
        storage::HostWriteRound round;
        for (IndexDeskriptor* idx : set) {
            if (idx->tornMark || idx->file.memoryOnly)
                continue;
            // Outside a guard PutIndex must not take another index for this one.
            const storage::IndexContext outer = g_context;
            g_context.idx = idx;
            const size_t before = round.Noted();
            ok = PutIndex(idx->file, &zero, 0, 1, tc);
            g_context = outer;
            if (!ok)
                break;
            if (round.Noted() > before) {
                round.OnLastWriteFailed([&failed, k = noted.size()] { failed[k] = 1; });
                noted.push_back(idx);
                failed.push_back(0);
            } else if (flush && !idx->file.deferredWrite) {
                written.push_back(idx);
            } else {
                idx->tornMark = 1;
            }
        }
        ok = round.End() && ok;
    }
    for (size_t k = 0; k < noted.size(); ++k)
        if (!failed[k])
            noted[k]->tornMark = 1;
    // Without write-through the marks reach the disk before the changes; none
    // of them has to wait for another.
    std::vector<storage::FilePart*> files;
    for (IndexDeskriptor* idx : written)
        files.push_back(&idx->file);
    std::vector<bool> flushed;
    std::vector<uint32_t> codes;
    storage::FlushTogether(files, flushed, &codes);
    for (size_t i = 0; i < written.size(); ++i) {
        if (flushed[i]) {
            written[i]->tornMark = 1;
        } else {
            FlushFailed(written[i]->file, kIndexFileWriteError, codes[i], tc);
            MarkDamaged(*written[i]);
            ok = false;
        }
    }
    return ok;
}

namespace {

// Without write-through everything written to an index file reaches the disk
// before its marker says so.
bool BodyNeedsFlush(const IndexDeskriptor& idx)
{
    return !idx.file.memoryOnly && !idx.file.deferredWrite && idx.file.unflushed &&
           storage::BlockFiles().durability == storage::Durability::kFlushAtAccessEnd;
}

// The header write proper; not made (false) while the body is not on the disk.
// The header itself needs no flush: while it is not on the disk, the marker
// there is still the 0 of the access's start (or an older header whose data
// counter no longer matches), and the next open rebuilds the index.
bool WriteHeader(IndexDeskriptor& idx, const DTAKopf& dataKopf, bool bodyOnDisk, const CallCodeRec& ctx)
{
    idx.kopf.SetMarker(idx.damaged ? IndexKopf::kMarkerRebuild : IndexKopf::kMarkerConsistent);
    idx.kopf.SetDataDate(dataKopf.CreationDate());
    idx.kopf.SetDataTime(dataKopf.CreationTime());
    idx.kopf.SetDataChanges(dataKopf.ChangeCount());
    bool ok = true;
    if (!idx.file.memoryOnly) {
        const CallCodeRec hc = Push(ctx, storage::kCC_IndexSchreibeKopf);
        // Outside a guard PutIndex must not take another index for this one.
        storage::IndexContext outer = g_context;
        g_context.idx = &idx;
        const size_t noted = NotedNow();
        ok = bodyOnDisk && PutIndex(idx.file, idx.kopf.bytes, 0, IndexKopf::kSize, hc);
        g_context = outer;
        // Noted in a round: should the write fail at its end, the index is
        // marked damaged and its marker on the disk is still the 0 written first.
        if (ok && NotedNow() > noted)
            storage::HostWriteRound::Current()->OnLastWriteFailed([&idx, torn = idx.tornMark] { idx.tornMark = torn; });
    }
    if (ok) {
        idx.headerChanged = 0;
        idx.tornMark = 0;
    }
    return ok;
}

}  // namespace

bool storage::IndexSub_SchreibeKopf(IndexDeskriptor& idx, const DTAKopf& dataKopf, const CallCodeRec& ctx)
{
    // The changes held back reach the file first; a failed write leaves the
    // index marked damaged, so the header stores marker 0.
    storage::WriteHeldIndexWrites(idx, true, ctx);
    const bool onDisk = !BodyNeedsFlush(idx) || FileSub_Flush(idx.file);
    if (!onDisk)
        FlushFailed(idx.file, kIndexFileWriteError, 0, ctx);
    return WriteHeader(idx, dataKopf, onDisk, ctx);
}

storage::HeadersFlushed storage::IndexSub_SchreibeKoepfe(std::span<IndexDeskriptor* const> set, storage::FilePart* data,
                                                         const DTAKopf& dataKopf, const CallCodeRec& ctx)
{
    std::vector<storage::FilePart*> files;
    if (data)
        files.push_back(data);
    std::vector<bool> needs;
    // The records and the bodies stand at the same point of the order: all on
    // the disk before any marker says so, none waiting for another (under
    // write-through the bodies' writes and the flushes go together).
    std::vector<bool> flushed;
    std::vector<uint32_t> codes;
    {
        // The held ranges of a file are joined (none overlaps another) and all
        // stand behind the marker 0 on the disk.
        storage::HostWriteRound round;
        round.NoteWritesApart();
        for (IndexDeskriptor* idx : set) {
            storage::WriteHeldIndexWrites(*idx, true, ctx);
            needs.push_back(BodyNeedsFlush(*idx));
            if (needs.back())
                files.push_back(&idx->file);
        }
        storage::FlushTogetherIn(round, files, flushed, &codes);
    }
    storage::HeadersFlushed result;
    result.data = !data || flushed[0];
    if (!result.data)
        FlushFailed(*data, kDataFileWriteError, codes[0], ctx);
    size_t next = data ? 1 : 0;
    // The headers go together too; with a round open around this call they
    // join it.
    std::optional<storage::HostWriteRound> headers;
    if (!storage::HostWriteRound::Current())
        headers.emplace();
    for (size_t i = 0; i < set.size(); ++i) {
        bool bodyOnDisk = true;
        if (needs[i]) {
            bodyOnDisk = flushed[next];
            if (!bodyOnDisk)
                FlushFailed(set[i]->file, kIndexFileWriteError, codes[next], ctx);
            ++next;
        }
        result.bodies = result.bodies && bodyOnDisk;
        WriteHeader(*set[i], dataKopf, result.data && bodyOnDisk, ctx);
    }
    return result;
}
