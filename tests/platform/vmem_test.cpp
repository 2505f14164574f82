// Reserving and committing address space.
#include <gtest/gtest.h>

#include <cstring>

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
