/*
 * Exercises file-fault injection. A FileFault names an operation, a file-name pattern, which
 * matching call to hit (nth), how many times, an action and an error code. ScopedFileFault or
 * SetFileFault installs it and ClearFileFault removes it, while FileFaultMatches and FileFaultHits
 * count matching calls and injected faults. The tests check how ParseFileFault reads the text
 * form, then how plain and positioned writes, flushes, truncates and renames fail or tear. They
 * also check that copies and profile writes keep the old file whole when any single step fails. A
 * helper child process gets the setting through an environment variable, to show that stop actions
 * end it mid-run.
 */
#include "platform/files/filefault.h"

#include <filesystem>
#include <string>

#include "file_fixture.h"
#include "platform/error.h"
#include "platform/files/file.h"
#include "platform/files/fileat.h"
#include "platform/files/profile.h"
#include "support/child.h"
#include "support/scoped_env.h"

using namespace platform;
using kvtest::FileTest;

namespace {

// Runs each test in the fixture's folder reached as T:\; Host(name) gives the host path of
// T:\name, read with kvtest::ReadFile to check what reached the disk.
class FileFaultTest : public FileTest {
protected:
    void TearDown() override
    {
        // Clears any fault left by SetFileFault, which several tests set without a scoped guard,
        // before the base teardown runs.
        ClearFileFault();
        FileTest::TearDown();
    }

    // Writes `bytes` as one write to T:\<name>; the last error or 0.
    uint32_t WriteOnce(const std::string& name, const std::string& bytes)
    {
        // kCreateAlways creates the file or empties an existing one; if the open fails, its code
        // is returned and no write is tried.
        const FileHandle h = CreateFile("T:\\" + name, kFileWrite, kShareNone, kCreateAlways, 0);
        if (h == kInvalidFileHandle)
            return GetLastError();
        uint32_t n = 0;
        // A single WriteFile call, so each WriteOnce counts as exactly one write toward the
        // fault's nth and times.
        const bool ok = platform::WriteFile(h, bytes.data(), uint32_t(bytes.size()), &n);
        // Success maps to 0, so tests compare the result against 0u or the configured code.
        const uint32_t err = ok ? 0 : GetLastError();
        // Closed whether or not the write failed, so no handle outlives the call.
        CloseFile(h);
        return err;
    }

    // The names in the folder, sorted.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            names.push_back(e.path().filename().string());
        // Sorted so a before/after comparison of the folder doesn't depend on directory iteration
        // order; tests use it to prove no temporary file was left behind.
        std::sort(names.begin(), names.end());
        return names;
    }
};

// The text form is op:nth:action, optionally followed by :code:times:pattern. A missing or empty
// code gives 112 and missing times gives 1. "torn" parses as kTornFail and "tornstop" as
// kTornStop, nth 0 is accepted, and times 0 means every match from the nth on.
TEST(FileFaultParse, TextFormsAsTheSettingTakesThem)
{
    struct Case {
        const char* text;
        bool ok;
        FileOp op;
        uint32_t nth;
        FaultAction action;
        uint32_t error;
        uint32_t times;
        const char* pattern;
        const char* why;
    };
    const Case cases[] = {
        {"write:3:stop", true, FileOp::kWrite, 3, FaultAction::kStop, 112, 1, "", "defaults for code and times"},
        {"rename:1:fail:5:1:*.ini", true, FileOp::kRename, 1, FaultAction::kFail, 5, 1, "*.ini", "all parts"},
        {"flush:2:torn:33:0", true, FileOp::kFlush, 2, FaultAction::kTornFail, 33, 0, "", "every one from the 2nd"},
        {"truncate:0:tornstop", true, FileOp::kTruncate, 0, FaultAction::kTornStop, 112, 1, "", "count only"},
        {"write:1:fail::2:a?.dta", true, FileOp::kWrite, 1, FaultAction::kFail, 112, 2, "a?.dta", "empty code"},
        {"read:1:fail", false, {}, 0, {}, 0, 0, "", "no such operation"},
        {"write:x:fail", false, {}, 0, {}, 0, 0, "", "nth not a number"},
        {"write:1:explode", false, {}, 0, {}, 0, 0, "", "no such action"},
        {"write:1", false, {}, 0, {}, 0, 0, "", "action missing"},
        {"write:1:fail:-5", false, {}, 0, {}, 0, 0, "", "negative code"},
        {"", false, {}, 0, {}, 0, 0, "", "empty"},
    };
    for (const Case& c : cases) {
        FileFault f;
        // Every case checks the return value, including those that must be rejected, such as an
        // unknown op, a non-numeric nth or a negative code.
        EXPECT_EQ(ParseFileFault(c.text, f), c.ok) << c.why;
        // Field checks run only for accepted cases and only if parsing really succeeded, so a
        // parse failure is reported once, by the check above.
        if (!c.ok || !ParseFileFault(c.text, f))
            continue;
        EXPECT_EQ(f.op, c.op) << c.why;
        EXPECT_EQ(f.nth, c.nth) << c.why;
        EXPECT_EQ(f.action, c.action) << c.why;
        EXPECT_EQ(f.error, c.error) << c.why;
        EXPECT_EQ(f.times, c.times) << c.why;
        EXPECT_EQ(f.pattern, c.pattern) << c.why;
    }
}

