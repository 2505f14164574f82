/*
 * Hands out fixed-size receive blocks through a replaceable heap, retrying with a sleep ladder
 * when the heap refuses. It records each block in a fixed table with a running byte total.
 * SocketRec_Alloc enters each block it returns, and SocketRec_Free removes the block and releases
 * it. The installed heap is module state shared by every call, so a ScopedSocketRecHeap or
 * SetSocketRecHeap changes all later allocations.
 */
#include "storage/dictionary/socketrec.h"

#include <cstdlib>
#include <cstring>

#include "base/messages/message.h"
#include "base/services/serverservices.h"
#include "platform/clock.h"
#include "storage/dictionary/callcodes_dictionary.h"

namespace {

struct SocketEntry {
    void* block;
    uint32_t size;
};

struct SocketRecState {
    SocketEntry table[storage::kSocketRecTableSize] = {};
    uint32_t count = 0;
    uint64_t total = 0;
};

// Entries fill from position 0 with no gaps, and count marks the first free slot.
SocketRecState g_state;

void* HeapAllocate(size_t size) { return std::malloc(size); }
void HeapRelease(void* block) { std::free(block); }
void HeapCompact() {}

storage::SocketRecHeap g_heap = storage::DefaultSocketRecHeap();

const char kAllocFailed[] =
    "Die Anforderung eines Hauptspeicherbereiches (RAM) wurden vom Windows-System nicht erfüllt (Funktion "
    "'ALLOC').\n\nVersuch Nr=4 Größe=590272 Aufrufcode=3601 Modul='SocketRec'\n\nBitte führen Sie einen kompletten "
    "Systemneustart des Arbeitsplatzrechners durch (Kaltstart/'Booten'). Erscheint diese Meldung erneut, erhöhen "
    "Sie bitte den virtuellen Speicher, siehe dazu im Handbuch Kapitel 'Installation'.\n\nWenn Sie sich an die "
    "Korvandi-Hotline wenden möchten, notieren Sie bitte die angegebenen Werte.";

void Enter(void* block)
{
    if (g_state.count < storage::kSocketRecTableSize)
        g_state.table[g_state.count++] = SocketEntry{block, storage::kSocketRecSize};
    // The total grows even when the table is full. Blocks beyond 10,000 are therefore counted but
    // cannot be found by SocketRec_Free to subtract them again.
    g_state.total += storage::kSocketRecSize;
}

}  // namespace

storage::SocketRecHeap storage::DefaultSocketRecHeap()
{
    return storage::SocketRecHeap{HeapAllocate, HeapRelease, HeapCompact};
}

storage::SocketRecHeap storage::SetSocketRecHeap(const storage::SocketRecHeap& heap)
{
    const storage::SocketRecHeap previous = g_heap;
    const storage::SocketRecHeap d = storage::DefaultSocketRecHeap();
    // Null members are replaced with the default's, so the calls below never go through a null
    // pointer.
    g_heap.allocate = heap.allocate ? heap.allocate : d.allocate;
    g_heap.release = heap.release ? heap.release : d.release;
    g_heap.compact = heap.compact ? heap.compact : d.compact;
    return previous;
}

void* SocketRec_Alloc()
{
    void* block = g_heap.allocate(storage::kSocketRecSize);
    if (!block) {
        WaitCursorGuard cursor;
        static constexpr uint32_t kSleeps[] = {100, 500, 2000, 4000};
        // The heap is compacted only before the first retry, and the four sleeps add up to at most
        // 6,600 ms.
        for (int step = 0; step < 4 && !block; ++step) {
            // When the message pump fails, null is returned at once, without the error box and
            // without entering anything in the table.
            if (!Server_PumpMessages(nullptr))
                return nullptr;
            if (step == 0)
                g_heap.compact();
            platform::Sleep(kSleeps[step]);
            block = g_heap.allocate(storage::kSocketRecSize);
        }
        if (!block) {
            ShowErrorBox(kAllocFailed, CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(storage::kCC_SocketRecAlloc)), 0,
                         0);
            return nullptr;
        }
    }
    Enter(block);
    return block;
}

void SocketRec_Free(void* block)
{
    for (uint32_t i = 0; i < g_state.count; ++i) {
        if (g_state.table[i].block == block) {
            g_state.total -= g_state.table[i].size;
            // Shifts the count - i - 1 later entries down by one, which closes the gap and keeps
            // the order.
            std::memmove(&g_state.table[i], &g_state.table[i + 1], (g_state.count - i - 1) * sizeof(SocketEntry));
            --g_state.count;
            break;
        }
    }
    // A null block is still searched for in the table but is never passed to the heap's release.
    if (block)
        g_heap.release(block);
}

uint32_t storage::SocketRec_Count() { return g_state.count; }
uint64_t storage::SocketRec_TotalBytes() { return g_state.total; }

// Only the bookkeeping is cleared, so blocks still handed out stay allocated.
void storage::ResetSocketRecTable() { g_state = SocketRecState(); }
