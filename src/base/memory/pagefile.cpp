#include "base/memory/pagefile.h"

#include <algorithm>
#include <cstring>

#include "base/memory/callcodes_memory.h"
#include "base/messages/errortext.h"
#include "base/messages/message.h"
#include "base/messages/readonly.h"
#include "platform/error.h"
#include "platform/file.h"

namespace {

// Appends the system's description of an error code (0: the last error).
void AppendOSError(CStr2000& text, uint32_t code, int32_t slot)
{
    CStr1000 description;
    AppendOSErrorDescriptionSlot(description, slot, code);
    text.AppendStr(description);
}

// The work folder, ending in a separator.
void WorkFolderWithSeparator(CStr200& out)
{
    out.Clear();
    GetWorkFolder(out);
    if (out.Length() > 0 && out.GetLast() != '\\' && out.GetLast() != '/')
        out.AppendChar('\\');
}

// The error box of a failed page-file operation: "<lead> <file> <what> (CallCode=
// <chain>[,<label>=<number>])." and the system's description of the error.
void PageFileErrorBox(const char* lead, const char* fileName, const char* what, const CallCodeRec& ctx,
                      const char* label, uint64_t number, uint32_t err)
{
    CStr2000 t;
    t.Append(lead);
    t.Append("\n\n");
    t.Append(fileName);
    t.Append("\n\n");
    t.Append(what);
    t.Append(" (CallCode=");
    t.Append(ctx.Text());
    if (label) {
        t.Append(",");
        t.Append(label);
        t.Append("=");
        t.AppendUInt64(number);
    }
    t.Append(").\n\n");
    AppendOSError(t, err, ctx.slot);
    ShowErrorBox(t.GetText(), ctx, 0, 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Page file

bool CMemManager::OpenPageFile(const CallCodeRec& ctx)
{
    CStr200 folder;
    if (m_pageFolder.IsEmpty())
        WorkFolderWithSeparator(folder);
    else
        folder.Copy(m_pageFolder);
    m_pageFileName.Copy(folder);
    m_pageFileName.Append(kPageFileName);
    m_pageFile = platform::CreateFile(m_pageFileName.GetText(), platform::kFileRead | platform::kFileWrite,
                                      platform::kShareNone, platform::kOpenAlways, platform::kAttrTemporary);
    if (m_pageFile == platform::kInvalidFileHandle) {
        uint32_t err = platform::GetLastError();
        CStr2000 t;
        t.Append("Die temporäre Auslagerungsdatei\n\n");
        t.Append(m_pageFileName.GetText());
        t.Append("\n\nkonnte nicht angelegt werden.\n\n");
        AppendOSError(t, err, ctx.slot);
        ShowErrorBox(t.GetText(), ctx, 0, 0);
        return false;
    }
    m_pageFileSize = 0;
    return true;
}

void CMemManager::ClosePageFile()
{
    if (m_pageFile == platform::kInvalidFileHandle)
        return;
    platform::CloseFile(m_pageFile);
    m_pageFile = platform::kInvalidFileHandle;
    platform::DeleteFile(m_pageFileName.GetText());
}

void CMemManager::CloseUpFlushedTable()
{
    uint32_t w = 0;
    for (uint32_t k = 0; k < m_flushed.size(); ++k) {
        PtrRec* p = m_flushed[k];
        if (!p)
            continue;
        if (m_readBackNote && m_readBackIndex == k)
            m_readBackIndex = w;
        p->tableIndex = w;
        m_flushed[w++] = p;
    }
    m_flushed.resize(w);
}

bool CMemManager::FlushMemory(PtrRec* rec, uint64_t code, int32_t slot, int32_t passAlong)
{
    CallCodeRec ctx = CallCodeRec::CallCodeRec_Code(DB_GiveCode2(memcc::kFlush, code), slot, passAlong);
    if (rec->IsFlushed()) {
        // Writing it again would put two table entries on one record.
        Testmeldung_Rec("FlushMemory-Is already flushed", ctx, ctx.code);
        return false;
    }
    if (rec->size == 0 || !rec->data) {
        Testmeldung_Rec("FlushMemory-No size", ctx, ctx.code);
        return false;
    }
    if (!(rec->flags & kPtrFlushable))
        Testmeldung_Rec("FlushMemory-Not flushable", ctx, ctx.code);

    if (m_flushed.size() >= m_limits.maxBlocks) {
        CloseUpFlushedTable();
        if (m_flushed.size() >= m_limits.maxBlocks) {
            CStr2000 t;
            t.Append("Die maximale Anzahl auszulagernder Speicherblöcke ist erreicht. (CallCode=");
            t.Append(ctx.Text());
            t.Append(")");
            ShowErrorBox(t.GetText(), ctx, 0, 0);
            return false;
        }
    }
    if (m_pageFile == platform::kInvalidFileHandle && !OpenPageFile(ctx))
        return false;

    // First fit in file order.
    const uint32_t size = rec->size;
    uint64_t runEnd = 0;
    uint64_t pos = 0;
    enum { kAppend, kEmptySlot, kBefore } where = kAppend;
    uint32_t slotAt = static_cast<uint32_t>(m_flushed.size());
    uint32_t lastUsed = 0;
    bool any = false;
    for (uint32_t j = 0; j < m_flushed.size(); ++j) {
        PtrRec* p = m_flushed[j];
        if (!p)
            continue;
        if (p->posKey - runEnd >= size) {
            pos = runEnd;
            if (j > 0 && m_flushed[j - 1] == nullptr) {
                where = kEmptySlot;
                slotAt = j - 1;
            } else {
                where = kBefore;
                slotAt = j;
            }
            break;
        }
        runEnd = p->posKey + p->size;
        lastUsed = j;
        any = true;
    }
    if (where == kAppend) {
        pos = runEnd;
        uint32_t firstTrailing = any ? lastUsed + 1 : 0;
        if (firstTrailing < m_flushed.size()) {
            where = kEmptySlot;
            slotAt = firstTrailing;
        }
    }
    if (pos > ~0ull - size) {
        Testmeldung_Rec("FATAL: Auslagerungsdatei zu groß!", ctx, ctx.code);
        return false;
    }

    uint64_t at = 0;
    if (!platform::SetFilePointer(m_pageFile, static_cast<int64_t>(pos), platform::kFileBegin, &at)) {
        PageFileErrorBox("In der temporären Auslagerungsdatei", m_pageFileName.GetText(),
                         "konnte nicht zum Schreiben positioniert werden", ctx, "Pos", pos, platform::GetLastError());
        return false;
    }
    uint32_t written = 0;
    if (!platform::WriteFile(m_pageFile, rec->data, size, &written) || written != size) {
        PageFileErrorBox("In die temporäre Auslagerungsdatei", m_pageFileName.GetText(),
                         "konnte nicht geschrieben werden", ctx, nullptr, 0, platform::GetLastError());
        return false;
    }

    // Free the arena space and keep the description.
    FreeRec(rec, ctx, true);
    rec->size = size;
    rec->data = nullptr;
    if (rec->owner)
        rec->owner.Set(nullptr);
    rec->flags = static_cast<uint16_t>((rec->flags & ~kPtrFlushable) | kPtrFlushed);
    rec->posKey = pos;
    m_flushedBytes += size;
    if (where == kBefore) {
        m_flushed.insert(m_flushed.begin() + slotAt, rec);
        for (uint32_t k = slotAt + 1; k < m_flushed.size(); ++k)
            if (m_flushed[k])
                m_flushed[k]->tableIndex = k;
        if (m_readBackNote && m_readBackIndex >= slotAt)
            m_readBackIndex++;
    } else if (where == kEmptySlot) {
        m_flushed[slotAt] = rec;
    } else {
        slotAt = static_cast<uint32_t>(m_flushed.size());
        m_flushed.push_back(rec);
    }
    rec->tableIndex = slotAt;
    m_pageFileSize = std::max(m_pageFileSize, pos + size);
    rec->lastUse = m_tick;
    return true;
}

void CMemManager::FreeFlushedPtr(PtrRec* rec, uint64_t code)
{
    const uint32_t j = rec->tableIndex;
    if (j >= m_flushed.size() || m_flushed[j] != rec) {
        Testmeldung("'FreeFlushedPtr' ASSERT", 0, code, DB_GiveCode(memcc::kFreeFlushed));
        return;
    }
    m_flushed[j] = nullptr;
    while (!m_flushed.empty() && m_flushed.back() == nullptr)
        m_flushed.pop_back();
    m_pageFileSize = m_flushed.empty() ? 0 : m_flushed.back()->posKey + m_flushed.back()->size;
    m_flushedBytes -= rec->size;
    rec->flags &= ~kPtrFlushed;
}

uint64_t CMemManager::NewKey(PtrRec* rec)
{
    ++m_keyCounter;
    rec->posKey = m_keyCounter;
    return m_keyCounter;
}

PtrRec* CMemManager::FindByKey(uint64_t key, bool clearKey, uint32_t index)
{
    PtrRec* found = nullptr;
    if (key != 0) {
        if (index < m_live.size() && m_live[index]->posKey == key) {
            found = m_live[index];
        } else {
            for (PtrRec* p : m_live)
                if (p->posKey == key) {
                    found = p;
                    break;
                }
        }
    }
    if (found && clearKey)
        found->posKey = 0;
    return found;
}

void CMemManager::RegisterBlock(PtrRec* rec)
{
    const uint32_t j = rec->tableIndex;
    if (rec->IsFlushed()) {
        if (j < m_flushed.size() && m_flushed[j] && m_flushed[j]->tableIndex == j)
            m_flushed[j] = rec;
    } else if (j < m_live.size()) {
        m_live[j] = rec;
    }
    if (rec->owner)
        rec->owner.Set(rec->data);
    rec->self = rec;
}

void FindPtrRecAndClearOwner(PtrRec* rec, bool clearKey, uint64_t key, uint32_t index)
{
    PtrRec* p = rec ? rec : TheMemManager().FindByKey(key, clearKey, index);
    if (p)
        p->owner = nullptr;
}

// ---------------------------------------------------------------------------
// Use guard

bool CPtrRecUseObj::UseIt(PtrRec* rec, bool byKey, bool flushableAfter, bool skipRead, bool fix,
                          const CallCodeRec& ctxIn, OwnerVar owner)
{
    CMemManager& mm = TheMemManager();
    CallCodeRec ctx = CallCodeRec::CallCodeRec_Push(ctxIn, memcc::kUseIt);
    m_slot = ctxIn.slot;
    m_passAlong = ctxIn.passAlong;
    m_code = ctxIn.code;
    if ((rec->flags & kPtrPinned) && (rec->flags & (kPtrFlushable | kPtrFlushed)))
        Testmeldung_Rec("CPtrRecUseObj::UseIt", ctx, ctx.code);

    if (rec->IsFlushed()) {
        if (rec->size != 0) {
            // The record keeps its owner's variable unless the caller names one.
            OwnerVar ownerVar = owner ? owner : rec->owner;
            PtrRec tmp(rec->name);
            tmp.flags = rec->flags & kPtrByKey;
            const uint32_t size = rec->size;
            const uint64_t pos = rec->posKey;
            if (byKey) {
                mm.m_readBackNote = true;
                mm.m_readBackIndex = rec->tableIndex;
            }
            // The owner's variable is registered only once the record describes
            // the new block; until then it stays null.
            if (!mm.Alloc(&tmp, size, byKey ? 1 : 0, &ctx, nullptr, nullptr)) {
                mm.m_readBackNote = false;
                return false;
            }
            if (byKey) {
                rec = mm.m_flushed[mm.m_readBackIndex];
                mm.m_readBackNote = false;
            }
            if (!skipRead) {
                uint64_t at = 0;
                uint32_t got = 0;
                if (!platform::SetFilePointer(mm.m_pageFile, static_cast<int64_t>(pos), platform::kFileBegin, &at)) {
                    PageFileErrorBox("In der temporären Auslagerungsdatei", mm.m_pageFileName.GetText(),
                                     "konnte nicht zum Lesen positioniert werden", ctx, "Pos", pos,
                                     platform::GetLastError());
                    mm.FreeRec(&tmp, ctx, false);
                    return false;
                }
                if (!platform::ReadFile(mm.m_pageFile, tmp.data, size, &got) || got != size) {
                    PageFileErrorBox("Aus der temporären Auslagerungsdatei", mm.m_pageFileName.GetText(),
                                     "konnte nicht gelesen werden", ctx, "Bytes", got, platform::GetLastError());
                    mm.FreeRec(&tmp, ctx, false);
                    return false;
                }
            }
            mm.FreeFlushedPtr(rec, ctx.code);
            rec->data = tmp.data;
            rec->size = tmp.size;
            rec->reserve = 0;
            rec->owner = ownerVar;
            rec->posKey = 0;
            rec->lastUse = tmp.lastUse;
            rec->tableIndex = tmp.tableIndex;
            rec->flags = tmp.flags;
            std::memcpy(rec->name, tmp.name, sizeof rec->name);
            rec->callCode = tmp.callCode;
            mm.RegisterBlock(rec);
            tmp.Reset();  // the block belongs to rec now
        } else {
            rec->flags &= ~kPtrFlushed;
        }
        rec->flags = static_cast<uint16_t>((rec->flags & ~kPtrFlushable) | kPtrInUse);
        rec->posKey = 0;
        m_madeInUse = 1;
    } else {
        if (owner)
            rec->owner = owner;
        if (rec->flags & kPtrFlushable) {
            rec->flags = static_cast<uint16_t>((rec->flags & ~kPtrFlushable) | kPtrInUse);
            mm.SubFlushable(rec);
            m_madeInUse = 1;
        } else if (flushableAfter && !(rec->flags & (kPtrInUse | kPtrResident))) {
            rec->flags |= kPtrInUse;
            m_madeInUse = 1;
        }
    }
    // A guard without the fix flag leaves an existing pin alone: whoever pinned
    // the block keeps raw pointers into it.
    if (fix && !(rec->flags & kPtrPinned)) {
        rec->flags |= kPtrPinned;
        m_pinnedByGuard = 1;
    }
    if (!m_madeInUse && !m_pinnedByGuard && !m_unpinnedByGuard)
        return true;
    if (rec->flags & kPtrByKey) {
        if (rec->posKey == 0) {
            mm.NewKey(rec);
            m_newKey = 1;
        }
        m_key = rec->posKey;
        m_index = rec->tableIndex;
        m_rec = nullptr;
    } else {
        m_rec = rec;
    }
    return true;
}

bool CPtrRecUseObj::Use(PtrRec* rec, bool flushableAfter, bool skipRead, const CallCodeRec& ctx)
{
    return UseIt(rec, (rec->flags & kPtrByKey) != 0, flushableAfter, skipRead, false, ctx, nullptr);
}

bool CPtrRecUseObj::UseFixed(PtrRec* rec, bool skipRead, const CallCodeRec& ctx)
{
    return UseIt(rec, (rec->flags & kPtrByKey) != 0, false, skipRead, true, ctx, nullptr);
}

void CPtrRecUseObj::Release()
{
    if (!m_madeInUse && !m_pinnedByGuard && !m_unpinnedByGuard)
        return;
    CMemManager& mm = TheMemManager();
    PtrRec* rec = m_rec ? m_rec : mm.FindByKey(m_key, m_newKey != 0, m_index);
    if (!rec) {
        Testmeldung("~CPtrRecUseObj (): Speicherobjekt verschollen", m_slot, m_code, DB_GiveCode(memcc::kUseRelease));
    } else {
        if (m_madeInUse) {
            rec->lastUse = mm.m_tick;
            mm.m_tick++;
            rec->flags = static_cast<uint16_t>((rec->flags & ~kPtrInUse) | kPtrFlushable);
            mm.AddFlushable(rec);
        }
        if (m_pinnedByGuard)
            rec->flags &= ~kPtrPinned;
        if (m_unpinnedByGuard)
            rec->flags |= kPtrPinned;
    }
    m_madeInUse = m_pinnedByGuard = m_unpinnedByGuard = m_newKey = 0;
    m_rec = nullptr;
}

// ---------------------------------------------------------------------------
// Pin guard

void CPtrRecFixObj::Fixieren(PtrRec* rec, const CallCodeRec& ctx)
{
    m_ctx = ctx;
    if (rec->flags & (kPtrFlushed | kPtrFlushable))
        Testmeldung_Rec("CPtrRecFixObj::Fixieren", ctx, DB_GiveCode(memcc::kFix));
    m_savedFlags = rec->flags;
    if (!(rec->flags & kPtrPinned)) {
        rec->flags |= kPtrPinned;
        m_pinnedByGuard = 1;
        if (rec->flags & kPtrByKey) {
            if (rec->posKey == 0) {
                TheMemManager().NewKey(rec);
                m_newKey = 1;
            }
            m_key = rec->posKey;
            m_index = rec->tableIndex;
            m_rec = nullptr;
        } else {
            m_rec = rec;
        }
    }
    m_dataAtPin = rec->data;
}

CPtrRecFixObj::~CPtrRecFixObj()
{
    if (!m_pinnedByGuard)
        return;
    PtrRec* rec = m_rec ? m_rec : TheMemManager().FindByKey(m_key, m_newKey != 0, m_index);
    if (!rec)
        return;
    rec->flags = m_savedFlags;
    if (rec->data != m_dataAtPin)
        Testmeldung_Rec("DEBUG:Speicherverwaltung Speicherzeiger wurde verändert", m_ctx, DB_GiveCode(memcc::kFix));
}
