#include "storage/access/accessstate.h"

#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/callcode/guards.h"
#include "base/services/serverservices.h"
#include "storage/access/callcodes_access.h"
#include "storage/blockfile/bat.h"
#include "storage/blockfile/changecount.h"
#include "storage/blockfile/errors.h"
#include "storage/blockfile/fileimage.h"
#include "storage/blockfile/fileio.h"
#include "storage/blockfile/imageuse.h"
#include "storage/blockfile/state.h"
#include "storage/blockfile/tablehelpers.h"
#include "storage/index/cursor.h"
#include "storage/index/indexfile.h"
#include "storage/locks/regionlock.h"
#include "storage/open/open.h"
#include "storage/records/locklist.h"
#include "storage/services/serverclient.h"

namespace {

// Which region lock an open took (local multi-user tables).
enum class TookLock : uint8_t { kNone, kShared, kExclusive };

struct Frame {
    bool changed = false;
    int32_t kind = storage::kAccessNone;
    int32_t level = storage::kLevelNone;
    uint64_t holder = 0;
    TookLock lock = TookLock::kNone;
};

// One table's frames. Its room only grows (kept while the table is known), so
// that a push finds room at once after the first few accesses; the growth is
// kept out of the push's way.
class FrameStack {
public:
    void Push(const Frame& f)
    {
        if (size_ == room_.size()) [[unlikely]]
            Grow();
        room_[size_++] = f;
    }
    // False when the stack is empty.
    bool Pop(Frame& out)
    {
        if (size_ == 0)
            return false;
        out = room_[--size_];
        return true;
    }
    size_t Size() const { return size_; }

private:
    [[gnu::noinline]] void Grow() { room_.resize(room_.size() * 2 + 8); }

    std::vector<Frame> room_;
    size_t size_ = 0;
};

// The frame stacks of the tables. A table's stack stays in the map when it
// empties (its storage kept), so that an access per call allocates nothing; the
// table met last is found without a lookup (the lookup of another table is kept
// out of the callers' way). Dropped when the table is forgotten.
class FrameStacks {
public:
    FrameStack& Of(const BDatei& t) { return last_ == &t ? *lastStack_ : OfAnother(t); }
    FrameStack* Find(const BDatei& t) { return last_ == &t ? lastStack_ : FindAnother(t); }
    void Forget(const BDatei& t)
    {
        if (last_ == &t) {
            last_ = nullptr;
            lastStack_ = nullptr;
        }
        stacks_.erase(&t);
    }
    void Clear()
    {
        last_ = nullptr;
        lastStack_ = nullptr;
        stacks_.clear();
    }

private:
    [[gnu::noinline]] FrameStack& OfAnother(const BDatei& t)
    {
        lastStack_ = &stacks_[&t];  // a node's value stays where it is while the node lives
        last_ = &t;
        return *lastStack_;
    }
    [[gnu::noinline]] FrameStack* FindAnother(const BDatei& t)
    {
        auto it = stacks_.find(&t);
        return it == stacks_.end() ? nullptr : &it->second;
    }

