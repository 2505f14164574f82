/*
 * Moves flushable managed blocks out to a temporary page file and back, and provides the guards
 * that hold a block in memory while it is used. FlushMemory writes a record's bytes into the first
 * gap that fits, frees its arena space and files the record in flushed_, whose non-null entries
 * stay in ascending file position. UseIt reads the bytes into a new block, allocated through a
 * temporary record, and hands that block to the original record. Each entry's tableIndex must
 * equal its slot. While readBackNote_ is set, insertion and compaction keep readBackIndex_ on the
 * record being read back. posKey is a flushed record's file position and otherwise its lookup key.
 */
#include "base/memory/pagefile.h"

#include <algorithm>
#include <cstring>

#include "base/memory/callcodes_memory.h"
#include "base/messages/errortext.h"
#include "base/messages/message.h"
#include "base/messages/readonly.h"
#include "platform/error.h"
#include "platform/files/file.h"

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
    // Adds a backslash only when the folder is non-empty and ends in neither separator: "C:\work"
    // gains one, "C:/work/" stays as it is, and an empty folder stays empty.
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
    // Without a label the ",<label>=<number>" part is left out; with "Pos" and 4096 the text reads
    // "(CallCode=<chain>,Pos=4096).".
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
    // A set page folder is used as it is, so it must already end in a separator; only the work
    // folder gets one added.
    if (pageFolder_.IsEmpty())
        WorkFolderWithSeparator(folder);
    else
        folder.Copy(pageFolder_);
    pageFileName_.Copy(folder);
    pageFileName_.Append(base::kPageFileName);
    // kShareNone keeps other processes from opening the file while it is held, and kOpenAlways
    // reuses a file left behind instead of failing.
    pageFile_ = platform::CreateFile(pageFileName_.GetText(), platform::kFileRead | platform::kFileWrite,
                                     platform::kShareNone, platform::kOpenAlways, platform::kAttrTemporary);
    if (pageFile_ == platform::kInvalidFileHandle) {
        // The error code is fetched before any other call runs.
        uint32_t err = platform::GetLastError();
        CStr2000 t;
        t.Append("Die temporäre Auslagerungsdatei\n\n");
        t.Append(pageFileName_.GetText());
        t.Append("\n\nkonnte nicht angelegt werden.\n\n");
        AppendOSError(t, err, ctx.slot);
        ShowErrorBox(t.GetText(), ctx, 0, 0);
        return false;
    }
    // The size counts only blocks written through this handle; the content of a reused file is not
    // taken into account.
    pageFileSize_ = 0;
    return true;
}

void CMemManager::ClosePageFile()
{
    // Closing twice, or without a page file, does nothing.
    if (pageFile_ == platform::kInvalidFileHandle)
        return;
    platform::CloseFile(pageFile_);
    pageFile_ = platform::kInvalidFileHandle;
    // The file is deleted only after its handle is closed and marked invalid, so the next flush
    // opens a new one.
    platform::DeleteFile(pageFileName_.GetText());
}

// Removes the null holes of flushed_ while keeping entry order, and so file order, and renumbers
// tableIndex. For example, [A, null, B] becomes [A, B]: B's tableIndex goes from 2 to 1, and a
// pending readBackIndex_ of 2 also becomes 1.
void CMemManager::CloseUpFlushedTable()
{
    uint32_t w = 0;
    for (uint32_t k = 0; k < flushed_.size(); ++k) {
        PtrRec* p = flushed_[k];
        if (!p)
            continue;
        if (readBackNote_ && readBackIndex_ == k)
            readBackIndex_ = w;
        p->tableIndex = w;
        flushed_[w++] = p;
    }
    flushed_.resize(w);
}

