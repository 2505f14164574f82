#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/folders/folders.h"
#include "base/memory/stringpool.h"
#include "base/messages/readonly.h"
#include "base/services/serverservices.h"
#include "base/strings/fold.h"
#include "platform/error.h"
#include "storage/access/accessstate.h"
#include "storage/access/callcodes_access.h"
#include "storage/blockfile/bat.h"
#include "storage/blockfile/blockio.h"
#include "storage/blockfile/errors.h"
#include "storage/blockfile/fileimage.h"
#include "storage/blockfile/state.h"
#include "storage/blockfile/tablehelpers.h"
#include "storage/index/cursor.h"
#include "storage/index/indexfile.h"
#include "storage/indexmodule/indexmodule.h"
#include "storage/open/open.h"
#include "storage/records/locklist.h"
#include "storage/records/recordio.h"
#include "storage/records/recordstate.h"
#include "storage/selection/counting.h"

namespace {

// Index files defined by open tables: the folded path and the folded path of
// the table's data file (several openings of one table share its files).
std::map<std::string, std::map<const BDatei*, std::string>>& DefinedFiles()
{
    static std::map<std::string, std::map<const BDatei*, std::string>> files;
    return files;
}

std::string FoldedPath(const std::string& path)
{
    std::string out;
    for (unsigned char c : path)
        out += char(c == '\\' ? '/' : (c >= 'a' && c <= 'z' ? c - 32 : c));
    return out;
}

using storage::ShareOf;

platform::FileHandle OpenIndexFile(const BDatei& t, const std::string& name, uint32_t disposition)
{
    return platform::CreateFile(name, platform::kFileRead | platform::kFileWrite, ShareOf(t), disposition,
                                storage::DataFileOpenFlags());
}

// The record count less the table's own records 1 to 9.
uint32_t UserRecords(const BDatei& t)
{
    const uint32_t n = FileSub_GetSatzZahlOhneZugriff(t);
    return n > storage::kReservedRecordNumbers ? n - storage::kReservedRecordNumbers : 0;
}

// A record numbered 10 or more that holds what one of the table's own records
// 2 to 9 holds (one byte, 0xAA; record 4 may hold 1), found when record n is
// missing: a damaged number moved it. 0 when none. A table's own records are
// the only ones of one byte in a table whose records are longer.
uint32_t MovedHousekeeping(BDatei& t, uint32_t n, uint8_t& content, const CallCodeRec& ctx)
{
    if (n < 2 || t.recordSize1 <= 1)
        return 0;
    storage::ImageUse bat(t.batHolder, ctx);
    storage::ImageUse image(t.file.image, ctx);
    const uint32_t end = t.bat ? std::min(t.m_BATAnzNew, t.batCapacity) : 0;
    for (uint32_t m = storage::kFirstUserRecordNumber; m <= end; ++m) {
        Block h;
        if (!t.bat[m - 1].IsUsed() || !storage::PeekBlock(t, h, t.bat[m - 1].Offset(), ctx))
            continue;
        if (h.IsFree() || h.TextNr() != m || h.NrByt() != 1 || (h.KennZFlag() & Block::kPackMask) ||
            h.LaengeByte() != 1)
            continue;
        uint8_t bytes[2] = {};
        uint32_t length = 0;
        bool isNew = false;
        if (FileSub_LeseBlock(t, bytes, m, sizeof bytes, 0, length, isNew, nullptr, ctx) != storage::kRecordOk ||
            isNew || length != 1)
            continue;
        if (bytes[0] == 0xAA || (n == 4 && bytes[0] == 1)) {
            content = bytes[0];
            return m;
        }
    }
    return 0;
}

// Records 1 to 9: a missing one is created as one byte 0xAA, or taken back from
// the higher number a damaged header gave it.
bool EnsureHousekeeping(BDatei& t, const CallCodeRec& ctx)
{
    // Only whether each record is there and sound matters: a one-byte read checks
    // the stored form and skips the length test, which a longer record of the
    // table's own (the structure anchor) would fail at every open.
    for (uint32_t n = 1; n <= storage::kReservedRecordNumbers; ++n) {
        uint8_t first = 0;
        uint32_t length = 0;
        bool isNew = false;
        const int r = FileSub_LeseBlock(t, &first, n, 1, 0, length, isNew, nullptr, ctx);
        if (isNew) {
            // They are made in order when the file is new: one missing below a
            // higher number was lost (a damaged number moves a record elsewhere),
            // which the user learns.
            uint8_t content = 0xAA;
            uint32_t moved = 0;
            if (t.m_BATAnzNew > n) {
                storage::BlockFileError(storage::kErrOwnRecordMissing, false, ctx,
                                        {storage::PoolText(t.bareName), storage::Dec(n)});
                moved = MovedHousekeeping(t, n, content, ctx);
            }
            AbortIfReadOnlyMode("Index-Datei Initialisierung");
            uint32_t number = n;
            if (FileSub_SchreibeBlock(t, &content, number, 1, 3, ctx) != storage::kRecordOk) {
                storage::BlockFileError(storage::kErrIdxHousekeepWrite, false, ctx,
                                        {storage::PoolText(t.file.fileName)});
                return false;
            }
            // Its copy under the other number goes, so that no walk shows it.
            if (moved) {
                Server_Protokolleintrag(("DEBUG: Verwaltungssatz " + storage::Dec(n) + " unter Nummer " +
                                         storage::Dec(moved) + " gefunden, Dat=" + storage::PoolText(t.bareName))
                                            .c_str(),
                                        ctx);
                if (!Loesche_Block(t, moved, 3, ctx)) {
                    storage::BlockFileError(storage::kErrIdxHousekeepWrite, false, ctx,
                                            {storage::PoolText(t.file.fileName)});
                    return false;
                }
            }
            continue;
        }
        if (r != storage::kRecordOk && r != storage::kRecordDamaged) {
            storage::BlockFileError(storage::kErrIdxHousekeeping, false, ctx, {storage::PoolText(t.file.fileName)});
            return false;
        }
    }
    return true;
}

// Clears the image from byte `from` to its end (nothing when there is no image).
void ClearImageFrom(storage::FilePart& fp, uint32_t from, const CallCodeRec& ctx)
{
    storage::ImageUse image(fp.image, ctx);
    if (fp.imageData && from < fp.imageSize)
        std::fill(fp.imageData + from, fp.imageData + fp.imageSize, uint8_t(0));
}

// Loads the whole file into the image and copies its header. False when the
// file cannot be read or is shorter than a header.
bool LoadIndex(IndexDeskriptor& idx, const CallCodeRec& ctx)
{
    uint64_t size = 0;
    if (!platform::GetFileSize(idx.file.handle, &size) || size > storage::kMaxDataFileSize) {
        // An image made at Index_Init waits for bytes no read brings.
        ClearImageFrom(idx.file, 0, ctx);
        return false;
    }
    const uint32_t known = uint32_t(size);
    // The read fills the file's bytes (or the image is freed): memory the
    // image gets for them is not cleared first, and what lies behind them is
    // cleared after the read (an image made at Index_Init for a file that has
    // since become shorter included).
    if (!storage::GrowImage(idx.file, known + idx.file.growthReserve, Push(ctx, storage::kCC_AccDateiInit), known))
        storage::BlockFileFatal(33, int32_t(known), 0, storage::PoolText(idx.file.fileName), ctx);
    if (known && !FileSub_LeseDateiImage(idx.file, known, ctx)) {
        storage::FreeImage(idx.file, ctx);
        return false;
    }
    ClearImageFrom(idx.file, known, ctx);
    for (int32_t& k : idx.file.knownSize)
        k = int32_t(known);
    FileSub_LoescheBereiche(idx.file.changedRanges);
    if (known < IndexKopf::kSize)
        return false;
    return IndexSub_GetIndex(idx.file, idx.kopf.bytes, ctx);
}

// The header belongs to this data file and its tree lies within the file.
bool HeaderValid(const BDatei& t, const IndexDeskriptor& idx, uint32_t k, uint32_t l, bool counter, uint32_t users)
{
    const IndexKopf& h = idx.kopf;
    const uint32_t known = uint32_t(idx.file.knownSize[0]);
    if (h.KeyLength() != k || idx.compareLength != l || h.CounterFlag() != (counter ? 1 : 0))
        return false;
    const PackedDate hd = h.DataDate(), td = t.kopf.CreationDate();
    const PackedTime ht = h.DataTime(), tt = t.kopf.CreationTime();
    if (h.DataChanges() != t.kopf.ChangeCount() || hd.year != td.year || hd.month != td.month || hd.day != td.day ||
        ht.hour != tt.hour || ht.minute != tt.minute || ht.second != tt.second)
        return false;
    if (h.Marker() != IndexKopf::kMarkerConsistent || known < IndexKopf::kSize)
        return false;
    const uint32_t s = storage::IndexClusterSize(k);
    if ((known - IndexKopf::kSize) % s != 0)
        return false;
    const uint32_t clusters = (known - IndexKopf::kSize) / s;
    if (h.Root() < 0 || uint32_t(h.Root()) > clusters || h.FreeHead() > clusters)
        return false;
    return users == 0 || h.Root() != 0;
}

// The record numbers in use from 10 on as a bit set (bit n - 1 for number n),
// built once for all the indexes an open looks over: it stays with the table
// while no record-number table has changed since (storage::BATChanges).
struct UsedNumbers {
    const BDatei* table = nullptr;
    const BATElement* bat = nullptr;
    uint64_t batChanges = 0;
    uint32_t records = 0;
    uint64_t count = 0;  // the bits set
    std::vector<uint64_t> bits;
};

UsedNumbers& Used()
{
    static UsedNumbers used;
    return used;
}

// The tree check's working copy (its room kept from index to index).
std::vector<uint64_t>& Unnamed()
{
    static std::vector<uint64_t> unnamed;
    return unnamed;
}

void ForgetUsedNumbers(const BDatei& t)
{
    if (Used().table != &t)
        return;
    Used() = UsedNumbers{};
    std::vector<uint64_t>().swap(Unnamed());
}

// 64 entries from `e` on: a bit for each in use (a positive entry).
uint64_t UsedBits(const BATElement* e)
{
    uint64_t bits = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (uint32_t j = 0; j < 64; j += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e + j));
        bits |= uint64_t(uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(v, zero))))) << j;
    }
