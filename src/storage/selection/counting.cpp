// Counting, the selection window and the selection file.
//
// The procedure count's classes: 0 and 1 not selected; 2 exact; 3, 4 and 5
// similar matches of falling quality, stored with their class in the top two
// bits (1, 2, 3). At level 0 (the caller chose none) similar matches are held
// only while no exact match was met and at most 100 of them (classes 3, 3 and
// 4, 3 to 5) are held; the first exact match drops them. A count that ends
// without an exact match at level 0 chooses a level and asks whether the
// similar records are to be shown.
#include "storage/selection/counting.h"

#include <algorithm>
#include <cstring>

#include "base/language/language.h"
#include "base/memory/memmanager.h"
#include "base/memory/pagefile.h"
#include "base/memory/stringpool.h"
#include "base/messages/errortext.h"
#include "base/messages/message.h"
#include "base/strings/subst.h"
#include "platform/error.h"
#include "platform/files/file.h"
#include "platform/files/folder.h"
#include "platform/processes/sysinfo.h"
#include "platform/settings.h"
#include "storage/access/accessstate.h"
#include "storage/blockfile/bat.h"
#include "storage/blockfile/errors.h"
#include "storage/blockfile/fileio.h"
#include "storage/blockfile/state.h"
#include "storage/index/cursor.h"
#include "storage/index/indexfile.h"
#include "storage/keybuild/keybuild.h"
#include "storage/records/recordio.h"
#include "storage/records/recordstate.h"
#include "storage/selection/callcodes_selection.h"
#include "storage/selection/filkopf.h"
#include "ui/boxes/message_box.h"

