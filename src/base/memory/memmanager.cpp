/*
 * Keeps one reserved virtual-memory arena in which variable-size blocks are placed for PtrRec
 * records. Each record holds its block's address, size and flags, plus an optional owner variable
 * that is rewritten whenever the block moves. The arena is reserved once and committed in steps
 * (InitArena, ReAlloc), and live blocks are walked in address order through the live table. Alloc
 * tries, in turn, a gap, sliding a window of movable blocks down, the committed tail, and then
 * Besorgeplatz. used_ is the end offset of the highest block and occupied_ the sum of block sizes,
 * so their difference is the bytes lying in gaps. Checked set, copy and compare test a range
 * against a record's block before acting, and the free functions forward to base::TheMemManager().
 */
#include "base/memory/memmanager.h"

#include "base/ini/ini.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "base/callcode/guards.h"
#include "base/memory/besorgeplatz.h"
#include "base/memory/callcodes_memory.h"
#include "base/messages/errortext.h"
#include "base/messages/message.h"
#include "base/messages/readonly.h"
#include "base/services/serverservices.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/processes/vmem.h"

namespace {

// The usage keys go through the framework's INI access (retries while the file is
// held elsewhere, the INI writer with its backup) under the chain's newest code.
uint32_t NewestCode(uint64_t chain) { return static_cast<uint32_t>(chain & 0xFFFF); }

using base::RoundUp8;

// Set only by SetMemManagerForTests; while it is null, FirstManager falls back to the process-wide
// manager.
CMemManager* g_current = nullptr;

// Target pages of a move into never-written memory are looked at one by one only
// for moves of at least this size.
constexpr size_t kCleanMoveMin = CMemManager::kSparseBlock;
// Unit in which MoveIntoClean splits the target range: each piece ends at the next multiple of
// this address.
constexpr uintptr_t kPageBytes = 4096;

// ORs whole 8-byte words, read through memcpy so no aligned load is needed, and then the remaining
// tail bytes. The result is true only when every byte is zero, and an empty range (n 0) gives
// true.
bool AllZero(const uint8_t* p, size_t n)
{
    uint64_t any = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        any |= w;
    }
    for (; i < n; ++i)
        any |= p[i];
    return any == 0;
}

// The function-local static makes the lambda run once. The exit handler is registered inside it,
// so it is registered exactly once. The handler's own call to ProcessManager returns the instance
// that already exists.
CMemManager& ProcessManager()
{
    // Built on first use and never destroyed: the arena lives until the process ends.
    static CMemManager* mm = [] {
        auto* m = new CMemManager();
        // No table data stays on disk after the process.
        std::atexit([] { ProcessManager().ClosePageFile(); });
        return m;
    }();
    return *mm;
}

}  // namespace

// The manager most recently chosen by FirstManager, or the one SetMemManagerForTests installed
// directly.
CMemManager* base::detail::g_inCharge = nullptr;

// Prefers the test manager when one is set and otherwise builds or returns the process manager,
// recording the choice in g_inCharge.
CMemManager& base::detail::FirstManager()
{
    g_inCharge = g_current ? g_current : &ProcessManager();
    return *g_inCharge;
}

// Returns the previous test manager so that a test can put it back afterwards. Passing null makes
// the next FirstManager call pick the process manager again.
CMemManager* base::SetMemManagerForTests(CMemManager* mm)
{
    CMemManager* before = g_current;
    g_current = mm;
    // Back to the process's manager: built again on its first use if need be.
    detail::g_inCharge = mm;
    return before;
}

// ---------------------------------------------------------------------------
// PtrRec

void PtrRec::Reset()
{
    // self holds the record's own address. Alloc and FreeRec raise a test message when it differs,
    // and Rebase and MoveRec rewrite it after moving records.
    self = this;
    liveSlot = 0;
    data = nullptr;
    size = 0;
    reserve = 0;
    ClearDescription();
}

// Clears everything except the block fields (self, liveSlot, data, size, reserve), so FreeRec can
// drop a record's description after releasing its block.
void PtrRec::ClearDescription()
{
    owner = nullptr;
    posKey = 0;
    lastUse = 0;
    tableIndex = 0;
    flags = 0;
    std::memset(name, 0, sizeof name);
    callCode = 0;
}

void PtrRec::Init(const char* n)
{
    Reset();
    SetName(n);
}

// A null name leaves the field unchanged. An overlong name keeps its tail, so the field always
// ends in a zero byte. For example, with kNameLen 16 a 20-character name skips its first 5
// characters and keeps the last 15.
void PtrRec::SetName(const char* n)
{
    if (!n)
        return;
    size_t len = std::strlen(n);
    if (len > kNameLen - 1) {
        n += len - (kNameLen - 1);
        len = kNameLen - 1;
    }
    // Straight into the field, zeros first (a copy of the whole field from a
    // name built on the stack would read it back wider than it was written,
    // and that read waits until every store before it, the record's own and
    // often to cold lines, is done).
    std::memset(name, 0, sizeof name);
    std::memcpy(name, n, len);
}

// Exempt records are left alone. A record that still has a block or flushed contents raises a test
// message and is freed through the current manager.
PtrRec::~PtrRec()
{
    if (flags & base::kPtrExempt)
        return;
    if (data || (flags & base::kPtrFlushed)) {
        Testmeldung("PtrRec::~PtrRec", 0, callCode, DB_GiveCode(base::memcc::kPtrRecDestroy));
        base::TheMemManager().Free(this, DB_GiveCode(base::memcc::kPtrRecDestroy), 0, 0);
    }
}

// ---------------------------------------------------------------------------
// Manager

CMemManager::CMemManager(const base::MemLimits& limits)
    : limits_(limits), reserved_(std::min(limits.reserved, base::MemLimits::kMaxReserved))
{
}

// The page file is closed first. The poison is then lifted from the committed range before the
// whole reservation is released.
CMemManager::~CMemManager()
{
    ClosePageFile();
    if (base_) {
        base::MemUnpoison(base_, committed_);
        platform::VirtualRelease(base_, reserved_);
    }
}

// A null argument becomes empty. An empty file name disables both the reads in InitArena and the
// writes in NoteUsage.
void CMemManager::SetSettingsLocation(const char* iniFile, const char* section)
{
    iniFile_.Assign(iniFile ? iniFile : "");
    iniSection_.Assign(section ? section : "");
}

void CMemManager::SetPageFileFolder(const char* folder) { pageFolder_.Assign(folder ? folder : ""); }