#else
    for (uint32_t j = 0; j < 64; ++j)
        bits |= uint64_t(e[j].IsUsed()) << j;
#endif
    return bits;
}

const UsedNumbers& UsedNumbersOf(const BDatei& t, const CallCodeRec& ctx)
{
    UsedNumbers& u = Used();
    storage::ImageUse bat(const_cast<BDatei&>(t).batHolder, ctx);
    const uint32_t records = t.m_BATAnzNew;
    if (u.table == &t && u.bat == t.bat && u.batChanges == storage::BATChanges() && u.records == records)
        return u;
    u.table = &t;
    u.bat = t.bat;
    u.batChanges = storage::BATChanges();
    u.records = records;
    u.bits.assign(records / 64 + 1, 0);
    const uint32_t held = t.bat ? std::min(records, t.batCapacity) : 0;
    const uint32_t whole = held / 64;
    for (uint32_t w = 0; w < whole; ++w)
        u.bits[w] = UsedBits(t.bat + uint64_t(w) * 64);
    for (uint32_t i = whole * 64; i < held; ++i)
        u.bits[i / 64] |= uint64_t(t.bat[i].IsUsed()) << (i % 64);
    // The table's own records 1 to 9 are no index's.
    u.bits[0] &= ~((uint64_t(1) << (storage::kFirstUserRecordNumber - 1)) - 1);
    u.count = 0;
    for (uint64_t w : u.bits)
        u.count += uint64_t(__builtin_popcountll(w));
    return u;
}