namespace {

storage::CountAccess g_defaultAccess;
storage::CountAccess* g_access = nullptr;
storage::SelectionGlobals g_sel;

constexpr uint32_t kHousekeeping = 9;
constexpr uint32_t kClassShift = 30;
// The shortest part of a record a count reads (packed forms are not unpacked
// into fewer bytes).
constexpr uint32_t kLeastReach = 2;

IndexDeskriptor* CurrentIndex(BDatei& t)
{
    if (t.currentIndex >= t.indexCount || t.currentIndex >= storage::kMaxIndexes)
        return nullptr;
    return &t.indexes[t.currentIndex];
}

std::string FullName(const IndexDeskriptor& idx) { return storage::PoolText(idx.selectionFullName); }

// The name a count of this process uses while another opening holds the
// index's own file.
std::string OwnName(const std::string& name)
{
    return name.substr(0, name.size() - 4) + "-p" + std::to_string(platform::GetCurrentProcessId()) + ".FIL";
}

bool IsOwnName(const std::string& name)
{
    const std::string suffix = "-p" + std::to_string(platform::GetCurrentProcessId()) + ".FIL";
    return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Closes the file; a list made under this process's own name is never reused,
// so it is deleted.
void CloseFile(IndexDeskriptor& idx)
{
    const bool open = idx.selectionFileOpen && idx.selectionFile != platform::kInvalidFileHandle;
    if (open)
        platform::CloseFile(idx.selectionFile);
    ++g_sel.listChanges;
    idx.selectionFile = platform::kInvalidFileHandle;
    idx.selectionFileOpen = 0;
    if (open && IsOwnName(FullName(idx)))
        platform::DeleteFile(FullName(idx));
}

// After a failed read or write: the file is closed and deleted, the list is
// gone.
void DropFile(IndexDeskriptor& idx)
{
    const std::string name = FullName(idx);
    CloseFile(idx);
    if (!name.empty())
        platform::DeleteFile(name);
    idx.windowFilePosition = 0;
    idx.listValid = 0;
    idx.selectionReuse = 0;
}

bool WriteRange(IndexDeskriptor& idx, const void* data, uint32_t offset, uint32_t length, const CallCodeRec& ctx)
{
    ++g_sel.fileWrites;
    ++g_sel.listChanges;
    return FileSub_SchreibeFilBereich(idx.selectionFile, FullName(idx).c_str(), data, offset, length,
                                      Push(ctx, storage::kCC_SelectionWrite));
}

bool ReadRange(IndexDeskriptor& idx, void* dest, uint32_t offset, uint32_t length, const CallCodeRec& ctx)
{
    ++g_sel.fileReads;
    g_sel.lastReadOffset = offset;
    return FileSub_LeseFilBereich(idx.selectionFile, FullName(idx).c_str(), dest, offset, length,
                                  Push(ctx, storage::kCC_SelectionRead));
}

// The index name as a file name: no folder separators, no leading dot.
std::string SafeName(std::string name)
{
    for (char& c : name)
        if (c == '/' || c == '\\' || c == ':' || c == '\0')
            c = '_';
    if (name.empty() || name[0] == '.')
        name.insert(name.begin(), '_');
    return name;
}

uint32_t RecordCapacity() { return storage::kMaxStoredRecord; }

// The window: a memory-manager block of 4-byte entries, used under a guard.
class Window {
public:
    Window(IndexDeskriptor& idx, const CallCodeRec& ctx) : idx_(idx)
    {
        if (idx.cache.HasBlock() || idx.cache.IsFlushed())
            if (!guard_.Use(&idx.cache, false, false, ctx))
                FatalSystemErrorExit();
    }
    uint32_t* Data() { return idx_.cacheData; }

private:
    IndexDeskriptor& idx_;
    CPtrRecUseObj guard_;
};

void FreeWindow(IndexDeskriptor& idx, const CallCodeRec& ctx)
{
    if (idx.cache.HasBlock() || idx.cache.IsFlushed())
        MemFree(&idx.cache, ctx);
    idx.cacheData = nullptr;
    idx.cacheSize = 0;
    idx.windowFilePosition = 0;
    ++g_sel.listChanges;
}

uint32_t Capacity(const IndexDeskriptor& idx) { return idx.cacheSize / 4; }

// Opens the selection file of a file number; see the top of counting.h. True
// with the file open and `mayReuse` telling whether the file is the index's
// own (not one made because another opening holds it).
bool OpenSelectionFile(IndexDeskriptor& idx, uint8_t fileNumber, bool& mayReuse, const CallCodeRec& ctx)
{
    const CallCodeRec oc = Push(ctx, storage::kCC_SelectionOpen);
    const std::string name = storage::SelectionFileName(idx, fileNumber);
    mayReuse = true;
    if (idx.selectionFileOpen) {
        if (idx.selectionFileNumber == fileNumber && FullName(idx) == name)
            return true;
        CloseFile(idx);
        idx.windowFilePosition = 0;
    }
    if (name.empty()) {
        storage::BlockFileError(storage::kErrSelectionOpen, false, oc, {storage::SelectionFileName(idx, fileNumber)});
        return false;
    }
    constexpr uint32_t kFlags = platform::kAttrTemporary | platform::kFlagRandomAccess | platform::kFlagOwnerOnly;
    platform::FileHandle h = platform::CreateFile(name, platform::kFileRead | platform::kFileWrite,
                                                  platform::kShareNone, platform::kOpenAlways, kFlags);
    std::string used = name;
    if (h == platform::kInvalidFileHandle && platform::GetLastError() == 32) {
        // Another opening counts this index: this count makes a list of its own.
        used = OwnName(name);
        h = platform::CreateFile(used, platform::kFileRead | platform::kFileWrite, platform::kShareNone,
                                 platform::kCreateAlways, kFlags);
        mayReuse = false;
        // The user learns why the count takes longer than usual (text 1049).
        if (h != platform::kInvalidFileHandle)
            ShowInfoBox(base::SubstituteArgs(GetLanguageText(storage::kTextSelectionInUse), {name}).c_str(), oc,
                        ui::MB_OK, 0);
    }
    if (h == platform::kInvalidFileHandle) {
        storage::BlockFileError(storage::kErrSelectionOpen, false, oc, {storage::OSText(used)});
        return false;
    }
    if (FullName(idx) != used)
        idx.selectionFullName = DBI_StringBufferAdd(used.c_str(), oc);
    ++g_sel.listChanges;
    idx.selectionFile = h;
    idx.selectionFileOpen = 1;
    idx.selectionFileNumber = fileNumber;
    idx.windowFilePosition = 0;
    return true;
}

// The header a count expects in its file.
FilKopf ExpectedHeader(const BDatei& t, uint16_t field, uint8_t equal, uint8_t compare, uint8_t fileNumber,
                       int32_t changes)
{
    FilKopf k;
    k.SetSelectionField(field);
    k.SetDataDate(t.kopf.CreationDate());
    k.SetDataTime(t.kopf.CreationTime());
    k.SetEqual(equal);
    k.SetCompareValue(compare);
    k.SetFormat(FilKopf::kFormat);
    k.SetFileNumber(fileNumber);
    k.SetDataChanges(changes);
    k.SetInstallation(storage::TheCountAccess().InstallationId());
    return k;
}

// Whether the file holds a list for `expected` that can be taken as it is; its
// count comes back.
bool HeaderMatches(IndexDeskriptor& idx, const FilKopf& expected, uint32_t records, int32_t& count,
                   const CallCodeRec& ctx)
{
    uint64_t size = 0;
    if (!platform::GetFileSize(idx.selectionFile, &size) || size < FilKopf::kSize)
        return false;
    FilKopf k;
    const uint8_t before = storage::BlockFiles().silent;
    storage::BlockFiles().silent = 1;
    const bool read = ReadRange(idx, k.bytes, 0, FilKopf::kSize, ctx);
    storage::BlockFiles().silent = before;
    if (!read)
        return false;
    FilKopf cmp = k;
    cmp.SetCount(0);
    FilKopf want = expected;
    want.SetCount(0);
    if (std::memcmp(cmp.bytes, want.bytes, FilKopf::kSize) != 0)
        return false;
    const int32_t listed = k.Count();
    if (listed < 0 || uint32_t(listed) > records || FilKopf::kSize + 4ull * uint32_t(listed) > size)
        return false;
    count = listed;
    return true;
}

// Appends entries to the window and writes it block by block to the file.
class ListWriter {
public:
    ListWriter(IndexDeskriptor& idx, uint32_t capacity, const CallCodeRec& ctx) : idx_(idx), c_(capacity), ctx_(ctx) {}
    bool Append(uint32_t entry)
    {
        if (fill_ == c_ && !Flush())
            return false;
        Window w(idx_, ctx_);
        w.Data()[fill_++] = entry;
        return true;
    }
    // Keeps the window's entries for which keep() holds (all of them still in
    // the window: see the callers).
    template <typename Keep>
    void Compact(Keep keep)
    {
        Window w(idx_, ctx_);
        uint32_t* d = w.Data();
        uint32_t out = 0;
        for (uint32_t i = 0; i < fill_; ++i)
            if (keep(d[i]))
                d[out++] = d[i];
        fill_ = out;
    }
    // Writes the rest; the window then holds the last block.
    bool Finish()
    {
        if (fill_ == 0) {
            idx_.windowFilePosition = 0;
            return true;
        }
        const uint32_t at = position_;
        if (!Flush())
            return false;
        idx_.windowFilePosition = int32_t(at);
        return true;
    }
    bool Spilled() const { return position_ != FilKopf::kSize; }

private:
    bool Flush()
    {
        Window w(idx_, ctx_);
        std::vector<uint8_t> bytes(size_t(fill_) * 4);
        for (uint32_t i = 0; i < fill_; ++i)
            platform::StoreLE32(bytes.data() + 4 * i, w.Data()[i]);
        if (!WriteRange(idx_, bytes.data(), position_, uint32_t(bytes.size()), ctx_))
            return false;
        position_ += fill_ * 4;
        fill_ = 0;
        return true;
    }

    IndexDeskriptor& idx_;
    uint32_t c_;
    CallCodeRec ctx_;
    uint32_t fill_ = 0;
    uint32_t position_ = FilKopf::kSize;
};

// The start of both counts (steps 1 to 4): fresh selection state, R, the window.
struct CountStart {
    IndexDeskriptor* idx = nullptr;
    uint32_t records = 0;
    uint32_t capacity = 0;
};

uint32_t ReadField(const uint8_t* record, uint32_t offset, uint8_t length)
{
    if (length == 4)
        return platform::LoadLE32(record + offset);
    if (length == 2)
        return platform::LoadLE16(record + offset);
    return record[offset];
}

// Reads a record into the shared buffer, zero behind its length. The
// procedures work within the record size (`extent`), so only the bytes that a
// record or a procedure may have set since the last read are cleared. A count
// whose test looks only at the record's first `reach` bytes reads only those
// (0: the whole record): the stored bytes' check is made as for every read, the
// rest of the record is not unpacked.
bool ReadShared(storage::CountWalk& walk, uint32_t n, uint32_t extent, const CallCodeRec& ctx, uint32_t reach = 0)
{
    uint8_t* buf = storage::SelectionRecordBuffer();
    const uint32_t capacity = reach ? std::min(std::max(reach, kLeastReach), RecordCapacity()) : RecordCapacity();
    uint32_t length = 0;
    const bool ok = walk.Read(n, buf, capacity, length, Push(ctx, storage::kCC_SelectionRecord));
    length = ok ? std::min(length, capacity) : 0;
    const uint32_t dirty = std::min(RecordCapacity(), std::max(g_sel.bufferExtent, extent));
    if (dirty > length)
        std::memset(buf + length, 0, dirty - length);
    g_sel.bufferExtent = std::max(length, std::min(extent, RecordCapacity()));
    return ok;
}

// The end of a count with a list: cursor on the first selected record. Put
// there through the list, the cursor has no place in the tree; it takes the
// entry of the record it reads there, so that a later search for it (its way
// back after new data from the server, a step) finds that entry.
void GoFirst(storage::CountWalk& walk, BDatei& t, IndexDeskriptor& idx, int32_t count, const CallCodeRec& ctx)
{
    if (count == 0)
        return;
    idx.currentOrdinal = 1;
    storage::SelectionList list(t, ctx);
    walk.GoFirst(list, Push(ctx, storage::kCC_SelectionGo));
    if (idx.cursorRecord <= 0 || !idx.keyBuilder || !ReadShared(walk, uint32_t(idx.cursorRecord), t.recordSize1, ctx))
        return;
    uint8_t built[storage::kMaxKeyLength] = {};
    {
        storage::ScopedKeyBuildContext keys(t.tableNumber, t.currentIndex);
        idx.keyBuilder(storage::SelectionRecordBuffer(), built);
    }
    storage::CursorTakeEntryOf(idx, built, {}, ctx);
}

class WaitCursorOn {
public:
    WaitCursorOn() { BeginWaitCursor(); }
    ~WaitCursorOn() { EndWaitCursor(); }
};

class AccessHeld {
public:
    AccessHeld(BDatei& t, int fc, BDatei* const* f, const CallCodeRec& ctx) : t_(t), fc_(fc), f_(f), ctx_(ctx)
    {
        held_ = storage::TheCountAccess().Begin(t, fc, f, ctx);
    }
    ~AccessHeld()
    {
        if (held_)
            storage::TheCountAccess().End(t_, fc_, f_, ctx_);
    }
    bool Held() const { return held_; }

private:
    BDatei& t_;
    int fc_;
    BDatei* const* f_;
    CallCodeRec ctx_;
    bool held_ = false;
};

// Ends the walk when the count leaves, before its access is put back.
class WalkOver {
public:
    explicit WalkOver(storage::CountWalk& walk) : walk_(walk) {}
    ~WalkOver() { walk_.End(); }
    WalkOver(const WalkOver&) = delete;
    WalkOver& operator=(const WalkOver&) = delete;

private:
    storage::CountWalk& walk_;
};

void ResetSelectionState(IndexDeskriptor& idx)
{
    idx.currentOrdinal = 0;
    idx.selectionState = 0;
    idx.selectionField = 0;
    idx.listValid = 0;
}

// A failed write: error 544, the file closed and deleted, the selection gone.
int32_t WriteFailed(IndexDeskriptor& idx, const CallCodeRec& ctx)
{
    const std::string name = FullName(idx);
    DropFile(idx);
    idx.entryCount = 0;
    idx.selectionState = 0;
    idx.currentOrdinal = 0;
    storage::BlockFileError(storage::kErrSelectionIo, false, ctx, {name});
    return 0;
}

bool WriteCountHeader(IndexDeskriptor& idx, const FilKopf& k, const CallCodeRec& ctx)
{
    return WriteRange(idx, k.bytes, 0, FilKopf::kSize, ctx);
}

// Cuts the file to the list, so a later reuse never reads an older, longer one.
bool CutFile(IndexDeskriptor& idx, int32_t count)
{
    const int64_t end = int64_t(FilKopf::kSize) + 4ll * count;
    ++g_sel.listChanges;
    return platform::SetFilePointer(idx.selectionFile, end, platform::kFileBegin) &&
           platform::SetEndOfFile(idx.selectionFile);
}

}  // namespace

// ---- seams --------------------------------------------------------------------------

bool storage::CountAccess::Begin(BDatei& table, int friendCount, BDatei* const* friends, const CallCodeRec& ctx)
{
    if (friendCount > 0 && friends) {
        bool allNew = false;
        if (Idx_Oeffne_PerformanceWithFriends(table, friendCount, friends, allNew, ctx) != storage::kIdxAccessOk)
            return false;
        friendsAllNew_ = allNew;
        return true;
    }
    return Idx_Oeffne_Performance(table, nullptr, ctx) == storage::kIdxAccessOk;
}

void storage::CountAccess::End(BDatei& table, int friendCount, BDatei* const* friends, const CallCodeRec& ctx)
{
    // Under a held access the open changed nothing; its frame is ended.
    if (table.accessKind != storage::kAccessCall) {
        Idx_ZugriffEnde(table, ctx);
        return;
    }
    if (friendCount > 0 && friends)
        Idx_ZugriffZuruecksetzenWithFriends(table, friendCount, friends, friendsAllNew_);
    else
        Idx_ZugriffZuruecksetzen(table);
}

uint64_t storage::CountAccess::InstallationId() { return 0; }

storage::CountAccess* storage::SetCountAccess(storage::CountAccess* access)
{
    storage::CountAccess* before = g_access;
    g_access = access;
    return before;
}

storage::CountAccess& storage::TheCountAccess() { return g_access ? *g_access : g_defaultAccess; }

storage::SelectionGlobals& storage::Selections() { return g_sel; }

uint8_t* storage::SelectionRecordBuffer()
{
    if (g_sel.recordBuffer.size() < RecordCapacity()) {
        g_sel.recordBuffer.assign(RecordCapacity(), 0);
        g_sel.bufferExtent = 0;
    }
    return g_sel.recordBuffer.data();
}

void storage::ResetSelectionGlobals() { g_sel = storage::SelectionGlobals{}; }

// ---- the walk over an index ---------------------------------------------------------

uint32_t storage::IndexCountWalk::Records(const CallCodeRec& ctx)
{
    const int64_t inUse = int64_t(table_.m_BATAnzNew) - table_.m_BATFreiNew - table_.m_BATFreedNew;
    if (inUse <= 0)
        return 0;
    uint32_t housekeeping = 0;
    const uint8_t before = storage::BlockFiles().silent;
    storage::BlockFiles().silent = 1;
    for (uint32_t n = 1; n <= kHousekeeping && n <= table_.m_BATAnzNew; ++n) {
        BATElement e;
        if (FileSub_GetBATElement(table_, e, n, ctx) && e.IsUsed())
            ++housekeeping;
    }
    storage::BlockFiles().silent = before;
    return inUse > housekeeping ? uint32_t(inUse - housekeeping) : 0;
}

IndexDeskriptor* storage::IndexCountWalk::Hold(const CallCodeRec& ctx)
{
    IndexDeskriptor* idx = CurrentIndex(table_);
    if (context_ && idx == storage::CurrentIndexContext().idx)
        return idx;
    End();
    if (idx)
        context_.emplace(*idx, ctx);
    return idx;
}

void storage::IndexCountWalk::End() { context_.reset(); }

uint32_t storage::IndexCountWalk::First(const CallCodeRec& ctx)
{
    IndexDeskriptor* idx = Hold(ctx);
    if (!idx)
        return 0;
    uint8_t atEnd = 0;
    IdxSub_First(atEnd, ctx);
    if (atEnd)
        End();
    return atEnd ? 0 : uint32_t(idx->cursorRecord);
}

uint32_t storage::IndexCountWalk::Next(const CallCodeRec& ctx)
{
    IndexDeskriptor* idx = Hold(ctx);
    if (!idx)
        return 0;
    uint8_t atEnd = 0;
    IdxSub_Next(atEnd, ctx);
    if (atEnd)
        End();
    return atEnd ? 0 : uint32_t(idx->cursorRecord);
}

bool storage::IndexCountWalk::Read(uint32_t n, uint8_t* dest, uint32_t capacity, uint32_t& length,
                                   const CallCodeRec& ctx)
{
    bool isNew = false;
    // Counting runs read without the length test.
    const uint8_t lengthCheck = ::Records().lengthCheck;
    ::Records().lengthCheck = 0;
    const int r = FileSub_LeseBlock(table_, dest, n, capacity, 0, length, isNew, nullptr, ctx);
    ::Records().lengthCheck = lengthCheck;
    return r == storage::kRecordOk && !isNew;
}

void storage::IndexCountWalk::GoFirst(storage::IndexSelectionList& list, const CallCodeRec& ctx)
{
    End();
    IndexDeskriptor* idx = CurrentIndex(table_);
    if (!idx)
        return;
    IdxKontextObj guard(*idx, ctx);
    IdxSub_Go(table_, 1, &list, ctx);
}

uint32_t storage::SelectionList::NumberAt(int32_t n) { return Idx_SelektionNr(table_, n, ctx_); }

int32_t storage::SelectionList::OrdinalOf(uint32_t record, int32_t count)
{
    const int32_t e = Idx_SelektionOrdinal(table_, record, ctx_);
    if (e < 0)
        return IndexSelectionList::OrdinalOf(record, count);
    return e <= count ? e : 0;
}

// ---- folder and names ---------------------------------------------------------------

std::string storage::SelectionFolder()
{
    const std::string runtime = platform::SetUpRuntimeFolder();
    if (runtime.empty())
        return {};
    const std::string folder = runtime + "/kv-selektion";
    if (!platform::FileExists(folder))
        platform::CreateDirectory(folder);
    // A link in place of the folder is never taken.
    platform::Folder parent, child;
    if (!parent.Open(runtime) || !child.OpenChild(parent, "kv-selektion"))
        return {};
    return folder;
}

std::string storage::SelectionFileName(const IndexDeskriptor& idx, uint8_t fileNumber)
{
    const std::string folder = storage::SelectionFolder();
    if (folder.empty())
        return {};
    std::string name = folder + "/" + SafeName(storage::PoolText(idx.indexName));
    if (fileNumber)
        name += std::to_string(fileNumber);
    return name + ".FIL";
}

// ---- the window ---------------------------------------------------------------------

uint32_t Idx_Cache(BDatei& t, uint32_t wanted, const CallCodeRec& ctx)
{
    IndexDeskriptor* idx = CurrentIndex(t);
    if (!idx)
        return 0;
    const uint32_t want = std::min(wanted, storage::kSelectionWindowMax);
    if (idx->cacheData || idx->cache.IsFlushed()) {
        if (Capacity(*idx) >= want)
            return Capacity(*idx);
        FreeWindow(*idx, ctx);
    }
    if (want == 0)
        return 0;
    const CallCodeRec cc = Push(ctx, storage::kCC_IdxCache);
    const std::string name =
        "Idx-Cache [" + std::to_string(idx->indexNumber) + "}: " + storage::PoolText(t.file.fileName);
    if (!base::TheMemManager().AllocZeroed(&idx->cache, want * 4, 2, &cc, name.c_str(),
                                           base::OwnerVar(&idx->cacheData)))
        FatalSystemErrorExit();
    idx->cacheSize = want * 4;
    idx->windowFilePosition = 0;
    return want;
}

namespace {

// Reads `count` entries of the list from position `first` (from 0), each
// masked and checked as a list's record number (0 when refused).
bool ReadEntries(IndexDeskriptor& idx, uint32_t first, uint32_t count, uint32_t* out, const CallCodeRec& ctx)
{
    uint8_t* bytes = reinterpret_cast<uint8_t*>(out);
    if (!ReadRange(idx, bytes, FilKopf::kSize + 4 * first, count * 4, ctx))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t number = platform::LoadLE32(bytes + 4 * i) & storage::kSelectionNumberMask;
        out[i] = number <= storage::kMaxRecordNumber ? number : 0;
    }
    return true;
}

// Entries read at once outside the window.
constexpr uint32_t kSelectionBlock = 128;

}  // namespace