    std::unordered_map<const BDatei*, FrameStack> stacks_;
    const BDatei* last_ = nullptr;
    FrameStack* lastStack_ = nullptr;
};

// At namespace scope, so that a call finds it without a first-use test.
FrameStacks g_frames;
FrameStacks& Frames() { return g_frames; }

storage::IdxRebuildHook g_rebuildHook = nullptr;

// Results of ReloadIfChanged.
constexpr int kReloadFailed = 0;
constexpr int kReloadDone = 1;
constexpr int kReloadNeedsRange = 2;  // a torn index or chain needs mending under the exclusive range
int ReloadIfChanged(BDatei& t, bool exclusive, const CallCodeRec& ctx);
// Tables whose last re-read found a torn index or a damaged chain (a writer
// that died in the middle of a change) that it could not mend yet: the next
// re-read reads the files again, whatever the counters say.
std::unordered_set<const BDatei*> t_tornSeen;

std::unordered_set<const BDatei*>& Opening()
{
    static std::unordered_set<const BDatei*> opening;
    return opening;
}

bool LocalMultiUserAccess(const BDatei& t) { return t.multiUser && !storage::TableInServerMode(t); }

using storage::ShareOf;

void PushFrame(BDatei& t, bool changed, TookLock lock)
{
    Frame f;
    f.changed = changed;
    f.kind = t.accessKind;
    f.level = t.accessLevel;
    f.holder = t.accessHolder;
    f.lock = lock;
    Frames().Of(t).Push(f);
    if (changed) {
        t.savedAccessKind = f.kind;
        t.savedAccessLevel = f.level;
        t.savedAccessHolder = f.holder;
    }
}

// Pops the top frame; false when the table has none.
bool PopFrame(const BDatei& t, Frame& out)
{
    FrameStack* stack = Frames().Find(t);
    return stack && stack->Pop(out);
}

// Writes the index changes held within a held write access and stops holding
// them: before the region lock is released or lowered and at the access's end.
void EndHeldIndexWrites(BDatei& t, const CallCodeRec& ctx)
{
    for (uint8_t i = 0; i < t.indexCount && i < storage::kMaxIndexes; ++i)
        storage::WriteHeldIndexWrites(t.indexes[i], true, ctx);
}

// A held write access on a local table (and a call's own one under
// write-through) holds back its index writes (see HoldIndexWrites): no other
// process reads the files until it ends.
void HoldIndexWritesOf(BDatei& t)
{
    if (t.accessKind == storage::kAccessNone || t.accessLevel != storage::kLevelWrite ||
        storage::TableInServerMode(t) || Idx_InTransaction(t))
        return;
    for (uint8_t i = 0; i < t.indexCount && i < storage::kMaxIndexes; ++i)
        storage::HoldIndexWrites(t.indexes[i]);
}

void ReleaseTookLock(BDatei& t, TookLock lock)
{
    if (t.file.handle == platform::kInvalidFileHandle)
        return;
    if (lock == TookLock::kExclusive)
        EndHeldIndexWrites(t, Push(CallCodeRec(0), storage::kCC_AccZugriffEnde));
    if (lock == TookLock::kShared) {
        FileSub_FreigabeGeteilt(t.file.handle, t.sharedLockSlot);
    } else if (lock == TookLock::kExclusive) {
        storage::DisarmCountRaise(t);
        FileSub_FreigabeExklusiv(t.file.handle);
    }
}

// Takes the region lock of a level on a local multi-user table, when none is
// held yet (the current level 0). 0 taken, 2 given up.
int TakeLock(BDatei& t, int32_t level, TookLock& took)
{
    took = TookLock::kNone;
    if (!LocalMultiUserAccess(t) || t.file.handle == platform::kInvalidFileHandle)
        return storage::kRegionTaken;
    const std::string name = storage::PoolText(t.file.fileName);
    if (level == storage::kLevelWrite) {
        if (FileSub_SperreExklusiv(t.file.handle, name.c_str(), nullptr, storage::kGiveUpNever) !=
            storage::kRegionTaken)
            return storage::kRegionGivenUp;
        took = TookLock::kExclusive;
    } else {
        if (FileSub_SperreGeteilt(t.file.handle, t.sharedLockSlot, name.c_str(), nullptr) != storage::kRegionTaken)
            return storage::kRegionGivenUp;
        took = TookLock::kShared;
    }
    return storage::kRegionTaken;
}

// Asks the server for an access on the table and its friends, with the data
// and index images (the index module's accesses always carry both). A refusal
// names its holder in the caller's lock-holder record, when it gave one.
// With key data (the caller's record) and its flag, the cursor of the current
// index is put back on its record after new data arrived.
int OpenOnServer(BDatei& t, int mode, int reload, int friendCount, BDatei* const* friends, const CallCodeRec& ctx,
                 const uint8_t* keyData = nullptr, bool keyDataFlag = false)
{
    return storage::StorageServer().Idx_Server_Oeffne(t, uint8_t(mode), uint8_t(reload),
                                                      uint16_t(friendCount > 0 ? friendCount : 0), friends,
                                                      ctx.lockInfo, ctx, keyData, keyDataFlag);
}

using storage::ServerContext;

// The local open of a new level from none or performance: the lock, then the
// re-read of what another process changed. Result 1, or 2 when given up.
int OpenLocal(BDatei& t, int32_t level, TookLock& took, const CallCodeRec& ctx)
{
    if (t.accessLevel != storage::kLevelNone &&
        !(t.accessLevel == storage::kLevelPerformance && level == storage::kLevelWrite)) {
        took = TookLock::kNone;
        return storage::kIdxAccessOk;
    }
    // A performance level holds its shared slot; a write over it needs the range.
    if (t.accessLevel == storage::kLevelPerformance && LocalMultiUserAccess(t)) {
        took = TookLock::kNone;
        const std::string name = storage::PoolText(t.file.fileName);
        if (FileSub_Bereichssperre(storage::kRegionSharedToExclusive, t.file.handle, t.sharedLockSlot, name.c_str(),
                                   nullptr, storage::kGiveUpNever) != storage::kRegionTaken)
            return storage::kIdxAccessGivenUp;
        took = TookLock::kExclusive;
    } else if (TakeLock(t, level, took) != storage::kRegionTaken) {
        return storage::kIdxAccessGivenUp;
    }
    if (!LocalMultiUserAccess(t))
        return storage::kIdxAccessOk;
    int reload = ReloadIfChanged(t, took == TookLock::kExclusive, ctx);
    if (reload == kReloadNeedsRange) {
        // A torn index or a chain left half changed is mended under the
        // exclusive range, then the shared slot is taken again.
        const std::string name = storage::PoolText(t.file.fileName);
        if (FileSub_Bereichssperre(storage::kRegionSharedToExclusive, t.file.handle, t.sharedLockSlot, name.c_str(),
                                   nullptr, storage::kGiveUpNever) == storage::kRegionTaken) {
            reload = ReloadIfChanged(t, true, ctx);
            storage::DisarmCountRaise(t);  // armed by a mend; this access writes nothing
            FileSub_Bereichssperre(storage::kRegionExclusiveToShared, t.file.handle, t.sharedLockSlot, name.c_str(),
                                   nullptr, storage::kGiveUpNever);
        }
    }
    if (reload != kReloadDone) {
        ReleaseTookLock(t, took);
        took = TookLock::kNone;
        return storage::kIdxAccessGivenUp;
    }
    // Other processes learn of this access's changes from the counter on the
    // disk: it goes there before the first of them (changecount.h), so that a
    // writer that dies, or whose own header write fails, still leaves the sign.
    if (took == TookLock::kExclusive)
        storage::ArmCountRaise(t);
    return storage::kIdxAccessOk;
}

void SetState(BDatei& t, int32_t kind, int32_t level, const CallCodeRec& ctx)
{
    t.accessKind = kind;
    t.accessLevel = level;
    t.accessHolder = ctx.code;
}

// The end's release of a frame's lock; a write taken over a performance level
// goes back to the shared slot. A frame whose open took no lock gives none back.
void ReleaseFrame(BDatei& t, const Frame& f)
{
    if (f.lock == TookLock::kNone)
        return;
    if (f.lock == TookLock::kExclusive && f.level == storage::kLevelPerformance && LocalMultiUserAccess(t)) {
        EndHeldIndexWrites(t, Push(CallCodeRec(0), storage::kCC_AccZugriffEnde));
        storage::DisarmCountRaise(t);
        const std::string name = storage::PoolText(t.file.fileName);
        FileSub_Bereichssperre(storage::kRegionExclusiveToShared, t.file.handle, t.sharedLockSlot, name.c_str(),
                               nullptr, storage::kGiveUpNever);
        return;
    }
    ReleaseTookLock(t, f.lock);
}

// Everything a forced end or a give-up releases: the lock of the current level.
void ReleaseAll(BDatei& t, const CallCodeRec& ctx)
{
    if (!t.multiUser)
        return;
    if (storage::TableInServerMode(t)) {
        if (t.accessLevel >= storage::kLevelRead)
            storage::StorageServer().Server_Freigabe(t, 0, nullptr, ctx);
        return;
    }
    if (t.accessLevel == storage::kLevelWrite)
        ReleaseTookLock(t, TookLock::kExclusive);
    else if (t.accessLevel != storage::kLevelNone)
        ReleaseTookLock(t, TookLock::kShared);
}

bool AccessOpenIndexFile(BDatei& t, IndexDeskriptor& idx, const CallCodeRec& ctx)
{
    const std::string name = storage::PoolText(idx.file.fileName);
    const platform::FileHandle h = platform::CreateFile(name, platform::kFileRead | platform::kFileWrite, ShareOf(t),
                                                        platform::kOpenExisting, storage::DataFileOpenFlags());
    if (h == platform::kInvalidFileHandle) {
        storage::BlockFileError(storage::kErrIndexOpen, false, ctx, {storage::OSText(name)});
        return false;
    }
    idx.file.handle = h;
    idx.fileOpen = 1;
    return true;
}

// Reads a whole index file into its image and sets every known size.
bool ReadWhole(storage::FilePart& fp, const CallCodeRec& ctx)
{
    storage::ImageUse use(fp.image, ctx);
    uint64_t size = 0;
    if (!platform::GetFileSize(fp.handle, &size) || size > storage::kMaxDataFileSize)
        return false;
    if (!storage::GrowImage(fp, uint32_t(size) + fp.growthReserve, ctx) ||
        !FileSub_LeseDateiImage(fp, uint32_t(size), ctx))
        return false;
    for (int32_t& k : fp.knownSize)
        k = int32_t(size);
    FileSub_LoescheBereiche(fp.changedRanges);
    return true;
}

}  // namespace

