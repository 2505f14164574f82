// The page file of the memory manager and the use and pin guards.
//
// When room is short, the manager writes flushable blocks to the page file
// "KVPageFile.tmp" in the work folder and frees their arena space; the record
// keeps its size and page-file position. Code that touches a block that may be
// flushed holds a CPtrRecUseObj for the time of the access: it reads a flushed
// block back, keeps it from being flushed and makes it flushable again at its
// end. Code that keeps raw pointers into a block pins it with a CPtrRecFixObj.
//
// The page file is opened at the first flush for this process alone (a second
// process is refused) and removed when the process ends.
#pragma once

#include <cstdint>

#include "base/callcode/callcode.h"
#include "base/memory/memmanager.h"

class CPtrRecUseObj {
public:
    CPtrRecUseObj() = default;
    ~CPtrRecUseObj() { Release(); }
    CPtrRecUseObj(const CPtrRecUseObj&) = delete;
    CPtrRecUseObj& operator=(const CPtrRecUseObj&) = delete;

    // Makes the block present and usable; false when it could not be read back
    // (the error was shown; the caller must not touch the data). byKey: the record
    // lives inside a managed block and is found again by its key. skipRead: a
    // flushed block comes back without its old contents. fix: pinned while the
    // guard lives. owner: the owner's variable to register (null keeps the one the
    // record has).
    bool UseIt(PtrRec* rec, bool byKey, bool flushableAfter, bool skipRead, bool fix, const CallCodeRec& ctx,
               base::OwnerVar owner);
    // By key exactly when the record carries 0x40; an existing pin stays.
    bool Use(PtrRec* rec, bool flushableAfter, bool skipRead, const CallCodeRec& ctx)
    {
        // The common case, a block in memory that may be flushed, found by its own
        // record and not pinned: it is taken off the flushable ones here.
        if ((rec->flags & kTakenHere) == base::kPtrFlushable) {
            TakePresent(rec);
            return true;
        }
        return UseIt(rec, (rec->flags & base::kPtrByKey) != 0, flushableAfter, skipRead, false, ctx, nullptr);
    }
    // As Use, pinned for the guard's lifetime.
    bool UseFixed(PtrRec* rec, bool skipRead, const CallCodeRec& ctx);
    // Undoes what UseIt did (run by the destructor).
    void Release()
    {
        if (!undo_)
            return;
        if (rec_ && undo_ == kMadeInUse) {
            GivePresent();
            return;
        }
        ReleaseFound();
    }

private:
    // The flags that decide whether Use takes the block itself.
    static constexpr uint16_t kTakenHere = base::kPtrFlushable | base::kPtrFlushed | base::kPtrPinned | base::kPtrByKey;

    // What UseIt does for a flushable block in memory (no pin, no key).
    void TakePresent(PtrRec* rec)
    {
        rec->flags = static_cast<uint16_t>((rec->flags & ~base::kPtrFlushable) | base::kPtrInUse);
        base::TheMemManager().SubFlushable(rec);
        undo_ = kMadeInUse;
        rec_ = rec;
    }
    // Gives a block taken by its record back: flushable again, its use tick the
    // newest.
    void GivePresent()
    {
        CMemManager& mm = base::TheMemManager();
        PtrRec* rec = rec_;
        rec->lastUse = mm.tick_;
        mm.tick_++;
        rec->flags = static_cast<uint16_t>((rec->flags & ~base::kPtrInUse) | base::kPtrFlushable);
        mm.AddFlushable(rec);
        undo_ = newKey_ = 0;
        rec_ = nullptr;
    }
    // Release for a block found by its key or pinned by the guard.
    void ReleaseFound();

    // What Release undoes: the block taken off the flushable ones, or pinned by
    // the guard.
    enum : uint8_t { kMadeInUse = 1, kPinnedByGuard = 2 };
    uint8_t undo_ = 0;
    uint8_t newKey_ = 0;
    PtrRec* rec_ = nullptr;
    uint64_t key_ = 0;
    uint32_t index_ = 0;
    int32_t slot_ = 0;
    int32_t passAlong_ = 0;
    uint64_t code_ = 0;
};

class CPtrRecFixObj {
public:
    CPtrRecFixObj(PtrRec* rec, const CallCodeRec& ctx) : ctx_(ctx) { Fixieren(rec, ctx); }
    ~CPtrRecFixObj();
    CPtrRecFixObj(const CPtrRecFixObj&) = delete;
    CPtrRecFixObj& operator=(const CPtrRecFixObj&) = delete;

    void Fixieren(PtrRec* rec, const CallCodeRec& ctx);

private:
    PtrRec* rec_ = nullptr;
    uint64_t key_ = 0;
    uint32_t index_ = 0;
    uint16_t savedFlags_ = 0;
    uint8_t pinnedByGuard_ = 0;
    uint8_t newKey_ = 0;
    uint8_t* dataAtPin_ = nullptr;
    CallCodeRec ctx_;
};

// Resolves a remembered reference (directly or by key) and clears the found
// record's owner's-variable field.
void FindPtrRecAndClearOwner(PtrRec* rec, bool clearKey, uint64_t key, uint32_t index);

namespace base {

// The page file's name.
inline constexpr const char* kPageFileName = "KVPageFile.tmp";

}  // namespace base
