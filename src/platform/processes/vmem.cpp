#include "platform/processes/vmem.h"

#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "platform/error.h"

namespace platform {
namespace {

void* HostReserve(size_t size)
{
    if (size == 0) {
        SetLastError(kErrInvalidParameter);
        return nullptr;
    }
    // The range starts on a large page's boundary, so that large pages can cover
    // it from its bottom: the unaligned head and the tail of a larger reservation
    // are given back.
    constexpr size_t kLargePage = size_t{2} << 20;
    const size_t padded = size + kLargePage;
    void* raw = padded > size ? mmap(nullptr, padded, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0)
                              : MAP_FAILED;
    if (raw == MAP_FAILED) {
        SetLastError(kErrNotEnoughMemory);
        return nullptr;
    }
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kLargePage - 1) & ~(kLargePage - 1);
    if (aligned > start)
        munmap(raw, aligned - start);
    const size_t tail = padded - (aligned - start) - size;
    if (tail > 0)
        munmap(reinterpret_cast<void*>(aligned + size), tail);
    void* p = reinterpret_cast<void*>(aligned);
#if defined(MADV_HUGEPAGE)
    // The range is used from its bottom up and reached at random: large pages
    // spare the address translation most of its misses. Where the host offers
    // none, the range keeps small pages.
    madvise(p, size, MADV_HUGEPAGE);
#endif
    return p;
}

void* HostCommit(void* base, size_t size)
{
    if (size == 0)
        return base;
    if (mprotect(base, size, PROT_READ | PROT_WRITE) != 0) {
        SetLastError(kErrNotEnoughMemory);
        return nullptr;
    }
    return base;
}

void HostRelease(void* base, size_t size)
{
    if (base && size)
        munmap(base, size);
}

// Set once the host has refused the populating call as unknown: it is not asked
// again.
std::atomic<bool> g_noPopulate{false};

bool HostPrefault(void* at, size_t size)
{
#if defined(MADV_POPULATE_WRITE)
    constexpr uintptr_t kPage = 4096;
    const uintptr_t a = (reinterpret_cast<uintptr_t>(at) + kPage - 1) & ~(kPage - 1);
    const uintptr_t e = (reinterpret_cast<uintptr_t>(at) + size) & ~(kPage - 1);
    if (size == 0 || e <= a || g_noPopulate.load(std::memory_order_relaxed))
        return false;
    const int saved = errno;
    int r;
    do
        r = madvise(reinterpret_cast<void*>(a), e - a, MADV_POPULATE_WRITE);
    while (r != 0 && errno == EINTR);
    if (r != 0 && errno == EINVAL)
        g_noPopulate.store(true, std::memory_order_relaxed);  // a host without the call
    errno = saved;
    return r == 0;
#else
    (void)at;
    (void)size;
    return false;
#endif
}

VmemHooks g_hooks = DefaultVmemHooks();

}  // namespace

VmemHooks DefaultVmemHooks()
{
    VmemHooks h;
    h.reserve = HostReserve;
    h.commit = HostCommit;
    h.release = HostRelease;
    h.prefault = HostPrefault;
    return h;
}

VmemHooks SetVmemHooks(const VmemHooks& hooks)
{
    VmemHooks before = g_hooks;
    VmemHooks d = DefaultVmemHooks();
    g_hooks.reserve = hooks.reserve ? hooks.reserve : d.reserve;
    g_hooks.commit = hooks.commit ? hooks.commit : d.commit;
    g_hooks.release = hooks.release ? hooks.release : d.release;
    g_hooks.prefault = hooks.prefault ? hooks.prefault : d.prefault;
    return before;
}

void* VirtualReserve(size_t size) { return g_hooks.reserve(size); }
void* VirtualCommit(void* base, size_t size) { return g_hooks.commit(base, size); }
void VirtualRelease(void* base, size_t size) { g_hooks.release(base, size); }
bool VirtualPrefault(void* at, size_t size) { return g_hooks.prefault(at, size); }

}  // namespace platform