storage::IdxOpeningScope::IdxOpeningScope(const BDatei& table) : table_(table), outer_(Opening().insert(&table).second)
{
}
storage::IdxOpeningScope::~IdxOpeningScope()
{
    if (outer_)
        Opening().erase(&table_);
}

bool Idx_InTransaction(const BDatei& t) { return t.file.deferredWrite != 0; }

size_t Idx_AccessDepth(const BDatei& t)
{
    const FrameStack* stack = Frames().Find(t);
    return stack ? stack->Size() : 0;
}

void Idx_AccessForget(BDatei& t)
{
    storage::DisarmCountRaise(t);
    Frames().Forget(t);
    for (uint8_t i = 0; i < t.indexCount && i < storage::kMaxIndexes; ++i)
        storage::ForgetHeldIndexWrites(&t.indexes[i].file);
}
void storage::ResetAccessState()
{
    Frames().Clear();
    storage::ForgetHeldIndexWrites(nullptr);
    Opening().clear();
    storage::ResetCountRaise();
    g_rebuildHook = nullptr;
}
void storage::SetIdxRebuildHook(storage::IdxRebuildHook hook) { g_rebuildHook = hook; }

bool Idx_OeffneDateien(BDatei& t, const CallCodeRec& ctx)
{
    if (storage::TableInServerMode(t))
        return true;
    const CallCodeRec rc = Push(ctx, storage::kCC_AccOeffneDateien);
    if (!t.dataFileOpen && !FileSub_OeffneDatei(t, rc))
        return false;
    for (uint8_t i = 0; i < t.indexCount; ++i) {
        IndexDeskriptor& idx = t.indexes[i];
        if (idx.file.memoryOnly || idx.file.handle != platform::kInvalidFileHandle)
            continue;
        // A table being opened opens its index files itself.
        if (Opening().count(&t))
            return true;
        if (!AccessOpenIndexFile(t, idx, rc))
            return false;
    }
    return true;
}

bool Idx_NeuLadenWennGeaendert(BDatei& t, const CallCodeRec& ctx)
{
    return ReloadIfChanged(t, t.accessLevel == storage::kLevelWrite, ctx) == kReloadDone;
}