// Whether the leaves from `c` (number `n`) on name each record in use once
// and nothing else, at speed: each entry's number flips its bit in `bits` (a
// copy of the numbers in use), so that with as many entries as numbers in use
// no bit is left exactly when every one was named once and no other was. True
// when sound; anything else (a leaf out of place, a number beyond the table, a
// bit left) is for the walk that tells what it met first.
template <typename Node>
bool LeavesNameEachOnce(uint32_t n, const uint8_t* c, const Node& node, uint32_t clusters, uint32_t k, uint32_t s,
                        std::vector<uint64_t>& bits, uint32_t records, uint64_t inUse, uint32_t users)
{
    if (inUse != users)
        return false;
    uint64_t* words = bits.data();
    const uint32_t stride = k + 4;
    uint64_t total = 0;
    for (uint32_t hops = 0; n != 0; ++hops) {
        if (hops > clusters || !c || IndexCluster::Level(c) != 0 || IndexCluster::Count(c) > storage::kIdxEntries)
            return false;
        const uint32_t entries = IndexCluster::Count(c);
        const uint8_t* e = IndexCluster::Entry(c, 0, k);
        // The next leaf lies anywhere in the file: its first lines are asked
        // for while this one is looked at.
        if (const uint8_t* after = node(IndexCluster::Next(c)))
            for (uint32_t line = 0; line < 512 && line < s; line += 64)
                __builtin_prefetch(after + line);
        for (const uint8_t* end = e + uint64_t(entries) * stride; e != end; e += stride) {
            // Bit nr - 1: number 0 wraps past the table with the numbers
            // beyond it, one test for both.
            const uint32_t i = IndexEintrag::GetNr(e) - 1;
            if (i >= records)
                return false;
            words[i / 64] ^= uint64_t(1) << (i % 64);
        }
        total += entries;
        n = IndexCluster::Next(c);
        c = n ? node(n) : nullptr;
    }
    uint64_t left = 0;
    for (uint64_t w : bits)
        left |= w;
    return total == users && left == 0;
}