TEST_F(FileFaultTest, TheNthMatchingWriteFailsWithTheCodeAndWritesNothing)
{
    // The braced FileFault fields go op, pattern, nth, times, action, error, not the text order.
    // a.txt is outside *.dta and isn't counted, and A.DTA matches case-insensitively as match 1.
    // b.dta is match 2 and fails with 112, leaving the created file empty. c.dta is match 3, but
    // times 1 is used up, so matches end at 3 and hits at 1.
    ScopedFileFault fault({FileOp::kWrite, "*.dta", 2, 1, FaultAction::kFail, 112});
    EXPECT_EQ(WriteOnce("a.txt", "not counted"), 0u);
    EXPECT_EQ(WriteOnce("A.DTA", "first"), 0u);
    EXPECT_EQ(WriteOnce("b.dta", "second"), 112u);
    EXPECT_EQ(kvtest::ReadFile(Host("b.dta")), "");
    EXPECT_EQ(WriteOnce("c.dta", "third"), 0u);
    EXPECT_EQ(FileFaultMatches(), 3u);
    EXPECT_EQ(FileFaultHits(), 1u);
}

TEST_F(FileFaultTest, TornWriteLeavesTheFirstHalfAndTimesZeroFailsEveryOneAfter)
{
    // nth 1 with times 0 fails every write from the first. A torn write keeps the first half,
    // rounded down, before failing: 8 bytes leave "abcd" and 2 bytes leave "1"; both writes count
    // as hits.
    ScopedFileFault fault({FileOp::kWrite, "", 1, 0, FaultAction::kTornFail, 33});
    EXPECT_EQ(WriteOnce("x", "abcdefgh"), 33u);
    EXPECT_EQ(kvtest::ReadFile(Host("x")), "abcd");
    EXPECT_EQ(WriteOnce("y", "12"), 33u);
    EXPECT_EQ(kvtest::ReadFile(Host("y")), "1");
    EXPECT_EQ(FileFaultHits(), 2u);
}