bool CMemManager::FlushMemory(PtrRec* rec, uint64_t code, int32_t slot, int32_t passAlong)
{
    CallCodeRec ctx = CallCodeRec::CallCodeRec_Code(DB_GiveCode2(base::memcc::kFlush, code), slot, passAlong);
    // A false return from any check or write below leaves the block in memory, unchanged.
    if (rec->IsFlushed()) {
        // Writing it again would put two table entries on one record.
        Testmeldung_Rec("FlushMemory-Is already flushed", ctx, ctx.code);
        return false;
    }
    if (rec->size == 0 || !rec->data) {
        Testmeldung_Rec("FlushMemory-No size", ctx, ctx.code);
        return false;
    }
    // A block not marked flushable is still written out; the missing flag only raises a test
    // message.
    if (!(rec->flags & base::kPtrFlushable))
        Testmeldung_Rec("FlushMemory-Not flushable", ctx, ctx.code);

    // A full table is compacted first, since null holes count toward maxBlocks.
    if (flushed_.size() >= limits_.maxBlocks) {
        CloseUpFlushedTable();
        if (flushed_.size() >= limits_.maxBlocks) {
            CStr2000 t;
            t.Append("Die maximale Anzahl auszulagernder Speicherblöcke ist erreicht. (CallCode=");
            t.Append(ctx.Text());
            t.Append(")");
            ShowErrorBox(t.GetText(), ctx, 0, 0);
            return false;
        }
    }
    // The page file is opened at the first flush that needs it.
    if (pageFile_ == platform::kInvalidFileHandle && !OpenPageFile(ctx))
        return false;

    // First fit in file order.
    const uint32_t size = rec->size;
    uint64_t runEnd = 0;
    uint64_t pos = 0;
    enum { kAppend, kEmptySlot, kBefore } where = kAppend;
    uint32_t slotAt = static_cast<uint32_t>(flushed_.size());
    uint32_t lastUsed = 0;
    bool any = false;
    // First-fit search: runEnd is the end of the previous block in file order, so p->posKey -
    // runEnd is the gap before p. With A at 0 holding 100 bytes and B at 300 holding 50, a
    // 150-byte block fits the 200-byte gap and goes to position 100.
    for (uint32_t j = 0; j < flushed_.size(); ++j) {
        PtrRec* p = flushed_[j];
        if (!p)
            continue;
        if (p->posKey - runEnd >= size) {
            pos = runEnd;
            // Only the slot right before p is reused; otherwise the record is inserted at j, so
            // the table stays in file order.
            if (j > 0 && flushed_[j - 1] == nullptr) {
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
    // When no gap fits, the block goes after the last block. It takes the first null slot behind
    // that block if there is one, and is appended otherwise.
    if (where == kAppend) {
        pos = runEnd;
        uint32_t firstTrailing = any ? lastUsed + 1 : 0;
        if (firstTrailing < flushed_.size()) {
            where = kEmptySlot;
            slotAt = firstTrailing;
        }
    }
    // Refuses a position whose end, pos + size, would pass the largest 64-bit value.
    if (pos > ~0ull - size) {
        Testmeldung_Rec("FATAL: Auslagerungsdatei zu groß!", ctx, ctx.code);
        return false;
    }

    uint64_t at = 0;
    if (!platform::SetFilePointer(pageFile_, static_cast<int64_t>(pos), platform::kFileBegin, &at)) {
        PageFileErrorBox("In der temporären Auslagerungsdatei", pageFileName_.GetText(),
                         "konnte nicht zum Schreiben positioniert werden", ctx, "Pos", pos, platform::GetLastError());
        return false;
    }
    uint32_t written = 0;
    // A short write counts as a failure.
    if (!platform::WriteFile(pageFile_, rec->data, size, &written) || written != size) {
        PageFileErrorBox("In die temporäre Auslagerungsdatei", pageFileName_.GetText(),
                         "konnte nicht geschrieben werden", ctx, nullptr, 0, platform::GetLastError());
        return false;
    }

    // Free the arena space and keep the description.
    FreeRec(rec, ctx, true);
    rec->size = size;
    rec->data = nullptr;
    // The owner's variable is set to null so it no longer points into the freed space.
    if (rec->owner)
        rec->owner.Set(nullptr);
    rec->flags = static_cast<uint16_t>((rec->flags & ~base::kPtrFlushable) | base::kPtrFlushed);
    rec->posKey = pos;
    flushedBytes_ += size;
    if (where == kBefore) {
        // Insertion shifts later entries by one, so their tableIndex, and a pending readBackIndex_
        // at or after the slot, move up with them.
        flushed_.insert(flushed_.begin() + slotAt, rec);
        for (uint32_t k = slotAt + 1; k < flushed_.size(); ++k)
            if (flushed_[k])
                flushed_[k]->tableIndex = k;
        if (readBackNote_ && readBackIndex_ >= slotAt)
            readBackIndex_++;
    } else if (where == kEmptySlot) {
        flushed_[slotAt] = rec;
    } else {
        slotAt = static_cast<uint32_t>(flushed_.size());
        flushed_.push_back(rec);
    }
    rec->tableIndex = slotAt;
    // The file only grows here: a block that fills a gap leaves pageFileSize_ as it is.
    pageFileSize_ = std::max(pageFileSize_, pos + size);
    rec->lastUse = tick_;
    return true;
}

// Drops a flushed record's table entry and takes its bytes off the totals; the file itself is not
// shortened. tableIndex must point to the record's own slot, otherwise only a test message is
// raised.
void CMemManager::FreeFlushedPtr(PtrRec* rec, uint64_t code)
{
    const uint32_t j = rec->tableIndex;
    if (j >= flushed_.size() || flushed_[j] != rec) {
        Testmeldung("'FreeFlushedPtr' ASSERT", 0, code, DB_GiveCode(base::memcc::kFreeFlushed));
        return;
    }
    flushed_[j] = nullptr;
    // Trailing holes are trimmed so that the last entry is the highest one in the file, and
    // pageFileSize_ becomes its end. With blocks at [0,100) and [300,350), freeing the second
    // gives 100.
    while (!flushed_.empty() && flushed_.back() == nullptr)
        flushed_.pop_back();
    pageFileSize_ = flushed_.empty() ? 0 : flushed_.back()->posKey + flushed_.back()->size;
    flushedBytes_ -= rec->size;
    rec->flags &= ~base::kPtrFlushed;
}

uint64_t CMemManager::NewKey(PtrRec* rec)
{
    // The counter is incremented before use, so the first key is 1 and 0 stays free to mean no
    // key.
    ++keyCounter_;
    rec->posKey = keyCounter_;
    return keyCounter_;
}

PtrRec* CMemManager::FindByKey(uint64_t key, bool clearKey, uint32_t index)
{
    // Key 0 never matches. index is only a hint: the live-table entry there is tried first, then
    // every live entry is scanned. clearKey sets the found record's key back to 0.
    PtrRec* found = nullptr;
    if (key != 0) {
        PtrRec* at = live_.At(index);
        if (at && at->posKey == key) {
            found = at;
        } else {
            for (base::LiveTable::Cursor c = live_.Begin(); c.Valid(); c.Next())
                if (c.Get()->posKey == key) {
                    found = c.Get();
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
    // Points the tables and the owner's variable at rec's current address. A flushed entry is
    // replaced only if the slot at tableIndex holds a record that claims that same index. For a
    // block in memory, the live-table entry for its data is replaced. The owner's variable
    // receives data, which is null for a flushed record.
    const uint32_t j = rec->tableIndex;
    if (rec->IsFlushed()) {
        if (j < flushed_.size() && flushed_[j] && flushed_[j]->tableIndex == j)
            flushed_[j] = rec;
    } else if (rec->data) {
        live_.Replace(rec->data, rec);
    }
    if (rec->owner)
        rec->owner.Set(rec->data);
    rec->self = rec;
}

void FindPtrRecAndClearOwner(PtrRec* rec, bool clearKey, uint64_t key, uint32_t index)
{
    // With rec null the record is looked up by key; key 0 finds none, and nothing changes.
    PtrRec* p = rec ? rec : base::TheMemManager().FindByKey(key, clearKey, index);
    if (p)
        p->owner = nullptr;
}

// ---------------------------------------------------------------------------
// Use guard

bool CPtrRecUseObj::UseIt(PtrRec* rec, bool byKey, bool flushableAfter, bool skipRead, bool fix,
                          const CallCodeRec& ctxIn, base::OwnerVar owner)
{
    // undo_ records what this call changed so that Release undoes exactly that. kMadeInUse means
    // the block went from flushable or flushed to in use; kPinnedByGuard means this guard set the
    // pin.
    CMemManager& mm = base::TheMemManager();
    CallCodeRec ctx = CallCodeRec::CallCodeRec_Push(ctxIn, base::memcc::kUseIt);
    // Slot, passAlong and code are kept for ReleaseFound's message when the record cannot be found
    // again.
    slot_ = ctxIn.slot;
    passAlong_ = ctxIn.passAlong;
    code_ = ctxIn.code;
    // A pinned block that is also flushable or flushed only raises a test message.
    if ((rec->flags & base::kPtrPinned) && (rec->flags & (base::kPtrFlushable | base::kPtrFlushed)))
        Testmeldung_Rec("CPtrRecUseObj::UseIt", ctx, ctx.code);

    if (rec->IsFlushed()) {
        // A flushed record of size 0 has nothing in the file and only loses its flushed flag.
        if (rec->size != 0) {
            // The record keeps its owner's variable unless the caller names one.
            base::OwnerVar ownerVar = owner ? owner : rec->owner;
            // The new block goes to tmp first, so rec stays flushed, with its file copy intact,
            // until the read succeeds. tmp keeps only the by-key flag.
            PtrRec tmp(rec->name);
            tmp.flags = rec->flags & base::kPtrByKey;
            // Size and position are taken before Alloc, which may flush other blocks.
            const uint32_t size = rec->size;
            const uint64_t pos = rec->posKey;
            if (byKey) {
                // While the note is set, flushes and compaction during Alloc keep readBackIndex_
                // on rec's slot. A record stored inside a managed block is therefore fetched again
                // from flushed_ afterwards instead of through the old pointer.
                mm.readBackNote_ = true;
                mm.readBackIndex_ = rec->tableIndex;
            }
            // The owner's variable is registered only once the record describes
            // the new block; until then it stays null.
            if (!mm.Alloc(&tmp, size, byKey ? 1 : 0, &ctx, nullptr, nullptr)) {
                mm.readBackNote_ = false;
                return false;
            }
            if (byKey) {
                rec = mm.flushed_[mm.readBackIndex_];
                mm.readBackNote_ = false;
            }
            // With skipRead the block comes back holding whatever Alloc left in it.
            if (!skipRead) {
                uint64_t at = 0;
                uint32_t got = 0;
                if (!platform::SetFilePointer(mm.pageFile_, static_cast<int64_t>(pos), platform::kFileBegin, &at)) {
                    PageFileErrorBox("In der temporären Auslagerungsdatei", mm.pageFileName_.GetText(),
                                     "konnte nicht zum Lesen positioniert werden", ctx, "Pos", pos,
                                     platform::GetLastError());
                    // On a failed seek or read the new block is freed, and rec stays flushed.
                    mm.FreeRec(&tmp, ctx, false);
                    return false;
                }
                if (!platform::ReadFile(mm.pageFile_, tmp.data, size, &got) || got != size) {
                    PageFileErrorBox("Aus der temporären Auslagerungsdatei", mm.pageFileName_.GetText(),
                                     "konnte nicht gelesen werden", ctx, "Bytes", got, platform::GetLastError());
                    mm.FreeRec(&tmp, ctx, false);
                    return false;
                }
            }
            // FreeFlushedPtr runs before rec is overwritten, since it needs rec's old size and
            // tableIndex.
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
            // rec now describes the block that tmp got, so the live table and the owner's variable
            // are pointed at rec.
            mm.RegisterBlock(rec);
            tmp.Reset();  // the block belongs to rec now
        } else {
            rec->flags &= ~base::kPtrFlushed;
        }
        // The file position is no longer valid, so posKey goes to 0; a by-key record gets a new
        // key below.
        rec->flags = static_cast<uint16_t>((rec->flags & ~base::kPtrFlushable) | base::kPtrInUse);
        rec->posKey = 0;
        undo_ |= kMadeInUse;
    } else {
        if (owner)
            rec->owner = owner;
        // A flushable block is taken off the flushable ones for the guard's lifetime.
        if (rec->flags & base::kPtrFlushable) {
            rec->flags = static_cast<uint16_t>((rec->flags & ~base::kPtrFlushable) | base::kPtrInUse);
            mm.SubFlushable(rec);
            undo_ |= kMadeInUse;
        } else if (flushableAfter && !(rec->flags & (base::kPtrInUse | base::kPtrResident))) {
            rec->flags |= base::kPtrInUse;
            undo_ |= kMadeInUse;
        }
    }
    // A guard without the fix flag leaves an existing pin alone: whoever pinned
    // the block keeps raw pointers into it.
    if (fix && !(rec->flags & base::kPtrPinned)) {
        rec->flags |= base::kPtrPinned;
        undo_ |= kPinnedByGuard;
    }
    // Nothing was changed, so the guard keeps no reference and Release does nothing.
    if (!undo_)
        return true;
    // A by-key record is remembered by its key and a position hint instead of by its pointer.
    if (rec->flags & base::kPtrByKey) {
        if (rec->posKey == 0) {
            mm.NewKey(rec);
            newKey_ = 1;
        }
        key_ = rec->posKey;
        index_ = mm.IndexOf(rec);
        rec_ = nullptr;
    } else {
        rec_ = rec;
    }
    return true;
}

bool CPtrRecUseObj::UseFixed(PtrRec* rec, bool skipRead, const CallCodeRec& ctx)
{
    // By-key follows the record's flag, and flushableAfter is false.
    return UseIt(rec, (rec->flags & base::kPtrByKey) != 0, false, skipRead, true, ctx, nullptr);
}

void CPtrRecUseObj::ReleaseFound()
{
    CMemManager& mm = base::TheMemManager();
    // The record is found by pointer or by key; a key this guard created is cleared when found.
    PtrRec* rec = rec_ ? rec_ : mm.FindByKey(key_, newKey_ != 0, index_);
    if (!rec) {
        Testmeldung("~CPtrRecUseObj (): Speicherobjekt verschollen", slot_, code_,
                    DB_GiveCode(base::memcc::kUseRelease));
    } else {
        if (undo_ & kMadeInUse) {
            // The released block gets the current tick and the tick then advances, so the most
            // recently released block has the highest lastUse.
            rec->lastUse = mm.tick_;
            mm.tick_++;
            rec->flags = static_cast<uint16_t>((rec->flags & ~base::kPtrInUse) | base::kPtrFlushable);
            mm.AddFlushable(rec);
        }
        // A pin is removed only if this guard set it.
        if (undo_ & kPinnedByGuard)
            rec->flags &= ~base::kPtrPinned;
    }
    undo_ = newKey_ = 0;
    rec_ = nullptr;
}

// ---------------------------------------------------------------------------
// Pin guard

void CPtrRecFixObj::Fixieren(PtrRec* rec, const CallCodeRec& ctx)
{
    // The context is kept for the destructor's message.
    ctx_ = ctx;
    if (rec->flags & (base::kPtrFlushed | base::kPtrFlushable))
        Testmeldung_Rec("CPtrRecFixObj::Fixieren", ctx, DB_GiveCode(base::memcc::kFix));
    // The whole flag word is saved and written back by the destructor, so any flag change made
    // while pinned is undone.
    savedFlags_ = rec->flags;
    // An existing pin is left alone and nothing is recorded, so the destructor does nothing.
    if (!(rec->flags & base::kPtrPinned)) {
        rec->flags |= base::kPtrPinned;
        pinnedByGuard_ = 1;
        if (rec->flags & base::kPtrByKey) {
            if (rec->posKey == 0) {
                base::TheMemManager().NewKey(rec);
                newKey_ = 1;
            }
            key_ = rec->posKey;
            index_ = base::TheMemManager().IndexOf(rec);
            rec_ = nullptr;
        } else {
            rec_ = rec;
        }
    }
    // Compared at destruction to report a block whose data pointer changed while pinned.
    dataAtPin_ = rec->data;
}

CPtrRecFixObj::~CPtrRecFixObj()
{
    if (!pinnedByGuard_)
        return;
    PtrRec* rec = rec_ ? rec_ : base::TheMemManager().FindByKey(key_, newKey_ != 0, index_);
    if (!rec)
        return;
    rec->flags = savedFlags_;
    if (rec->data != dataAtPin_)
        Testmeldung_Rec("DEBUG:Speicherverwaltung Speicherzeiger wurde verändert", ctx_,
                        DB_GiveCode(base::memcc::kFix));
}