namespace {

int ReloadIfChangedInner(BDatei& t, bool exclusive, const CallCodeRec& ctx);

// The re-read runs with the level of the lock held, so that the record layer's
// reads and the rebuild of a torn index find their access.
int ReloadIfChanged(BDatei& t, bool exclusive, const CallCodeRec& ctx)
{
    const int32_t kind = t.accessKind, level = t.accessLevel;
    t.accessKind = storage::kAccessCall;
    t.accessLevel = exclusive ? storage::kLevelWrite : storage::kLevelRead;
    const int r = ReloadIfChangedInner(t, exclusive, ctx);
    t.accessKind = kind;
    t.accessLevel = level;
    return r;
}

int ReloadIfChangedInner(BDatei& t, bool exclusive, const CallCodeRec& ctx)
{
    const CallCodeRec rc = Push(ctx, storage::kCC_AccNeuLaden);
    DTAKopf disk;
    const uint8_t silent = storage::BlockFiles().silent;
    storage::BlockFiles().silent = 1;
    const bool read = FileSub_LeseFilBereich(t.file.handle, "", disk.bytes, 0, DTAKopf::kSize, rc);
    storage::BlockFiles().silent = silent;
    if (!read)
        return kReloadFailed;
    bool same = disk.ChangeCount() == t.kopf.ChangeCount() && disk.ChangeCount2() == t.kopf.ChangeCount2() &&
                !t_tornSeen.count(&t);
    // A process that died inside an index change may have left no trace in the
    // data file's header but the index file's marker 0.
    for (uint8_t i = 0; i < t.indexCount && same; ++i) {
        const IndexDeskriptor& idx = t.indexes[i];
        if (idx.file.handle == platform::kInvalidFileHandle || idx.tornMark || idx.file.memoryOnly)
            continue;
        uint8_t marker = IndexKopf::kMarkerConsistent;
        storage::BlockFiles().silent = 1;
        if (FileSub_LeseFilBereich(idx.file.handle, "", &marker, 0, 1, rc) && marker != IndexKopf::kMarkerConsistent)
            same = false;
        storage::BlockFiles().silent = silent;
    }
    if (same)
        return kReloadDone;
    storage::TableImagesUse images(t, rc);
    // The data file as the open reads it: a chain that a writer's death left
    // half changed is mended before anything here relies on it, or the re-read
    // waits for the exclusive range to mend it. An image that could not be
    // read or mended is read again at the next access, whatever the counters
    // say.
    const storage::ReadAgain data = storage::ReadDataFileAgain(t, exclusive, rc);
    if (data == storage::ReadAgain::kFailed) {
        t_tornSeen.insert(&t);
        return kReloadFailed;
    }
    if (data == storage::ReadAgain::kNeedsRange) {
        t_tornSeen.insert(&t);
        return kReloadNeedsRange;
    }
    // A mended chain may hold its records in other blocks or under other
    // numbers than the indexes say: they are all built again, as the open does.
    const bool mended = data == storage::ReadAgain::kMended;
    bool torn = mended;
    for (uint8_t i = 0; i < t.indexCount; ++i) {
        IndexDeskriptor& idx = t.indexes[i];
        if (idx.file.handle == platform::kInvalidFileHandle && !AccessOpenIndexFile(t, idx, rc))
            return kReloadFailed;
        if (!ReadWhole(idx.file, rc) || !IndexSub_GetIndex(idx.file, idx.kopf.bytes, rc))
            return kReloadFailed;
        idx.headerChanged = 0;
        idx.tornMark = 0;
        idx.damaged = 0;
        idx.checkReported = 0;
        storage::CursorLoosen(idx);
        idx.currentOrdinal = 0;
        if (idx.kopf.Marker() != IndexKopf::kMarkerConsistent)
            torn = true;
    }
    if (!torn || !g_rebuildHook) {
        t_tornSeen.erase(&t);
        return kReloadDone;
    }
    // A writer died inside a change: the rebuild needs the range alone.
    if (!exclusive) {
        t_tornSeen.insert(&t);
        return kReloadNeedsRange;
    }
    t_tornSeen.erase(&t);
    return g_rebuildHook(t, mended, rc) ? kReloadDone : kReloadFailed;
}

}  // namespace