uint32_t Idx_SelektionNr(BDatei& t, int32_t n, const CallCodeRec& ctx)
{
    IndexDeskriptor* idx = CurrentIndex(t);
    if (!idx)
        return 0;
    const CallCodeRec sc = Push(ctx, storage::kCC_SelektionNr);
    const uint32_t c = Capacity(*idx);
    if (c < 1) {
        if (idx->selectionFileOpen)
            DropFile(*idx);
        return 0;
    }
    if (n < 1 || n > idx->entryCount)
        return 0;
    const uint32_t at = uint32_t(n - 1);
    const uint32_t b = at - at % c;
    if (uint32_t(idx->windowFilePosition) == FilKopf::kSize + 4 * b) {
        Window w(*idx, sc);
        const uint32_t number = w.Data()[at - b] & storage::kSelectionNumberMask;
        return number <= storage::kMaxRecordNumber ? number : 0;
    }
    // Outside the window the list read for the ordinals answers while it is
    // current; else only the block of entries around n is read: a jump (a
    // search, the end of the list, a position found by key) costs one small
    // read, and moving on from there reads the next block.
    const storage::SelectionGlobals::Ordinals& o = g_sel.ordinals;
    if (o.idx == idx && o.changes == g_sel.listChanges && o.count == idx->entryCount && idx->selectionFileOpen &&
        at < o.numbers.size())
        return o.numbers[at];
    storage::SelectionGlobals::Block& k = g_sel.block;
    if (k.idx != idx || k.changes != g_sel.listChanges || at < k.first || at - k.first >= k.entries.size()) {
        if (!idx->selectionFileOpen)
            return 0;
        const uint32_t first = at - at % kSelectionBlock;
        const uint32_t count = std::min<uint32_t>(kSelectionBlock, uint32_t(idx->entryCount) - first);
        k.idx = nullptr;
        k.entries.resize(count);
        if (!ReadEntries(*idx, first, count, k.entries.data(), sc)) {
            DropFile(*idx);
            return 0;
        }
        k.idx = idx;
        k.changes = g_sel.listChanges;
        k.first = first;
    }
    return k.entries[at - k.first];
}