// Reads the stored usage figures, reserves the arena, commits a first part sized from the last
// run's usage, and resets the block bookkeeping.
bool CMemManager::InitArena(const CallCodeRec& ctx)
{
    ramUsedBytes_ = 0;
    ramUsedBlocks_ = 0;
    if (!iniFile_.IsEmpty()) {
        CStr200 v;
        // A missing key or text that does not start with digits leaves 0. from_chars stops at the
        // first character that is not a digit.
        auto readNum = [&](const char* key) -> uint64_t {
            uint64_t n = 0;
            if (GetProfile(iniSection_.GetText(), key, v, iniFile_.GetText(), NewestCode(ctx.code))) {
                const char* s = v.GetText();
                std::from_chars(s, s + v.Length(), n);
            }
            return n;
        };
        uint64_t limit = readNum("RAM_BytesReserveLimit");
        // The stored limit can only lower the reservation, and only when it is at least minSize.
        if (limit >= limits_.minSize && limit < reserved_)
            reserved_ = limit;
        ramUsedBytes_ = readNum("RAM_UsedBytes");
        ramUsedBlocks_ = readNum("RAM_UsedBlocks");
    }
    uint64_t c = ramUsedBytes_ ? ramUsedBytes_ : limits_.defaultFirstCommit;

    // Each failed reservation shrinks the request by reserveStep. Once a failure happens below
    // minSize, the process ends with an error box.
    for (;;) {
        base_ = static_cast<uint8_t*>(platform::VirtualReserve(reserved_));
        if (base_)
            break;
        if (reserved_ < limits_.minSize) {
            ShowErrorBox("Nicht genügend RAM-1", ctx, 0, 0);
            FatalSystemErrorExit();
        }
        reserved_ -= limits_.reserveStep;
    }
    // Rounds the expected use to 1% units of the reservation and adds two units of headroom. For
    // example, reserved 1,000,000,000 gives a unit of 10,000,000, so c 123,000,000 yields
    // (12+2)*10,000,000 = 140,000,000, clamped to [minSize, reserved]. A reservation below 100
    // bytes gives unit 0, and the whole reservation is committed.
    uint64_t unit = reserved_ / 100;
    uint64_t first = unit ? (c / unit + 2) * unit : reserved_;
    first = std::max(first, limits_.minSize);
    first = std::min(first, reserved_);
    uint8_t* b = static_cast<uint8_t*>(platform::VirtualCommit(base_, first));
    if (!b) {
        ShowErrorBox("Nicht genügend RAM-Speicher", ctx, 0, 0);
        FatalSystemErrorExit();
    }
    committed_ = first;
    // The whole commit starts poisoned. InsertBlock and MoveRec unpoison exactly the ranges they
    // place blocks in.
    base::MemPoison(base_, committed_);
    used_ = occupied_ = 0;
    zeroMark_ = 0;
    prefaulted_ = 0;
    live_.Clear();
    live_.SetOrigin(base_);
    return true;
}

// Grows the commit to hold n more bytes above used_, in commitStep units plus two steps of
// headroom, capped at the reservation. For example, with a step of 1 MB, used_ at 5.5 MB and n of
// 1 MB, the target is (6+2) MB = 8 MB.
bool CMemManager::ReAlloc(uint64_t n, const CallCodeRec& ctx)
{
    const uint64_t step = limits_.commitStep;
    uint64_t target = ((n + used_) / step + 2) * step;
    target = std::min(target, reserved_);
    if (committed_ >= target)
        return true;
    uint8_t* b = static_cast<uint8_t*>(platform::VirtualCommit(base_, target));
    // On failure the commit is left as it was and the caller gets false after both boxes.
    if (!b) {
        CStr2000 t;
        t.Append("NEUE SPEICHERGRÖSSE FESTGELEGT: ");
        t.AppendUInt64(committed_);
        t.Append(" --> FEHLGESCHLAGEN!!!!");
        ShowInfoBox(t.GetText(), ctx, 0, 0);
        CStr2000 e;
        e.Append("FATAL! Nicht genügend RAM-Speicher ReAlloc (Old=");
        e.AppendUInt64(committed_);
        e.Append(", New=");
        e.AppendUInt64(target);
        e.Append(", Max=");
        e.AppendUInt64(reserved_);
        e.Append(", Call=");
        e.Append(ctx.Text());
        e.Append(")");
        ShowErrorBox(e.GetText(), ctx, 0, 0);
        return false;
    }
    uint8_t* oldBase = base_;
    uint64_t oldCommitted = committed_;
    // The platform returned the commit at another address. All record pointers, block addresses
    // and owners are shifted by the difference before anything else uses them.
    if (b != oldBase) {
        CStr2000 t;
        t.Append("DEBUG-Info! Basisadresse durch ReAlloc geändert (Old=");
        t.AppendUInt64(reinterpret_cast<uintptr_t>(oldBase));
        t.Append(", New=");
        t.AppendUInt64(reinterpret_cast<uintptr_t>(b));
        t.Append(", Max=");
        t.AppendUInt64(reserved_);
        t.Append(", Call=");
        t.Append(ctx.Text());
        t.Append(")");
        Server_Protokolleintrag(t.GetText(), ctx);
        Rebase(oldBase, b);
        zeroMark_ = target;  // nothing is known of the memory at the new place
        base::MemPoison(base_ + used_, target - used_);
    } else {
        // Same base, so only the newly committed tail needs poisoning.
        base::MemPoison(base_ + oldCommitted, target - oldCommitted);
    }
    committed_ = target;
    return true;
}

// Record pointers that lie inside the old committed range belong to records stored within blocks.
// They are shifted first, in both the live table and the flushed list, so that the second pass
// dereferences each record at its new address. Only then are every block's data pointer and owner
// shifted, followed by the table's own addresses.
void CMemManager::Rebase(uint8_t* oldBase, uint8_t* newBase)
{
    const uintptr_t lo = reinterpret_cast<uintptr_t>(oldBase);
    const uintptr_t hi = lo + committed_;
    const intptr_t delta = reinterpret_cast<intptr_t>(newBase) - reinterpret_cast<intptr_t>(oldBase);
    auto fix = [&](PtrRec*& p) {
        if (!p)
            return;
        uintptr_t a = reinterpret_cast<uintptr_t>(p);
        if (a >= lo && a < hi) {
            p = reinterpret_cast<PtrRec*>(a + delta);
            p->self = p;
        }
    };
    live_.ForEachEntry(fix);
    for (PtrRec*& p : flushed_)
        fix(p);
    live_.ForEachEntry([&](PtrRec*& p) {
        p->data += delta;
        if (p->owner)
            p->owner.Set(p->data);
    });
    live_.Shift(delta);
    base_ = newBase;
}

