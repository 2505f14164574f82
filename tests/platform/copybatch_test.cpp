/*
 * Tests CopyBatch, which copies server files into local targets through temporary files and
 * renames them into place, and also tests Folder's name lookup. The CopyBatchTest fixture opens
 * T:\srv and T:\loc over host folders. Each test writes source and target bytes, calls Add for
 * each file and then Commit, and inspects the host files: their contents, write times, permissions
 * and any leftover temporaries that IsCopyTempName recognises. Injected FileFaults, a pump
 * callback, a forked child killed mid-batch and a lowered descriptor limit all check the same two
 * things: every target ends old, or new and complete, and no temporary file outlives the batch.
 */
#include "platform/files/copybatch.h"

#include "file_fixture.h"
#include "platform/files/filefault.h"
#include "platform/files/filetime.h"
#include "platform/files/folder.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace platform;

// Write time handed to Add. After Commit, each target's modification time is compared against it.
constexpr FileTime kServerTime = 133'500'000'000'000'000ULL;  // some day in 2024
// Access time passed to Add beside kServerTime; the tests read back only the write time.
constexpr FileTime kAccessTime = 133'400'000'000'000'000ULL;

// Reads the host file's modification time through stat as a FileTime, so it compares directly with
// the time given to Add. A failing stat is recorded as a non-fatal expectation naming the path.
FileTime WriteTimeOf(const std::string& host)
{
    struct stat st;
    EXPECT_EQ(::stat(host.c_str(), &st), 0) << host;
    return FileTimeFromTimespec(st.st_mtim);
}

// Lists only the names in one host folder that match the batch's temporary pattern. It does not
// descend into subfolders, which is why loc/Sub is checked on its own further down.
std::vector<std::string> TempFiles(const std::string& hostFolder)
{
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(hostFolder))
        if (IsCopyTempName(e.path().filename().string()))
            out.push_back(e.path().filename().string());
    return out;
}

// Bytes that differ from place to place and, by the seed, from file to file.
std::string Pattern(size_t size, uint32_t seed)
{
    std::string s(size, '\0');
    // The seed is spread by a multiply so that neighbouring seeds start far apart. The added 1
    // keeps seed 0 from starting the generator at zero.
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        // A linear congruential step. Only the top byte is kept, since the low bits of such a
        // generator repeat with short periods.
        x = x * 1103515245u + 12345u;
        s[i] = char(x >> 24);
    }
    return s;
}

// Gives each test a srv and a loc folder, each with a Sub folder, and opens both as Folder objects
// on T:, whose root is the host folder that Host resolves against.
class CopyBatchTest : public kvtest::FileTest {
protected:
    void SetUp() override
    {
        kvtest::FileTest::SetUp();
        fs::create_directories(Host("srv/Sub"));
        fs::create_directories(Host("loc/Sub"));
        // Open fails on a missing folder, so the host directories are created first.
        ASSERT_TRUE(server.Open("T:\\srv"));
        ASSERT_TRUE(local.Open("T:\\loc"));
    }
    // Put and Get take paths relative to the host root, such as "srv/a.exe".
    void Put(const std::string& name, const std::string& bytes) { kvtest::WriteFile(Host(name), bytes); }
    std::string Get(const std::string& name) { return kvtest::ReadFile(Host(name)); }

    Folder server, local;
};

