/*
 * Copies a variable's bytes on construction and writes them back in the destructor while the
 * restore flag is on. Up to kInline bytes go into the object's own array; larger values go into
 * the managed block it owns as a PtrRec.
 */
#include "base/memory/varsave.h"

#include <cstring>

#include "base/memory/callcodes_memory.h"

bool CVarSaveObj::Save(void* var, uint32_t bytes, const CallCodeRec& ctxIn)
{
    var_ = var;
    bytes_ = bytes;
    slot_ = ctxIn.slot;
    passAlong_ = ctxIn.passAlong;
    // The flag stays off until the copy is taken, so a failed allocation restores nothing.
    restore_ = 0;
    if (bytes <= kInline) {
        std::memcpy(inline_, var, bytes);
    } else {
        CallCodeRec ctx = CallCodeRec::CallCodeRec_Push(ctxIn, base::memcc::kVarSave);
        if (!base::TheMemManager().Alloc(this, bytes, 0, &ctx, "CVarSaveObj", nullptr))
            return false;
        std::memcpy(data, var, bytes);
    }
    restore_ = 1;
    return true;
}

CVarSaveObj::~CVarSaveObj()
{
    if (restore_ && var_)
        std::memcpy(var_, bytes_ <= kInline ? inline_ : data, bytes_);
    if (bytes_ <= kInline)
        std::memset(inline_, 0, sizeof inline_);
    else if (data)
        base::TheMemManager().Free(this, DB_GiveCode(base::memcc::kVarSave), slot_, passAlong_);
}