// A positioned write is a write to the fault check, counted in the same sequence
// as the plain ones: each action leaves the same bytes whichever call made the
// write, and the file pointer of the positioned one stays where it was.
TEST_F(FileFaultTest, PositionedWritesMeetTheSameFaultsAsPlainOnes)
{
    struct Case {
        FaultAction action;
        uint32_t nth;
        uint32_t code;
        const char* expected;  // the file after "0123456789" and two writes of "abcdef" at 2 and 6
        const char* why;
    };
    // On "0123456789", "abcdef" at 2 gives "01abcdef89", at 6 gives "012345abcdef", and both give
    // "01abcdabcdef". A torn second write keeps 3 of its 6 bytes at 6, giving "01abcdabc9".
    const Case cases[] = {
        {FaultAction::kFail, 2, 112, "01abcdef89", "the first write at 2 made, the second failed whole"},
        {FaultAction::kTornFail, 2, 33, "01abcdabc9", "the second torn after three bytes"},
        {FaultAction::kFail, 1, 5, "012345abcdef", "the first failed, the second made"},
        {FaultAction::kFail, 3, 112, "01abcdabcdef", "both made; the fault is not reached"},
    };
    for (const Case& c : cases) {
        // Each case runs once through SetFilePointer plus WriteFile and once through WriteFileAt,
        // on separate files, expecting identical bytes and codes.
        for (const bool positioned : {false, true}) {
            const std::string name = positioned ? "at.dta" : "seek.dta";
            Put("T:\\" + name, "0123456789");
            const FileHandle h = CreateFile("T:\\" + name, kFileWrite, kShareNone, kOpenExisting, 0);
            ASSERT_NE(h, kInvalidFileHandle);
            // Installed after the file is prepared and opened, so only the two writes in the loop
            // are matched, as the match count of two at the end checks.
            ScopedFileFault fault({FileOp::kWrite, "*.dta", c.nth, 1, c.action, c.code});
            uint32_t codes[2] = {};
            const uint64_t offsets[2] = {2, 6};
            for (int i = 0; i < 2; ++i) {
                uint32_t n = 0;
                bool ok;
                if (positioned) {
                    ok = WriteFileAt(h, offsets[i], "abcdef", 6, &n);
                } else {
                    ok = SetFilePointer(h, int64_t(offsets[i]), kFileBegin) && WriteFile(h, "abcdef", 6, &n);
                }
                codes[i] = ok ? 0 : GetLastError();
            }
            if (positioned) {
                // Starts at 99 so an out value left unwritten can't pass for 0.
                uint64_t pos = 99;
                ASSERT_TRUE(SetFilePointer(h, 0, kFileCurrent, &pos));
                // No plain write or seek happened on this handle, so the pointer must still be at
                // 0 after two positioned writes, even failing ones.
                EXPECT_EQ(pos, 0u) << c.why;
            }
            CloseFile(h);
            const std::string why = std::string(c.why) + (positioned ? " (positioned)" : " (seek and write)");
            EXPECT_EQ(kvtest::ReadFile(Host(name)), c.expected) << why;
            // With times 1 only the nth write returns the code; for nth 3 neither of the two
            // writes is reached.
            EXPECT_EQ(codes[0], c.nth == 1 ? c.code : 0u) << why;
            EXPECT_EQ(codes[1], c.nth == 2 ? c.code : 0u) << why;
            EXPECT_EQ(FileFaultMatches(), 2u) << why;
        }
    }
}

TEST_F(FileFaultTest, FlushAndTruncateFailWithTheirCodes)
{
    Put("T:\\f", "content");
    const FileHandle h = CreateFile("T:\\f", kFileWrite, kShareNone, kOpenExisting, 0);
    ASSERT_NE(h, kInvalidFileHandle);
    {
        // A flush fault on the file named f, nth 1, times 1: the first flush fails with 5 and the
        // next one succeeds.
        ScopedFileFault fault({FileOp::kFlush, "f", 1, 1, FaultAction::kFail, 5});
        EXPECT_FALSE(FlushFileBuffers(h));
        EXPECT_EQ(GetLastError(), 5u);
        EXPECT_TRUE(FlushFileBuffers(h));
    }
    {
        ScopedFileFault fault({FileOp::kTruncate, "", 1, 1, FaultAction::kFail, 112});
        // With the pointer at 2, a successful SetEndOfFile would cut the file to "co"; the
        // unchanged content after close shows that the failed truncate cut nothing.
        ASSERT_TRUE(SetFilePointer(h, 2, kFileBegin));
        EXPECT_FALSE(SetEndOfFile(h));
        EXPECT_EQ(GetLastError(), 112u);
    }
    CloseFile(h);
    EXPECT_EQ(kvtest::ReadFile(Host("f")), "content");
    {
        // Emptying on open is a truncate too; the open fails and the file stays.
        ScopedFileFault fault({FileOp::kTruncate, "", 1, 1, FaultAction::kFail, 112});
        EXPECT_EQ(CreateFile("T:\\f", kFileWrite, kShareNone, kCreateAlways, 0), kInvalidFileHandle);
        EXPECT_EQ(GetLastError(), 112u);
    }
    EXPECT_EQ(kvtest::ReadFile(Host("f")), "content");
}

TEST_F(FileFaultTest, RenameMatchesBySourceOrTarget)
{
    Put("T:\\from.tmp", "new");
    // *.ini matches the target to.ini even though the source is from.tmp. The failed first rename
    // leaves the source in place, so the second, past the single hit, moves it.
    ScopedFileFault fault({FileOp::kRename, "*.ini", 1, 1, FaultAction::kFail, 5});
    EXPECT_FALSE(MoveFile("T:\\from.tmp", "T:\\to.ini", kMoveReplaceExisting));
    EXPECT_EQ(GetLastError(), 5u);
    EXPECT_TRUE(MoveFile("T:\\from.tmp", "T:\\to.ini", kMoveReplaceExisting));
    EXPECT_EQ(kvtest::ReadFile(Host("to.ini")), "new");
}

