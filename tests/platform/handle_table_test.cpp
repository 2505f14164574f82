/*
 * Tests HandleTable, which stores values under handles numbered by a Numbering of first handle,
 * step, limit and a wrap flag, and finds, changes in place or removes a value by its handle. The
 * cases trace the numbers handed out, a wrap that skips handles still open, a table without wrap
 * that refuses at its limit, and distinct handles from concurrent Add calls.
 */
#include "platform/handle_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::HandleTable;
using Table = HandleTable<uint32_t, std::string>;

TEST(HandleTable, NumbersRunAsTheTableSays)
{
    struct Case {
        const char* why;
        Table::Numbering numbering;
        std::vector<uint32_t> expected;
    };
    // In the wrapping case {4, 4, 16}, 4 and 8 come first. The next number, 12, is not below the
    // limit minus a step (16 - 4 = 12), so numbering starts again at 4.
    const Case cases[] = {
        {"counts up by one from the first handle", {1, 1, 100, false}, {1, 2, 3, 4}},
        {"steps by four from 0x1000", {0x1000, 4, 0xFFFFFFFF, true}, {0x1000, 0x1004, 0x1008, 0x100C}},
        {"a wrapping table starts again below the limit minus a step", {4, 4, 16, true}, {4, 8, 4, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Table t(c.numbering);
        std::vector<uint32_t> got;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            auto h = t.Add("x");
            ASSERT_TRUE(h);
            got.push_back(*h);
            // Without the wrap the values stay in the table, and the numbers must still climb by
            // the step.
            if (c.numbering.wraps)
                t.Remove(*h);  // free again, so the wrap can hand it out anew
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST(HandleTable, AWrappingTableSkipsHandlesStillOpen)
{
    Table t({4, 4, 20, true});  // hands out 4, 8, 12
    ASSERT_EQ(t.Add("a"), 4u);
    ASSERT_EQ(t.Add("b"), 8u);
    ASSERT_EQ(t.Add("c"), 12u);
    ASSERT_TRUE(t.Remove(8));
    // The limit 20 minus the step 4 leaves 16, so after 12 the numbering wraps to 4. That handle
    // is open, so the next free one, 8, is taken.
    EXPECT_EQ(t.Add("d"), 8u);  // 4 is still open: skipped
    EXPECT_EQ(t.Find(4), "a");
    EXPECT_EQ(t.Find(8), "d");
}

TEST(HandleTable, ATableThatDoesNotWrapRefusesAtTheLimitAndNeverReusesAHandle)
{
    Table t({1, 1, 3, false});
    ASSERT_EQ(t.Add("a"), 1u);
    ASSERT_EQ(t.Add("b"), 2u);
    ASSERT_TRUE(t.Remove(1));
    // With {1, 1, 3}, 1 and 2 are handed out, and the next number, 3, reaches the limit. Add
    // returns empty even though 1 is free again.
    EXPECT_FALSE(t.Add("c"));  // 3 is the limit; 1 is free but not handed out again
    EXPECT_EQ(t.Size(), 1u);
}

TEST(HandleTable, FindWithAndRemoveSeeOnlyOpenHandles)
{
    Table t({1, 1, 100, false});
    const uint32_t h = *t.Add("value");
    EXPECT_EQ(t.Find(h), "value");
    EXPECT_FALSE(t.Find(h + 1));
    // With runs the function on the stored value in place and says whether the handle was open.
    // Remove gives back the value it takes out, so the change made here is visible in what it
    // returns.
    EXPECT_TRUE(t.With(h, [](std::string& v) { v = "changed"; }));
    EXPECT_FALSE(t.With(h + 1, [](std::string&) { ADD_FAILURE() << "called for a handle not open"; }));
    EXPECT_EQ(t.Remove(h), "changed");
    EXPECT_FALSE(t.Remove(h));
    EXPECT_FALSE(t.Find(h));
    EXPECT_EQ(t.Size(), 0u);
}

TEST(HandleTable, ThreadsAddingAtOnceGetDistinctHandles)
{
    // Counting from 4 by 4 up to 0xFFFFFFFF leaves room for all 800 Add calls without reaching the
    // limit.
    HandleTable<uint32_t, std::shared_ptr<int>> t({4, 4, 0xFFFFFFFF, true});
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    std::vector<std::vector<uint32_t>> got(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            for (int k = 0; k < kEach; ++k)
                got[i].push_back(*t.Add(std::make_shared<int>(k)));
        });
    for (auto& th : threads)
        th.join();
    std::vector<uint32_t> all;
    for (auto& g : got)
        all.insert(all.end(), g.begin(), g.end());
    std::sort(all.begin(), all.end());
    // After the sort, equal handles would sit next to each other. adjacent_find finding none shows
    // all 800 are distinct, and Size confirms each one was stored.
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_EQ(t.Size(), static_cast<size_t>(kThreads * kEach));
}

}  // namespace
