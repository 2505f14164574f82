#include "storage/index/rebuild.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/messages/errortext.h"
#include "base/messages/message.h"
#include "base/messages/readonly.h"
#include "storage/blockfile/errors.h"
#include "storage/blockfile/fileimage.h"
#include "storage/blockfile/hostio.h"
#include "storage/blockfile/imageuse.h"
#include "storage/index/callcodes_index.h"
#include "storage/index/change.h"
#include "storage/index/cursor.h"
#include "storage/index/indexfile.h"
#include "storage/keybuild/keybuild.h"
#include "storage/services/serverclient.h"

namespace {

constexpr size_t kNamedDamaged = 20;

// Empties the index: known size 0, header reset and written to the image. The
// file's marker byte is set to 0 first (the file itself is written at the end).
bool ResetIndex(IndexDeskriptor& idx, uint32_t records, const CallCodeRec& ctx)
{
    storage::ImageUse use(idx.file.image, ctx);
    if (!storage::IndexBeginChange(ctx))
        return false;
    storage::WriteHeldIndexWrites(idx, false, ctx);
    idx.file.deferredWrite = 1;
    if (!idx.file.imageData && records > 8) {
        const uint32_t size = storage::IndexImageSizeFor(records, storage::IndexClusterSize(idx.kopf.KeyLength()),
                                                         idx.file.growthReserve);
        if (size && !storage::GrowImage(idx.file, size, Push(ctx, storage::kCC_IndexGrow)))
            storage::BlockFileFatal(34, int32_t(size), 0, storage::PoolText(idx.file.fileName), ctx);
    }
    storage::KnownSize(idx.file, ctx) = 0;
    idx.kopf.SetRunningNumber(0);
    idx.kopf.SetFreeHead(0);
    idx.kopf.SetRoot(0);
    idx.kopf.SetMarker(IndexKopf::kMarkerRebuild);
    idx.damaged = 0;
    idx.checkReported = 0;
    storage::CursorToNothing(idx);
    if (PutIndex(idx.file, idx.kopf.bytes, 0, IndexKopf::kSize, ctx))
        return true;
    if (PutIndex(idx.file, nullptr, IndexKopf::kSize, 0, ctx))
        return true;
    storage::BlockFileError(218, false, ctx, {storage::PoolText(idx.displayName)});
    return false;
}

// Records the image as changed, restores the deferred-write flag and, unless
// writes stay deferred, writes the whole image and cuts the file to it.
bool FinishIndex(IndexDeskriptor& idx, uint8_t savedDeferred, const CallCodeRec& ctx)
{
    storage::FilePart& fp = idx.file;
    storage::ImageUse use(fp.image, ctx);
    const uint32_t known = storage::KnownSizeOf(fp, ctx);
    const CallCodeRec wc = Push(ctx, storage::kCC_RebuildWrite);
    if (fp.memoryOnly) {
        AddBereichsDaten(fp.changedRanges, 0, known, known, wc);
    } else {
        fp.changedRanges.SetRange(0, IndexKopf::kSize, known);
        if (fp.changedRanges.Count() == 0)
            fp.changedRanges.SetCount(1);
    }
    fp.deferredWrite = savedDeferred;
    idx.headerChanged = 1;
    if (fp.deferredWrite || fp.memoryOnly)
        return true;
    storage::HostIoErrors errors{298, 281, 282, true};
    errors.positionOffset = true;
    const std::string name = storage::PoolText(fp.fileName);
    if (!storage::HostWrite(fp.handle, name, fp.imageData, 0, known, errors, wc) ||
        FileSub_Positioniere(fp.handle, known) != known || !platform::SetEndOfFile(fp.handle)) {
        storage::BlockFileError(218, false, wc, {storage::PoolText(idx.displayName)});
        idx.damaged = 1;
        return false;
    }
    fp.unflushed = 1;
    fp.dirty = 0;
    return true;
}

void ReportDamaged(const IndexDeskriptor& idx, const std::vector<uint32_t>& numbers, const CallCodeRec& ctx)
{
    if (numbers.empty())
        return;
    std::string list;
    for (size_t i = 0; i < numbers.size() && i < kNamedDamaged; ++i)
        list += (i ? ", " : "") + std::to_string(numbers[i]);
    if (numbers.size() > kNamedDamaged)
        list += ", ...";
    storage::BlockFileError(storage::kErrIndexDamagedRecords, false, ctx,
                            {storage::PoolText(idx.displayName), std::to_string(numbers.size()), list});
}

// The entries of one index gathered from the records: each record's stored key
// (K bytes, the running number in place with the counter flag) and number, in
// the order the records came.
struct Gathered {
    std::vector<uint8_t> keys;
    std::vector<uint32_t> numbers;
};

// Builds the stored key of a record for index i of the table (as an insertion
// would: zeroed, the key builder, the running number raised and written after
// the compare length) and gathers it.
void GatherRecord(BDatei& table, uint8_t i, uint32_t number, const uint8_t* record, Gathered& into)
{
    IndexDeskriptor& idx = table.indexes[i];
    const uint32_t k = idx.kopf.KeyLength();
    storage::ScopedKeyBuildContext keys(table.tableNumber, i);
    uint8_t key[storage::kMaxKeyLength] = {};
    if (idx.keyBuilder)
        idx.keyBuilder(record, key);
    if (idx.kopf.CounterFlag() && idx.compareLength + 4u <= k) {
        const int32_t running = int32_t(uint32_t(idx.kopf.RunningNumber()) + 1u);
        idx.kopf.SetRunningNumber(running);
        platform::StoreLE32(key + idx.compareLength, uint32_t(running));
    }
    into.keys.insert(into.keys.end(), key, key + k);
    into.numbers.push_back(number);
}

// The order of the gathered entries in the tree: by the whole stored key, and
// among equal keys the later record first (an insertion goes before the run of
// keys equal to its own).
std::vector<uint32_t> SortedOrder(const Gathered& g, uint32_t k)
{
    struct Ref {
        uint64_t prefix;
        uint32_t at;
    };
    const uint32_t count = uint32_t(g.numbers.size());
    const uint32_t head = std::min<uint32_t>(k, 8);
    std::vector<Ref> refs(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* key = g.keys.data() + size_t(i) * k;
        uint64_t prefix = 0;
        for (uint32_t b = 0; b < 8; ++b)
            prefix = prefix << 8 | (b < head ? key[b] : 0u);
        refs[i] = {prefix, i};
    }
    const uint8_t* keys = g.keys.data();
    std::sort(refs.begin(), refs.end(), [&](const Ref& a, const Ref& b) {
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        if (k > 8) {
            const int c = std::memcmp(keys + size_t(a.at) * k + 8, keys + size_t(b.at) * k + 8, k - 8);
            if (c)
                return c < 0;
        }
        return a.at > b.at;
    });
    std::vector<uint32_t> order(count);
    for (uint32_t i = 0; i < count; ++i)
        order[i] = refs[i].at;
    return order;
}

// Lays the index's tree out from its gathered entries, bottom-up: the leaves
// hold the sorted entries, each level spread evenly over as few nodes as hold
// it (at most 64 entries each); every inner entry names a child and carries its
// last key. Clusters are numbered level by level from 1, the root last; the
// whole tree goes to the image in one write after the header. The cursor ends
// on the entry of the last record, as after inserting the records one by one.
// False (error 218 given) when the tree would pass the file limit or cannot be
// written.
bool BuildTree(IndexDeskriptor& idx, const Gathered& g, const CallCodeRec& ctx)
{
    const uint32_t count = uint32_t(g.numbers.size());
    if (count == 0)
        return true;
    storage::IndexContext& c = storage::CurrentIndexContext();
    if (!c.valid) {
        storage::IdxCheckFailed(0, "key length", ctx);
        storage::BlockFileError(218, false, ctx, {storage::PoolText(idx.displayName)});
        return false;
    }
    const uint32_t k = c.k, s = c.s;
    // Nodes per level, leaves first.
    std::vector<uint32_t> perLevel;
    uint64_t clusters = 0;
    for (uint32_t entries = count;;) {
        const uint32_t nodes = (entries + storage::kIdxEntries - 1) / storage::kIdxEntries;
        perLevel.push_back(nodes);
        clusters += nodes;
        if (nodes == 1)
            break;
        entries = nodes;
    }
    if (clusters * s + IndexKopf::kSize > storage::kMaxDataFileSize || perLevel.size() >= storage::kIdxFreeLevel) {
        storage::BlockFileError(storage::kErrDataFileFull, false, ctx,
                                {storage::PoolText(idx.file.fileName),
                                 storage::Dec(uint64_t(clusters - 1) * s + IndexKopf::kSize), storage::Dec(s)});
        storage::BlockFileError(218, false, ctx, {storage::PoolText(idx.displayName)});
        return false;
    }
    std::vector<uint8_t> body(size_t(clusters) * s, 0);
    auto node = [&](uint32_t n) { return body.data() + size_t(n - 1) * s; };
    const std::vector<uint32_t> order = SortedOrder(g, k);
    const uint32_t lastRecord = count - 1;
    uint32_t cursorCluster = 0, cursorPosition = 0;

    uint32_t first = 1;  // the first cluster of the level being laid out
    uint32_t below = 0;  // the first cluster of the level below (inner levels)
    for (size_t level = 0; level < perLevel.size(); ++level) {
        const uint32_t nodes = perLevel[level];
        const uint32_t entries = level == 0 ? count : perLevel[level - 1];
        uint32_t at = 0;
        for (uint32_t i = 0; i < nodes; ++i) {
            const uint32_t n = first + i;
            // An even spread: the first (entries % nodes) nodes take one more.
            const uint32_t take = entries / nodes + (i < entries % nodes ? 1u : 0u);
            uint8_t* cl = node(n);
            IndexCluster::SetNext(cl, i + 1 < nodes ? n + 1 : 0);
            IndexCluster::SetPrev(cl, i ? n - 1 : 0);
            IndexCluster::SetPosInParent(cl, storage::kIdxNoPosition);
            IndexCluster::SetLevel(cl, uint8_t(level));
            IndexCluster::SetCount(cl, uint8_t(take));
            for (uint32_t j = 0; j < take; ++j, ++at) {
                uint8_t* e = IndexCluster::Entry(cl, j, k);
                if (level == 0) {
                    const uint32_t r = order[at];
                    IndexEintrag::SetNr(e, g.numbers[r]);
                    std::memcpy(e + 4, g.keys.data() + size_t(r) * k, k);
                    if (r == lastRecord)
                        cursorCluster = n, cursorPosition = j;
                } else {
                    const uint32_t child = below + at;
                    uint8_t* cc = node(child);
                    IndexEintrag::SetNr(e, child);
                    std::memcpy(e + 4, IndexCluster::Key(cc, IndexCluster::Count(cc) - 1u, k), k);
                    IndexCluster::SetParent(cc, n);
                    IndexCluster::SetPosInParent(cc, uint8_t(j));
                }
            }
        }
        below = first;
        first += nodes;
    }
    if (!PutIndex(idx.file, body.data(), IndexKopf::kSize, uint32_t(body.size()), ctx)) {
        storage::BlockFileError(218, false, ctx, {storage::PoolText(idx.displayName)});
        return false;
    }
    idx.kopf.SetRoot(int32_t(first - 1));
    idx.headerChanged = 1;
    std::memset(idx.currentKey, 0, sizeof idx.currentKey);
    storage::CursorToEntry(idx, cursorCluster, cursorPosition, g.numbers[lastRecord],
                           g.keys.data() + size_t(lastRecord) * k, k);
    return true;
}

// Hands every record of the source above the reserved numbers, in order, to
// `each` (its bytes zero-filled to the record size); damaged ones are collected in
// `damaged` and passed over. False when a read fails otherwise (error 218 naming
// `name`) or when `each` refuses a record.
template <typename Each>
bool ForEachRecord(storage::IndexRecordSource& source, uint32_t records, std::vector<uint32_t>& damaged,
                   const std::string& name, const CallCodeRec& rc, Each each)
{
    std::vector<uint8_t> record(std::max<uint32_t>(source.RecordSize(), 1));
    for (uint32_t ordinal = 1; ordinal <= records; ++ordinal) {
        const uint32_t number = source.NumberAt(ordinal);
        if (number <= storage::kReservedRecordNumbers)
            continue;
        uint32_t length = 0;
        const int status = source.Read(number, record.data(), uint32_t(record.size()), length);
        if (status == storage::kRecordDamaged) {
            damaged.push_back(number);
            continue;
        }
        if (status != storage::kRecordRead) {
            storage::BlockFileError(218, false, rc, {name});
            return false;
        }
        if (length < record.size())
            std::memset(record.data() + length, 0, record.size() - length);
        if (!each(number, record.data()))
            return false;
    }
    return true;
}

}  // namespace

