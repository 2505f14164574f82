// Shared libraries that a program loads at run time: a handle per loaded library,
// released with FreeLibrary. Nothing in the framework loads one on its own; the
// handle of a library loaded by the application is released here.
//
// Failures leave a Windows error code in the thread's last error: 126 (module not
// found) when a library cannot be loaded, 6 (invalid handle) for a null handle or
// one the host refuses to release, 127 (procedure not found) for a missing
// function.
#pragma once

#include <string_view>

namespace platform {

using LibraryHandle = void*;

// Loads the library at a host path or by its host name ("libz.so.1"); null when it
// cannot be loaded.
LibraryHandle LoadLibrary(std::string_view name);
// Releases a handle of LoadLibrary; false for a null handle.
bool FreeLibrary(LibraryHandle library);
// The address of a function of a loaded library by its name; null with 127
// (procedure not found) when the library has none, 6 for a null handle.
void* GetProcAddress(LibraryHandle library, std::string_view name);

}  // namespace platform