int Idx_Oeffne_R(BDatei& t, const uint8_t* keyData, int type, const CallCodeRec& ctx, bool keyDataFlag)
{
    CLevelSetObj level;
    const CallCodeRec rc = Push(ctx, storage::kCC_AccOeffneR);
    if (!Idx_OeffneDateien(t, rc)) {
        Server_Protokolleintrag("Funktion Idx_Oeffne_R", rc);
        return storage::kIdxAccessNoFiles;
    }
    t.accessed = 1;
    const bool unchanged =
        Idx_InTransaction(t) || t.accessLevel == storage::kLevelWrite ||
        (type != 2 && (t.accessKind == storage::kAccessHeld || t.accessLevel == storage::kLevelRead ||
                       t.accessLevel == storage::kLevelReadForWrite));
    if (unchanged) {
        PushFrame(t, false, TookLock::kNone);
        return storage::kIdxAccessOk;
    }
    const int32_t newLevel = type == 2 ? storage::kLevelReadForWrite : storage::kLevelRead;
    if (storage::TableInServerMode(t)) {
        const int mode = type == 0 ? 1 : (type == 1 ? 3 : 4);
        const int answer = OpenOnServer(t, mode, type, 0, nullptr, ServerContext(rc, 100'000), keyData, keyDataFlag);
        if (answer != 1) {
            t.accessKind = storage::kAccessNone;
            t.accessLevel = storage::kLevelNone;
            return answer == 6 ? 186 : answer == 7 ? 187 : answer == 4 ? 185 : 2;
        }
        PushFrame(t, true, TookLock::kNone);
        SetState(t, storage::kAccessCall, newLevel, ctx);
        return storage::kIdxAccessOk;
    }
    TookLock took = TookLock::kNone;
    if (t.accessLevel == storage::kLevelNone && OpenLocal(t, newLevel, took, rc) != storage::kIdxAccessOk)
        return storage::kIdxAccessGivenUp;
    PushFrame(t, true, took);
    SetState(t, storage::kAccessCall, newLevel, ctx);
    return storage::kIdxAccessOk;
}

int Idx_Oeffne_Performance(BDatei& t, const uint8_t* keyData, const CallCodeRec& ctx, bool noShortcut)
{
    CLevelSetObj level;
    const CallCodeRec rc = Push(ctx, storage::kCC_AccOeffnePerf);
    if (!Idx_OeffneDateien(t, rc)) {
        Server_Protokolleintrag("Funktion Idx_Oeffne_Performance", rc);
        return storage::kIdxAccessNoFiles;
    }
    t.accessed = 1;
    if (Idx_InTransaction(t) || t.accessKind == storage::kAccessHeld || t.accessLevel != storage::kLevelNone) {
        PushFrame(t, false, TookLock::kNone);
        return storage::kIdxAccessOk;
    }
    if (storage::TableInServerMode(t)) {
        // With key data the cursor goes back on its record when new data arrive.
        const int answer =
            OpenOnServer(t, 1, noShortcut ? 1 : 0, 0, nullptr, ServerContext(rc, 100'000), keyData, keyData != nullptr);
        if (answer != 1) {
            t.accessKind = storage::kAccessNone;
            t.accessLevel = storage::kLevelNone;
            return answer;
        }
        PushFrame(t, true, TookLock::kNone);
        SetState(t, storage::kAccessCall, storage::kLevelPerformance, ctx);
        return storage::kIdxAccessOk;
    }
    TookLock took = TookLock::kNone;
    if (OpenLocal(t, storage::kLevelPerformance, took, rc) != storage::kIdxAccessOk)
        return storage::kIdxAccessGivenUp;
    PushFrame(t, true, took);
    SetState(t, storage::kAccessCall, storage::kLevelPerformance, ctx);
    return storage::kIdxAccessOk;
}

int Idx_Oeffne_PerformanceWithFriends(BDatei& t, int friendCount, BDatei* const* friends, bool& allFriendsNew,
                                      const CallCodeRec& ctx)
{
    allFriendsNew = false;
    const CallCodeRec rc = Push(ctx, storage::kCC_AccOeffnePerf);
    if (!storage::TableInServerMode(t))
        return Idx_Oeffne_Performance(t, nullptr, ctx);
    if (!Idx_OeffneDateien(t, rc)) {
        Server_Protokolleintrag("Funktion Idx_Oeffne_PerformanceWithFriends", rc);
        return storage::kIdxAccessNoFiles;
    }
    if (Idx_InTransaction(t) || t.accessKind == storage::kAccessHeld || t.accessLevel != storage::kLevelNone) {
        PushFrame(t, false, TookLock::kNone);
        return storage::kIdxAccessOk;
    }
    allFriendsNew = true;
    for (int i = 0; i < friendCount; ++i)
        if (friends[i]->accessLevel > storage::kLevelNone)
            allFriendsNew = false;
    const int answer = OpenOnServer(t, 1, 0, friendCount, friends, ServerContext(rc, 100'000));
    if (answer != 1) {
        SetState(t, storage::kAccessNone, storage::kLevelNone, ctx);
        for (int i = 0; i < friendCount; ++i)
            SetState(*friends[i], storage::kAccessNone, storage::kLevelNone, ctx);
        return answer;
    }
    PushFrame(t, true, TookLock::kNone);
    SetState(t, storage::kAccessCall, storage::kLevelPerformance, ctx);
    for (int i = 0; i < friendCount; ++i) {
        PushFrame(*friends[i], true, TookLock::kNone);
        SetState(*friends[i], storage::kAccessHeld, storage::kLevelPerformance, ctx);
    }
    return storage::kIdxAccessOk;
}

int Idx_Oeffne_W(BDatei& t, const uint8_t* keyData, int serverAccessMode, int option, const CallCodeRec& ctx)
{
    (void)option;
    CLevelSetObj level;
    const CallCodeRec rc = Push(ctx, storage::kCC_AccOeffneW);
    if (!Idx_OeffneDateien(t, rc)) {
        Server_Protokolleintrag("Funktion Idx_Oeffne_W", rc);
        return storage::kIdxAccessNoFiles;
    }
    t.accessed = 1;
    if (Idx_InTransaction(t) || t.accessLevel == storage::kLevelWrite) {
        PushFrame(t, false, TookLock::kNone);
        return storage::kIdxAccessOk;
    }
    const bool fromRead = t.accessLevel == storage::kLevelRead || t.accessLevel == storage::kLevelReadForWrite;
    if (fromRead && LocalMultiUserAccess(t))
        return storage::kIdxAccessRefused;
    const int32_t kind = fromRead ? t.accessKind : storage::kAccessCall;
    if (storage::TableInServerMode(t)) {
        const int answer =
            OpenOnServer(t, serverAccessMode, 1, 0, nullptr, ServerContext(rc, 200'000), keyData, keyData != nullptr);
        if (answer != 1) {
            t.accessKind = storage::kAccessNone;
            t.accessLevel = storage::kLevelNone;
            return answer;
        }
        PushFrame(t, true, TookLock::kNone);
        SetState(t, kind, storage::kLevelWrite, ctx);
        return storage::kIdxAccessOk;
    }
    TookLock took = TookLock::kNone;
    if (!fromRead && OpenLocal(t, storage::kLevelWrite, took, rc) != storage::kIdxAccessOk)
        return storage::kIdxAccessGivenUp;
    PushFrame(t, true, took);
    SetState(t, kind, storage::kLevelWrite, ctx);
    // Under write-through every index write waits for the disk: a call's own
    // write access holds them back as a held one does, so that they go to the
    // disk together at its end.
    if (kind == storage::kAccessCall && storage::BlockFiles().durability == storage::Durability::kWriteThrough)
        HoldIndexWritesOf(t);
    return storage::kIdxAccessOk;
}

storage::AccessEnd Idx_SchreibeKoepfe(BDatei& t, const CallCodeRec& ctx, bool force)
{
    if (Idx_InTransaction(t))
        return storage::AccessEnd::kDurable;
    const CallCodeRec rc = Push(ctx, storage::kCC_AccSchreibeKoepfe);
    const bool local = !storage::TableInServerMode(t);
    const bool moved = uint32_t(t.kopf.ChangeCount()) != t.changeCountAtFlush;
    const bool dataOpen = t.dataFileOpen && t.file.handle != platform::kInvalidFileHandle;
    // A call inside a held access ends no access: the records it wrote become
    // durable with the others at the held access's end (its release or the
    // close), which also writes the index headers.
    const bool ends = t.accessKind == storage::kAccessCall || force;
    bool written = false;
    storage::AccessEnd result = storage::AccessEnd::kDurable;
    // Under write-through the index headers and the data file's header that
    // follows them need not wait for one another.
    std::optional<storage::HostWriteRound> headers;
    if (ends) {
        IndexDeskriptor* set[storage::kMaxIndexes];
        uint8_t n = 0;
        for (uint8_t i = 0; i < t.indexCount; ++i) {
            IndexDeskriptor& idx = t.indexes[i];
            if (!idx.headerChanged && !idx.tornMark)
                continue;
            if (local && !idx.file.memoryOnly && idx.file.handle == platform::kInvalidFileHandle &&
                !AccessOpenIndexFile(t, idx, rc))
                continue;
            set[n++] = &idx;
        }
        // The records reach the disk before an index file's marker says that
        // the index describes them; the index bodies are flushed beside them.
        const bool flushData =
            local && dataOpen && (moved || uint32_t(t.kopf.ChangeCount2()) != t.changeCount2AtAccessEnd);
        // The index headers carry the data file's counter: it is raised on the
        // disk before they are built, when nothing else of this access has.
        if (n > 0 && local)
            storage::RaiseCountBeforeChange(t, rc);
        headers.emplace();
        const storage::HeadersFlushed flushed =
            storage::IndexSub_SchreibeKoepfe(std::span(set, n), flushData ? &t.file : nullptr, t.kopf, rc);
        if (flushed.data && flushData) {
            t.changeCountAtFlush = uint32_t(t.kopf.ChangeCount());
            t.changeCount2AtAccessEnd = uint32_t(t.kopf.ChangeCount2());
        }
        if (!flushed.data)
            result = storage::AccessEnd::kDataFileNotFlushed;
        else if (!flushed.bodies)
            result = storage::AccessEnd::kIndexFileNotFlushed;
        written = n > 0;
    }
    if (!dataOpen)
        return result;
    if (local) {
        if (written) {
            t.kopf.SetChangeCount2(t.kopf.ChangeCount2() + 1);
            FileSub_SchreibeKopf(t, false, rc);
        }
        headers.reset();
        if (!ends)
            return result;
        // The second counter only tells other processes to read the index
        // headers again; it is written without a flush of its own. A failed
        // flush is tried again at the next access's end; the access that met
        // it has been told, whatever this try gives.
        if (uint32_t(t.kopf.ChangeCount()) != t.changeCountAtFlush && FileSub_Flush(t.file))
            t.changeCountAtFlush = uint32_t(t.kopf.ChangeCount());
        t.changeCount2AtAccessEnd = uint32_t(t.kopf.ChangeCount2());
    } else if (moved) {
        headers.reset();
        FileSub_Flush(t.file);
        t.changeCountAtFlush = uint32_t(t.kopf.ChangeCount());
    }
    return result;
}

// Whether the end of a read access (or of any access) has nothing to write or
// flush: no index header is changed or marked torn, both change counters stand
// where the last flush and the last access end left them, and no write round is
// open (a new round would first make what an open one noted). Idx_SchreibeKoepfe
// would then write nothing, flush nothing and change nothing.
namespace {
bool ReadEndWritesNothing(const BDatei& t)
{
    if (uint32_t(t.kopf.ChangeCount()) != t.changeCountAtFlush ||
        uint32_t(t.kopf.ChangeCount2()) != t.changeCount2AtAccessEnd || storage::HostWriteRound::Current())
        return false;
    for (uint8_t i = 0; i < t.indexCount; ++i) {
        if (t.indexes[i].headerChanged || t.indexes[i].tornMark)
            return false;
    }
    return true;
}
}  // namespace

storage::AccessEnd Idx_ZugriffEnde(BDatei& t, const CallCodeRec& ctx, bool keepHeld, bool force, bool headersWritten)
{
    const CallCodeRec rc = Push(ctx, storage::kCC_AccZugriffEnde);
    if (Idx_InTransaction(t)) {
        Frame f;
        PopFrame(t, f);
        return storage::AccessEnd::kDurable;
    }
    const storage::AccessEnd result =
        headersWritten || ReadEndWritesNothing(t) ? storage::AccessEnd::kDurable : Idx_SchreibeKoepfe(t, rc, force);
    if (force) {
        EndHeldIndexWrites(t, rc);
        ReleaseAll(t, rc);
        Idx_AccessForget(t);
        t.accessKind = storage::kAccessNone;
        t.accessLevel = storage::kLevelNone;
        t.accessHolder = DB_GiveCode(storage::kCC_AccForcedEnd);
        return result;
    }
    Frame f;
    const bool hadFrame = PopFrame(t, f);
    if (hadFrame && !f.changed)
        return result;  // an inner open that changed nothing ends nothing
    if (t.accessKind != storage::kAccessCall && !keepHeld)
        return result;
    EndHeldIndexWrites(t, rc);
    if (hadFrame) {
        if (t.multiUser && storage::TableInServerMode(t)) {
            if (t.accessLevel >= storage::kLevelRead && f.level < storage::kLevelRead)
                storage::StorageServer().Server_Freigabe(t, 0, nullptr, rc);
        } else {
            ReleaseFrame(t, f);
        }
        t.accessKind = f.kind;
        t.accessLevel = f.level;
        t.accessHolder = f.holder;
    } else {
        ReleaseAll(t, rc);
        t.accessKind = t.savedAccessKind;
        t.accessLevel = t.savedAccessLevel;
        t.accessHolder = t.savedAccessHolder;
    }
    return result;
}

bool SetPerformanceZugriff(BDatei& t, const uint8_t* keyData, const CallCodeRec& ctx, bool noShortcut)
{
    const CallCodeRec rc = Push(ctx, storage::kCC_AccSetPerf);
    if (Idx_Oeffne_Performance(t, keyData, rc, noShortcut) != storage::kIdxAccessOk)
        return false;
    if (!Idx_InTransaction(t))
        t.accessKind = storage::kAccessHeld;
    return true;
}

int SetWriteZugriff(BDatei& t, const uint8_t* keyData, int serverAccessMode, int option, const CallCodeRec& ctx)
{
    const CallCodeRec rc = Push(ctx, storage::kCC_AccSetWrite);
    const int r = Idx_Oeffne_W(t, keyData, serverAccessMode, option, rc);
    if (r == storage::kIdxAccessOk && !Idx_InTransaction(t)) {
        t.accessKind = storage::kAccessHeld;
        HoldIndexWritesOf(t);
    }
    return r;
}

bool SetPerformanceZugriffWithFriends(BDatei& t, const uint8_t* keyData, const CallCodeRec& ctx, int friendCount,
                                      BDatei* const* friends, const uint8_t* const* friendKeyData, bool noShortcut)
{
    const CallCodeRec rc = Push(ctx, storage::kCC_AccSetPerf);
    if (storage::TableInServerMode(t)) {
        const int answer = OpenOnServer(t, 1, noShortcut ? 1 : 0, friendCount, friends, ServerContext(rc, 100'000));
        const bool ok = answer == 1;
        BDatei* all[storage::kMaxTables + 1];
        int n = 0;
        all[n++] = &t;
        for (int i = 0; i < friendCount && n < int(storage::kMaxTables); ++i)
            all[n++] = friends[i];
        for (int i = 0; i < n; ++i) {
            if (ok)
                PushFrame(*all[i], true, TookLock::kNone);
            SetState(*all[i], ok ? storage::kAccessHeld : storage::kAccessNone,
                     ok ? storage::kLevelPerformance : storage::kLevelNone, ctx);
        }
        return ok;
    }
    const int32_t tableLevelBefore = t.accessLevel;
    if (!SetPerformanceZugriff(t, keyData, rc, noShortcut)) {
        Server_Protokolleintrag("Funktion 'SetPerformanceZugriffWithFriends'", rc);
        return false;
    }
    std::vector<int32_t> before(size_t(friendCount > 0 ? friendCount : 0));
    for (int i = 0; i < friendCount; ++i) {
        before[size_t(i)] = friends[i]->accessLevel;
        if (SetPerformanceZugriff(*friends[i], friendKeyData ? friendKeyData[i] : nullptr, rc, noShortcut))
            continue;
        for (int j = i - 1; j >= 0; --j) {
            if (before[size_t(j)] == storage::kLevelNone) {
                friends[j]->accessKind = storage::kAccessCall;
                Idx_ZugriffEnde(*friends[j], rc, false, true);
            }
        }
        if (tableLevelBefore == storage::kLevelNone) {
            t.accessKind = storage::kAccessCall;
            Idx_ZugriffEnde(t, rc, false, true);
        }
        return false;
    }
    return true;
}

bool SetWriteZugriffWithFriends(BDatei& t, const uint8_t* keyData, const storage::WriteFriendsArgs& a,
                                const CallCodeRec& ctx)
{
    const CallCodeRec rc = Push(ctx, storage::kCC_AccSetWrite);
    if (storage::TableInServerMode(t)) {
        const int answer = OpenOnServer(t, a.serverAccessMode, 1, a.friendCount, a.friends, ServerContext(rc, 200'000));
        const bool ok = answer == 1;
        std::vector<BDatei*> all{&t};
        for (int i = 0; i < a.friendCount; ++i)
            all.push_back(a.friends[i]);
        for (BDatei* x : all) {
            if (ok)
                PushFrame(*x, true, TookLock::kNone);
            SetState(*x, ok ? storage::kAccessHeld : storage::kAccessNone,
                     ok ? storage::kLevelWrite : storage::kLevelNone, ctx);
        }
        return ok;
    }
    const int32_t kindBefore = t.accessKind, levelBefore = t.accessLevel;
    if (SetWriteZugriff(t, keyData, a.serverAccessMode, a.option, rc) != storage::kIdxAccessOk)
        return false;
    std::vector<int32_t> before(size_t(a.friendCount > 0 ? a.friendCount : 0));
    for (int i = 0; i < a.friendCount; ++i) {
        before[size_t(i)] = a.friends[i]->accessLevel;
        if (SetWriteZugriff(*a.friends[i], a.friendKeyData ? a.friendKeyData[i] : nullptr, a.serverAccessMode, a.option,
                            rc) == storage::kIdxAccessOk)
            continue;
        // The friends taken before are given back at once, as the table.
        for (int j = i - 1; j >= 0; --j)
            if (before[size_t(j)] == storage::kLevelNone)
                Idx_ZugriffEnde(*a.friends[j], rc, false, true);
        if (levelBefore != storage::kLevelNone) {
            Frame f;
            PopFrame(t, f);
            ReleaseFrame(t, f);
            t.accessKind = kindBefore;
            t.accessLevel = levelBefore;
        } else {
            Idx_ZugriffEnde(t, rc, false, true);
        }
        return false;
    }
    return true;
}

void ZugriffFreigabe(const CallCodeRec& ctx, BDatei& t)
{
    if (t.accessKind != storage::kAccessHeld)
        return;
    const CallCodeRec rc = Push(ctx, storage::kCC_AccFreigabe);
    Idx_SchreibeKoepfe(t, rc, true);
    EndHeldIndexWrites(t, rc);
    ReleaseAll(t, rc);
    Idx_AccessForget(t);
    t.accessKind = storage::kAccessNone;
    t.accessLevel = storage::kLevelNone;
}

void ZugriffFreigabeWithFriends(const CallCodeRec& ctx, BDatei& t, int friendCount, BDatei* const* friends)
{
    if (t.accessKind != storage::kAccessHeld)
        return;
    const CallCodeRec rc = Push(ctx, storage::kCC_AccFreigabe);
    if (!storage::TableInServerMode(t)) {
        for (int i = friendCount - 1; i >= 0; --i)
            ZugriffFreigabe(rc, *friends[i]);
        ZugriffFreigabe(rc, t);
        return;
    }
    bool any = t.accessLevel >= storage::kLevelRead;
    for (int i = 0; i < friendCount; ++i)
        any = any || friends[i]->accessLevel >= storage::kLevelRead;
    std::vector<BDatei*> all{&t};
    for (int i = 0; i < friendCount; ++i)
        all.push_back(friends[i]);
    if (any) {
        for (BDatei* x : all) {
            x->accessKind = storage::kAccessCall;
            Idx_SchreibeKoepfe(*x, rc, false);
        }
        storage::StorageServer().Server_Freigabe(t, uint16_t(friendCount), friends, rc);
    }
    for (BDatei* x : all) {
        Idx_AccessForget(*x);
        x->accessKind = storage::kAccessNone;
        x->accessLevel = storage::kLevelNone;
    }
}

void Idx_ZugriffZuruecksetzen(BDatei& t)
{
    if (t.accessKind != storage::kAccessCall || Idx_InTransaction(t))
        return;
    Frame f;
    if (PopFrame(t, f)) {
        if (f.changed && !storage::TableInServerMode(t))
            ReleaseFrame(t, f);
        if (!f.changed)
            return;
        t.accessKind = f.kind;
        t.accessLevel = f.level;
        t.accessHolder = f.holder;
        return;
    }
    t.accessKind = t.savedAccessKind;
    t.accessLevel = t.savedAccessLevel;
    t.accessHolder = t.savedAccessHolder;
}

void Idx_ZugriffZuruecksetzenWithFriends(BDatei& t, int friendCount, BDatei* const* friends, bool allFriendsNew)
{
    if (t.accessKind != storage::kAccessCall || Idx_InTransaction(t))
        return;
    if (storage::TableInServerMode(t) && allFriendsNew) {
        for (int i = 0; i < friendCount; ++i) {
            Frame f;
            if (PopFrame(*friends[i], f)) {
                friends[i]->accessKind = f.kind;
                friends[i]->accessLevel = f.level;
                friends[i]->accessHolder = f.holder;
            }
        }
    }
    Idx_ZugriffZuruecksetzen(t);
}
