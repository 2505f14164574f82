/*
 * Maps the Windows-style loading calls onto dlopen, dlclose and dlsym, leaving 126, 6 or 127 in
 * the last error when one fails.
 */
#include "platform/processes/library.h"

#include <dlfcn.h>

#include <string>

#include "platform/error.h"

namespace platform {

namespace {
constexpr uint32_t kErrModuleNotFound = 126;
constexpr uint32_t kErrProcNotFound = 127;
}  // namespace

LibraryHandle LoadLibrary(std::string_view name)
{
    const std::string host(name);
    // RTLD_NOW resolves every symbol at load time, so a library with an unresolved symbol fails
    // here rather than at a later call; RTLD_LOCAL keeps its symbols out of lookups made for other
    // libraries.
    void* library = ::dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        SetLastError(kErrModuleNotFound);
    return library;
}

bool FreeLibrary(LibraryHandle library)
{
    if (!library || ::dlclose(library) != 0) {
        SetLastError(kErrInvalidHandle);
        return false;
    }
    return true;
}

void* GetProcAddress(LibraryHandle library, std::string_view name)
{
    if (!library) {
        SetLastError(kErrInvalidHandle);
        return nullptr;
    }
    const std::string symbol(name);
    void* address = ::dlsym(library, symbol.c_str());
    if (!address)
        SetLastError(kErrProcNotFound);
    return address;
}

}  // namespace platform
