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
#include "platform/vmem.h"

namespace {

// The usage keys go through the framework's INI access (retries while the file is
// held elsewhere, the INI writer with its backup) under the chain's newest code.
uint32_t NewestCode(uint64_t chain) { return static_cast<uint32_t>(chain & 0xFFFF); }

uint32_t RoundUp8(uint32_t s) { return (s & 7) ? ((s + 8) & ~7u) : s; }

CMemManager* g_current = nullptr;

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

CMemManager& TheMemManager() { return g_current ? *g_current : ProcessManager(); }

CMemManager* SetMemManagerForTests(CMemManager* mm)
{
    CMemManager* before = g_current;
    g_current = mm;
    return before;
}

// ---------------------------------------------------------------------------
// PtrRec

void PtrRec::Reset()
{
    self = this;
    data = nullptr;
    size = 0;
    reserve = 0;
    ClearDescription();
}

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

void PtrRec::SetName(const char* n)
{
    if (!n)
        return;
    size_t len = std::strlen(n);
    if (len > kNameLen - 1)
        n += len - (kNameLen - 1);
    std::memset(name, 0, sizeof name);
    std::memcpy(name, n, std::min<size_t>(std::strlen(n), kNameLen - 1));
}

PtrRec::~PtrRec()
{
    if (flags & kPtrExempt)
        return;
    if (data || (flags & kPtrFlushed)) {
        Testmeldung("PtrRec::~PtrRec", 0, callCode, DB_GiveCode(memcc::kPtrRecDestroy));
        TheMemManager().Free(this, DB_GiveCode(memcc::kPtrRecDestroy), 0, 0);
    }
}

// ---------------------------------------------------------------------------
// Manager

CMemManager::CMemManager(const MemLimits& limits) : m_limits(limits), m_reserved(limits.reserved) {}

CMemManager::~CMemManager()
{
    ClosePageFile();
    if (m_base) {
        MemUnpoison(m_base, m_committed);
        platform::VirtualRelease(m_base, m_reserved);
    }
}

void CMemManager::SetSettingsLocation(const char* iniFile, const char* section)
{
    m_iniFile.Assign(iniFile ? iniFile : "");
    m_iniSection.Assign(section ? section : "");
}

void CMemManager::SetPageFileFolder(const char* folder) { m_pageFolder.Assign(folder ? folder : ""); }

bool CMemManager::InitArena(const CallCodeRec& ctx)
{
    m_ramUsedBytes = 0;
    m_ramUsedBlocks = 0;
    if (!m_iniFile.IsEmpty()) {
        CStr200 v;
        auto readNum = [&](const char* key) -> uint64_t {
            uint64_t n = 0;
            if (GetProfile(m_iniSection.GetText(), key, v, m_iniFile.GetText(), NewestCode(ctx.code))) {
                const char* s = v.GetText();
                std::from_chars(s, s + v.Length(), n);
            }
            return n;
        };
        uint64_t limit = readNum("RAM_BytesReserveLimit");
        if (limit >= m_limits.minSize && limit < m_reserved)
            m_reserved = limit;
        m_ramUsedBytes = readNum("RAM_UsedBytes");
        m_ramUsedBlocks = readNum("RAM_UsedBlocks");
    }
    uint64_t c = m_ramUsedBytes ? m_ramUsedBytes : m_limits.defaultFirstCommit;

    for (;;) {
        m_base = static_cast<uint8_t*>(platform::VirtualReserve(m_reserved));
        if (m_base)
            break;
        if (m_reserved < m_limits.minSize) {
            ShowErrorBox("Nicht genügend RAM-1", ctx, 0, 0);
            FatalSystemErrorExit();
        }
        m_reserved -= m_limits.reserveStep;
    }
    uint64_t unit = m_reserved / 100;
    uint64_t first = unit ? (c / unit + 2) * unit : m_reserved;
    first = std::max(first, m_limits.minSize);
    first = std::min(first, m_reserved);
    uint8_t* b = static_cast<uint8_t*>(platform::VirtualCommit(m_base, first));
    if (!b) {
        ShowErrorBox("Nicht genügend RAM-Speicher", ctx, 0, 0);
        FatalSystemErrorExit();
    }
    m_committed = first;
    MemPoison(m_base, m_committed);
    m_used = m_occupied = 0;
    m_live.clear();
    m_live.reserve(m_limits.maxBlocks);
    m_gapHint = 0;
    return true;
}

bool CMemManager::ReAlloc(uint64_t n, const CallCodeRec& ctx)
{
    const uint64_t step = m_limits.commitStep;
    uint64_t target = ((n + m_used) / step + 2) * step;
    target = std::min(target, m_reserved);
    if (m_committed >= target)
        return true;
    uint8_t* b = static_cast<uint8_t*>(platform::VirtualCommit(m_base, target));
    if (!b) {
        CStr2000 t;
        t.Append("NEUE SPEICHERGRÖSSE FESTGELEGT: ");
        t.AppendUInt64(m_committed);
        t.Append(" --> FEHLGESCHLAGEN!!!!");
        ShowInfoBox(t.GetText(), ctx, 0, 0);
        CStr2000 e;
        e.Append("FATAL! Nicht genügend RAM-Speicher ReAlloc (Old=");
        e.AppendUInt64(m_committed);
        e.Append(", New=");
        e.AppendUInt64(target);
        e.Append(", Max=");
        e.AppendUInt64(m_reserved);
        e.Append(", Call=");
        e.Append(ctx.Text());
        e.Append(")");
        ShowErrorBox(e.GetText(), ctx, 0, 0);
        return false;
    }
    uint8_t* oldBase = m_base;
    uint64_t oldCommitted = m_committed;
    if (b != oldBase) {
        CStr2000 t;
        t.Append("DEBUG-Info! Basisadresse durch ReAlloc geändert (Old=");
        t.AppendUInt64(reinterpret_cast<uintptr_t>(oldBase));
        t.Append(", New=");
        t.AppendUInt64(reinterpret_cast<uintptr_t>(b));
        t.Append(", Max=");
        t.AppendUInt64(m_reserved);
        t.Append(", Call=");
        t.Append(ctx.Text());
        t.Append(")");
        Server_Protokolleintrag(t.GetText(), ctx);
        Rebase(oldBase, b);
        MemPoison(m_base + m_used, target - m_used);
    } else {
        MemPoison(m_base + oldCommitted, target - oldCommitted);
    }
    m_committed = target;
    return true;
}

void CMemManager::Rebase(uint8_t* oldBase, uint8_t* newBase)
{
    const uintptr_t lo = reinterpret_cast<uintptr_t>(oldBase);
    const uintptr_t hi = lo + m_committed;
    const intptr_t delta = reinterpret_cast<intptr_t>(newBase) - reinterpret_cast<intptr_t>(oldBase);
    auto fix = [&](std::vector<PtrRec*>& table) {
        for (PtrRec*& p : table) {
            if (!p)
                continue;
            uintptr_t a = reinterpret_cast<uintptr_t>(p);
            if (a >= lo && a < hi) {
                p = reinterpret_cast<PtrRec*>(a + delta);
                p->self = p;
            }
        }
    };
    fix(m_live);
    fix(m_flushed);
    for (PtrRec* p : m_live) {
        p->data += delta;
        if (p->owner)
            p->owner.Set(p->data);
    }
    m_base = newBase;
}

void CMemManager::AddFlushable(const PtrRec* r)
{
    if (r->size) {
        m_flushableCount++;
        m_flushableBytes += r->size;
    }
}

void CMemManager::SubFlushable(const PtrRec* r)
{
    if (r->size) {
        m_flushableCount--;
        m_flushableBytes -= r->size;
    }
}

void CMemManager::RecomputeUsed()
{
    m_used = m_live.empty() ? 0 : static_cast<uint64_t>(EndOf(static_cast<uint32_t>(m_live.size() - 1)) - m_base);
}

void CMemManager::Reindex(uint32_t from, uint32_t to)
{
    to = std::min<uint32_t>(to, static_cast<uint32_t>(m_live.size()) - 1);
    for (uint32_t k = from; k <= to && k < m_live.size(); ++k)
        m_live[k]->tableIndex = k;
}

void CMemManager::SetFlags(PtrRec* rec, int mode)
{
    if (rec->flags & kPtrFlushed) {
        // The flushed flag must survive: the contents are only in the page file.
        Testmeldung("SetFlags", 0, rec->callCode, DB_GiveCode(memcc::kSetFlags));
        return;
    }
    if (rec->flags & kPtrFlushable)
        Testmeldung("SetFlags", 0, rec->callCode, DB_GiveCode(memcc::kSetFlags));
    const bool inUse = (rec->flags & kPtrInUse) != 0;
    uint16_t f = rec->flags & (kPtrInUse | kPtrExempt);
    auto tick = [&] {
        rec->lastUse = m_tick;
        m_tick++;
    };
    switch (mode) {
        case 1:
            f |= kPtrByKey;
            break;
        case 2:
            if (!inUse) {
                f |= kPtrFlushable;
                tick();
            }
            break;
        case 3:
            f |= kPtrByKey;
            if (!inUse) {
                f |= kPtrFlushable;
                tick();
            }
            break;
        case 4:
            if (!inUse)
                f |= kPtrResident;
            break;
        case 5:
            f |= kPtrHoldsRecords;
            break;
        case 6:
            f |= kPtrPinned;
            break;
        case 7:
            f |= kPtrPinned | kPtrByKey;
            break;
        case 8:
            f |= kPtrPinned | kPtrHoldsRecords;
            break;
        default:
            break;
    }
    rec->flags = f;
}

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

void CMemManager::CheckUsed(const char* assert1, const char* assert2, const CallCodeRec& ctx)
{
    bool bad = false;
    if (m_used < m_occupied) {
        Testmeldung_Rec(assert1, ctx, ctx.code);
        bad = true;
    }
    uint64_t end = m_live.empty() ? 0 : static_cast<uint64_t>(EndOf(LiveCount() - 1) - m_base);
    if (m_used != end) {
        Testmeldung_Rec(assert2, ctx, ctx.code);
        bad = true;
    }
    if (bad) {
        CStr2000 s;
        StatisticsText(s, ctx.slot);
        Server_Protokolleintrag(s.GetText(), ctx);
    }
}

bool CMemManager::Alloc(PtrRec* rec, uint32_t size, int mode, const CallCodeRec* ctxp, const char* name, OwnerVar owner,
                        bool noWait)
{
    CallCodeRec ctx = CallCodeRec::CallCodeRec_Push(ctxp ? *ctxp : CallCodeRec(), memcc::kAlloc);
    // Step 1: checks.
    if ((rec->data || rec->size) && rec->self != rec)
        Testmeldung_Rec("MemAlloc Testmeldung interner Testpointer ungültig (2)", ctx, ctx.code);
    if (!rec->data && rec->self == nullptr)
        Testmeldung_Rec("MemAlloc Testmeldung interner Testpointer ungültig (1)", ctx, ctx.code);
    if (rec->flags & (kPtrFlushable | kPtrFlushed)) {
        // A flushable block may be written out by the very room-making this call
        // starts; a flushed one has no block here. The caller takes a use guard.
        Testmeldung_Rec("MemAlloc Testmeldung ungültiger Statuswert", ctx, ctx.code);
        return false;
    }
    if (owner && rec->owner && rec->owner != owner)
        Testmeldung_Rec("MemAlloc Testmeldung ungültiges Pointerdublikat", ctx, ctx.code);
    if (owner)
        rec->owner = owner;
    if (name)
        rec->SetName(name);
    rec->callCode = ctx.code;
    CByteSetObj busy(&m_busy, 1);

    if (size == 0) {
        FailMessage(rec, 0, rec->data != nullptr, false, ctx);
        return false;
    }
    if (!m_base)
        InitArena(ctx);

    uint32_t s = RoundUp8(size);
    if (s < size)
        s = 0xFFFFFFF8u;  // wrapped: cannot be placed
    m_biggestBlock = std::max(m_biggestBlock, size);
    if (s > m_reserved) {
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
    if ((reinterpret_cast<uintptr_t>(rec->data) & 7) != 0 || rec->callCode != ctx.code)
        Testmeldung_Rec("'MemAlloc' ASSERT", ctx, ctx.code);
    if (m_moveStress && !m_inStress)
        StressMoves(ctx);
    return true;
}

bool CMemManager::AllocZeroed(PtrRec* rec, uint32_t size, int mode, const CallCodeRec* ctx, const char* name,
                              OwnerVar owner)
{
    uint32_t old = rec->data ? rec->size : 0;
    if (!Alloc(rec, size, mode, ctx, name, owner))
        return false;
    if (size > old)
        std::memset(rec->data + old, 0, size - old);
    return true;
}

bool CMemManager::AllocZeroedWithCode(PtrRec* rec, uint32_t size, int mode, uint64_t code, int32_t slot,
                                      int32_t passAlong, const char* name, OwnerVar owner)
{
    CallCodeRec ctx = CallCodeRec::CallCodeRec_Code(code, slot, passAlong);
    return AllocZeroed(rec, size, mode, &ctx, name, owner);
}

bool CMemManager::MemAllocCore(PtrRec* rec, uint32_t s, int mode, const CallCodeRec& ctx, bool noWait)
{
    uint32_t r = RoundUp8(rec->reserve);
    if (m_committed < m_used + s + r && m_committed < m_reserved) {
        if (!ReAlloc(static_cast<uint64_t>(s) + r, ctx)) {
            rec->data = nullptr;
            if (rec->owner)
                rec->owner.Set(nullptr);
            FailMessage(rec, s, false, true, ctx);
            return false;
        }
    }
    if (m_live.size() >= m_limits.maxBlocks) {
        ShowErrorBox("Zu viele Speicheranforderungen (Pointer)", ctx, 0, 0);
        FailMessage(rec, s, false, true, ctx);
        return false;
    }
    if (m_used < m_occupied)
        Testmeldung_Rec("'MemAlloc' ASSERT", ctx, ctx.code);
    CheckUsed("'MemAlloc' ASSERT", "'MemAlloc' ASSERT (2)", ctx);

    const uint32_t n = LiveCount();
    const uint64_t gaps = m_used - m_occupied;
    const bool aboveFits = m_committed - m_used >= s;
    if ((aboveFits && gaps >= 2ull * s) || (!aboveFits && gaps >= s)) {
        bool winOpen = false;
        uint32_t winStart = 0;
        uint64_t winGap = 0, winCost = 0;
        bool haveBest = false;
        uint32_t bestStart = 0, bestEnd = 0;
        uint64_t bestCost = 0;
        uint8_t* prevEnd = PrevEnd(m_gapHint);
        for (uint32_t k = m_gapHint; k < n; ++k) {
            PtrRec* p = m_live[k];
            uint64_t g = static_cast<uint64_t>(p->data - prevEnd);
            if (g >= s) {
                uint32_t extra = static_cast<uint32_t>(std::min<uint64_t>(r, g - s));
                InsertBlock(rec, prevEnd, k, s, extra, mode, ctx);
                return true;
            }
            if (!aboveFits) {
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
            }
            prevEnd = p->data + p->size;
        }
        bool useTrailing = false;
        if (!aboveFits && winOpen && (m_committed - m_used) + winGap >= s && (!haveBest || winCost < bestCost))
            useTrailing = true;
        if (useTrailing || haveBest) {
            uint32_t a = useTrailing ? winStart : bestStart;
            uint32_t e = useTrailing ? n : bestEnd;  // blocks [a, e) move down
            uint8_t* to = PrevEnd(a);
            for (uint32_t k = a; k < e; ++k) {
                if (m_live[k]->flags & kPtrPinned) {
                    Testmeldung_Rec("'MemAlloc' ASSERT", ctx, ctx.code);
                    return false;
                }
                MoveBlock(k, to);
                to = EndOf(k);
            }
            uint8_t* limit = e < LiveCount() ? m_live[e]->data : CommitEnd();
            uint64_t room = static_cast<uint64_t>(limit - to);
            uint32_t extra = static_cast<uint32_t>(std::min<uint64_t>(r, room - s));
            if (e >= LiveCount())
                extra = static_cast<uint32_t>(std::min<uint64_t>(r, m_committed - (to - m_base) - s));
            LowerHint(a);
            InsertBlock(rec, to, e, s, extra, mode, ctx);
            return true;
        }
    }

    if (m_committed >= m_used + s) {
        uint32_t extra = static_cast<uint32_t>(std::min<uint64_t>(r, m_committed - m_used - s));
        InsertBlock(rec, UsedEnd(), LiveCount(), s, extra, mode, ctx);
        return true;
    }
    if (noWait)
        return false;
    uint32_t idx = 0;
    uint64_t largest = 0;
    int res = Besorgeplatz(s, rec, kBesorgeNew, &idx, nullptr, &largest, ctx);
    if (res == kRoomAtEnd && m_committed >= m_used + s) {
        uint32_t extra = static_cast<uint32_t>(std::min<uint64_t>(r, m_committed - m_used - s));
        InsertBlock(rec, UsedEnd(), LiveCount(), s, extra, mode, ctx);
        return true;
    }
    if (res == kRoomInGap && idx <= LiveCount()) {
        uint8_t* at = PrevEnd(idx);
        uint8_t* limit = idx < LiveCount() ? m_live[idx]->data : CommitEnd();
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

void CMemManager::InsertBlock(PtrRec* rec, uint8_t* at, uint32_t index, uint32_t s, uint32_t extra, int mode,
                              const CallCodeRec& ctx)
{
    const uint32_t size = s + extra;
    MemUnpoison(at, size);
    rec->data = at;
    rec->size = size;
    rec->tableIndex = index;
    SetFlags(rec, mode);
    rec->self = rec;
    if (rec->owner)
        rec->owner.Set(at);
    m_live.insert(m_live.begin() + index, rec);
    Reindex(index + 1, LiveCount() - 1);
    if (m_gapHint == index) {
        bool touching = index + 1 < LiveCount() && EndOf(index) == m_live[index + 1]->data;
        m_gapHint += touching ? 2 : 1;
    } else if (index < m_gapHint) {
        m_gapHint++;
    }
    m_gapHint = std::min<uint32_t>(m_gapHint, LiveCount());
    if (static_cast<uint64_t>(at + size - m_base) > m_used)
        m_used = static_cast<uint64_t>(at + size - m_base);
    m_occupied += size;
    if (rec->flags & kPtrFlushable)
        AddFlushable(rec);
    CheckUsed("'MemAlloc' ASSERT (3)", "'MemAlloc' ASSERT (4)", ctx);
    NoteUsage(ctx);
}

void CMemManager::NoteUsage(const CallCodeRec& ctx)
{
    if (m_used > m_maxUsed)
        m_maxUsed = m_used;
    if (m_used > m_ramUsedBytes + m_limits.usedBytesNoteStep) {
        m_ramUsedBytes = m_used;
        if (!m_iniFile.IsEmpty()) {
            char buf[24];
            *std::to_chars(buf, buf + 23, m_ramUsedBytes).ptr = 0;
            WriteIniValue("RAM_UsedBytes", m_iniSection.GetText(), buf, m_iniFile.GetText(), NewestCode(ctx.code));
        }
    }
    if (m_live.size() > m_ramUsedBlocks + m_limits.usedBlocksNoteStep) {
        m_ramUsedBlocks = m_live.size();
        if (!m_iniFile.IsEmpty()) {
            char buf[24];
            *std::to_chars(buf, buf + 23, m_ramUsedBlocks).ptr = 0;
            WriteIniValue("RAM_UsedBlocks", m_iniSection.GetText(), buf, m_iniFile.GetText(), NewestCode(ctx.code));
        }
    }
}

uint32_t CMemManager::MoveBlock(uint32_t i, uint8_t* to)
{
    PtrRec* r = m_live[i];
    uint8_t* from = r->data;
    const uint32_t n = r->size;
    if (from == to)
        return i;
    MemUnpoison(to, n);
    std::memmove(to, from, n);
    // Vacated bytes: the part of the old range outside the new one.
    uint8_t* vacA = from;
    uint64_t vacN = n;
    if (to < from && to + n > from) {
        vacA = to + n;
        vacN = static_cast<uint64_t>(from + n - vacA);
    } else if (to > from && from + n > to) {
        vacN = static_cast<uint64_t>(to - from);
    }
    if (m_moveStress)
        std::memset(vacA, 0xDB, vacN);
    MemPoison(vacA, vacN);
    r->data = to;
    if (r->owner)
        r->owner.Set(to);
    if (r->flags & kPtrHoldsRecords) {
        const uintptr_t lo = reinterpret_cast<uintptr_t>(from);
        const uintptr_t hi = lo + n;
        const intptr_t delta = to - from;
        auto fix = [&](std::vector<PtrRec*>& table) {
            for (uint32_t k = 0; k < table.size(); ++k) {
                uintptr_t a = reinterpret_cast<uintptr_t>(table[k]);
                if (table[k] && a >= lo && a < hi) {
                    table[k] = reinterpret_cast<PtrRec*>(a + delta);
                    PtrRec* p = table[k];
                    if (!(p->flags & kPtrByKey) || p->tableIndex != k)
                        Testmeldung("'Besorgeplatz' ASSERT", 0, p->callCode, DB_GiveCode(memcc::kCopyPtr));
                    p->self = p;
                }
            }
        };
        fix(m_live);
        fix(m_flushed);
        // A record in use by a guard remembers it directly only when it does not
        // live inside a block, so nothing else refers to the old addresses.
    }
    m_live.erase(m_live.begin() + i);
    auto it = std::lower_bound(m_live.begin(), m_live.end(), to,
                               [](const PtrRec* p, const uint8_t* a) { return p->data < a; });
    uint32_t ni = static_cast<uint32_t>(it - m_live.begin());
    m_live.insert(it, r);
    Reindex(std::min(i, ni), std::max(i, ni));
    LowerHint(std::min(i, ni));
    RecomputeUsed();
    return ni;
}

void CMemManager::StressMoves(const CallCodeRec& ctx)
{
    m_inStress = true;
    std::vector<PtrRec*> all(m_live.begin(), m_live.end());
    for (size_t n = 0; n < all.size(); ++n) {
        PtrRec* r = all[n];
        if (r->flags & kPtrPinned)
            continue;
        // First gap that takes it, else the used end.
        uint8_t* target = nullptr;
        uint8_t* prev = m_base;
        for (uint32_t k = 0; k < LiveCount(); ++k) {
            if (static_cast<uint64_t>(m_live[k]->data - prev) >= r->size) {
                target = prev;
                break;
            }
            prev = EndOf(k);
        }
        if (!target && m_committed - m_used >= r->size)
            target = UsedEnd();
        if (!target)
            continue;
        const uintptr_t lo = reinterpret_cast<uintptr_t>(r->data);
        const uintptr_t hi = lo + r->size;
        const intptr_t delta = target - r->data;
        if (!CopyPtr(r->tableIndex, target, CallCodeRec::CallCodeRec_Push(ctx, memcc::kStressMove)))
            continue;
        // Records that live in the moved block moved with it.
        if (r->flags & kPtrHoldsRecords)
            for (PtrRec*& q : all) {
                const uintptr_t a = reinterpret_cast<uintptr_t>(q);
                if (a >= lo && a < hi)
                    q = reinterpret_cast<PtrRec*>(a + delta);
            }
    }
    m_inStress = false;
}

bool CMemManager::FreeRec(PtrRec* rec, const CallCodeRec& ctxIn, bool keepDescription)
{
    CallCodeRec ctx = CallCodeRec::CallCodeRec_Push(ctxIn, memcc::kFree);
    CByteSetObj busy(&m_busy, 1);
    if (rec->self != rec)
        Testmeldung_Rec(rec->IsFlushed() ? "MemFree Testmeldung interner Testpointer ungültig (2)"
                                         : "MemFree Testmeldung interner Testpointer ungültig (1)",
                        ctx, ctx.code);
    if (rec->IsFlushed()) {
        FreeFlushedPtr(rec, ctx.code);
    } else if (rec->data) {
        const uint32_t i = rec->tableIndex;
        const char* bad = nullptr;
        if (i >= LiveCount())
            bad = "DEBUG:KVUser: CMem Free mit ungültiger Nummer.";
        else if (m_live[i] != rec)
            bad = "DEBUG:KVUser: CMem Free mit ungültigem Speicherobjekt.";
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
        m_occupied -= rec->size;
        m_live.erase(m_live.begin() + i);
        if (i < LiveCount())
            Reindex(i, LiveCount() - 1);
        RecomputeUsed();
        if (rec->flags & kPtrFlushable)
            SubFlushable(rec);
        LowerHint(i);
        if (m_moveStress)
            std::memset(rec->data, 0xDF, rec->size);
        MemPoison(rec->data, rec->size);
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
    if (rec->flags & kPtrFlushable)
        CheckedBox("Kopieren", name(6), len, ctx, nullptr);
    return true;
}

}  // namespace

bool CMemManager::MemSetChecked(void* dest, uint32_t len, const PtrRec* rec, const CallCodeRec& ctxIn)
{
    if (len == 0)
        return true;
    CallCodeRec ctx = CallCodeRec::CallCodeRec_Push(ctxIn, memcc::kMemSet);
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
        if (rec->flags & kPtrFlushable)
            CheckedBox("Zurücksetzen", "memset-4", len, ctx, nullptr);
    }
    std::memset(p, 0, len);
    return true;
}

bool CMemManager::MemCopyChecked(void* dest, const void* src, uint32_t len, const PtrRec* destRec, const PtrRec* srcRec,
                                 const CallCodeRec& ctxIn)
{
    if (len == 0)
        return true;
    CallCodeRec ctx = CallCodeRec::CallCodeRec_Push(ctxIn, memcc::kMemCopy);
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

int CMemManager::MemCompareChecked(const void* a, const void* b, uint32_t len, const PtrRec* rec,
                                   const CallCodeRec& ctxIn)
{
    CallCodeRec ctx = CallCodeRec::CallCodeRec_Push(ctxIn, memcc::kMemCompare);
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
        if (rec->flags & kPtrFlushable) {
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

void CMemManager::StatisticsText(CStr2000& t, int32_t) const
{
    t.Append("Speicher: reserved=");
    t.AppendUInt64(m_reserved);
    t.Append(", committed=");
    t.AppendUInt64(m_committed);
    t.Append(", benutzt=");
    t.AppendUInt64(m_used);
    t.Append(", belegt=");
    t.AppendUInt64(m_occupied);
    t.Append(", Fragmente=");
    t.AppendUInt64(m_used - m_occupied);
    t.Append(", MaxUsed=");
    t.AppendUInt64(m_maxUsed);
    t.Append(", GrößterBlock=");
    t.AppendUInt64(m_biggestBlock);
    t.Append(", akt.BlockZahl=");
    t.AppendUInt64(m_live.size());
    t.Append(", pot-A-Bytes=");
    t.AppendUInt64(m_flushableBytes);
    t.Append(", pot-A-BlockZahl=");
    t.AppendUInt64(m_flushableCount);
    t.Append(", ausg-Bytes=");
    t.AppendUInt64(m_flushedBytes);
    t.Append(", ausg-BlockZahl=");
    uint64_t flushedBlocks = 0;
    for (PtrRec* p : m_flushed)
        flushedBlocks += p != nullptr;
    t.AppendUInt64(flushedBlocks);
    t.Append(", ausg-FileSize=");
    t.AppendUInt64(m_pageFileSize);
}

// ---------------------------------------------------------------------------
// Global forms

bool MemAlloc(PtrRec* rec, uint32_t size, int mode, CallCodeRec ctx, const char* name, OwnerVar owner)
{
    return TheMemManager().Alloc(rec, size, mode, &ctx, name, owner);
}

bool AllocBlock(PtrRec* rec, uint32_t size, int mode, uint64_t code, int32_t slot, int32_t passAlong, const char* name,
                OwnerVar owner)
{
    CallCodeRec ctx = CallCodeRec::CallCodeRec_Code(code, slot, passAlong);
    return TheMemManager().Alloc(rec, size, mode, &ctx, name, owner);
}

bool MemFree(PtrRec* rec, CallCodeRec ctx, bool keepDescription)
{
    return TheMemManager().FreeRec(rec, ctx, keepDescription);
}

void SetFlags(PtrRec* rec, int mode) { TheMemManager().SetFlags(rec, mode); }

bool MemSetChecked(void* dest, uint32_t len, const PtrRec* rec, CallCodeRec ctx)
{
    return TheMemManager().MemSetChecked(dest, len, rec, ctx);
}

bool MemCopyChecked(void* dest, const void* src, uint32_t len, const PtrRec* destRec, const PtrRec* srcRec,
                    CallCodeRec ctx)
{
    return TheMemManager().MemCopyChecked(dest, src, len, destRec, srcRec, ctx);
}

int MemCompareChecked(const void* a, const void* b, uint32_t len, const PtrRec* rec, CallCodeRec ctx)
{
    return TheMemManager().MemCompareChecked(a, b, len, rec, ctx);
}