// A rename with write-through flushes the target's folder and, when it lies
// elsewhere, the source's; a failed flush fails the call with the rename made.
TEST_F(FileFaultTest, WriteThroughRenameFlushesItsFolders)
{
    ASSERT_TRUE(CreateDirectory("T:\\a"));
    ASSERT_TRUE(CreateDirectory("T:\\b"));
    struct Case {
        const char* from;
        const char* to;
        uint32_t flags;
        uint32_t flushes;
    } cases[] = {
        {"T:\\a\\1.tmp", "T:\\a\\1.dat", kMoveReplaceExisting, 0},                      // no write-through
        {"T:\\a\\2.tmp", "T:\\a\\2.dat", kMoveReplaceExisting | kMoveWriteThrough, 1},  // one folder
        {"T:\\a\\3.tmp", "T:\\b\\3.dat", kMoveWriteThrough, 2},                         // both folders
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        Put(c.from, "x");
        // nth 0 never fails, it only counts: flushes of any name are tallied for each rename.
        SetFileFault({FileOp::kFlush, "", 0});
        EXPECT_TRUE(MoveFile(c.from, c.to, c.flags));
        // 0 without kMoveWriteThrough, 1 when both names share T:\a, 2 when the target lies in
        // T:\b.
        EXPECT_EQ(FileFaultMatches(), c.flushes);
        ClearFileFault();
    }
    Put("T:\\a\\4.tmp", "new");
    // Pattern "b" matches the flush of the target's folder T:\b. The rename is already made by
    // then, so 4.dat holds "new" even though the call fails.
    ScopedFileFault fault({FileOp::kFlush, "b", 1, 1, FaultAction::kFail, 5});
    EXPECT_FALSE(MoveFile("T:\\a\\4.tmp", "T:\\b\\4.dat", kMoveWriteThrough));
    EXPECT_EQ(GetLastError(), 5u);
    EXPECT_EQ(kvtest::ReadFile(Host("b/4.dat")), "new");
}

// A copy over an existing file, failed at each of its writes, flushes and renames
// in turn: the old target stays whole and no temporary file is left.
TEST_F(FileFaultTest, CopyFailedAtEveryStepLeavesTheOldTargetWhole)
{
    Put("T:\\source.bin", std::string(700 * 1024, 'n'));  // three buffers of the copy
    Put("T:\\target.bin", "old content");
    const auto names = Names();
    for (FileOp op : {FileOp::kWrite, FileOp::kFlush, FileOp::kRename}) {
        // Counts only, by the target's name: a copy to probe.bin must match nothing, so the steps
        // counted below belong to the target alone.
        SetFileFault({op, "target.bin", 0});
        ASSERT_TRUE(CopyFile("T:\\source.bin", "T:\\probe.bin", false));
        const uint32_t steps = FileFaultMatches();
        DeleteFile("T:\\probe.bin");
        EXPECT_EQ(steps, 0u) << "another target's copy does not count";
        // Counting with an empty pattern gives the number of steps of this kind in one copy of the
        // 700 KiB source, at least one.
        SetFileFault({op, "", 0});
        ASSERT_TRUE(CopyFile("T:\\source.bin", "T:\\probe.bin", false));
        const uint32_t all = FileFaultMatches();
        DeleteFile("T:\\probe.bin");
        ASSERT_GE(all, 1u);
        for (uint32_t n = 1; n <= all; ++n) {
            // Fails exactly step n of the copy onto target.bin; each failure must return 112, keep
            // "old content" and leave the folder listing as before.
            SetFileFault({op, "target.bin", n, 1, FaultAction::kFail, 112});
            EXPECT_FALSE(CopyFile("T:\\source.bin", "T:\\target.bin", false)) << int(op) << " step " << n;
            EXPECT_EQ(GetLastError(), 112u);
            EXPECT_EQ(kvtest::ReadFile(Host("target.bin")), "old content") << int(op) << " step " << n;
            EXPECT_EQ(Names(), names) << int(op) << " step " << n;
        }
    }
    ClearFileFault();
    // With no fault the same copy replaces the target with all 700 KiB, so the failures in the
    // loop came from the faults.
    EXPECT_TRUE(CopyFile("T:\\source.bin", "T:\\target.bin", false));
    EXPECT_EQ(kvtest::ReadFile(Host("target.bin")).size(), 700u * 1024);
}