// Takes the end offset of the last live block, or 0 when the table is empty. Gaps below that end
// still count as used.
void CMemManager::RecomputeUsed() { used_ = live_.Empty() ? 0 : static_cast<uint64_t>(live_.LastEnd() - base_); }

// Only the InUse and Exempt bits carry over, and each mode adds its own set. Modes 2 and 3 add
// Flushable and stamp lastUse from the running tick_ only for a record not in use, and mode 4 adds
// Resident likewise. Unknown modes keep just the carried bits. For example, mode 3 on an in-use
// record leaves InUse|ByKey and does not tick.
void CMemManager::SetFlags(PtrRec* rec, int mode)
{
    if (rec->flags & base::kPtrFlushed) {
        // The flushed flag must survive: the contents are only in the page file.
        Testmeldung("SetFlags", 0, rec->callCode, DB_GiveCode(base::memcc::kSetFlags));
        return;
    }
    if (rec->flags & base::kPtrFlushable)
        Testmeldung("SetFlags", 0, rec->callCode, DB_GiveCode(base::memcc::kSetFlags));
    const bool inUse = (rec->flags & base::kPtrInUse) != 0;
    uint16_t f = rec->flags & (base::kPtrInUse | base::kPtrExempt);
    auto tick = [&] {
        rec->lastUse = tick_;
        tick_++;
    };
    switch (mode) {
        case 1:
            f |= base::kPtrByKey;
            break;
        case 2:
            if (!inUse) {
                f |= base::kPtrFlushable;
                tick();
            }
            break;
        case 3:
            f |= base::kPtrByKey;
            if (!inUse) {
                f |= base::kPtrFlushable;
                tick();
            }
            break;
        case 4:
            if (!inUse)
                f |= base::kPtrResident;
            break;
        case 5:
            f |= base::kPtrHoldsRecords;
            break;
        case 6:
            f |= base::kPtrPinned;
            break;
        case 7:
            f |= base::kPtrPinned | base::kPtrByKey;
            break;
        case 8:
            f |= base::kPtrPinned | base::kPtrHoldsRecords;
            break;
        default:
            break;
    }
    rec->flags = f;
}

// The advice paragraph is added only when advice is set and size is nonzero. The module name
// appears only when the record has one.
void CMemManager::FailMessage(PtrRec* rec, uint32_t size, bool hadBlock, bool advice, const CallCodeRec& ctx)
{
    CStr2000 t;
    t.Append("Die Anforderung eines Hauptspeicherbereiches (RAM) wurden vom Windows-System nicht erfüllt (Funktion '");
    t.Append(hadBlock ? "REALLOC" : "ALLOC");
    t.Append("').\n\nGröße=");
    t.AppendUInt64(size);
    t.Append(" Aufrufcode=");
    t.Append(ctx.Text());
    if (rec->name[0]) {
        t.Append(" Modul='");
        t.Append(rec->name);
        t.Append("'");
    }
    if (advice && size != 0)
        t.Append(
            "\n\nBitte führen Sie einen kompletten Systemneustart des Arbeitsplatzrechners durch "
            "(Kaltstart/'Booten'). Erscheint diese Meldung erneut, erhöhen Sie bitte den virtuellen "
            "Speicher, siehe dazu im Handbuch Kapitel 'Installation'.\n\nWenn Sie sich an die "
            "Korvandi-Hotline wenden möchten, notieren Sie bitte die angegebenen Werte.");
    ShowErrorBoxPlain(t.GetText(), ctx);
}

// Two consistency checks come first: used_ must be at least occupied_, and it must equal the last
// block's end offset. The statistics line is then logged.
void CMemManager::ReportUsed(const char* assert1, const char* assert2, const CallCodeRec& ctx)
{
    if (used_ < occupied_)
        Testmeldung_Rec(assert1, ctx, ctx.code);
    if (used_ != (live_.Empty() ? 0 : static_cast<uint64_t>(live_.LastEnd() - base_)))
        Testmeldung_Rec(assert2, ctx, ctx.code);
    CStr2000 s;
    StatisticsText(s, ctx.slot);
    Server_Protokolleintrag(s.GetText(), ctx);
}

bool CMemManager::Alloc(PtrRec* rec, uint32_t size, int mode, const CallCodeRec* ctxp, const char* name,
                        base::OwnerVar owner, bool noWait)
{
    CallCodeRec ctx = CallCodeRec::CallCodeRec_Push(ctxp ? *ctxp : CallCodeRec(), base::memcc::kAlloc);
    // Step 1: checks.
    if ((rec->data || rec->size) && rec->self != rec)
        Testmeldung_Rec("MemAlloc Testmeldung interner Testpointer ungültig (2)", ctx, ctx.code);
    if (!rec->data && rec->self == nullptr)
        Testmeldung_Rec("MemAlloc Testmeldung interner Testpointer ungültig (1)", ctx, ctx.code);
    // The refusal happens before any field of the record is changed.
    if (rec->flags & (base::kPtrFlushable | base::kPtrFlushed)) {
        // A flushable block may be written out by the very room-making this call
        // starts; a flushed one has no block here. The caller takes a use guard.
        Testmeldung_Rec("MemAlloc Testmeldung ungültiger Statuswert", ctx, ctx.code);
        return false;
    }
    // A different owner is reported but then replaces the old one.
    if (owner && rec->owner && rec->owner != owner)
        Testmeldung_Rec("MemAlloc Testmeldung ungültiges Pointerdublikat", ctx, ctx.code);
    if (owner)
        rec->owner = owner;
    if (name)
        rec->SetName(name);
    rec->callCode = ctx.code;
    CByteSetObj busy(&busy_, 1);

    // Zero-size requests fail before the arena is even built.
    if (size == 0) {
        FailMessage(rec, 0, rec->data != nullptr, false, ctx);
        return false;
    }
    if (!base_)
        InitArena(ctx);

    // A rounded value smaller than size means the rounding wrapped, for example 0xFFFFFFFC
    // rounding up past 32 bits. The request is then pinned to the largest multiple of 8 and fails
    // the reservation check below.
    uint32_t s = RoundUp8(size);
    if (s < size)
        s = 0xFFFFFFF8u;  // wrapped: cannot be placed
    // Records the unrounded size, even for requests that later fail.
    biggestBlock_ = std::max(biggestBlock_, size);
    if (s > reserved_) {
        CStr2000 t;
        t.Append("Ein Speicherbereich mit ungültiger Größe wurde angefordert (Size=");
        t.AppendUInt64(size);
        t.Append(", Call=");
        t.Append(ctx.Text());
        t.Append(")");
        ShowErrorBox(t.GetText(), ctx, 0, 0);
        return false;
    }

    const bool hadBlock = rec->data != nullptr;
    bool ok = hadBlock ? Resize(rec, s, ctx) : MemAllocCore(rec, s, mode, ctx, noWait);
    if (!ok)
        return false;
    // After placement the block must be 8-aligned and must still carry this call's code.
    if ((reinterpret_cast<uintptr_t>(rec->data) & 7) != 0 || rec->callCode != ctx.code)
        Testmeldung_Rec("'MemAlloc' ASSERT", ctx, ctx.code);
    // inStress_ keeps the moves, which may call back into allocation, from starting another stress
    // pass.
    if (moveStress_ && !inStress_)
        StressMoves(ctx);
    return true;
}

