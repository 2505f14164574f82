// The receive record of the server client: the allocation table and the retry
// ladder when the heap refuses.
#include "storage/dictionary/socketrec.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/messages/message.h"
#include "platform/clock.h"
#include "support/scripted_boxes.h"
#include "support/serverlog.h"
#include "ui/app/application.h"
#include "ui/app/clipboard.h"
#include "ui/app/message_pump.h"

namespace {

// A heap that refuses the first `failures` allocations and hands out distinct
// addresses that are never touched.
struct FakeHeap {
    int failures = 0;
    int allocations = 0;
    int compactions = 0;
    std::vector<uint32_t> sleeps;
    std::vector<bool> cursorAtTry;  // the wait cursor's state at each allocation
    std::vector<void*> released;
    uintptr_t next = 0x10000;
};
// The heap and sleep hooks are plain functions and captureless lambdas, so the fake heap is
// reached through this global, which the fixture sets and clears.
FakeHeap* g_heap = nullptr;

// The cursor state and the count are recorded at every try. While failures is above zero the try
// returns null. Otherwise each block is 0x1000 past the last one, an address that is never read or
// written.
void* Allocate(size_t)
{
    g_heap->cursorAtTry.push_back(Messages().waitCursorBusy != 0);
    ++g_heap->allocations;
    if (g_heap->failures > 0) {
        --g_heap->failures;
        return nullptr;
    }
    g_heap->next += 0x1000;
    return reinterpret_cast<void*>(g_heap->next);
}
void Release(void* block) { g_heap->released.push_back(block); }
void Compact() { ++g_heap->compactions; }

// A pump that counts its calls, or fails them.
class CountingPump : public ui::MessagePump {
public:
    // The pump puts itself in place on construction and puts the previous pump back on
    // destruction, so pumps nest.
    explicit CountingPump(bool ok = true) : ok_(ok) { before_ = ui::SetMessagePump(this); }
    ~CountingPump() override { ui::SetMessagePump(before_); }
    bool Pump(uint8_t*) override
    {
        ++calls;
        return ok_;
    }
    int calls = 0;

private:
    bool ok_;
    ui::MessagePump* before_ = nullptr;
};

class SocketRecTest : public ::testing::Test {
protected:
    // scope_ puts the fake heap functions in place for the fixture's lifetime. The sleep hook
    // records each wait instead of sleeping, so the 100 to 4000 ms ladder runs at once.
    SocketRecTest() : scope_(storage::SocketRecHeap{Allocate, Release, Compact})
    {
        g_heap = &heap_;
        platform::SystemHooks hooks = platform::DefaultSystemHooks();
        hooks.sleepMs = [](uint32_t ms) { g_heap->sleeps.push_back(ms); };
        platform::SetSystemHooks(hooks);
        storage::ResetSocketRecTable();
    }
    ~SocketRecTest() override
    {
        platform::ResetSystemHooks();
        storage::ResetSocketRecTable();
        g_heap = nullptr;
    }

    FakeHeap heap_;
    storage::ScopedSocketRecHeap scope_;
    ScriptedBoxes boxes_;
    kvtest::FakeServerLog log_;
    CountingPump pump_;
};

// This is the box expected when every try fails. It is answered with 1, and the allocation then
// returns null.
const char kAllocBox[] =
    "Die Anforderung eines Hauptspeicherbereiches (RAM) wurden vom Windows-System nicht erfüllt (Funktion "
    "'ALLOC').\n\nVersuch Nr=4 Größe=590272 Aufrufcode=3601 Modul='SocketRec'\n\nBitte führen Sie einen kompletten "
    "Systemneustart des Arbeitsplatzrechners durch (Kaltstart/'Booten'). Erscheint diese Meldung erneut, erhöhen "
    "Sie bitte den virtuellen Speicher, siehe dazu im Handbuch Kapitel 'Installation'.\n\nWenn Sie sich an die "
    "Korvandi-Hotline wenden möchten, notieren Sie bitte die angegebenen Werte.";

TEST_F(SocketRecTest, TheLadderStopsAtTheFirstSuccess)
{
    const struct {
        int failures;
        bool allocated;
        std::vector<uint32_t> sleeps;
        const char* reason;
    } cases[] = {
        {0, true, {}, "at once"},
        {1, true, {100}, "after compacting the heap"},
        {2, true, {100, 500}, ""},
        {3, true, {100, 500, 2000}, "after the step that once emptied the clipboard"},
        {4, true, {100, 500, 2000, 4000}, "at the last try"},
        {5, false, {100, 500, 2000, 4000}, "never"},
    };
    // Each failure adds the next wait, 100, 500, 2000 and then 4000 ms. The heap is compacted once
    // after the first failure, and messages are pumped once before each retry. Five failures use
    // up all the tries, show the box and return null.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        // The fake heap is replaced for each case, so counts and the failure countdown do not
        // carry over from the case before.
        heap_ = FakeHeap();
        heap_.failures = c.failures;
        const int pumpsBefore = pump_.calls;
        if (!c.allocated)
            boxes_.Expect(kAllocBox, 1);
        void* block = SocketRec_Alloc();
        boxes_.Verify();
        EXPECT_EQ(block != nullptr, c.allocated);
        EXPECT_EQ(heap_.sleeps, c.sleeps);
        EXPECT_EQ(heap_.compactions, c.failures > 0 ? 1 : 0);
        EXPECT_EQ(pump_.calls - pumpsBefore, static_cast<int>(c.sleeps.size())) << "messages pumped before each retry";
        for (size_t i = 1; i < heap_.cursorAtTry.size(); ++i)
            EXPECT_TRUE(heap_.cursorAtTry[i]) << "the wait cursor is on during the retries";
        EXPECT_EQ(Messages().waitCursorBusy, 0) << "and off again afterwards";
        // In the failing case the block is null, which SocketRec_Free accepts.
        SocketRec_Free(block);
    }
}

