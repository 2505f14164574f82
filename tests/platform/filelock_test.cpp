// Byte-range locks with the rules of Windows, in one process and across processes.
#include "platform/files/file.h"

#include "file_child.h"
#include "file_fixture.h"

#include <fcntl.h>
#include <unistd.h>

using namespace platform;
using kvtest::FileTest;
using kvtest::ToHex;

namespace {

// Each test starts with T:\Kunden.DTA, and Open names it in lower case, so the name resolves
// case-insensitively.
class FileLockTest : public FileTest {
protected:
    void SetUp() override
    {
        FileTest::SetUp();
        Put("T:\\Kunden.DTA", "header");
    }
    FileHandle Open()
    {
        // Sharing read and write lets several handles of the same file be open at once, which the
        // conflict tests need.
        FileHandle h = CreateFile("T:\\kunden.dta", kFileRead | kFileWrite, kShareRead | kShareWrite, kOpenExisting,
                                  kFlagWriteThrough | kFlagRandomAccess);
        EXPECT_NE(h, kInvalidFileHandle) << GetLastError();
        return h;
    }
    uint32_t Lock(FileHandle h, uint64_t offset, uint64_t length)
    {
        // Clears the last error first, then returns 0 on success or the code the failed call left.
        SetLastError(0);
        return LockFile(h, offset, length) ? 0u : GetLastError();
    }
    uint32_t Unlock(FileHandle h, uint64_t offset, uint64_t length)
    {
        SetLastError(0);
        return UnlockFile(h, offset, length) ? 0u : GetLastError();
    }
};

// kSlots is kGuard + 1, so the 255-byte range from kSlots ends at 0x8FFFFFFF. kRecords has its low
// 28 bits clear, so kRecords | n equals kRecords + n for small n.
constexpr uint64_t kGuard = 0x8FFFFF00;
constexpr uint64_t kSlots = 0x8FFFFF01;
constexpr uint64_t kRecords = 0xF0000000;

}  // namespace

TEST_F(FileLockTest, TwoHandlesOfOneProcessConflict)
{
    struct Case {
        const char* name;
        uint64_t heldOffset, heldLength;
        uint64_t offset, length;
        uint32_t code;
    };
    // A held range and a request conflict when they share a byte: 100 with length 10 covers
    // 100..109, so 109 conflicts and 110 doesn't. "4 GiB apart" shows offsets compare in full 64
    // bits, not their low 32.
    const Case cases[] = {
        {"guard byte", kGuard, 1, kGuard, 1, kErrLockViolation},
        {"slot beside the guard", kGuard, 1, kSlots, 1, 0},
        {"exclusive range over a slot", kSlots + 17, 1, kSlots, 255, kErrLockViolation},
        {"slot under the exclusive range", kSlots, 255, kSlots + 249, 1, kErrLockViolation},
        {"last byte of the exclusive range", kSlots, 255, 0x8FFFFFFF, 1, kErrLockViolation},
        {"byte after the exclusive range", kSlots, 255, 0x90000000, 1, 0},
        {"same record", kRecords | 42, 1, kRecords | 42, 1, kErrLockViolation},
        {"next record", kRecords | 42, 1, kRecords | 43, 1, 0},
        {"beyond 4 GiB", 0x100000000ULL + 10, 1, 0x100000000ULL + 10, 1, kErrLockViolation},
        {"4 GiB apart", 0x100000000ULL + 10, 1, 10, 1, 0},
        {"partial overlap", 100, 10, 109, 5, kErrLockViolation},
        {"adjacent", 100, 10, 110, 5, 0},
        {"far end", kFileLockLimit - 1, 1, kFileLockLimit - 2, 2, kErrLockViolation},
    };
    // Fresh handles for each case, both closed at its end, so no lock carries over to the next
    // case.
    for (const Case& c : cases) {
        FileHandle a = Open();
        FileHandle b = Open();
        ASSERT_EQ(Lock(a, c.heldOffset, c.heldLength), 0u) << c.name;
        EXPECT_EQ(Lock(b, c.offset, c.length), c.code) << c.name;
        CloseFile(a);
        CloseFile(b);
    }
}

TEST_F(FileLockTest, SameHandleRulesAsOnWindows)
{
    FileHandle a = Open();
    ASSERT_EQ(Lock(a, kSlots, 255), 0u);
    EXPECT_EQ(Lock(a, kSlots + 3, 1), kErrLockViolation);  // overlaps its own lock
    EXPECT_EQ(Lock(a, kGuard, 1), 0u);                     // adjacent is fine
    EXPECT_EQ(Unlock(a, kSlots, 1), kErrNotLocked);        // must name the range exactly
    EXPECT_EQ(Unlock(a, kSlots, 256), kErrNotLocked);
    EXPECT_EQ(Unlock(a, kSlots + 300, 1), kErrNotLocked);
    EXPECT_EQ(Unlock(a, kSlots, 255), 0u);
    EXPECT_EQ(Unlock(a, kSlots, 255), kErrNotLocked);
    EXPECT_EQ(Lock(a, kSlots + 3, 1), 0u);
    EXPECT_EQ(Lock(a, 0, 0), 0u);  // an empty range conflicts with nothing
    // Empty ranges stack: two locks need two unlocks, and the third unlock fails.
    EXPECT_EQ(Lock(a, 0, 0), 0u);
    EXPECT_EQ(Unlock(a, 0, 0), 0u);
    EXPECT_EQ(Unlock(a, 0, 0), 0u);
    EXPECT_EQ(Unlock(a, 0, 0), kErrNotLocked);

    // Another handle may take what this one has released.
    FileHandle b = Open();
    EXPECT_EQ(Lock(b, kSlots, 1), 0u);
    // kGuard is still held by a from earlier, so b is refused there.
    EXPECT_EQ(Lock(b, kGuard, 1), kErrLockViolation);
    CloseFile(a);
    CloseFile(b);
}