int32_t Idx_SelektionOrdinal(BDatei& t, uint32_t record, const CallCodeRec& ctx)
{
    IndexDeskriptor* idx = CurrentIndex(t);
    if (!idx || record == 0 || idx->entryCount <= 0)
        return -1;
    storage::SelectionGlobals::Ordinals& o = g_sel.ordinals;
    if (o.idx != idx || o.changes != g_sel.listChanges || o.count != idx->entryCount) {
        if (!idx->selectionFileOpen || Capacity(*idx) < 1)
            return -1;
        const CallCodeRec sc = Push(ctx, storage::kCC_SelektionNr);
        const uint32_t count = uint32_t(idx->entryCount);
        o.idx = nullptr;
        std::vector<uint32_t> numbers(count);
        constexpr uint32_t kChunk = 1u << 16;
        for (uint32_t first = 0; first < count; first += kChunk)
            if (!ReadEntries(*idx, first, std::min(kChunk, count - first), numbers.data() + first, sc)) {
                DropFile(*idx);
                return -1;
            }
        const uint32_t highest = count ? *std::max_element(numbers.begin(), numbers.end()) : 0;
        // Record numbers far beyond the list's length are left to the walk.
        if (highest > std::max<uint64_t>(4ull * count, 1u << 20))
            return -1;
        o.ofRecord.assign(size_t(highest) + 1, 0);
        // From the end, so that a number listed twice answers its first place.
        for (uint32_t i = count; i-- > 0;)
            o.ofRecord[numbers[i]] = i + 1;
        o.ofRecord[0] = 0;
        o.numbers = std::move(numbers);
        o.idx = idx;
        o.changes = g_sel.listChanges;
        o.count = int32_t(count);
    }
    return record < o.ofRecord.size() ? int32_t(o.ofRecord[record]) : 0;
}

