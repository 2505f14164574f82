// CVarSaveObj: saves the bytes of a variable and writes them back at the end of
// its scope. Up to 115 bytes are kept inside the object, a larger value in the
// record's managed block.
#pragma once

#include <cstdint>

#include "base/callcode/callcode.h"
#include "base/memory/memmanager.h"

class CVarSaveObj : public PtrRec {
public:
    static constexpr uint32_t kInline = 115;

    CVarSaveObj(void* var, uint32_t bytes, const CallCodeRec& ctx) { Save(var, bytes, ctx); }
    template <class T>
    CVarSaveObj(T& var, const CallCodeRec& ctx) : CVarSaveObj(&var, sizeof(T), ctx)
    {
    }
    ~CVarSaveObj();
    CVarSaveObj(const CVarSaveObj&) = delete;
    CVarSaveObj& operator=(const CVarSaveObj&) = delete;

    // Saves the variable's bytes; the restore flag goes on. False when a large
    // value found no block (nothing is restored then).
    bool Save(void* var, uint32_t bytes, const CallCodeRec& ctx);
    void SetRestore(bool on) { restore_ = on ? 1 : 0; }

private:
    void* var_ = nullptr;
    uint32_t bytes_ = 0;
    uint8_t restore_ = 0;
    int32_t slot_ = 0;
    int32_t passAlong_ = 0;
    uint8_t inline_[kInline] = {};
};