// zeroRec_ is set only for this one Alloc, so Grown clears only this record's growth. The first
// filledByCaller bytes are left as the caller wrote them, and the marker is cleared even when
// Alloc fails.
bool CMemManager::AllocZeroed(PtrRec* rec, uint32_t size, int mode, const CallCodeRec* ctx, const char* name,
                              base::OwnerVar owner, uint32_t filledByCaller)
{
    // The bytes beyond the old size are cleared where the block gets them (Grown),
    // before any later move copies them.
    zeroRec_ = rec;
    zeroFrom_ = filledByCaller;
    zeroUpTo_ = size;
    const bool ok = Alloc(rec, size, mode, ctx, name, owner);
    zeroRec_ = nullptr;
    return ok;
}

void CMemManager::PrefaultAhead(const uint8_t* end)
{
    // The stretch grows with the memory written so far (a quarter of it, between 2
    // and 32 MB), so that a small arena is not backed far beyond its use. Pages
    // below the zero mark have been written and are backed already.
    constexpr uint64_t kMinStretch = uint64_t{2} << 20;
    constexpr uint64_t kMaxStretch = uint64_t{32} << 20;
    // For example, zeroMark_ at 40 MB gives a 10 MB stretch, at 4 MB the 1 MB result is raised to
    // 2 MB, and at 400 MB it is capped at 32 MB.
    const uint64_t stretch = std::clamp<uint64_t>(zeroMark_ / 4, kMinStretch, kMaxStretch);
    const uint64_t from = std::max(prefaulted_, zeroMark_);
    const uint64_t to = std::min(committed_, std::max(static_cast<uint64_t>(end - base_), from) + stretch);
    if (to <= from)
        return;  // at the commit's end: its growth brings the next stretch
    if (!platform::VirtualPrefault(base_ + from, to - from)) {
        // With prefaulted_ at its maximum, from always exceeds committed_, so every later call
        // returns at the check above.
        prefaulted_ = UINT64_MAX;  // the pages come one fault at a time, as before
        return;
    }
    prefaulted_ = to;
}

// Cleared bytes run from max(from, zeroFrom_) to min(zeroUpTo_, size), cut off at the zero mark,
// because memory above it counts as never written. For example, a block at offset 1000 of size 200
// with zeroMark_ 1100 and a full range gets bytes 1000 to 1099 cleared.
void CMemManager::Grown(const PtrRec* rec, uint32_t from)
{
    uint8_t* end = rec->data + rec->size;
    Reaching(rec->data, end);
    if (rec == zeroRec_ && zeroUpTo_ > from) {
        uint8_t* a = rec->data + std::max(from, zeroFrom_);
        uint8_t* e = rec->data + std::min(zeroUpTo_, rec->size);
        uint8_t* clean = base_ + zeroMark_;
        if (e > clean)
            e = std::max(a, clean);
        if (e > a)
            std::memset(a, 0, static_cast<size_t>(e - a));
    }
    Written(end);
}

bool CMemManager::AllocZeroedWithCode(PtrRec* rec, uint32_t size, int mode, uint64_t code, int32_t slot,
                                      int32_t passAlong, const char* name, base::OwnerVar owner)
{
    CallCodeRec ctx = CallCodeRec::CallCodeRec_Code(code, slot, passAlong);
    return AllocZeroed(rec, size, mode, &ctx, name, owner);
}

