#include "base/memory/varsave.h"

#include <cstring>

#include "base/memory/callcodes_memory.h"

bool CVarSaveObj::Save(void* var, uint32_t bytes, const CallCodeRec& ctxIn)
{
    m_var = var;
    m_bytes = bytes;
    m_slot = ctxIn.slot;
    m_passAlong = ctxIn.passAlong;
    m_restore = 0;
    if (bytes <= kInline) {
        std::memcpy(m_inline, var, bytes);
    } else {
        CallCodeRec ctx = CallCodeRec::CallCodeRec_Push(ctxIn, memcc::kVarSave);
        if (!TheMemManager().Alloc(this, bytes, 0, &ctx, "CVarSaveObj", nullptr))
            return false;
        std::memcpy(data, var, bytes);
    }
    m_restore = 1;
    return true;
}

CVarSaveObj::~CVarSaveObj()
{
    if (m_restore && m_var)
        std::memcpy(m_var, m_bytes <= kInline ? m_inline : data, m_bytes);
    if (m_bytes <= kInline)
        std::memset(m_inline, 0, sizeof m_inline);
    else if (data)
        TheMemManager().Free(this, DB_GiveCode(memcc::kVarSave), m_slot, m_passAlong);
}
