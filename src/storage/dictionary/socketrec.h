// The receive record of the database server client: 590,272 bytes from the
// process heap, with a retry ladder when the heap refuses, and a table of the
// blocks handed out.
//
// The heap is reached through SocketRecHeap, so that a test can make it refuse;
// the default is the C library's heap (compaction does nothing there).
#pragma once

#include <cstddef>
#include <cstdint>

namespace storage {

inline constexpr uint32_t kSocketRecSize = 590'272;
inline constexpr uint32_t kSocketRecTableSize = 10'000;

struct SocketRecHeap {
    void* (*allocate)(size_t size) = nullptr;  // null when the heap refuses
    void (*release)(void* block) = nullptr;
    void (*compact)() = nullptr;  // gives free heap memory back
};
// The C library's heap.
SocketRecHeap DefaultSocketRecHeap();
// Installs a heap (a null member takes the default's) and returns the one before.
SocketRecHeap SetSocketRecHeap(const SocketRecHeap& heap);

class ScopedSocketRecHeap {
public:
    explicit ScopedSocketRecHeap(const SocketRecHeap& heap) : previous_(SetSocketRecHeap(heap)) {}
    ~ScopedSocketRecHeap() { SetSocketRecHeap(previous_); }
    ScopedSocketRecHeap(const ScopedSocketRecHeap&) = delete;
    ScopedSocketRecHeap& operator=(const ScopedSocketRecHeap&) = delete;

private:
    SocketRecHeap previous_;
};

}  // namespace storage

// Allocates a receive record. When the heap refuses, the wait cursor comes on and
// the allocation is tried again after each step of the ladder, stopping at the
// first success: compact the heap and sleep 100 ms; sleep 500 ms; sleep 2,000 ms;
// sleep 4,000 ms (the user's clipboard is left alone). Before each retry the
// pending window messages are processed (the server client's pump); when that
// fails, the wait cursor is restored and null returned at once. After the last
// failed try an error box says "Die Anforderung eines Hauptspeicherbereiches
// (RAM) wurden vom Windows-System nicht erfüllt (Funktion 'ALLOC')..." with the
// try number 4, the size, the code 3601 and the module "SocketRec"; null.
// A block handed out is entered in the table (while it holds fewer than 10,000
// entries) and its size added to the total.
void* SocketRec_Alloc();

// Removes the block from the table (the total goes down by its size) and gives it
// back to the heap; a block not in the table goes back to the heap all the same.
void SocketRec_Free(void* block);

namespace storage {

// The table of blocks handed out, for inspection.
uint32_t SocketRec_Count();
uint64_t SocketRec_TotalBytes();
// Empties the table (for tests; the blocks are not freed).
void ResetSocketRecTable();

}  // namespace storage