// The record's reserve, rounded to 8, is given as extra room only where the chosen place has it.
// It is never required for placement.
bool CMemManager::MemAllocCore(PtrRec* rec, uint32_t s, int mode, const CallCodeRec& ctx, bool noWait)
{
    uint32_t r = RoundUp8(rec->reserve);
    // The commit grows only when used_ + s + r overflows it and reservation remains. A failure
    // clears the record's data and owner.
    if (committed_ < used_ + s + r && committed_ < reserved_) {
        if (!ReAlloc(static_cast<uint64_t>(s) + r, ctx)) {
            rec->data = nullptr;
            if (rec->owner)
                rec->owner.Set(nullptr);
            FailMessage(rec, s, false, true, ctx);
            return false;
        }
    }
    if (live_.Size() >= limits_.maxBlocks) {
        ShowErrorBox("Zu viele Speicheranforderungen (Pointer)", ctx, 0, 0);
        FailMessage(rec, s, false, true, ctx);
        return false;
    }
    if (used_ < occupied_)
        Testmeldung_Rec("'MemAlloc' ASSERT", ctx, ctx.code);
    CheckUsed("'MemAlloc' ASSERT", "'MemAlloc' ASSERT (2)", ctx);

    const uint32_t n = LiveCount();
    const uint64_t gaps = used_ - occupied_;
    const bool aboveFits = committed_ - used_ >= s;
    // Gaps are searched only when they hold enough bytes: 2*s while the tail above used_ fits,
    // otherwise s. For example, with s 64, a fitting tail and 100 gap bytes, the block goes to the
    // tail.
    if ((aboveFits && gaps >= 2ull * s) || (!aboveFits && gaps >= s)) {
        // The first gap that holds the block, from the hint on (there is none
        // before it).
        uint8_t *at = nullptr, *gapEnd = nullptr;
        base::LiveTable::Cursor next;
        const uint32_t k = live_.FirstGap(0, s, base_, &at, &gapEnd, &next, false);
        if (k != base::LiveTable::kNone) {
            const uint64_t g = static_cast<uint64_t>(gapEnd - at);
            const uint32_t extra = static_cast<uint32_t>(std::min<uint64_t>(r, g - s));
            InsertBlock(rec, at, k, s, extra, mode, ctx, &next);
            return true;
        }
    }
    // A window starts at a movable block with a gap before it and runs over the following movable
    // blocks that have no gap. Moving it down closes its leading gap onto the next gap g. For
    // example, A (gap 40, size 100) then B (gap 0, size 50), then C with gap 30 and s 64: 40+30 >=
    // 64 makes [A,C) a candidate costing 150 bytes.
    if (!aboveFits && gaps >= s) {
        // No single gap holds it: the cheapest window of movable blocks that,
        // moved down together, leaves room.
        bool winOpen = false;
        uint32_t winStart = 0;
        uint64_t winGap = 0, winCost = 0;
        bool haveBest = false;
        uint32_t bestStart = 0, bestEnd = 0;
        uint64_t bestCost = 0;
        const uint32_t hint = GapHint();
        uint8_t* prevEnd = PrevEnd(hint);
        uint32_t k = hint;
        for (base::LiveTable::Cursor c = live_.At_(hint); c.Valid(); c.Next(), ++k) {
            PtrRec* p = c.Get();
            uint64_t g = static_cast<uint64_t>(p->data - prevEnd);
            if (winOpen && g > 0 && winGap + g >= s && (!haveBest || winCost < bestCost)) {
                haveBest = true;
                bestStart = winStart;
                bestEnd = k;
                bestCost = winCost;
            }
            if (!MovableForRoom(p))
                winOpen = false;
            else if (g > 0) {
                winOpen = true;
                winStart = k;
                winGap = g;
                winCost = p->size;
            } else if (winOpen) {
                winCost += p->size;
            }
            prevEnd = p->data + p->size;
        }
        bool useTrailing = false;
        // A window still open at the end can use the free committed space above used_ as its
        // second gap.
        if (winOpen && (committed_ - used_) + winGap >= s && (!haveBest || winCost < bestCost))
            useTrailing = true;
        if (useTrailing || haveBest) {
            uint32_t a = useTrailing ? winStart : bestStart;
            uint32_t e = useTrailing ? n : bestEnd;  // blocks [a, e) move down
            uint8_t* to = PrevEnd(a);
            // Blocks move in address order, each placed right after the previous one. A pinned
            // block inside the range aborts the allocation with a test message.
            for (uint32_t m = a; m < e; ++m) {
                if (live_.At(m)->flags & base::kPtrPinned) {
                    Testmeldung_Rec("'MemAlloc' ASSERT", ctx, ctx.code);
                    return false;
                }
                MoveBlock(m, to);
                to = EndOf(m);
            }
            uint8_t* limit = e < LiveCount() ? live_.At(e)->data : CommitEnd();
            uint64_t room = static_cast<uint64_t>(limit - to);
            uint32_t extra = static_cast<uint32_t>(std::min<uint64_t>(r, room - s));
            // At the end of the table the extra room is measured up to the commit's end rather
            // than to the next block.
            if (e >= LiveCount())
                extra = static_cast<uint32_t>(std::min<uint64_t>(r, committed_ - (to - base_) - s));
            InsertBlock(rec, to, e, s, extra, mode, ctx);
            return true;
        }
    }

    if (committed_ >= used_ + s) {
        uint32_t extra = static_cast<uint32_t>(std::min<uint64_t>(r, committed_ - used_ - s));
        InsertBlock(rec, UsedEnd(), LiveCount(), s, extra, mode, ctx);
        return true;
    }
    // With noWait the call fails quietly, without Besorgeplatz and without a message.
    if (noWait)
        return false;
    uint32_t idx = 0;
    uint64_t largest = 0;
    int res = Besorgeplatz(s, rec, base::kBesorgeNew, &idx, nullptr, &largest, ctx);
    if (res == base::kRoomAtEnd && committed_ >= used_ + s) {
        uint32_t extra = static_cast<uint32_t>(std::min<uint64_t>(r, committed_ - used_ - s));
        InsertBlock(rec, UsedEnd(), LiveCount(), s, extra, mode, ctx);
        return true;
    }
    // A gap index from Besorgeplatz is measured again here and used only if it really holds s.
    if (res == base::kRoomInGap && idx <= LiveCount()) {
        uint8_t* at = PrevEnd(idx);
        uint8_t* limit = idx < LiveCount() ? live_.At(idx)->data : CommitEnd();
        uint64_t g = static_cast<uint64_t>(limit - at);
        if (g >= s) {
            InsertBlock(rec, at, idx, s, static_cast<uint32_t>(std::min<uint64_t>(r, g - s)), mode, ctx);
            return true;
        }
    }
    rec->data = nullptr;
    if (rec->owner)
        rec->owner.Set(nullptr);
    FailMessage(rec, s, false, true, ctx);
    return false;
}

// The block size includes the extra room, so reserve bytes count as occupied. Grown runs before
// SetFlags so AllocZeroed's clearing is done first. used_ rises only when the block ends beyond
// it.
void CMemManager::InsertBlock(PtrRec* rec, uint8_t* at, uint32_t /*index*/, uint32_t s, uint32_t extra, int mode,
                              const CallCodeRec& ctx, const base::LiveTable::Cursor* next)
{
    const uint32_t size = s + extra;
    base::MemUnpoison(at, size);
    rec->data = at;
    rec->size = size;
    Grown(rec, 0);
    SetFlags(rec, mode);
    rec->self = rec;
    if (rec->owner)
        rec->owner.Set(at);
    live_.Insert(rec, next, false);
    if (static_cast<uint64_t>(at + size - base_) > used_)
        used_ = static_cast<uint64_t>(at + size - base_);
    occupied_ += size;
    if (rec->flags & base::kPtrFlushable)
        AddFlushable(rec);
    CheckUsed("'MemAlloc' ASSERT (3)", "'MemAlloc' ASSERT (4)", ctx);
    NoteUsage(ctx);
}

// Writes to the INI file happen only after growth by more than the note step. For example, with a
// step of 1,000,000 and 5,000,000 noted, the next write comes when used_ exceeds 6,000,000. Any
// uint64 fits in the 20 digits the buffer allows, plus the terminator.
void CMemManager::NoteUsage(const CallCodeRec& ctx)
{
    if (used_ > maxUsed_)
        maxUsed_ = used_;
    if (used_ > ramUsedBytes_ + limits_.usedBytesNoteStep) {
        ramUsedBytes_ = used_;
        if (!iniFile_.IsEmpty()) {
            char buf[24];
            *std::to_chars(buf, buf + 23, ramUsedBytes_).ptr = 0;
            WriteIniValue("RAM_UsedBytes", iniSection_.GetText(), buf, iniFile_.GetText(), NewestCode(ctx.code));
        }
    }
    if (live_.Size() > ramUsedBlocks_ + limits_.usedBlocksNoteStep) {
        ramUsedBlocks_ = live_.Size();
        if (!iniFile_.IsEmpty()) {
            char buf[24];
            *std::to_chars(buf, buf + 23, ramUsedBlocks_).ptr = 0;
            WriteIniValue("RAM_UsedBlocks", iniSection_.GetText(), buf, iniFile_.GetText(), NewestCode(ctx.code));
        }
    }
}

