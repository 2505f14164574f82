// Virtual memory of the platform layer: reserving an address range without
// backing it, and committing (making readable and writable) a prefix of it.
//
// The calls go through replaceable hooks so that tests can make a reserve or a
// commit fail, or hand back a different base for a commit. The defaults map the
// range with PROT_NONE and commit by mprotect.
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
};

// The host's hooks.
VmemHooks DefaultVmemHooks();
// Installs hooks (a null member takes the host's default) and returns the ones
// installed before.
VmemHooks SetVmemHooks(const VmemHooks& hooks);

void* VirtualReserve(size_t size);
void* VirtualCommit(void* base, size_t size);
void VirtualRelease(void* base, size_t size);

}  // namespace platform