// A scratch copy is not flushed: a flush that would fail is never reached, and
// the copy is whole, with the source's time.
TEST_F(FileFaultTest, AnUnflushedCopyMakesNoFlush)
{
    Put("T:\\source.bin", std::string(300 * 1024, 's'));
    // nth 1 with times 0: every flush fails with 5, so a flushing copy can't succeed.
    ScopedFileFault fault({FileOp::kFlush, "", 1, 0, FaultAction::kFail, 5});
    EXPECT_FALSE(CopyFile("T:\\source.bin", "T:\\flushed.bin", false));
    // The extra false argument makes the copy without flushing; it succeeds while every flush
    // would fail.
    ASSERT_TRUE(CopyFile("T:\\source.bin", "T:\\scratch.bin", false, false));
    EXPECT_EQ(kvtest::ReadFile(Host("scratch.bin")), kvtest::ReadFile(Host("source.bin")));
    // The copy carries over the source's last write time.
    EXPECT_EQ(std::filesystem::last_write_time(Host("scratch.bin")),
              std::filesystem::last_write_time(Host("source.bin")));
}

TEST_F(FileFaultTest, ProfileWriteFailedAtEveryStepKeepsTheOldProfile)
{
    const std::string ini = "T:\\p.ini";
    // Creates p.ini with a=1; its bytes and the folder listing are the baseline that each failed
    // write must leave in place.
    ASSERT_TRUE(WritePrivateProfileString("S", "a", "1", ini.c_str()));
    const std::string before = kvtest::ReadFile(Host("p.ini"));
    const auto names = Names();
    for (FileOp op : {FileOp::kWrite, FileOp::kFlush, FileOp::kRename}) {
        SCOPED_TRACE(int(op));
        // The first call of each kind on p.ini fails. One hit shows the fault was reached, and the
        // unchanged bytes and listing show nothing was replaced or left behind.
        ScopedFileFault fault({op, "p.ini", 1, 1, FaultAction::kFail, 112});
        EXPECT_FALSE(WritePrivateProfileString("S", "a", "2", ini.c_str()));
        EXPECT_EQ(FileFaultHits(), 1u);
        EXPECT_EQ(kvtest::ReadFile(Host("p.ini")), before);
        EXPECT_EQ(Names(), names);
    }
}

// The stop actions end a child process as a power loss would: what it wrote
// before stays, nothing after.
TEST_F(FileFaultTest, StopInAChildEndsItAtTheWrite)
{
    struct Case {
        const char* fault;
        const char* expected;
        const char* why;
    };
    // "record 3\n" is 9 bytes, so tornstop on the third write keeps 4 of them, "reco".
    // flush:2:stop keeps two records, so the helper's second flush follows the second record.
    const Case cases[] = {
        {"write:3:stop", "record 1\nrecord 2\n", "killed before the third write"},
        {"write:3:tornstop", "record 1\nrecord 2\nreco", "half of the third write, then killed"},
        {"flush:2:stop", "record 1\nrecord 2\n", "killed before the second flush"},
    };
    // The helper gets the target file and "5"; the fault setting reaches it through the
    // KV_FILE_FAULT variable.
    const std::string program = std::string(KV_HELPER_DIR) + "/kv_faultwriter";
    for (const Case& c : cases) {
        kvtest::ScopedEnv env("KV_FILE_FAULT", c.fault);
        const std::string file = Host("child.txt");
        const pid_t pid = kvtest::SpawnLogged({program, file, "5"}, "", Host("child.out"));
        ASSERT_GT(pid, 0);
        // Stopped children must yield -1 here, unlike the 0 of the normal run at the end.
        EXPECT_EQ(kvtest::WaitForExit(pid, std::chrono::seconds(30)), -1) << c.why;
        EXPECT_EQ(kvtest::ReadFile(file), c.expected) << c.why;
    }
    kvtest::ScopedEnv env("KV_FILE_FAULT", "write:3:explode");
    const pid_t pid = kvtest::SpawnLogged({program, Host("child.txt"), "5"}, "", Host("child.out"));
    // "explode" is rejected by the parser, as the parse table shows, so the child runs without a
    // fault and exits with 0.
    EXPECT_EQ(kvtest::WaitForExit(pid, std::chrono::seconds(30)), 0) << "a malformed setting is ignored";
}

}  // namespace