void Idx_SelectionClose(IndexDeskriptor& idx, const CallCodeRec& ctx)
{
    CloseFile(idx);
    FreeWindow(idx, Push(ctx, storage::kCC_SelectionClose));
}

// ---- the counts ---------------------------------------------------------------------

int32_t Index_GetSatzZahl(BDatei& t, uint32_t fieldOffset, uint8_t fieldLength, uint8_t equal, const CallCodeRec& ctx,
                          uint8_t compareValue, const storage::CountRecordProc& perRecord, int friendCount,
                          BDatei* const* friends)
{
    storage::IndexCountWalk walk(t);
    return Index_GetSatzZahlWith(walk, t, fieldOffset, fieldLength, equal, ctx, compareValue, perRecord, friendCount,
                                 friends);
}

int32_t Index_GetSatzZahlWith(storage::CountWalk& walk, BDatei& t, uint32_t fieldOffset, uint8_t fieldLength,
                              uint8_t equal, const CallCodeRec& ctx, uint8_t compareValue,
                              const storage::CountRecordProc& perRecord, int friendCount, BDatei* const* friends)
{
    const CallCodeRec gc = Push(ctx, storage::kCC_IndexGetSatzZahl);
    IndexDeskriptor* idx = CurrentIndex(t);
    if (!idx)
        return 0;
    ResetSelectionState(*idx);
    WaitCursorOn cursor;
    AccessHeld access(t, friendCount, friends, gc);
    if (!access.Held())
        return 0;
    WalkOver over(walk);
    const uint32_t records = walk.Records(gc);
    idx->entryCount = int32_t(records);
    if (records == 0)
        return 0;
    const uint32_t c = Idx_Cache(t, records, gc);
    idx->currentOrdinal = 1;
    bool mayReuse = true;
    if (!OpenSelectionFile(*idx, 0, mayReuse, gc)) {
        idx->entryCount = 0;
        idx->currentOrdinal = 0;
        return 0;
    }
    const uint32_t fieldWidth = fieldLength == 2 || fieldLength == 4 ? fieldLength : 1;
    // A field that does not lie inside the record buffer is read as 0.
    const bool fieldInside = uint64_t(fieldOffset) + fieldWidth <= RecordCapacity();
    const int32_t changes = t.file.memoryOnly ? int32_t(t.serverChangeCount) : t.kopf.ChangeCount();
    const FilKopf expected = ExpectedHeader(t, uint16_t(fieldOffset), equal, compareValue, 0, changes);
    int32_t count = 0;
    if (mayReuse && idx->selectionReuse && HeaderMatches(*idx, expected, records, count, gc)) {
        idx->windowFilePosition = 0;
    } else {
        ++g_sel.walks;
        FilKopf k = expected;
        k.SetCount(int32_t(records));
        if (!WriteCountHeader(*idx, k, gc))
            return WriteFailed(*idx, gc);
        ListWriter list(*idx, c, gc);
        uint32_t n = walk.First(gc);
        for (uint32_t ordinal = 1; ordinal <= records && n != 0; ++ordinal) {
            bool keep = true;
            if (fieldOffset != 0) {
                keep = perRecord ? ReadShared(walk, n, std::max(t.recordSize1, fieldOffset + fieldWidth), gc)
                                 : ReadShared(walk, n, fieldOffset + fieldWidth, gc, fieldOffset + fieldWidth);
                if (keep) {
                    if (perRecord)
                        perRecord(storage::SelectionRecordBuffer());
                    const uint32_t v =
                        fieldInside ? ReadField(storage::SelectionRecordBuffer(), fieldOffset, uint8_t(fieldWidth)) : 0;
                    keep = equal ? v == compareValue : v != compareValue;
                }
            }
            if (keep) {
                if (!list.Append(n))
                    return WriteFailed(*idx, gc);
                ++count;
            }
            n = walk.Next(gc);
        }
        if (!list.Finish())
            return WriteFailed(*idx, gc);
        if (uint32_t(count) != records) {
            k.SetCount(count);
            if (!WriteCountHeader(*idx, k, gc))
                return WriteFailed(*idx, gc);
        }
        if (!CutFile(*idx, count))
            return WriteFailed(*idx, gc);
    }
    idx->entryCount = count;
    idx->selectionState = 2;
    idx->listValid = 1;
    idx->currentOrdinal = 1;
    idx->selectionField = fieldOffset;
    idx->selectionEqual = equal;
    if (count != 0) {
        GoFirst(walk, t, *idx, count, gc);
        idx->selectionReuse = mayReuse ? 1 : 0;
    }
    return count;
}