// The tree of a header that passed: every leaf from the first along the chain,
// each entry naming a record of the table that no entry before named, and as
// many entries as the table has records. Empty when sound, else what failed
// (for the message). One pass over the leaves and a bit per record number.
std::string TreeFault(const BDatei& t, IndexDeskriptor& idx, uint32_t k, uint32_t users, const CallCodeRec& ctx)
{
    const int32_t root = idx.kopf.Root();
    if (root == 0)
        return users == 0 ? std::string() : "Wurzel fehlt";
    storage::ImageUse image(idx.file.image, ctx);
    const uint8_t* base = idx.file.imageData;
    const uint32_t known = std::min<uint32_t>(uint32_t(idx.file.knownSize[0]), idx.file.imageSize);
    const uint32_t s = storage::IndexClusterSize(k);
    if (!base || known < IndexKopf::kSize)
        return "Datei zu kurz";
    const uint32_t clusters = (known - IndexKopf::kSize) / s;
    auto node = [&](uint32_t n) -> const uint8_t* {
        return n >= 1 && n <= clusters ? base + IndexKopf::kSize + uint64_t(n - 1) * s : nullptr;
    };
    // Down along the first entries to the first leaf.
    uint32_t n = uint32_t(root);
    const uint8_t* c = node(n);
    for (uint32_t depth = 0;; ++depth) {
        if (!c || IndexCluster::Count(c) > storage::kIdxEntries || IndexCluster::Level(c) >= storage::kIdxFreeLevel ||
            depth > clusters)
            return "Knoten " + storage::Dec(n);
        if (IndexCluster::Count(c) == 0)
            return users == 0 && n == uint32_t(root) ? std::string() : "Knoten ohne Einträge " + storage::Dec(n);
        if (IndexCluster::Level(c) == 0)
            break;
        const uint8_t level = IndexCluster::Level(c);
        n = IndexCluster::Nr(c, 0, k);
        c = node(n);
        if (c && IndexCluster::Level(c) != level - 1)
            return "Ebene " + storage::Dec(n);
    }
    // Along the leaves: at speed first, and only when that finds anything
    // wrong, entry by entry to tell what comes first.
    const uint32_t records = t.m_BATAnzNew;
    const UsedNumbers& used = UsedNumbersOf(t, ctx);
    std::vector<uint64_t>& unnamed = Unnamed();
    unnamed.assign(used.bits.begin(), used.bits.end());
    if (LeavesNameEachOnce(n, c, node, clusters, k, s, unnamed, records, used.count, users))
        return std::string();
    // A bit for each record of the table, taken off as an entry names it (one
    // look along the table instead of a look into it for every entry): a copy
    // of the set shared by the table's indexes.
    unnamed.assign(used.bits.begin(), used.bits.end());
    uint64_t total = 0;
    for (uint32_t hops = 0; n != 0; ++hops) {
        if (hops > clusters || !c || IndexCluster::Level(c) != 0 || IndexCluster::Count(c) > storage::kIdxEntries)
            return "Blattkette bei Knoten " + storage::Dec(n);
        // The count and the entries' place taken once: the bits' stores could
        // otherwise change them as far as the compiler knows.
        const uint32_t entries = IndexCluster::Count(c);
        const uint8_t* e = IndexCluster::Entry(c, 0, k);
        // The next leaf lies anywhere in the file: its first lines are asked
        // for while this one is looked at.
        if (const uint8_t* after = node(IndexCluster::Next(c)))
            for (uint32_t line = 0; line < 512 && line < s; line += 64)
                __builtin_prefetch(after + line);
        uint64_t* words = unnamed.data();
        for (uint32_t j = 0; j < entries; ++j, e += k + 4) {
            // Bit nr - 1: number 0 wraps past the table with the numbers
            // beyond it, one test for both.
            const uint32_t i = IndexEintrag::GetNr(e) - 1;
            const uint64_t bit = uint64_t(1) << (i % 64);
            if (i >= records || !(words[i / 64] & bit)) {
                const uint32_t nr = i + 1;
                storage::ImageUse bat(const_cast<BDatei&>(t).batHolder, ctx);
                if (nr < storage::kFirstUserRecordNumber || nr > records || nr > t.batCapacity || !t.bat ||
                    !t.bat[nr - 1].IsUsed())
                    return "Datensatz " + storage::Dec(nr) + " fehlt";
                return "Datensatz " + storage::Dec(nr) + " doppelt";
            }
            words[i / 64] &= ~bit;
        }
        total += entries;
        n = IndexCluster::Next(c);
        c = n ? node(n) : nullptr;
    }
    if (total != users)
        return storage::Dec(total) + " Einträge für " + storage::Dec(users) + " Datensätze";
    return std::string();
}

