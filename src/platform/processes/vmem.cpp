#include "platform/processes/vmem.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/error.h"

namespace platform {
namespace {

// Set when a reservation could not ask for large pages.
std::atomic<bool> g_smallPagesAsked{false};

// True where the host gives large pages to the ranges that ask for them, as
// HostReserve's do: a first write then brings 2 MB in one fault, and backing
// ahead would save nothing but back pages before (or without) their use.
bool HostGivesLargePages()
{
    static const bool on = [] {
        const int fd = ::open("/sys/kernel/mm/transparent_hugepage/enabled", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        char text[128] = {};
        const ssize_t n = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        return n > 0 && (std::strstr(text, "[always]") || std::strstr(text, "[madvise]"));
    }();
    return on && !g_smallPagesAsked.load(std::memory_order_relaxed);
}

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
    if (madvise(p, size, MADV_HUGEPAGE) != 0)
        g_smallPagesAsked.store(true, std::memory_order_relaxed);
#else
    g_smallPagesAsked.store(true, std::memory_order_relaxed);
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
    if (size == 0 || e <= a || g_noPopulate.load(std::memory_order_relaxed) || HostGivesLargePages())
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