TEST_F(CopyBatchTest, TargetsAreOldOrCompleteUntilCommitThenNewWithTheGivenTimesAndTheSourcePermissions)
{
    Put("srv/a.exe", "new a");
    // Three full pieces plus 17 bytes, so the last piece written for b.dll is a short one.
    Put("srv/b.dll", std::string(3 * CopyBatch::kPieceBytes + 17, 'b'));
    Put("loc/a.exe", "old a");
    ::chmod(Host("srv/a.exe").c_str(), 0755);
    CopyBatch batch;
    // Add may already copy and rename in the background, so the checks before Commit accept either
    // the old or the new state.
    ASSERT_TRUE(batch.Add(server, "a.exe", local, "a.exe", kAccessTime, kServerTime)) << GetLastError();
    ASSERT_TRUE(batch.Add(server, "b.dll", local, "b.dll", kAccessTime, kServerTime + 1)) << GetLastError();
    // Each target is as it was or already new and complete, never in between.
    const std::string a = Get("loc/a.exe");
    EXPECT_TRUE(a == "old a" || a == "new a") << a;
    EXPECT_TRUE(!fs::exists(Host("loc/b.dll")) || Get("loc/b.dll") == Get("srv/b.dll"));
    // Before Commit, at most one temporary per added file may exist.
    EXPECT_LE(TempFiles(Host("loc")).size(), 2u);

    ASSERT_TRUE(batch.Commit()) << GetLastError();
    EXPECT_EQ(Get("loc/a.exe"), "new a");
    EXPECT_EQ(Get("loc/b.dll"), Get("srv/b.dll"));
    // b.dll was given kServerTime + 1, so swapping the two files' times would show here.
    EXPECT_EQ(WriteTimeOf(Host("loc/a.exe")), kServerTime);
    EXPECT_EQ(WriteTimeOf(Host("loc/b.dll")), kServerTime + 1);
    struct stat st;
    ASSERT_EQ(::stat(Host("loc/a.exe").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_TRUE(TempFiles(Host("loc")).empty());
    EXPECT_EQ(batch.Pending(), 0u);
}

TEST_F(CopyBatchTest, FilesArePutInPlaceWhileTheBatchGoesOn)
{
    Put("srv/first.dll", "new first");
    Put("loc/first.dll", "old first");
    CopyBatch batch;
    // Both times are zero here; as the case-name test shows, zero means the source's own time is
    // kept.
    ASSERT_TRUE(batch.Add(server, "first.dll", local, "first.dll", 0, kServerTime)) << GetLastError();
    // No Commit: the batch's own thread flushes and renames the file.
    for (int i = 0; i < 2000 && batch.Pending() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // After up to 2000 waits of 10 ms, about 20 seconds, the batch's thread must have drained its
    // queue without any Commit.
    EXPECT_EQ(batch.Pending(), 0u);
    EXPECT_EQ(Get("loc/first.dll"), "new first");
    EXPECT_TRUE(TempFiles(Host("loc")).empty());
    // Commit still succeeds when nothing is left to do.
    ASSERT_TRUE(batch.Commit()) << GetLastError();
}

TEST_F(CopyBatchTest, NamesAreFoundWithoutRegardToCaseAndTheTargetKeepsItsName)
{
    Put("srv/Mixed.DLL", "new");
    Put("loc/mixed.dll", "old");
    CopyBatch batch;
    // Both names differ in case from the files on disk. The source is found as Mixed.DLL, and the
    // existing mixed.dll is replaced under its own spelling, not recreated as MIXED.dll.
    ASSERT_TRUE(batch.Add(server, "MIXED.dll", local, "MIXED.dll", 0, 0)) << GetLastError();
    ASSERT_TRUE(batch.Commit());
    EXPECT_EQ(Get("loc/mixed.dll"), "new");
    EXPECT_FALSE(fs::exists(Host("loc/MIXED.dll")));
    // Zero times: the source's.
    EXPECT_EQ(WriteTimeOf(Host("loc/mixed.dll")), WriteTimeOf(Host("srv/Mixed.DLL")));
}

TEST_F(CopyBatchTest, PumpRunsBetweenPiecesAndACancelKeepsTheOldTarget)
{
    // Six full pieces plus 5 bytes, so the pump has several chances to run inside this one file.
    const size_t size = 6 * CopyBatch::kPieceBytes + 5;
    Put("srv/first.txt", "first");
    Put("srv/big.dat", std::string(size, 'n'));
    Put("loc/big.dat", "old big");
    // Counts pump calls across both Adds. The pump's return value decides whether copying goes on.
    int calls = 0;
    std::vector<uintmax_t> tempSizes;  // what the temporary file held at each pump
    CopyBatch batch([&] {
        ++calls;
        for (const std::string& t : TempFiles(Host("loc"))) {
            std::error_code renamed;  // the first file's, by the batch meanwhile
            const uintmax_t bytes = fs::file_size(Host("loc/" + t), renamed);
            if (!renamed)
                tempSizes.push_back(bytes);
        }
        // Returns true for calls 1 to 4. The fifth call returns false, which cancels the copy
        // under way.
        return calls < 5;
    });
    ASSERT_TRUE(batch.Add(server, "first.txt", local, "first.txt", 0, kServerTime));
    // The cancel lands in the Add of big.dat, which fails and sets kErrCancelled as the last
    // error.
    EXPECT_FALSE(batch.Add(server, "big.dat", local, "big.dat", 0, kServerTime));
    EXPECT_EQ(GetLastError(), kErrCancelled);
    // The pump ran while the big file was partly written, before its end.
    ASSERT_FALSE(tempSizes.empty());
    // The last recorded size lies strictly between zero and the full size, which proves the pump
    // ran mid-file.
    EXPECT_LT(tempSizes.back(), size);
    EXPECT_GT(tempSizes.back(), 0u);
    EXPECT_EQ(Get("loc/big.dat"), "old big");
    EXPECT_LE(TempFiles(Host("loc")).size(), 1u);  // the first file's, if still pending
    // Commit after a cancel still puts first.txt in place, keeps the old big.dat and removes
    // big.dat's temporary.
    ASSERT_TRUE(batch.Commit());
    EXPECT_EQ(Get("loc/first.txt"), "first");
    EXPECT_EQ(Get("loc/big.dat"), "old big");
    EXPECT_TRUE(TempFiles(Host("loc")).empty());
}

TEST_F(CopyBatchTest, TargetsThatMayNotBeReplacedAndSourcesHeldExclusivelyFail)
{
    Put("srv/x.dll", "x");
    Put("loc/readonly.dll", "ro");
    ::chmod(Host("loc/readonly.dll").c_str(), 0444);
    // A directory sitting under the target file's name.
    fs::create_directories(Host("loc/folder.dll"));
    Put("loc/open.dll", "open");
    struct Case {
        const char* target;
        uint32_t error;
        const char* reason;
    } cases[] = {
        {"readonly.dll", kErrAccessDenied, "a read-only target"},
        {"folder.dll", kErrAccessDenied, "a folder in the target's place"},
        {"open.dll", kErrSharingViolation, "a target another handle holds open"},
    };
    // Keeps open.dll open across the loop below so that its case meets a sharing violation.
    FileHandle held = CreateFile("T:\\loc\\open.dll", kFileRead, kShareRead | kShareWrite, kOpenExisting, 0);
    ASSERT_NE(held, kInvalidFileHandle);
    // Each case gets a fresh batch. A refused Add must leave nothing pending.
    for (const Case& c : cases) {
        CopyBatch batch;
        EXPECT_FALSE(batch.Add(server, "x.dll", local, c.target, 0, 0)) << c.reason;
        EXPECT_EQ(GetLastError(), c.error) << c.reason;
        EXPECT_EQ(batch.Pending(), 0u);
    }
    CloseFile(held);

    // Opened with no sharing, so the batch cannot read this source.
    FileHandle exclusive = CreateFile("T:\\srv\\x.dll", kFileRead | kFileWrite, kShareNone, kOpenExisting, 0);
    ASSERT_NE(exclusive, kInvalidFileHandle);
    CopyBatch batch;
    EXPECT_FALSE(batch.Add(server, "x.dll", local, "x.dll", 0, 0));
    EXPECT_EQ(GetLastError(), kErrSharingViolation);
    CloseFile(exclusive);
    EXPECT_FALSE(batch.Add(server, "missing.dll", local, "missing.dll", 0, 0));
    EXPECT_EQ(GetLastError(), kErrFileNotFound);
    // None of the failed Adds above left a temporary in loc.
    EXPECT_TRUE(TempFiles(Host("loc")).empty());
}

// One fault at each step of the batch; what is on disk afterwards.
TEST_F(CopyBatchTest, AFaultAtEachStepLeavesEveryTargetOldOrNewAndComplete)
{
    // addsOk and newAfter are indexed by file, from 1.dll to 3.dll.
    struct Case {
        const char* fault;
        bool addsOk[3];
        bool commitOk;
        bool newAfter[3];  // which targets hold the new contents at the end
        const char* reason;
    } cases[] = {
        {"write:2:fail:112:1:2.dll", {true, false, true}, true, {true, false, true}, "disk full in the second file"},
        {"write:1:torn:112:1:3.dll", {true, true, false}, true, {true, true, false}, "a torn piece of the third file"},
        {"flush:1:fail:5", {true, true, true}, false, {false, false, false}, "the first flush fails: nothing renamed"},
        {"flush:1:fail:5:0", {true, true, true}, false, {false, false, false}, "no flush succeeds: nothing renamed"},
        {"rename:2:fail:5:1:*.dll",
         {true, true, true},
         false,
         {true, false, true},
         "the second rename fails; a further commit renames the third"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        for (int i = 1; i <= 3; ++i) {
            // Each file is one piece plus 10 bytes, so it takes two writes.
            Put("srv/" + std::to_string(i) + ".dll", std::string(CopyBatch::kPieceBytes + 10, char('0' + i)));
            Put("loc/" + std::to_string(i) + ".dll", "old");
        }
        FileFault fault;
        ASSERT_TRUE(ParseFileFault(c.fault, fault));
        // Declared before the batch's block, so the batch is destroyed while the fault is still in
        // force.
        ScopedFileFault scoped(fault);
        {
            CopyBatch batch;
            for (int i = 0; i < 3; ++i) {
                const std::string name = std::to_string(i + 1) + ".dll";
                EXPECT_EQ(batch.Add(server, name, local, name, 0, kServerTime), c.addsOk[i]) << i;
            }
            EXPECT_EQ(batch.Commit(), c.commitOk);
            // rfind with position 0 tests whether the fault text starts with "rename".
            const bool onRename = std::string(c.fault).rfind("rename", 0) == 0;
            // Only a failed Commit is asked where it stopped: index 1 for the second rename, and 0
            // for a flush failure, which renames nothing.
            if (!c.commitOk) {
                EXPECT_EQ(batch.FailedOnRename(), onRename);
                EXPECT_EQ(batch.FailedIndex(), onRename ? 1u : 0u);
            }
            if (!c.commitOk && onRename) {
                // The batch goes on after the failed file.
                EXPECT_TRUE(batch.Commit());
            }
        }
        // Checked after the batch's destructor has run, so this is what a finished batch leaves on
        // disk.
        for (int i = 0; i < 3; ++i) {
            const std::string got = Get("loc/" + std::to_string(i + 1) + ".dll");
            if (c.newAfter[i])
                EXPECT_EQ(got, Get("srv/" + std::to_string(i + 1) + ".dll")) << i;
            else
                EXPECT_EQ(got, "old") << i;
        }
        // The batch's end removed what it did not put in place.
        EXPECT_TRUE(TempFiles(Host("loc")).empty());
    }
}

// Large files are flushed each on its own (side by side) before any of their
// round is renamed: every file meets exactly one flush under its own name, in the
// order of Add; a failing flush names its file and renames neither it nor the
// ones after it, and the next Commit puts them in place.
TEST_F(CopyBatchTest, LargeFilesAreFlushedEachOnItsOwnBeforeTheirRenames)
{
    constexpr int kFiles = 4;
    // Each file is just over kOwnFlushBytes, which puts it among the large files of the comment
    // above.
    const size_t size = CopyBatch::kOwnFlushBytes + 10;
    for (int i = 1; i <= kFiles; ++i)
        Put("srv/" + std::to_string(i) + ".dll", Pattern(size, uint32_t(i)));
    // A batch of the files over old targets, under a fault.
    auto underFault = [&](const std::string& text, const std::function<void(CopyBatch&)>& check) {
        // Every round starts from old targets, because the previous round put new contents in
        // place.
        for (int i = 1; i <= kFiles; ++i)
            Put("loc/" + std::to_string(i) + ".dll", "old");
        FileFault fault;
        ASSERT_TRUE(ParseFileFault(text, fault));
        ScopedFileFault scoped(fault);
        CopyBatch batch;
        for (int i = 1; i <= kFiles; ++i) {
            const std::string name = std::to_string(i) + ".dll";
            ASSERT_TRUE(batch.Add(server, name, local, name, 0, kServerTime)) << i;
        }
        check(batch);
    };
    // Counting only: one flush per file, under its own name.
    underFault("flush:0:fail:5:1:*.dll", [](CopyBatch& batch) {
        // The fault here serves only to count matching flushes, so Commit must succeed.
        ASSERT_TRUE(batch.Commit());
        EXPECT_EQ(FileFaultMatches(), size_t(kFiles));
    });
    for (int k = 1; k <= kFiles; ++k) {
        SCOPED_TRACE(k);
        // Odd k injects 5 and even k injects 112, so the error reported must be the injected one,
        // not a fixed value.
        const uint32_t code = k % 2 ? 5 : 112;
        underFault("flush:" + std::to_string(k) + ":fail:" + std::to_string(code) + ":1:*.dll", [&](CopyBatch& batch) {
            EXPECT_FALSE(batch.Commit());
            EXPECT_EQ(platform::GetLastError(), code);
            EXPECT_FALSE(batch.FailedOnRename());
            // FailedIndex is zero-based: a failure at the k-th flush names file k-1.
            EXPECT_EQ(batch.FailedIndex(), size_t(k - 1));
            for (int i = 1; i <= kFiles; ++i) {
                const std::string got = Get("loc/" + std::to_string(i) + ".dll");
                // Files before the failing one may have had rounds of their own.
                if (i < k)
                    EXPECT_TRUE(got == "old" || got == Get("srv/" + std::to_string(i) + ".dll")) << i;
                else
                    EXPECT_EQ(got, "old") << i;
            }
            // A further Commit puts the remaining files in place; this is checked after underFault
            // returns.
            ASSERT_TRUE(batch.Commit());
        });
        for (int i = 1; i <= kFiles; ++i)
            EXPECT_TRUE(Get("loc/" + std::to_string(i) + ".dll") == Get("srv/" + std::to_string(i) + ".dll")) << i;
        // Neither the failed nor the following Commit left a temporary behind.
        EXPECT_TRUE(TempFiles(Host("loc")).empty());
    }
}

// Every length around the piece, write-back and own-flush sizes arrives whole with
// its time: in a batch of small and large files together (one flush of the file
// system) and in one of large files only (each flushed on its own).
TEST_F(CopyBatchTest, EveryLengthAroundThePieceAndWriteBackSizesArrivesWhole)
{
    const size_t piece = CopyBatch::kPieceBytes;
    const size_t step = CopyBatch::kWriteBackStep;
    const size_t own = CopyBatch::kOwnFlushBytes;
    // Sizes sit one byte either side of each boundary, starting from 0, so any off-by-one in piece
    // or write-back handling shows up as a wrong length.
    const std::vector<size_t> mixed = {0,    1,        piece - 1, piece, piece + 1, 2 * piece + 7,       step - 1,
                                       step, step + 1, own - 1,   own,   own + 1,   2 * step + piece + 3};
    const std::vector<size_t> large = {own, own + 1, step + piece - 1, 2 * step, 2 * step + 1, 3 * step - 1};
    for (const std::vector<size_t>& sizes : {mixed, large}) {
        std::vector<std::string> names;
        for (size_t i = 0; i < sizes.size(); ++i) {
            names.push_back("f" + std::to_string(i) + ".dll");
            // The seed mixes the index with the list length, so the same index in mixed and in
            // large gets different bytes.
            Put("srv/" + names[i], Pattern(sizes[i], uint32_t(i * 31 + sizes.size())));
            Put("loc/" + names[i], "old");
        }
        CopyBatch batch;
        for (const std::string& name : names)
            ASSERT_TRUE(batch.Add(server, name, local, name, kAccessTime, kServerTime)) << name;
        ASSERT_TRUE(batch.Commit()) << GetLastError();
        for (size_t i = 0; i < sizes.size(); ++i) {
            SCOPED_TRACE(sizes[i]);
            const std::string got = Get("loc/" + names[i]);
            // The length is checked first and fatally, so a short file ends this size's checks
            // before the full comparison.
            ASSERT_EQ(got.size(), sizes[i]);
            EXPECT_TRUE(got == Get("srv/" + names[i]));
            // Every size, including 0, must receive the given write time.
            EXPECT_EQ(WriteTimeOf(Host("loc/" + names[i])), kServerTime);
        }
        EXPECT_TRUE(TempFiles(Host("loc")).empty());
    }
}

// A process killed at a write, flush or rename of a batch of large files, after
// an earlier batch was reported done: the earlier batch's targets keep their new
// contents, and each target of the batch under way is old, or new and whole.
TEST_F(CopyBatchTest, AKillDuringABatchOfLargeFilesLosesNothingReported)
{
    // Forked, so that the child copies into this test's folders.
    GTEST_FLAG_SET(death_test_style, "fast");
    constexpr int kFiles = 4;
    // Six pieces per file (the last one of 5 bytes): 24 writes in all.
    const size_t size = CopyBatch::kOwnFlushBytes + CopyBatch::kPieceBytes + 5;
    // One kill point per text, spread over the writes, flushes and renames of batch b.
    const char* faults[] = {"write:1:stop", "write:8:tornstop", "write:24:stop", "flush:1:stop",
                            "flush:2:stop", "flush:4:stop",     "rename:1:stop", "rename:3:stop"};
    for (int i = 1; i <= 2; ++i)
        Put("srv/a" + std::to_string(i) + ".dll", Pattern(size, uint32_t(100 + i)));
    for (const char* text : faults) {
        SCOPED_TRACE(text);
        FileFault fault;
        ASSERT_TRUE(ParseFileFault(text, fault));
        for (int i = 1; i <= kFiles; ++i) {
            // b's sources depend on the fault text's first character and fault.nth, so contents
            // left from an earlier round cannot pass for new ones.
            Put("srv/b" + std::to_string(i) + ".dll", Pattern(size, uint32_t(i) + uint32_t(text[0]) * 7 + fault.nth));
            Put("loc/b" + std::to_string(i) + ".dll", "old");
        }
        for (int i = 1; i <= 2; ++i)
            Put("loc/a" + std::to_string(i) + ".dll", "old");
        // The child commits batch a with no fault, exiting with 3 or 4 if that fails. It then arms
        // the fault and runs batch b. Reaching exit 0 would mean the fault never killed it.
        const auto child = [&] {
            {
                CopyBatch reported;
                for (int i = 1; i <= 2; ++i) {
                    const std::string name = "a" + std::to_string(i) + ".dll";
                    if (!reported.Add(server, name, local, name, 0, kServerTime))
                        std::_Exit(3);
                }
                if (!reported.Commit())
                    std::_Exit(4);
            }
            // Armed only after a's batch is destroyed, so the fault cannot hit a's files.
            SetFileFault(fault);
            CopyBatch batch;
            for (int i = 1; i <= kFiles; ++i) {
                const std::string name = "b" + std::to_string(i) + ".dll";
                batch.Add(server, name, local, name, 0, kServerTime);
            }
            batch.Commit();
            std::_Exit(0);
        };
        // The test expects each stop fault to end the forked child by SIGKILL. The parent then
        // inspects the host folders that the child wrote into.
        EXPECT_EXIT(child(), ::testing::KilledBySignal(SIGKILL), "");
        for (int i = 1; i <= 2; ++i)
            EXPECT_TRUE(Get("loc/a" + std::to_string(i) + ".dll") == Get("srv/a" + std::to_string(i) + ".dll")) << i;
        for (int i = 1; i <= kFiles; ++i) {
            const std::string got = Get("loc/b" + std::to_string(i) + ".dll");
            EXPECT_TRUE(got == "old" || got == Get("srv/b" + std::to_string(i) + ".dll")) << i;
        }
        // A killed child never ran a batch's end, so its temporaries are removed by hand before
        // the next round.
        for (const std::string& temp : TempFiles(Host("loc")))
            fs::remove(Host("loc/" + temp));
    }
}

TEST_F(CopyBatchTest, ALargeBatchNeedsOnlyAFewDescriptorsAtATime)
{
    // Replaces 400 files with a limit of 100 descriptors more than are open now:
    // what the batch keeps open beside its work must stay bounded.
    constexpr int kFiles = 400;
    for (int i = 0; i < kFiles; ++i) {
        Put("srv/f" + std::to_string(i) + ".dll", "new " + std::to_string(i));
        Put("loc/f" + std::to_string(i) + ".dll", "old");
    }
    // Counts this process's open descriptors through /proc/self/fd. The iterator's own descriptor
    // is counted too.
    size_t open = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd"))
        ++open;
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit low = before;
    // The minimum never raises the limit: at most 100 descriptors above the count found just now.
    low.rlim_cur = std::min<rlim_t>(before.rlim_cur, open + 100);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    bool added = true;
    bool committed = false;
    {
        CopyBatch batch;
        // Stops at the first failed Add, so its error is still the last error when asserted.
        for (int i = 0; i < kFiles && added; ++i) {
            const std::string name = std::string("f").append(std::to_string(i)).append(".dll");
            added = batch.Add(server, name, local, name, kAccessTime, kServerTime);
        }
        // The batch is destroyed inside this block, so its cleanup also runs under the lowered
        // limit.
        committed = added && batch.Commit();
    }
    ::setrlimit(RLIMIT_NOFILE, &before);
    // Asserted only after the limit has been restored.
    ASSERT_TRUE(added) << GetLastError();
    ASSERT_TRUE(committed) << GetLastError();
    for (int i = 0; i < kFiles; ++i)
        ASSERT_EQ(Get("loc/f" + std::to_string(i) + ".dll"), "new " + std::to_string(i));
    EXPECT_TRUE(TempFiles(Host("loc")).empty());
}

TEST_F(CopyBatchTest, AbandonedOrDestroyedBatchLeavesNoTemporaryFiles)
{
    Put("srv/a.txt", "a");
    Put("srv/Sub/b.txt", "b");
    Put("srv/c.txt", "c");
    Folder serverSub, localSub;
    // A trailing backslash in the path is accepted.
    ASSERT_TRUE(serverSub.Open("T:\\srv\\Sub\\"));
    ASSERT_TRUE(localSub.Open("T:\\loc\\Sub"));
    // One round ends the batch with Abandon, the other through its destructor alone.
    for (const bool destroyed : {false, true}) {
        SCOPED_TRACE(destroyed ? "destroyed" : "abandoned");
        {
            CopyBatch batch;
            ASSERT_TRUE(batch.Add(server, "a.txt", local, "a.txt", 0, 0));
            ASSERT_TRUE(batch.Add(serverSub, "b.txt", localSub, "b.txt", 0, 0));
            ASSERT_TRUE(batch.Add(server, "c.txt", local, "c.txt", 0, 0));
            if (!destroyed) {
                batch.Abandon();
                EXPECT_EQ(batch.Pending(), 0u);
                // After Abandon nothing is pending, and Commit succeeds with nothing left to do.
                EXPECT_TRUE(batch.Commit());
            }
        }
        EXPECT_TRUE(TempFiles(Host("loc")).empty());
        EXPECT_TRUE(TempFiles(Host("loc/Sub")).empty());
        // What was put in place before the end is complete; the rest is missing.
        for (const char* name : {"a.txt", "Sub/b.txt", "c.txt"}) {
            if (fs::exists(Host(std::string("loc/") + name))) {
                EXPECT_EQ(Get(std::string("loc/") + name), Get(std::string("srv/") + name)) << name;
            }
        }
        // Targets are removed so that the next round starts without any.
        fs::remove(Host("loc/a.txt"));
        fs::remove(Host("loc/Sub/b.txt"));
        fs::remove(Host("loc/c.txt"));
    }
}

TEST(CopyTempName, OnlyTheBatchsOwnPatternCounts)
{
    // A name counts only if it begins with the lowercase prefix .kvcopy- and is followed by
    // exactly six ASCII letters or digits, in either case.
    struct Case {
        const char* name;
        bool ours;
    } cases[] = {
        {".kvcopy-AbC123", true},  {".kvcopy-zzzzzz", true},  {".kvcopy-abc12", false},  {".kvcopy-abc1234", false},
        {".kvcopy-abc12!", false}, {"kvcopy-abc123", false},  {".kvcopy-abc12.", false}, {"x.kvcopy-abc123", false},
        {".KVCOPY-abc123", false}, {".kvcopy-äbc123", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsCopyTempName(c.name), c.ours) << c.name;
}

class FolderTest : public kvtest::FileTest {};

TEST_F(FolderTest, StatByNameFindsFilesWithoutRegardToCaseAndReportsWhatIsMissing)
{
    kvtest::WriteFile(Host("Data.BIN"), "12345");
    fs::create_directories(Host("Inner"));
    // Backdated by five hours, so a Stat that reported the current time instead of the file's own
    // would not match.
    fs::last_write_time(Host("Data.BIN"), fs::last_write_time(Host("Data.BIN")) - std::chrono::hours(5));
    Folder f;
    ASSERT_TRUE(f.Open("T:\\"));
    FolderEntryInfo info;
    ASSERT_TRUE(f.Stat("data.bin", info));
    EXPECT_EQ(info.size, 5u);
    EXPECT_EQ(info.attributes, static_cast<uint32_t>(kAttrNormal));
    EXPECT_EQ(info.lastWriteTime, WriteTimeOf(Host("Data.BIN")));
    EXPECT_TRUE(info.readable);
    ASSERT_TRUE(f.Stat("INNER", info));
    EXPECT_EQ(info.attributes, static_cast<uint32_t>(kAttrDirectory));
    EXPECT_FALSE(f.Stat("gone.bin", info));
    EXPECT_EQ(GetLastError(), kErrFileNotFound);
    // A name containing a backslash is refused as invalid, not looked up.
    EXPECT_FALSE(f.Stat("a\\b", info));
    EXPECT_EQ(GetLastError(), kErrInvalidName);
    // A file made after the names were read is still found by its exact name.
    kvtest::WriteFile(Host("late.bin"), "x");
    EXPECT_TRUE(f.Stat("late.bin", info));

    Folder missing, file;
    EXPECT_FALSE(missing.Open("T:\\nowhere"));
    EXPECT_EQ(GetLastError(), kErrPathNotFound);
    EXPECT_FALSE(file.Open("T:\\Data.BIN"));
    // Opening a file as a folder fails with kErrDirectory.
    EXPECT_EQ(GetLastError(), kErrDirectory);
    Folder inner, linked;
    ASSERT_TRUE(inner.OpenChild(f, "Inner"));
    EXPECT_EQ(inner.HostPath(), Host("Inner"));
    // A symlink to a directory is not opened as a child folder; OpenChild reports kErrDirectory.
    fs::create_directory_symlink(Host("Inner"), Host("Link"));
    EXPECT_FALSE(linked.OpenChild(f, "Link"));
    EXPECT_EQ(GetLastError(), kErrDirectory);
}

}  // namespace