// Rebuilds the indexes whose file a process left torn (marker 0), found when
// the images were read again after another process's change; with `all` every
// index (the data file's chain was mended).
bool RebuildTornIndexes(BDatei& t, bool all, const CallCodeRec& ctx)
{
    bool ok = true;
    bool rebuilt = false;
    for (uint8_t i = 0; i < t.indexCount; ++i) {
        IndexDeskriptor& idx = t.indexes[i];
        if (!all && idx.kopf.Marker() == IndexKopf::kMarkerConsistent)
            continue;
        storage::TableRecordSource source(t, ctx);
        ok = Index_ReorganisiereIndex(t, i, source, ctx) && ok;
        ok = storage::IndexSub_SchreibeKopf(idx, t.kopf, ctx) && ok;
        rebuilt = true;
    }
    // The other processes read the new files again: the second counter moves.
    if (rebuilt) {
        t.kopf.SetChangeCount2(t.kopf.ChangeCount2() + 1);
        ok = FileSub_SchreibeKopf(t, false, ctx) && FileSub_Flush(t.file) && ok;
        t.changeCount2AtAccessEnd = uint32_t(t.kopf.ChangeCount2());
    }
    return ok;
}

}  // namespace

uint32_t storage::IndexRecordSize(const BDatei& t) { return t.recordSize1 ? t.recordSize1 : 4096; }

storage::TableRecordSource::TableRecordSource(BDatei& table, const CallCodeRec& ctx) : table_(table), ctx_(ctx)
{
    // One look along the table's entries: a record numbered far above the
    // others makes the table long, and a call per number would take seconds.
    storage::ImageUse bat(table.batHolder, ctx);
    const uint32_t end = table.bat ? std::min(table.m_BATAnzNew, table.batCapacity) : 0;
    for (uint32_t n = storage::kFirstUserRecordNumber; n <= end; ++n)
        if (table.bat[n - 1].IsUsed())
            numbers_.push_back(n);
}

uint32_t storage::TableRecordSource::Count() { return uint32_t(numbers_.size()); }
uint32_t storage::TableRecordSource::NumberAt(uint32_t ordinal) { return numbers_[ordinal - 1]; }
uint32_t storage::TableRecordSource::RecordSize() { return storage::IndexRecordSize(table_); }