// Small moves, targets wholly below the clean mark, and overlapping ranges take a plain memmove.
// Otherwise the part below the mark is copied in full, and above it each page piece is copied only
// when its source is not all zero. Pieces end at target page boundaries, so a target at page
// offset 0xF00 starts with a 256-byte piece.
void base::MoveIntoClean(uint8_t* to, const uint8_t* from, size_t n, const uint8_t* clean)
{
    if (n < kCleanMoveMin || to + n <= clean || (to < from + n && from < to + n)) {
        std::memmove(to, from, n);
        return;
    }
    const size_t head = clean > to ? static_cast<size_t>(clean - to) : 0;
    std::memcpy(to, from, head);
    for (size_t i = head; i < n;) {
        const uintptr_t at = reinterpret_cast<uintptr_t>(to + i);
        const size_t end = std::min(n, i + static_cast<size_t>(kPageBytes - at % kPageBytes));
        if (!AllZero(from + i, end - i))
            std::memcpy(to + i, from + i, end - i);
        i = end;
    }
}

// Returns the record's new table index when position is set. A call with no address change and no
// new size returns at once.
uint32_t CMemManager::MoveRec(PtrRec* r, uint8_t* to, const base::LiveTable::Cursor* next, bool position,
                              uint32_t newSize)
{
    uint8_t* from = r->data;
    const uint32_t n = r->size;
    if (from == to && newSize == 0)
        return position ? live_.IndexOf(r) : 0;
    live_.Erase(r, false);
    base::MemUnpoison(to, n);
    Reaching(to, to + n);
    base::MoveIntoClean(to, from, n, base_ + zeroMark_);
    Written(to + n);
    // Vacated bytes: the part of the old range outside the new one.
    uint8_t* vacA = from;
    uint64_t vacN = n;
    if (to < from && to + n > from) {
        vacA = to + n;
        vacN = static_cast<uint64_t>(from + n - vacA);
    } else if (to > from && from + n > to) {
        vacN = static_cast<uint64_t>(to - from);
    }
    if (moveStress_)
        std::memset(vacA, 0xDB, vacN);
    base::MemPoison(vacA, vacN);
    r->data = to;
    if (r->owner)
        r->owner.Set(to);
    if (r->flags & base::kPtrHoldsRecords) {
        // The records inside the block moved with it: their table entries follow.
        const uintptr_t lo = reinterpret_cast<uintptr_t>(from);
        const uintptr_t hi = lo + n;
        const intptr_t delta = to - from;
        // Records inside the moved block are reached through table entries pointing into its old
        // range, and these are shifted by the same delta. A test message is raised when such a
        // record lacks ByKey, or when a flushed one's tableIndex differs from its slot.
        auto fix = [&](PtrRec*& entry, bool flushed, uint32_t k) {
            uintptr_t a = reinterpret_cast<uintptr_t>(entry);
            if (!entry || a < lo || a >= hi)
                return;
            entry = reinterpret_cast<PtrRec*>(a + delta);
            PtrRec* p = entry;
            if (!(p->flags & base::kPtrByKey) || (flushed && p->tableIndex != k))
                Testmeldung("'Besorgeplatz' ASSERT", 0, p->callCode, DB_GiveCode(base::memcc::kCopyPtr));
            p->self = p;
        };
        live_.ForEachEntry([&](PtrRec*& entry) { fix(entry, false, 0); });
        for (uint32_t k = 0; k < flushed_.size(); ++k)
            fix(flushed_[k], true, k);
        // A record in use by a guard remembers it directly only when it does not
        // live inside a block, so nothing else refers to the old addresses.
    }
    // The old size was copied, and the new size takes effect only from here on.
    if (newSize)
        r->size = newSize;
    const uint32_t ni = live_.Insert(r, next, position);
    RecomputeUsed();
    return ni;
}

// Works on a snapshot of the live records. When a moved block holds records, their snapshot
// pointers are shifted too, so later iterations reach those records at their new addresses. A
// failed CopyPtr simply skips that record.
void CMemManager::StressMoves(const CallCodeRec& ctx)
{
    inStress_ = true;
    std::vector<PtrRec*> all;
    all.reserve(LiveCount());
    live_.ForEachEntry([&](PtrRec*& p) { all.push_back(p); });
    for (size_t n = 0; n < all.size(); ++n) {
        PtrRec* r = all[n];
        if (r->flags & base::kPtrPinned)
            continue;
        // First gap that takes it, else the used end.
        uint8_t* target = nullptr;
        const uint32_t k = live_.FirstGap(0, r->size, base_);
        if (k != base::LiveTable::kNone)
            target = PrevEnd(k);
        else if (committed_ - used_ >= r->size)
            target = UsedEnd();
        if (!target)
            continue;
        const uintptr_t lo = reinterpret_cast<uintptr_t>(r->data);
        const uintptr_t hi = lo + r->size;
        const intptr_t delta = target - r->data;
        if (!CopyPtr(IndexOf(r), target, CallCodeRec::CallCodeRec_Push(ctx, base::memcc::kStressMove)))
            continue;
        // Records that live in the moved block moved with it.
        if (r->flags & base::kPtrHoldsRecords)
            for (PtrRec*& q : all) {
                const uintptr_t a = reinterpret_cast<uintptr_t>(q);
                if (a >= lo && a < hi)
                    q = reinterpret_cast<PtrRec*>(a + delta);
            }
    }
    inStress_ = false;
}

