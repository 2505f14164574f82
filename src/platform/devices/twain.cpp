/*
 * Provides the global memory blocks for scanned images as plain heap blocks; the manager loader
 * answers null. A GlobalHandle points to a GlobalBlock holding the requested size and a zeroed
 * buffer. An atomic counter rises on each successful GlobalAlloc and falls on each GlobalFree of a
 * non-null handle.
 */
#include "platform/devices/twain.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace platform {

struct GlobalBlock {
    size_t size = 0;
    unsigned char* data = nullptr;
};

namespace {
std::atomic<size_t> g_blocksInUse{0};
}  // namespace

std::unique_ptr<TwainSourceManager> LoadTwainSourceManager() { return nullptr; }

GlobalHandle GlobalAlloc(size_t size)
{
    auto* block = new (std::nothrow) GlobalBlock;
    if (block == nullptr)
        return nullptr;
    block->size = size;
    // calloc gets at least 1 byte, so a zero-size block still has non-null data while GlobalSize
    // reports 0.
    block->data = static_cast<unsigned char*>(std::calloc(size == 0 ? 1 : size, 1));
    if (block->data == nullptr) {
        delete block;
        return nullptr;
    }
    ++g_blocksInUse;
    return block;
}

void* GlobalLock(GlobalHandle handle) { return handle ? handle->data : nullptr; }

void GlobalUnlock(GlobalHandle) {}

size_t GlobalSize(GlobalHandle handle) { return handle ? handle->size : 0; }

GlobalHandle GlobalFree(GlobalHandle handle)
{
    if (handle == nullptr)
        return nullptr;
    std::free(handle->data);
    delete handle;
    --g_blocksInUse;
    return nullptr;
}

size_t GlobalBlocksInUse() { return g_blocksInUse.load(); }

}  // namespace platform
