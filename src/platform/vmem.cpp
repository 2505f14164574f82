#include "platform/vmem.h"

#include <sys/mman.h>

#include <cerrno>

#include "platform/error.h"

namespace platform {
namespace {

void* HostReserve(size_t size)
{
    if (size == 0) {
        SetLastError(kErrInvalidParameter);
        return nullptr;
    }
    void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
        SetLastError(kErrNotEnoughMemory);
        return nullptr;
    }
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

VmemHooks g_hooks = DefaultVmemHooks();

}  // namespace

VmemHooks DefaultVmemHooks()
{
    VmemHooks h;
    h.reserve = HostReserve;
    h.commit = HostCommit;
    h.release = HostRelease;
    return h;
}

VmemHooks SetVmemHooks(const VmemHooks& hooks)
{
    VmemHooks before = g_hooks;
    VmemHooks d = DefaultVmemHooks();
    g_hooks.reserve = hooks.reserve ? hooks.reserve : d.reserve;
    g_hooks.commit = hooks.commit ? hooks.commit : d.commit;
    g_hooks.release = hooks.release ? hooks.release : d.release;
    return before;
}

void* VirtualReserve(size_t size) { return g_hooks.reserve(size); }
void* VirtualCommit(void* base, size_t size) { return g_hooks.commit(base, size); }
void VirtualRelease(void* base, size_t size) { g_hooks.release(base, size); }

}  // namespace platform
