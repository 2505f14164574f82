/*
 * Keeps an append-only text pool in one managed block. Texts are stored back to back with their
 * terminating zero and are referred to by offset + 1. Adding a text allocates the pool if needed
 * and holds it with a use guard, which reads it back if it was flushed. When the text does not
 * fit, the pool grows by kGrowth and the add is retried. The read functions use data without a
 * guard, so they give nothing while the block is flushed and its data is null. Any failure to get
 * or grow the block ends the process.
 */
#include "base/memory/stringpool.h"

#include <cstring>

#include "base/memory/callcodes_memory.h"
#include "base/memory/pagefile.h"
#include "base/strings/fold.h"
#include "platform/clock.h"

namespace {
constexpr uint32_t kStartCapacity = 1'500'000;
constexpr uint32_t kGrowth = 50'000;

[[noreturn]] void PoolUnusable()
{
    // The guard or the manager has shown why; without the pool nothing can go on.
    platform::ExitNormal(1);
}
}  // namespace

PtrRec DBI_StringBuffer("DBI_StringBuffer");
uint32_t DBI_StringBufferCapacity = kStartCapacity;
uint32_t DBI_StringBufferFill = 0;

namespace {
// Frees the pool at process end, before the record itself is destroyed.
struct StringPoolAtExit {
    // Static objects of one file are destroyed in reverse order of definition, and this one is
    // defined after DBI_StringBuffer, so it runs first.
    ~StringPoolAtExit() { DBI_StringBufferFreeAll(); }
} g_poolAtExit;
}  // namespace

bool DBI_StringBufferInit(CallCodeRec ctx)
{
    // A pool that has a block, or is flushed, is not allocated again.
    if (DBI_StringBuffer.HasBlock() || DBI_StringBuffer.IsFlushed())
        return true;
    CallCodeRec c = CallCodeRec::CallCodeRec_Push(ctx, base::memcc::kStringPoolInit);
    return base::TheMemManager().Alloc(&DBI_StringBuffer, DBI_StringBufferCapacity, 0, &c, "DBI_StringBuffer", nullptr);
}

void DBI_StringBufferFreeAll()
{
    if (DBI_StringBuffer.HasBlock() || DBI_StringBuffer.IsFlushed())
        base::TheMemManager().Free(&DBI_StringBuffer, DB_GiveCode(base::memcc::kExitFree), 0, 0);
    DBI_StringBuffer.Init("DBI_StringBuffer");
    DBI_StringBufferCapacity = kStartCapacity;
    DBI_StringBufferFill = 0;
}

uint32_t DBI_StringBufferAdd(const char* text, CallCodeRec ctxIn)
{
    if (!text)
        return 0;
    CallCodeRec ctx = CallCodeRec::CallCodeRec_Push(ctxIn, base::memcc::kStringPoolAdd);
    if (!DBI_StringBuffer.HasBlock() && !DBI_StringBuffer.IsFlushed() && !DBI_StringBufferInit(ctx))
        PoolUnusable();
    const uint32_t len = static_cast<uint32_t>(std::strlen(text));
    for (;;) {
        CPtrRecUseObj use;
        if (!use.Use(&DBI_StringBuffer, false, false, ctx))
            PoolUnusable();
        // An empty text still sets up and takes the pool before giving handle 0.
        if (len == 0)
            return 0;
        // Computed in 64 bits so the sum cannot wrap; the + 1 is the terminating zero. With fill
        // 1,499,990, a 10-character text needs 1,500,001 bytes, so capacity grows to 1,550,000.
        if (static_cast<uint64_t>(DBI_StringBufferFill) + len + 1 > DBI_StringBufferCapacity) {
            // The guard is released before the block is reallocated, and the loop takes a new one.
            // A text longer than one growth step grows the pool several times.
            use.Release();
            DBI_StringBufferCapacity += kGrowth;
            if (!AllocBlock(&DBI_StringBuffer, DBI_StringBufferCapacity, 0,
                            DB_GiveCode2(base::memcc::kStringPoolGrow, ctx.code), ctx.slot, ctx.passAlong,
                            "DBI_StringBuffer", nullptr))
                PoolUnusable();
            continue;
        }
        std::memcpy(DBI_StringBuffer.data + DBI_StringBufferFill, text, len + 1);
        // In an empty pool "AB" gets handle 1 and fill becomes 3; the next text starts at offset 3
        // with handle 4.
        const uint32_t handle = DBI_StringBufferFill + 1;
        DBI_StringBufferFill += len + 1;
        return handle;
    }
}

const char* DBI_StringBufferText(uint32_t handle)
{
    if (handle == 0 || handle > DBI_StringBufferFill || !DBI_StringBuffer.data)
        return nullptr;
    return reinterpret_cast<const char*>(DBI_StringBuffer.data) + handle - 1;
}

void DBI_StringBufferGet(CStr200& target, uint32_t handle)
{
    target.Clear();
    if (const char* t = DBI_StringBufferText(handle))
        target.Assign(t);
}

void DBI_StringBufferAppendTo(CStr200& target, uint32_t handle)
{
    if (const char* t = DBI_StringBufferText(handle))
        target.Append(t);
}

namespace {
bool EqualsNoCase(const char* a, const char* b, size_t max)
{
    // Compares until the first difference, a shared terminating zero or max characters. Texts of
    // different length differ at the shorter one's zero.
    for (size_t i = 0; i < max; ++i) {
        unsigned char x = ToUpperAnsi(static_cast<unsigned char>(a[i]));
        unsigned char y = ToUpperAnsi(static_cast<unsigned char>(b[i]));
        if (x != y)
            return false;
        if (x == 0)
            return true;
    }
    return true;
}
}  // namespace

bool DBI_StringBufferEquals(uint32_t handle, const char* text)
{
    const char* t = DBI_StringBufferText(handle);
    return t && text && EqualsNoCase(t, text, static_cast<size_t>(-1));
}

bool DBI_StringBufferEquals16(uint32_t handle, const char* text)
{
    const char* t = DBI_StringBufferText(handle);
    // Only the first 16 characters count, so "CUSTOMERS_ARCHIVE_A" equals "CUSTOMERS_ARCHIVE_B"
    // here.
    return t && text && EqualsNoCase(t, text, 16);
}