// Erase returns kNone when the entry for the block does not hold this record. The text then tells
// whether any block exists at that address, and the record is left untouched. A record with
// neither a block nor flushed contents is only cleared again and still returns true.
bool CMemManager::FreeRec(PtrRec* rec, const CallCodeRec& ctxIn, bool keepDescription)
{
    CallCodeRec ctx = CallCodeRec::CallCodeRec_Push(ctxIn, base::memcc::kFree);
    CByteSetObj busy(&busy_, 1);
    if (rec->self != rec)
        Testmeldung_Rec(rec->IsFlushed() ? "MemFree Testmeldung interner Testpointer ungültig (2)"
                                         : "MemFree Testmeldung interner Testpointer ungültig (1)",
                        ctx, ctx.code);
    if (rec->IsFlushed()) {
        FreeFlushedPtr(rec, ctx.code);
    } else if (rec->data) {
        // The entry of the block at the record's address must be the record;
        // the removal checks that and leaves the table alone otherwise.
        const uint32_t i = live_.Erase(rec, false);
        const char* bad = nullptr;
        if (i == base::LiveTable::kNone)
            bad = live_.Find(rec->data) ? "DEBUG:KVUser: CMem Free mit ungültigem Speicherobjekt."
                                        : "DEBUG:KVUser: CMem Free mit ungültiger Nummer.";
        if (bad) {
            CStr2000 t;
            t.Append(bad);
            if (rec->name[0]) {
                t.Append(" Modul='");
                t.Append(rec->name);
                t.Append("'");
            }
            ShowErrorBox(t.GetText(), ctx, 0, 0);
            Testmeldung_Rec("'MemFree' ASSERT", ctx, ctx.code);
            return false;
        }
        // used_ is recomputed rather than reduced, since freeing a middle block leaves a gap and
        // the end unchanged.
        occupied_ -= rec->size;
        RecomputeUsed();
        if (rec->flags & base::kPtrFlushable)
            SubFlushable(rec);
        if (moveStress_)
            std::memset(rec->data, 0xDF, rec->size);
        base::MemPoison(rec->data, rec->size);
    }
    rec->data = nullptr;
    rec->size = 0;
    if (rec->owner)
        rec->owner.Set(nullptr);
    if (!keepDescription)
        rec->ClearDescription();
    return true;
}

bool CMemManager::Free(PtrRec* rec, uint64_t code, int32_t slot, int32_t passAlong, bool keepDescription)
{
    return FreeRec(rec, CallCodeRec::CallCodeRec_Code(code, slot, passAlong), keepDescription);
}

// ---------------------------------------------------------------------------
// Checked memory operations

namespace {

void CheckedBox(const char* verb, const char* fn, uint32_t len, const CallCodeRec& ctx, const char* extra)
{
    CStr2000 t;
    t.Append("Das ");
    t.Append(verb);
    t.Append(" eines Hauptspeicherbereiches (RAM) konnte nicht durchgeführt werden (Funktion '");
    t.Append(fn);
    t.Append("').\n\nGröße=");
    t.AppendUInt64(len);
    if (extra)
        t.Append(extra);
    t.Append(" Aufrufcode=");
    t.Append(ctx.Text());
    ShowErrorBox(t.GetText(), ctx, 0, 0);
}

void CheckedBoxLong(const char* fn, uint32_t len, uint64_t offset, uint32_t alloc, const CallCodeRec& ctx)
{
    CStr2000 t;
    t.Append("Das Kopieren eines Hauptspeicherbereiches (RAM) konnte nicht durchgeführt werden (Funktion '");
    t.Append(fn);
    t.Append("').\n\nGröße=");
    t.AppendUInt64(len);
    t.Append(", Offset=");
    t.AppendUInt64(offset);
    t.Append(", Alloc=");
    t.AppendUInt64(alloc);
    t.Append("\n\nAufrufcode=");
    t.Append(ctx.Text());
    ShowErrorBox(t.GetText(), ctx, 0, 0);
}

// Checks one range of a copy against its block: 0 fine, else the failed check.
bool CopyRangeOk(const char* prefix, const uint8_t* p, uint32_t len, const PtrRec* rec, const CallCodeRec& ctx)
{
    char fn[16];
    // Builds the label from the 8-character prefix plus "-k" in one shared buffer, so each call
    // overwrites the previous label.
    auto name = [&](int k) {
        std::memcpy(fn, prefix, 8);  // "memcpy-1" / "memcpy-2"
        fn[8] = '-';
        fn[9] = static_cast<char>('0' + k);
        fn[10] = 0;
        return fn;
    };
    if (!rec->data) {
        if (rec->IsFlushed()) {
            CheckedBox("Kopieren", name(5), len, ctx, nullptr);
            return false;
        }
        CheckedBox("Kopieren", name(1), len, ctx, nullptr);
        return false;
    }
    const uint8_t* b = rec->data;
    const uint8_t* e = b + rec->size;
    if (p < b) {
        CheckedBox("Kopieren", name(2), len, ctx, nullptr);
        return false;
    }
    if (p >= e) {
        CheckedBoxLong(name(3), len, static_cast<uint64_t>(p - b), rec->size, ctx);
        return false;
    }
    if (static_cast<uint64_t>(e - p) < len) {
        CheckedBoxLong(name(4), len, static_cast<uint64_t>(p - b), rec->size, ctx);
        return false;
    }
    if (rec->flags & base::kPtrFlushable)
        CheckedBox("Kopieren", name(6), len, ctx, nullptr);
    return true;
}

}  // namespace

// Without rec only len is looked at before clearing. With rec the order is: no block (3), start
// before block (1), address wrap (2b), past end (2). For example, size 64, offset 60 and len 8
// give 68 > 64, so the call fails with memset-2. A flushable block is reported but still cleared.
bool CMemManager::MemSetChecked(void* dest, uint32_t len, const PtrRec* rec, const CallCodeRec& ctxIn)
{
    if (len == 0)
        return true;
    CallCodeRec ctx = CallCodeRec::CallCodeRec_Push(ctxIn, base::memcc::kMemSet);
    uint8_t* p = static_cast<uint8_t*>(dest);
    if (rec) {
        if (rec->IsFlushed() || !rec->data) {
            CheckedBox("Zurücksetzen", "memset-3", len, ctx, nullptr);
            return false;
        }
        const uint8_t* b = rec->data;
        if (p < b) {
            CheckedBox("Zurücksetzen", "memset-1", len, ctx, nullptr);
            return false;
        }
        const uint64_t off = static_cast<uint64_t>(p - b);
        CStr200 extra;
        extra.Append(" AllocAnz=");
        extra.AppendUInt64(rec->size);
        extra.Append(" Offset=");
        extra.AppendUInt64(off);
        if (reinterpret_cast<uintptr_t>(p) + len < reinterpret_cast<uintptr_t>(p)) {
            CheckedBox("Zurücksetzen", "memset-2b", len, ctx, extra.GetText());
            return false;
        }
        if (off + len > rec->size) {
            CheckedBox("Zurücksetzen", "memset-2", len, ctx, extra.GetText());
            return false;
        }
        if (rec->flags & base::kPtrFlushable)
            CheckedBox("Zurücksetzen", "memset-4", len, ctx, nullptr);
    }
    std::memset(p, 0, len);
    return true;
}