TEST_F(FileLockTest, BadRangesAndClosedHandles)
{
    FileHandle a = Open();
    // Rejected ranges: an offset at kFileLockLimit, then two where offset plus length wraps past
    // 2^64.
    EXPECT_EQ(Lock(a, kFileLockLimit, 1), kErrInvalidParameter);
    EXPECT_EQ(Lock(a, 0xFFFFFFFFFFFFFFF0ULL, 0x20), kErrInvalidParameter);
    EXPECT_EQ(Lock(a, 1, 0xFFFFFFFFFFFFFFFFULL), kErrInvalidParameter);
    EXPECT_EQ(Lock(a, kRecords, 1), 0u);
    ASSERT_TRUE(CloseFile(a));
    // Lock and unlock on a closed handle report an invalid handle rather than a lock state.
    EXPECT_EQ(Lock(a, kRecords, 1), kErrInvalidHandle);
    EXPECT_EQ(Unlock(a, kRecords, 1), kErrInvalidHandle);
    EXPECT_EQ(Lock(kInvalidFileHandle, 0, 1), kErrInvalidHandle);
}

TEST_F(FileLockTest, CloseReleasesOnlyTheHandlesOwnLocks)
{
    FileHandle a = Open();
    FileHandle b = Open();
    ASSERT_EQ(Lock(a, kGuard, 1), 0u);

    // Other descriptors of the same file come and go: the lock stays.
    FileHandle c = Open();
    CloseFile(c);
    // A raw descriptor is opened and closed on the host file. With plain POSIX fcntl locks that
    // close would drop every lock the process holds on the file, so the violation below shows
    // these locks don't depend on it.
    int fd = ::open(Host("Kunden.DTA").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(Lock(b, kGuard, 1), kErrLockViolation);

    // Closing the holder releases it.
    CloseFile(a);
    EXPECT_EQ(Lock(b, kGuard, 1), 0u);
    CloseFile(b);
}

TEST_F(FileLockTest, LocksConflictAcrossProcesses)
{
    const std::string host = Host("Kunden.DTA");
    FileHandle a = Open();
    ASSERT_EQ(Lock(a, kSlots + 5, 1), 0u);
    ASSERT_EQ(Lock(a, kRecords | 7, 1), 0u);
    ASSERT_EQ(Lock(a, 0x100000000ULL + 3, 2), 0u);
    // The child exits with 33 when its lock is refused and 0 when it is granted. "ff" is 255
    // bytes, so a range starting at kSlots covers the held kSlots + 5, while kSlots + 6 is free.
    EXPECT_EQ(kvtest::RunFileChild({"lock", host, ToHex(kSlots), "ff"}), 33);
    EXPECT_EQ(kvtest::RunFileChild({"lock", host, ToHex(kSlots + 6), "1"}), 0);
    EXPECT_EQ(kvtest::RunFileChild({"lock", host, ToHex(kRecords | 7), "1"}), 33);
    EXPECT_EQ(kvtest::RunFileChild({"lock", host, ToHex(kRecords | 8), "1"}), 0);
    EXPECT_EQ(kvtest::RunFileChild({"lock", host, ToHex(0x100000000ULL + 4), "1"}), 33);
    EXPECT_EQ(kvtest::RunFileChild({"lock", host, ToHex(4), "1"}), 0);  // the same low 32 bits
    CloseFile(a);
    // After a is closed, the same 255-byte range is granted to the child.
    EXPECT_EQ(kvtest::RunFileChild({"lock", host, ToHex(kSlots), "ff"}), 0);
}

TEST_F(FileLockTest, LockOfAnotherProcessDiesWithIt)
{
    // The child takes kGuard and signals ready; only after WaitReady is the lock certain to be
    // held.
    kvtest::FileChild child({"hold-lock", Host("Kunden.DTA"), ToHex(kGuard), "1"});
    ASSERT_TRUE(child.WaitReady());
    FileHandle a = Open();
    EXPECT_EQ(Lock(a, kGuard, 1), kErrLockViolation);
    EXPECT_EQ(Lock(a, kSlots, 1), 0u);
    EXPECT_EQ(child.Finish(), 0);
    // Once the child has exited, its lock is gone without any unlock.
    EXPECT_EQ(Lock(a, kGuard, 1), 0u);
    CloseFile(a);
}
