// The scanner interface's data source manager, and the global memory blocks in
// which it hands over scanned images.
//
// The manager is a library of the host ("TWAIN_32.DLL") with one entry point
// (DSM_Entry) that takes the caller's identity, the destination's identity (null
// for the manager itself), a data group, a data argument type, a message and a
// pointer to the data, and answers a return code (platform/devices/twain_types.h). No such
// library exists on this host: LoadTwainSourceManager answers null, which the
// scanner client treats as "not loaded". Tests hand the client a manager of their
// own.
//
// Global memory: a native transfer gives the caller a handle to a block that holds
// a packed bitmap; the caller frees it with GlobalFree. Blocks are plain heap
// blocks with their size; GlobalBlocksInUse counts the live ones so that tests can
// see that every block was freed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/devices/twain_types.h"

namespace platform {

class TwainSourceManager {
public:
    virtual ~TwainSourceManager() = default;
    // DSM_Entry.
    virtual uint16_t Entry(TwIdentity* origin, TwIdentity* destination, uint32_t dataGroup, uint16_t dataType,
                           uint16_t message, void* data) = 0;
};

// The name of the manager's library.
inline constexpr const char* kTwainManagerLibrary = "TWAIN_32.DLL";

// Loads the manager's library and finds its entry point; null when there is none
// (always on this host).
std::unique_ptr<TwainSourceManager> LoadTwainSourceManager();

// A window message as the scanner client passes it to the source.
struct WindowMessage {
    void* window = nullptr;
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

// ---- Global memory ------------------------------------------------------------------------

struct GlobalBlock;
using GlobalHandle = GlobalBlock*;

// A block of `size` zero bytes; null when there is no memory.
GlobalHandle GlobalAlloc(size_t size);
// The block's bytes (null for a null handle).
void* GlobalLock(GlobalHandle handle);
void GlobalUnlock(GlobalHandle handle);
// The block's size (0 for a null handle).
size_t GlobalSize(GlobalHandle handle);
// Frees the block; answers null (nothing to free for a null handle).
GlobalHandle GlobalFree(GlobalHandle handle);
// Blocks allocated and not yet freed.
size_t GlobalBlocksInUse();

}  // namespace platform