// Both ranges are first checked against their records, if given. Overlap in either direction is
// then refused, while touching ranges pass: s 100, d 104, len 8 fails memcpy-3-2, but d 108
// passes.
bool CMemManager::MemCopyChecked(void* dest, const void* src, uint32_t len, const PtrRec* destRec, const PtrRec* srcRec,
                                 const CallCodeRec& ctxIn)
{
    if (len == 0)
        return true;
    CallCodeRec ctx = CallCodeRec::CallCodeRec_Push(ctxIn, base::memcc::kMemCopy);
    const uint8_t* d = static_cast<const uint8_t*>(dest);
    const uint8_t* s = static_cast<const uint8_t*>(src);
    if (destRec && !CopyRangeOk("memcpy-1", d, len, destRec, ctx))
        return false;
    if (srcRec && !CopyRangeOk("memcpy-2", s, len, srcRec, ctx))
        return false;
    if (d < s && d + len > s) {
        CheckedBox("Kopieren", "memcpy-3-1", len, ctx, nullptr);
        return false;
    }
    if (d >= s && s + len > d) {
        CheckedBox("Kopieren", "memcpy-3-2", len, ctx, nullptr);
        return false;
    }
    std::memcpy(dest, src, len);
    return true;
}

// Any failed check returns 1. There is no early return for len 0, so the checks run for it too.
// Ranges must have at least one byte between them, so x 108, y 100, len 8 is reported as
// memcmp-3-1.
int CMemManager::MemCompareChecked(const void* a, const void* b, uint32_t len, const PtrRec* rec,
                                   const CallCodeRec& ctxIn)
{
    CallCodeRec ctx = CallCodeRec::CallCodeRec_Push(ctxIn, base::memcc::kMemCompare);
    const uint8_t* x = static_cast<const uint8_t*>(a);
    const uint8_t* y = static_cast<const uint8_t*>(b);
    if (rec) {
        const char* fn = nullptr;
        if (rec->IsFlushed())
            fn = "memcmp-2-4";
        else if (!rec->data)
            fn = "memcmp-2-1";
        else if (x < rec->data)
            fn = "memcmp-2-2";
        else if (static_cast<uint64_t>(x - rec->data) + len > rec->size)
            fn = "memcmp-2-3";
        if (fn) {
            CheckedBox("Vergleichen", fn, len, ctx, nullptr);
            return 1;
        }
        if (rec->flags & base::kPtrFlushable) {
            CheckedBox("Vergleichen", "memcmp-2-5", len, ctx, nullptr);
            return 1;
        }
    }
    // One range must end strictly before the other begins.
    if (y < x) {
        if (!(y + len < x)) {
            CheckedBox("Vergleichen", "memcmp-3-1", len, ctx, nullptr);
            return 1;
        }
    } else if (!(x + len < y)) {
        CheckedBox("Vergleichen", "memcmp-3-2", len, ctx, nullptr);
        return 1;
    }
    return len ? std::memcmp(a, b, len) : 0;
}

// Fragmente is the gap total used_ minus occupied_. The flushed block count takes only the
// non-null slots of flushed_, and the second parameter is not used.
void CMemManager::StatisticsText(CStr2000& t, int32_t) const
{
    t.Append("Speicher: reserved=");
    t.AppendUInt64(reserved_);
    t.Append(", committed=");
    t.AppendUInt64(committed_);
    t.Append(", benutzt=");
    t.AppendUInt64(used_);
    t.Append(", belegt=");
    t.AppendUInt64(occupied_);
    t.Append(", Fragmente=");
    t.AppendUInt64(used_ - occupied_);
    t.Append(", MaxUsed=");
    t.AppendUInt64(maxUsed_);
    t.Append(", GrößterBlock=");
    t.AppendUInt64(biggestBlock_);
    t.Append(", akt.BlockZahl=");
    t.AppendUInt64(live_.Size());
    t.Append(", pot-A-Bytes=");
    t.AppendUInt64(flushableBytes_);
    t.Append(", pot-A-BlockZahl=");
    t.AppendUInt64(flushableCount_);
    t.Append(", ausg-Bytes=");
    t.AppendUInt64(flushedBytes_);
    t.Append(", ausg-BlockZahl=");
    uint64_t flushedBlocks = 0;
    for (PtrRec* p : flushed_)
        flushedBlocks += p != nullptr;
    t.AppendUInt64(flushedBlocks);
    t.Append(", ausg-FileSize=");
    t.AppendUInt64(pageFileSize_);
}

// ---------------------------------------------------------------------------
// Global forms

bool MemAlloc(PtrRec* rec, uint32_t size, int mode, CallCodeRec ctx, const char* name, base::OwnerVar owner)
{
    // Passes the context by address to the current manager's Alloc, with noWait left at its
    // default.
    return base::TheMemManager().Alloc(rec, size, mode, &ctx, name, owner);
}

bool AllocBlock(PtrRec* rec, uint32_t size, int mode, uint64_t code, int32_t slot, int32_t passAlong, const char* name,
                base::OwnerVar owner)
{
    // Builds the context from code, slot and passAlong, as AllocZeroedWithCode does.
    CallCodeRec ctx = CallCodeRec::CallCodeRec_Code(code, slot, passAlong);
    return base::TheMemManager().Alloc(rec, size, mode, &ctx, name, owner);
}

bool MemFree(PtrRec* rec, CallCodeRec ctx, bool keepDescription)
{
    // Forwards to FreeRec of the current manager, keeping or clearing the description as asked.
    return base::TheMemManager().FreeRec(rec, ctx, keepDescription);
}

// Applies the mode table of CMemManager::SetFlags on the current manager.
void SetFlags(PtrRec* rec, int mode) { base::TheMemManager().SetFlags(rec, mode); }

bool MemSetChecked(void* dest, uint32_t len, const PtrRec* rec, CallCodeRec ctx)
{
    // The same checks as the member form, run on the current manager.
    return base::TheMemManager().MemSetChecked(dest, len, rec, ctx);
}

bool MemCopyChecked(void* dest, const void* src, uint32_t len, const PtrRec* destRec, const PtrRec* srcRec,
                    CallCodeRec ctx)
{
    // The same range and overlap checks as the member form.
    return base::TheMemManager().MemCopyChecked(dest, src, len, destRec, srcRec, ctx);
}

int MemCompareChecked(const void* a, const void* b, uint32_t len, const PtrRec* rec, CallCodeRec ctx)
{
    // Returns 1 on a failed check, as the member form does.
    return base::TheMemManager().MemCompareChecked(a, b, len, rec, ctx);
}
