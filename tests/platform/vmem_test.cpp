// Reserving and committing address space.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/error.h"
#include "platform/processes/vmem.h"

namespace {

TEST(Vmem, CommittedPrefixIsWritable)
{
    const size_t size = 16 << 20;
    void* base = platform::VirtualReserve(size);
    ASSERT_NE(base, nullptr);
    ASSERT_EQ(platform::VirtualCommit(base, 1 << 20), base);
    std::memset(base, 0x5A, 1 << 20);
    ASSERT_EQ(platform::VirtualCommit(base, 2 << 20), base);  // growing keeps the contents
    EXPECT_EQ(static_cast<unsigned char*>(base)[(1 << 20) - 1], 0x5A);
    static_cast<unsigned char*>(base)[(2 << 20) - 1] = 1;
    platform::VirtualRelease(base, size);
}

// Backing ahead keeps what was written, leaves the rest zero and the memory
// writable, and never changes the last error, whether the host could or not;
// ranges that hold no whole page are not asked for.
TEST(Vmem, PrefaultKeepsContentsAndLeavesTheRestZero)
{
    const size_t size = 8 << 20;
    auto* base = static_cast<unsigned char*>(platform::VirtualReserve(size));
    ASSERT_NE(base, nullptr);
    ASSERT_EQ(platform::VirtualCommit(base, 4 << 20), base);
    base[100] = 0x5A;
    base[(3 << 20) + 5] = 0xA5;
    platform::SetLastError(1234);
    const struct {
        size_t at, n;
    } cases[] = {{1, (4 << 20) - 1}, {0, 4 << 20}, {4096, 4096}, {4095, 4098}};
    for (const auto& c : cases)
        platform::VirtualPrefault(base + c.at, c.n);
    EXPECT_EQ(platform::GetLastError(), 1234u);
    EXPECT_FALSE(platform::VirtualPrefault(base + 10, 100));  // no whole page
    EXPECT_FALSE(platform::VirtualPrefault(base, 0));
    for (size_t i = 0; i < (size_t{4} << 20); ++i) {
        const unsigned char want = i == 100 ? 0x5A : i == (3 << 20) + 5 ? 0xA5 : 0;
        ASSERT_EQ(base[i], want) << i;
    }
    std::memset(base, 0x11, 4 << 20);
    EXPECT_EQ(base[(4 << 20) - 1], 0x11);
    platform::VirtualRelease(base, size);
}

TEST(Vmem, HooksReplaceAndRestore)
{
    platform::VmemHooks h;
    h.commit = [](void*, size_t) -> void* { return nullptr; };
    platform::VmemHooks before = platform::SetVmemHooks(h);
    void* base = platform::VirtualReserve(1 << 20);
    ASSERT_NE(base, nullptr);  // reserve kept the host's default
    EXPECT_EQ(platform::VirtualCommit(base, 4096), nullptr);
    platform::SetVmemHooks(before);
    EXPECT_EQ(platform::VirtualCommit(base, 4096), base);
    platform::VirtualRelease(base, 1 << 20);
}

}  // namespace