int storage::TableRecordSource::Read(uint32_t number, uint8_t* buffer, uint32_t capacity, uint32_t& length)
{
    bool isNew = false;
    const uint8_t check = Records().lengthCheck;
    Records().lengthCheck = 0;
    const int r = FileSub_LeseBlock(table_, buffer, number, capacity, 0, length, isNew, nullptr, ctx_);
    Records().lengthCheck = check;
    if (r == storage::kRecordOk && isNew)
        return storage::kRecordDamaged;
    return r;
}

void storage::ResetIndexModule() { DefinedFiles().clear(); }

bool Index_Init(BDatei& t, const char* fileName, storage::IndexKeyBuilder keyBuilder, storage::IndexKeyText keyText,
                uint32_t keyLength, bool counter, const char* displayName, bool sizeNow, const CallCodeRec& ctx)
{
    const CallCodeRec rc = Push(ctx, storage::kCC_AccIndexInit);
    storage::SetIdxRebuildHook(RebuildTornIndexes);
    t.currentIndex = 0;
    if (t.indexCount >= storage::kMaxIndexes)
        return false;
    CStr200 path(fileName ? fileName : "");
    ExpandPathPlaceholders(path);
    std::string name = path.GetText();
    const size_t slash = name.find_last_of("\\:/");
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        name.resize(dot);
    const std::string bare = name.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::string full = name + ".IDX";

    // Two tables with one index file would rebuild it at every open.
    const std::string key = FoldedPath(full);
    const std::string dataFile = FoldedPath(storage::PoolText(t.file.fileName));
    for (const auto& [table, data] : DefinedFiles()[key]) {
        if (table != &t && data != dataFile) {
            storage::BlockFileError(storage::kErrIdxSameFile, false, rc, {full});
            return false;
        }
    }

    IndexDeskriptor& idx = t.indexes[t.indexCount];
    if (idx.file.image.HasBlock() || idx.file.image.IsFlushed())
        storage::FreeImage(idx.file, rc);
    idx.~IndexDeskriptor();
    new (&idx) IndexDeskriptor();
    if (!storage::IdxSub_SetzeSchluessel(idx, keyLength, counter, rc))
        return false;
    idx.indexNumber = t.indexCount;
    std::string folded;
    for (unsigned char c : bare) {
        unsigned char out[2];
        const int n = SortFold(c, out);
        folded.append(reinterpret_cast<const char*>(out), size_t(n));
    }
    idx.indexName = DBI_StringBufferAdd(folded.c_str(), rc);
    idx.displayName = DBI_StringBufferAdd(displayName && *displayName ? displayName : bare.c_str(), rc);
    idx.file.fileName = DBI_StringBufferAdd(full.c_str(), rc);
    idx.file.memoryOnly = storage::TableInServerMode(t) ? 1 : 0;
    idx.keyBuilder = keyBuilder;
    idx.keyText = keyText;
    ++t.indexCount;
    DefinedFiles()[key][&t] = dataFile;
    if (storage::TableInServerMode(t))
        return true;
    if (!idx.file.fileName) {
        Idx_ZugriffEnde(t, rc, true, true);
        storage::BlockFileError(storage::kErrIndexOpen, false, rc, {"Index nicht geöffnet."});
        return false;
    }
    idx.file.handle = OpenIndexFile(t, full, platform::kOpenExisting);
    if (idx.file.handle != platform::kInvalidFileHandle) {
        idx.fileOpen = 1;
        if (sizeNow) {
            uint64_t size = 0;
            platform::GetFileSize(idx.file.handle, &size);
            // The file's bytes are read over the image when the index is
            // loaded (LoadIndex), which clears what the read does not fill.
            if (size < storage::kMaxDataFileSize &&
                !storage::GrowImage(idx.file, uint32_t(size) + idx.file.growthReserve, rc, uint32_t(size)))
                storage::BlockFileFatal(32, int32_t(size), 0, full, rc);
        }
    }
    return true;
}

