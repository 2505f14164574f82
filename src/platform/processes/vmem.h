// Virtual memory of the platform layer: reserving an address range without
// backing it, and committing (making readable and writable) a prefix of it.
//
// The calls go through replaceable hooks so that tests can make a reserve or a
// commit fail, or hand back a different base for a commit. The defaults map the
// range with PROT_NONE and commit by mprotect.
//
// A committed range is backed by the system page by page as it is first written,
// each page costing a fault. VirtualPrefault has the system back a stretch in one
// call ahead of its use; where the host cannot (no such call), and where it gives
// the reservations large pages (one fault brings 2 MB, so nothing would be
// saved), it does nothing.
#pragma once

#include <cstddef>

namespace platform {

struct VmemHooks {
    // Reserves `size` bytes of address space; null on failure.
    void* (*reserve)(size_t size) = nullptr;
    // Makes the first `size` bytes at `base` readable and writable. Returns the
    // base of the committed range (normally `base`), null on failure.
    void* (*commit)(void* base, size_t size) = nullptr;
    // Gives a reserved range back.
    void (*release)(void* base, size_t size) = nullptr;
    // Backs committed pages in [at, at + size) in one go. False when the host
    // did not (the pages are then backed as they are first written).
    bool (*prefault)(void* at, size_t size) = nullptr;
};

// The host's hooks.
VmemHooks DefaultVmemHooks();
// Installs hooks (a null member takes the host's default) and returns the ones
// installed before.
VmemHooks SetVmemHooks(const VmemHooks& hooks);

void* VirtualReserve(size_t size);
void* VirtualCommit(void* base, size_t size);
void VirtualRelease(void* base, size_t size);
// Backs the committed pages of [at, at + size) now (whole pages within the range:
// the partial first and last page are left to their first write). Their
// contents stay as they are (zero for pages never written). False, with the last
// error left alone, when the host offers no such call, refused it or backs the
// reservations with large pages; the memory is usable either way.
bool VirtualPrefault(void* at, size_t size);

}  // namespace platform
