/*
 * CMem keeps a growable array in one block that the memory manager allocates, grows and frees.
 * Init sets every field and, for a capacity above 0, asks for capacity × elementSize zero-filled
 * bytes. InitCopyCode and InitCopyFileList only build a call-code record and forward to Init.
 * EnsureRoom grows the block once count reaches capacity, and the destructor hands the block back.
 */
#include "base/memory/cmem.h"

#include "base/memory/callcodes_memory.h"

CMem::CMem() { PtrRec::Init("CMem"); }

CMem::CMem(int32_t elemSize, uint32_t cap, int32_t blockMode, uint64_t code, int32_t slot_, int32_t passAlong_,
           const char* name, base::OwnerVar owner, int32_t step)
{
    PtrRec::Init("CMem");
    InitCopyCode(elemSize, cap, blockMode, code, slot_, passAlong_, name, owner, step);
}

CMem::~CMem()
{
    // A flushed array goes through Free as well, even when data is null.
    if (data || IsFlushed())
        base::TheMemManager().Free(this, DB_GiveCode(base::memcc::kCMemFree), slot, passAlong);
    count = 0;
    Reset();
}

bool CMem::Init(int32_t elemSize, uint32_t cap, int32_t blockMode, const CallCodeRec& ctxIn, const char* name,
                base::OwnerVar owner, int32_t step)
{
    CallCodeRec ctx = CallCodeRec::CallCodeRec_Push(ctxIn, base::memcc::kCMemInit);
    count = 0;
    capacity = cap;
    elementSize = elemSize > 0 ? elemSize : 1;
    growStep = step > 0 ? step : 1;
    slot = ctxIn.slot;
    passAlong = ctxIn.passAlong;
    mode = blockMode;
    SetName(name ? name : "CMem");
    bool ok = true;
    if (cap != 0) {
        // The size is worked out in 64 bits, so an overflow fails without allocating. For example,
        // 40,000 × 434 gives 17,360,000 bytes.
        const uint64_t bytes = static_cast<uint64_t>(cap) * static_cast<uint32_t>(elementSize);
        ok = bytes <= 0xFFFFFFFFull && base::TheMemManager().AllocZeroed(this, static_cast<uint32_t>(bytes), mode, &ctx,
                                                                         name ? name : "CMem", owner);
    }
    // The owner variable receives data, which is null when the capacity is 0 or the allocation
    // failed.
    if (owner) {
        this->owner = owner;
        owner.Set(data);
    }
    callCode = ctxIn.code;
    return ok;
}

bool CMem::InitCopyCode(int32_t elemSize, uint32_t cap, int32_t blockMode, uint64_t code, int32_t slot_,
                        int32_t passAlong_, const char* name, base::OwnerVar owner, int32_t step)
{
    return Init(elemSize, cap, blockMode, CallCodeRec::CallCodeRec_Code(code, slot_, passAlong_), name, owner, step);
}

bool CMem::InitCopyFileList(uint64_t code, base::OwnerVar owner)
{
    return InitCopyCode(434, 40'000, 0, code, 0, 0, "KorvandiStarter - Speicher für zu kopierende Dateien.", owner,
                        10'000);
}

bool CMem::EnsureRoom()
{
    const uint32_t c = static_cast<uint32_t>(count);
    if (c < capacity)
        return data != nullptr;
    // Near capacity the array grows by growStep, otherwise straight to count + 1. For example,
    // capacity 40,000, step 10,000 and count 40,000 give 50,000. Since c ≥ capacity here, the
    // subtraction cannot wrap.
    const uint32_t newCap = c - capacity < static_cast<uint32_t>(growStep) ? capacity + growStep : c + 1;
    const uint64_t bytes = static_cast<uint64_t>(newCap) * static_cast<uint32_t>(elementSize);
    if (bytes > 0xFFFFFFFFull)
        return false;
    // Modes 6 and 8 swap their flags for 0 and 5 during the allocation and get them back
    // afterwards, whether it succeeded or not.
    const int saved = mode;
    if (mode == 6)
        base::TheMemManager().SetFlags(this, 0);
    else if (mode == 8)
        base::TheMemManager().SetFlags(this, 5);
    const bool ok = base::TheMemManager().AllocZeroedWithCode(this, static_cast<uint32_t>(bytes), mode,
                                                              DB_GiveCode(base::memcc::kCMemEnsureRoom), slot,
                                                              passAlong, nullptr, nullptr);
    if (saved == 6 || saved == 8)
        base::TheMemManager().SetFlags(this, saved);
    // Capacity rises only on success, so a failed growth leaves the old capacity in place.
    if (ok)
        capacity = newCap;
    return ok;
}