bool Index_ReorganisiereIndex(BDatei& table, uint8_t index, storage::IndexRecordSource& source, const CallCodeRec& ctx)
{
    const CallCodeRec rc = Push(ctx, storage::kCC_ReorganisiereIndex);
    if (index >= storage::kMaxIndexes)
        return false;
    IndexDeskriptor& idx = table.indexes[index];
    IdxKontextObj guard(idx, rc);
    AbortIfReadOnlyMode("Index-Reorganisation");
    const uint8_t savedDeferred = idx.file.deferredWrite;
    const uint32_t records = source.Count();
    if (!ResetIndex(idx, records, rc)) {
        idx.file.deferredWrite = savedDeferred;
        return false;
    }
    std::vector<uint32_t> damaged;
    Gathered gathered;
    const bool walked = ForEachRecord(source, records, damaged, storage::PoolText(idx.displayName), rc,
                                      [&](uint32_t number, const uint8_t* record) {
                                          GatherRecord(table, index, number, record, gathered);
                                          return true;
                                      });
    if (!walked || !BuildTree(idx, gathered, rc)) {
        idx.file.deferredWrite = savedDeferred;
        return false;
    }
    ReportDamaged(idx, damaged, rc);
    return FinishIndex(idx, savedDeferred, rc);
}