bool Index_DateiInitialisierung(BDatei& t, uint8_t i, uint32_t keyLength, bool counter, const CallCodeRec& ctx)
{
    const CallCodeRec rc = Push(ctx, storage::kCC_AccDateiInit);
    if (i >= storage::kMaxIndexes)
        return false;
    const uint32_t k = counter ? keyLength + 4 : keyLength;
    if (t.indexCount < i + 1)
        t.indexCount = uint8_t(i + 1);
    IndexDeskriptor& idx = t.indexes[i];
    const bool server = storage::TableInServerMode(t);

    // The checks run under a write access of their own unless one is held.
    storage::IdxOpeningScope opening(t);
    const int access = Idx_Oeffne_W(t, nullptr, 6, 0, rc);
    if (access != 1)
        return false;
    struct End {
        BDatei& t;
        const CallCodeRec& c;
        ~End() { Idx_ZugriffEnde(t, c); }
    } end{t, rc};

    if (i == 0 && !EnsureHousekeeping(t, rc))
        return false;
    const uint32_t users = UserRecords(t);
    // Set when the file was made here and its tree built from every record.
    bool built = false;

    if (!server) {
        const uint8_t silent = storage::BlockFiles().silent;
        storage::BlockFiles().silent = 1;
        const std::string name = storage::PoolText(idx.file.fileName);
        bool loaded = false;
        bool missing = false;
        if (idx.file.handle == platform::kInvalidFileHandle) {
            idx.file.handle = OpenIndexFile(t, name, platform::kOpenExisting);
            missing = idx.file.handle == platform::kInvalidFileHandle && platform::GetLastError() == 2;
            idx.fileOpen = idx.file.handle != platform::kInvalidFileHandle;
        }
        if (idx.fileOpen)
            loaded = LoadIndex(idx, rc);
        storage::BlockFiles().silent = silent;
        if (!loaded && !missing && !idx.fileOpen) {
            storage::BlockFileError(storage::kErrIndexOpen, false, rc, {storage::OSText(name)});
            return false;
        }
        if (!loaded) {
            // Missing, empty or shorter than a header: a new file.
            AbortIfReadOnlyMode("Index-Datei anlegen");
            if (idx.file.handle != platform::kInvalidFileHandle)
                platform::CloseFile(idx.file.handle);
            idx.file.handle = OpenIndexFile(t, name, platform::kCreateAlways);
            if (idx.file.handle == platform::kInvalidFileHandle) {
                idx.fileOpen = 0;
                storage::BlockFileError(storage::kErrIndexOpen, false, rc, {storage::OSText(name)});
                return false;
            }
            idx.fileOpen = 1;
            for (int32_t& ks : idx.file.knownSize)
                ks = 0;
            idx.kopf.Clear();
            idx.kopf.SetKeyLength(uint8_t(k));
            idx.kopf.SetCounterFlag(counter ? 1 : 0);
            idx.kopf.SetMarker(IndexKopf::kMarkerConsistent);
            idx.kopf.SetDataDate(t.kopf.CreationDate());
            idx.kopf.SetDataTime(t.kopf.CreationTime());
            idx.kopf.SetDataChanges(t.kopf.ChangeCount());
            storage::CursorToNothing(idx);
            idx.changeCount = 0;
            idx.headerChanged = 1;
            {
                IdxKontextObj guard(idx, rc);
                if (!PutIndex(idx.file, idx.kopf.bytes, 0, IndexKopf::kSize, rc))
                    return false;
            }
            if (users > 0) {
                storage::TableRecordSource source(t, rc);
                if (!Index_ReorganisiereIndex(t, i, source, rc))
                    return false;
            }
            built = true;
        }
    }
    storage::CursorToNothing(idx);
    t.heldCount = 0;

    bool valid;
    const uint32_t known = uint32_t(idx.file.knownSize[0]);
    if (!server && built) {
        // Built just now from the records (damaged ones told and left out): its
        // header keeps the marker of a change under way until this access ends
        // and writes it whole, so judging it here would only build it again.
        valid = true;
    } else if (!server) {
        valid = HeaderValid(t, idx, k, keyLength, counter, users);
        // A header that passes can still sit over a damaged tree: the tree is
        // looked over once, and a fault is told and mended by the rebuild.
        if (valid && storage::IndexTreeCheckAtOpen()) {
            const std::string fault = TreeFault(t, idx, k, users, rc);
            if (!fault.empty()) {
                // Told once: a second pass of the open finds the same file
                // while the rebuild is still to come.
                if (!t.indexRebuild)
                    storage::BlockFileError(storage::kErrIndexTreeDamaged, false, rc,
                                            {storage::PoolText(idx.displayName), fault});
                valid = false;
            }
        }
    } else {
        valid = idx.kopf.Root() != -1 && (idx.kopf.FreeHead() == 0 || idx.kopf.FreeHead() < known) &&
                (idx.kopf.Root() == 0 || uint32_t(idx.kopf.Root()) < known);
    }
    if (valid)
        return true;
    idx.kopf.Clear();
    idx.kopf.SetKeyLength(uint8_t(k));
    idx.kopf.SetCounterFlag(counter ? 1 : 0);
    idx.kopf.SetDataChanges(t.kopf.ChangeCount());
    idx.kopf.SetDataDate(t.kopf.CreationDate());
    idx.kopf.SetDataTime(t.kopf.CreationTime());
    idx.kopf.SetMarker(IndexKopf::kMarkerConsistent);
    for (int32_t& ks : idx.file.knownSize)
        ks = 0;
    // The file keeps its old header until the rebuild writes the new tree.
    t.indexRebuild = 1;
    return true;
}