int32_t Index_CountWithProc(BDatei& t, const storage::CountTestProc& test, const storage::CountStartProc& start,
                            const storage::CountEndProc& end, uint8_t fileNumber, uint8_t reuse, const CallCodeRec& ctx,
                            int friendCount, BDatei* const* friends, uint8_t initialLevel, uint32_t reach)
{
    storage::IndexCountWalk walk(t);
    return Index_CountWithProcWith(walk, t, test, start, end, fileNumber, reuse, ctx, friendCount, friends,
                                   initialLevel, reach);
}

int32_t Index_CountWithProcWith(storage::CountWalk& walk, BDatei& t, const storage::CountTestProc& test,
                                const storage::CountStartProc& start, const storage::CountEndProc& end,
                                uint8_t fileNumber, uint8_t reuse, const CallCodeRec& ctx, int friendCount,
                                BDatei* const* friends, uint8_t initialLevel, uint32_t reach)
{
    const CallCodeRec pc = Push(ctx, storage::kCC_CountWithProc);
    IndexDeskriptor* idx = CurrentIndex(t);
    if (!idx)
        return 0;
    ResetSelectionState(*idx);
    WaitCursorOn cursor;
    int32_t result = 0;
    {
        AccessHeld access(t, friendCount, friends, pc);
        if (!access.Held())
            return 0;
        WalkOver over(walk);
        const uint32_t records = walk.Records(pc);
        idx->entryCount = int32_t(records);
        if (records == 0)
            return 0;
        const uint32_t c = Idx_Cache(t, records, pc);
        idx->currentOrdinal = 1;
        bool mayReuse = true;
        if (!OpenSelectionFile(*idx, fileNumber, mayReuse, pc)) {
            idx->entryCount = 0;
            idx->currentOrdinal = 0;
            return 0;
        }
        const uint32_t recordSize = t.recordSize1;
        const int32_t changes = t.file.memoryOnly ? idx->changeCount : t.kopf.ChangeCount();
        const FilKopf expected = ExpectedHeader(t, uint16_t(recordSize), 0, 0, fileNumber, changes);
        int32_t count = 0;
        uint8_t level = std::min<uint8_t>(initialLevel, 3);
        if (mayReuse && reuse && HeaderMatches(*idx, expected, records, count, pc)) {
            idx->windowFilePosition = 0;
            level = 0;
        } else {
            ++g_sel.walks;
            FilKopf k = expected;
            k.SetCount(int32_t(records));
            if (!WriteCountHeader(*idx, k, pc))
                return WriteFailed(*idx, pc);
            if (start && !start(pc)) {
                idx->entryCount = 0;
                idx->currentOrdinal = 0;
                return 0;
            }
            ListWriter list(*idx, c, pc);
            uint32_t exact = 0, s3 = 0, s4 = 0, s5 = 0;
            uint32_t n = walk.First(pc);
            for (uint32_t ordinal = 1; ordinal <= records && n != 0; ++ordinal) {
                if (ReadShared(walk, n, reach ? std::min(reach, recordSize) : recordSize, pc, reach)) {
                    const int cls = test(storage::SelectionRecordBuffer(), Push(pc, storage::kCC_SelectionTest));
                    uint32_t entry = 0;
                    bool add = false;
                    if (cls == 2) {
                        if (exact == 0 && level == 0 && s3 + s4 + s5 != 0) {
                            list.Compact([](uint32_t e) { return e < 0x40000000u; });
                            s3 = s4 = s5 = 0;
                        }
                        ++exact;
                        entry = n;
                        add = true;
                    } else if (cls == 3 && (level >= 1 || (level == 0 && exact == 0 && s3 < 100))) {
                        ++s3;
                        entry = n | (1u << kClassShift);
                        add = true;
                    } else if (cls == 4 && (level >= 2 || (level == 0 && exact == 0 && s3 + s4 < 100))) {
                        ++s4;
                        entry = n | (2u << kClassShift);
                        add = true;
                    } else if (cls == 5 && (level == 3 || (level == 0 && exact == 0 && s3 + s4 + s5 < 100))) {
                        ++s5;
                        entry = n | (3u << kClassShift);
                        add = true;
                    }
                    if (add && !list.Append(entry))
                        return WriteFailed(*idx, pc);
                }
                n = walk.Next(pc);
            }
            if (exact == 0 && level == 0) {
                uint8_t chosen = 0;
                uint32_t covered = 0;
                if (s3 >= 1 && s3 <= 100) {
                    chosen = 1;
                    covered = s3;
                }
                if ((chosen == 0 || covered < 3) && s4 > 0 && s3 + s4 <= 100) {
                    chosen = 2;
                    covered = s3 + s4;
                }
                if ((chosen == 0 || covered < 3) && s5 > 0 && s3 + s4 + s5 <= 100) {
                    chosen = 3;
                    covered = s3 + s4 + s5;
                }
                if (chosen != 0 && AskYesNo(storage::kSimilarQuestion)) {
                    level = chosen;
                    list.Compact([chosen](uint32_t e) { return (e >> kClassShift) <= chosen; });
                    count = int32_t(covered);
                } else {
                    list.Compact([](uint32_t) { return false; });
                    count = 0;
                    level = 0;
                }
            } else {
                count = int32_t(exact + (level >= 1 ? s3 : 0) + (level >= 2 ? s4 : 0) + (level >= 3 ? s5 : 0));
            }
            if (!list.Finish())
                return WriteFailed(*idx, pc);
            if (uint32_t(count) != records) {
                k.SetCount(count);
                if (!WriteCountHeader(*idx, k, pc))
                    return WriteFailed(*idx, pc);
            }
            if (!CutFile(*idx, count))
                return WriteFailed(*idx, pc);
        }
        idx->entryCount = count;
        idx->selectionState = uint8_t(level + 2);
        idx->listValid = 1;
        idx->currentOrdinal = 1;
        idx->selectionField = recordSize;
        idx->selectionEqual = 0;
        if (count != 0) {
            GoFirst(walk, t, *idx, count, pc);
            idx->selectionReuse = mayReuse ? 1 : 0;
        }
        result = count;
    }
    if (end)
        end(pc);
    return result;
}