bool Index_Reorganisation(BDatei& table, storage::IndexRecordSource& source, const CallCodeRec& ctx)
{
    const CallCodeRec rc = Push(ctx, storage::kCC_Reorganisation);
    AbortIfReadOnlyMode("Index-Reorganisation");
    const uint8_t count = std::min<uint8_t>(table.indexCount, storage::kMaxIndexes);
    const uint32_t records = source.Count();
    uint8_t savedDeferred[storage::kMaxIndexes] = {};
    auto restore = [&] {
        for (uint8_t i = 0; i < count; ++i)
            table.indexes[i].file.deferredWrite = savedDeferred[i];
    };
    for (uint8_t i = 0; i < count; ++i) {
        IndexDeskriptor& idx = table.indexes[i];
        savedDeferred[i] = idx.file.deferredWrite;
        IdxKontextObj guard(idx, rc);
        if (!ResetIndex(idx, records, rc)) {
            restore();
            return false;
        }
    }
    std::vector<uint32_t> damaged;
    std::vector<Gathered> gathered(count);
    const bool walked = ForEachRecord(source, records, damaged, storage::PoolText(table.bareName), rc,
                                      [&](uint32_t number, const uint8_t* record) {
                                          for (uint8_t i = 0; i < count; ++i)
                                              GatherRecord(table, i, number, record, gathered[i]);
                                          return true;
                                      });
    if (!walked) {
        restore();
        return false;
    }
    for (uint8_t i = 0; i < count; ++i) {
        IdxKontextObj guard(table.indexes[i], rc);
        const bool built = BuildTree(table.indexes[i], gathered[i], rc);
        gathered[i] = Gathered();
        if (!built) {
            restore();
            return false;
        }
    }
    bool ok = true;
    for (uint8_t i = 0; i < count; ++i) {
        IdxKontextObj guard(table.indexes[i], rc);
        ReportDamaged(table.indexes[i], damaged, rc);
        ok = FinishIndex(table.indexes[i], savedDeferred[i], rc) && ok;
    }
    return ok;
}