bool Index_RebuildAfterOpen(BDatei& t, const CallCodeRec& ctx)
{
    if (!t.indexRebuild)
        return true;
    const CallCodeRec rc = Push(ctx, storage::kCC_AccIndexRebuildOpen);
    storage::IdxOpeningScope opening(t);
    const int access = Idx_Oeffne_W(t, nullptr, 6, 0, rc);
    if (access != 1)
        return false;
    storage::TableRecordSource source(t, rc);
    const bool ok = Index_Reorganisation(t, source, rc);
    if (ok)
        t.indexRebuild = 0;
    Idx_ZugriffEnde(t, rc);
    return ok;
}

void Index_Set(BDatei& t, uint8_t index)
{
    if (index < t.indexCount)
        t.currentIndex = index;
}

void Index_Close(BDatei& t, const CallCodeRec& ctx)
{
    const CallCodeRec rc = Push(ctx, storage::kCC_AccIndexClose);
    // Headers of indexes whose tree did not change follow the data file's
    // counter. On a multi-user table another process may have changed the files
    // since this one's last access: the headers are written under the exclusive
    // range, from images read again when needed.
    if (!storage::TableInServerMode(t) && t.dataFileOpen && !Idx_InTransaction(t)) {
        const bool own = t.accessLevel == storage::kLevelNone && Idx_Oeffne_W(t, nullptr, 6, 0, rc) == 1;
        if (own || t.accessLevel == storage::kLevelWrite || !t.multiUser) {
            for (uint8_t i = 0; i < t.indexCount; ++i) {
                IndexDeskriptor& idx = t.indexes[i];
                if (idx.fileOpen && idx.kopf.DataChanges() != t.kopf.ChangeCount())
                    idx.headerChanged = 1;
            }
        }
        if (own)
            Idx_ZugriffEnde(t, rc);
    }
    Idx_ZugriffEnde(t, rc, true, true);
    for (uint8_t i = 0; i < t.indexCount; ++i) {
        IndexDeskriptor& idx = t.indexes[i];
        storage::WriteHeldIndexWrites(idx, true, rc);
        if (idx.file.handle != platform::kInvalidFileHandle)
            platform::CloseFile(idx.file.handle);
        idx.file.handle = platform::kInvalidFileHandle;
        idx.fileOpen = 0;
        Idx_SelectionClose(idx, rc);  // a list under a name of its own goes, a paged-out window too
        storage::FreeImage(idx.file, rc);
        auto defined = DefinedFiles().find(FoldedPath(storage::PoolText(idx.file.fileName)));
        if (defined != DefinedFiles().end()) {
            defined->second.erase(&t);
            if (defined->second.empty())
                DefinedFiles().erase(defined);
        }
    }
    t.indexCount = 0;
    t.heldCount = 0;
    ForgetUsedNumbers(t);
    Idx_AccessForget(t);
    Index_ForgetStatus(t);
    FileSub_Schliesse(t, rc);
}