// A pump that fails: the ladder gives up at once.
TEST_F(SocketRecTest, AFailingPumpEndsTheLadderWithoutAMessage)
{
    // The failing pump replaces the fixture's pump for this test only. Its first false return ends
    // the ladder after the first failed try, with no sleep, no box and no entry in the table.
    CountingPump failing(false);
    heap_.failures = 3;
    EXPECT_EQ(SocketRec_Alloc(), nullptr);
    EXPECT_EQ(heap_.allocations, 1);
    EXPECT_TRUE(heap_.sleeps.empty());
    EXPECT_EQ(Messages().waitCursorBusy, 0);
    EXPECT_EQ(storage::SocketRec_Count(), 0u);
}

TEST_F(SocketRecTest, TheLadderLeavesTheClipboardAlone)
{
    std::unique_ptr<ui::Application> app;
    int argc = 1;
    char name[] = "test_storage";
    char* argv[] = {name, nullptr};
    // The clipboard needs an application object, so one is created only when none exists yet.
    if (!ui::HasApplication())
        app = std::make_unique<ui::Application>(argc, argv);
    ASSERT_TRUE(ui::SetClipboardText("Kundennummer 4711"));
    heap_.failures = 5;
    boxes_.Expect(kAllocBox, 1);
    EXPECT_EQ(SocketRec_Alloc(), nullptr);
    EXPECT_EQ(ui::ClipboardText(), std::optional<std::string>("Kundennummer 4711"));
}

TEST_F(SocketRecTest, TheTableKeepsBlocksInOrderAndTheirTotal)
{
    void* a = SocketRec_Alloc();
    void* b = SocketRec_Alloc();
    void* c = SocketRec_Alloc();
    EXPECT_EQ(storage::SocketRec_Count(), 3u);
    EXPECT_EQ(storage::SocketRec_TotalBytes(), 3u * storage::kSocketRecSize);
    SocketRec_Free(b);
    EXPECT_EQ(storage::SocketRec_Count(), 2u);
    EXPECT_EQ(storage::SocketRec_TotalBytes(), 2u * storage::kSocketRecSize);
    int unknown = 0;
    SocketRec_Free(&unknown);
    EXPECT_EQ(storage::SocketRec_Count(), 2u) << "a block not in the table changes nothing in it";
    // A block that is not in the table still goes to Release, and so does b. Freeing null reaches
    // no Release, which is why four entries remain after a and c.
    EXPECT_EQ(heap_.released, (std::vector<void*>{b, &unknown})) << "but goes back to the heap";
    SocketRec_Free(a);
    SocketRec_Free(c);
    EXPECT_EQ(storage::SocketRec_Count(), 0u);
    EXPECT_EQ(storage::SocketRec_TotalBytes(), 0u);
    SocketRec_Free(nullptr);
    EXPECT_EQ(heap_.released.size(), 4u);
}

TEST_F(SocketRecTest, TheTableHoldsTenThousandBlocks)
{
    std::vector<void*> blocks;
    // The loop allocates one block more than the table holds. The count stops at the table size,
    // while the total counts every block handed out.
    for (uint32_t i = 0; i <= storage::kSocketRecTableSize; ++i)
        blocks.push_back(SocketRec_Alloc());
    EXPECT_EQ(storage::SocketRec_Count(), storage::kSocketRecTableSize);
    EXPECT_EQ(storage::SocketRec_TotalBytes(), uint64_t(storage::kSocketRecTableSize + 1) * storage::kSocketRecSize)
        << "the total counts every block handed out";
    SocketRec_Free(blocks.front());
    EXPECT_EQ(storage::SocketRec_Count(), storage::kSocketRecTableSize - 1);
}

TEST(SocketRecHeapTest, TheDefaultHeapHandsOutAWholeRecord)
{
    storage::ResetSocketRecTable();
    auto* block = static_cast<uint8_t*>(SocketRec_Alloc());
    ASSERT_NE(block, nullptr);
    block[0] = 1;
    block[storage::kSocketRecSize - 1] = 2;  // AddressSanitizer checks the size
    SocketRec_Free(block);
    EXPECT_EQ(storage::SocketRec_Count(), 0u);
}

}  // namespace
