// Flushing a set of files at once: a result per file in the order given, the
// first failure as the last error, the fault injection seeing each file's flush
// under its own name in that order, and sets larger than the flushing threads
// from several threads at once.
#include "platform/files/flushset.h"

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "file_fixture.h"
#include "platform/error.h"
#include "platform/files/fileat.h"
#include "platform/files/filefault.h"

using namespace platform;

namespace {

// Fixture whose Open makes a file through the inherited OpenMade, with read and write access
// unless a narrower access is given.
class FlushSetTest : public kvtest::OpenFilesTest {
protected:
    FileHandle Open(const std::string& name, uint32_t access = kFileRead | kFileWrite)
    {
        return OpenMade(name, "x", access, 0);
    }
};

TEST_F(FlushSetTest, EachFileHasItsOwnResultAndTheFirstFailureInTheOrderIsTheLastError)
{
    const FileHandle a = Open("a"), b = Open("b"), c = Open("c");
    // r is opened for reading only, so flushing it fails with 5 while the files around it still
    // flush.
    const FileHandle r = Open("r", kFileRead);
    const FileHandle gone = Open("gone");
    CloseFile(gone);
    // gone was the last handle opened, so pop_back takes it off the fixture's open_ list once it
    // has been closed by hand here.
    open_.pop_back();
    struct Row {
        std::vector<FileHandle> files;
        std::vector<uint32_t> results;
        const char* reason;
    };
    // Each row gives a set, the result expected at the same index for each file, and the reason.
    // The last two rows hold two failures each, and the last error must come from the earlier one
    // in the order.
    const Row rows[] = {
        {{a, b, c}, {0, 0, 0}, "all flushed"},
        {{a}, {0}, "a single file"},
        {{}, {}, "an empty set flushes nothing and succeeds"},
        {{a, r, b}, {0, 5, 0}, "no write access: 5, the others still flushed"},
        {{gone, a}, {6, 0}, "a handle that is not open: 6"},
        {{a, r, gone}, {0, 5, 6}, "the first failure in the order is the last error"},
        {{c, gone, r}, {0, 6, 5}, "the same the other way round"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        // Every slot starts at 99, so a slot the flush never writes fails the comparison. The last
        // error is cleared so a value left from an earlier call cannot pass for the expected one.
        std::vector<uint32_t> results(row.files.size(), 99);
        SetLastError(0);
        const bool ok = FlushFileBuffersTogether(row.files, results);
        EXPECT_EQ(results, row.results);
        // first ends as the first non-zero expected result: {0, 5, 6} gives 5 and {0, 6, 5} gives
        // 6. A first of 0 means every file flushed, so the call must return true and leave the
        // last error at 0.
        uint32_t first = 0;
        for (uint32_t code : row.results)
            if (!first)
                first = code;
        EXPECT_EQ(ok, first == 0);
        EXPECT_EQ(GetLastError(), first);
    }
    // A results vector shorter than the set makes the whole call fail with kErrInvalidParameter.
    std::vector<uint32_t> tooFew(1);
    const std::vector<FileHandle> two = {a, b};
    EXPECT_FALSE(FlushFileBuffersTogether(two, tooFew));
    EXPECT_EQ(GetLastError(), uint32_t(kErrInvalidParameter));
}

TEST_F(FlushSetTest, TheFaultInjectionSeesEachFlushUnderItsNameInTheOrderGiven)
{
    std::vector<FileHandle> files;
    for (const char* name : {"f0", "f1", "f2", "f3", "f4"})
        files.push_back(Open(name));
    std::vector<uint32_t> results(files.size());
    {
        // An empty name with a count of 0 and no action only counts matches: all five flushes
        // succeed and five are seen.
        ScopedFileFault count({FileOp::kFlush, "", 0});
        EXPECT_TRUE(FlushFileBuffersTogether(files, results));
        EXPECT_EQ(FileFaultMatches(), 5u);
    }
    {
        // The name "F3" matches the file opened as "f3" exactly once, so the match ignores case
        // here.
        ScopedFileFault count({FileOp::kFlush, "F3", 0});
        EXPECT_TRUE(FlushFileBuffersTogether(files, results));
        EXPECT_EQ(FileFaultMatches(), 1u);
    }
    // The k-th flush of a set fails, whichever file stands there; the set
    // given backwards puts another file there.
    for (const bool backwards : {false, true}) {
        std::vector<FileHandle> set = files;
        if (backwards)
            set.assign(files.rbegin(), files.rend());
        for (uint32_t k = 1; k <= set.size(); ++k) {
            SCOPED_TRACE(std::to_string(k) + (backwards ? " backwards" : ""));
            // The k-th matching flush fails once with 1117, and only the slot at index k - 1
            // reports it. Given backwards, k = 1 falls on f4 instead of f0, so the failure follows
            // the position and not the file.
            ScopedFileFault fail({FileOp::kFlush, "", k, 1, FaultAction::kFail, 1117});
            EXPECT_FALSE(FlushFileBuffersTogether(set, results));
            EXPECT_EQ(GetLastError(), 1117u);
            for (uint32_t i = 0; i < set.size(); ++i)
                EXPECT_EQ(results[i], i + 1 == k ? 1117u : 0u) << i;
            EXPECT_EQ(FileFaultHits(), 1u);
        }
    }
    // Failing from the third on (a full disk): the first two are still flushed.
    ScopedFileFault full({FileOp::kFlush, "", 3, 0, FaultAction::kFail, kFaultDiskFull});
    // Starting at the third flush with a count of 0, every later flush fails too: indexes 2 to 4
    // report 112 for kFaultDiskFull, and indexes 0 and 1 report 0.
    EXPECT_FALSE(FlushFileBuffersTogether(files, results));
    EXPECT_EQ(results, (std::vector<uint32_t>{0, 0, 112, 112, 112}));
}

TEST_F(FlushSetTest, SetsLargerThanTheThreadsFromSeveralThreadsAtOnce)
{
    // Four callers each write to and flush their own set of sixteen files ten times over, all at
    // the same time.
    constexpr int kCallers = 4, kFiles = 16, kRounds = 10;
    std::vector<std::vector<FileHandle>> sets(kCallers);
    for (int c = 0; c < kCallers; ++c)
        for (int f = 0; f < kFiles; ++f)
            sets[c].push_back(Open("s" + std::to_string(c) + "_" + std::to_string(f)));
    // Each caller counts into its own slot, so no two threads write the same counter. A failed
    // write, a failed flush call and each non-zero per-file result all count.
    std::vector<int> failures(kCallers, 0);
    kvtest::RunThreads(kCallers, [&](int c) {
        std::vector<uint32_t> results(kFiles);
        for (int round = 0; round < kRounds; ++round) {
            // Each round writes its number at offset 0 of every file before the set is flushed, so
            // after the last round file s<c>_0 must read exactly "9".
            for (FileHandle h : sets[c]) {
                const std::string text = std::to_string(round);
                uint32_t n = 0;
                if (!WriteFileAt(h, 0, text.data(), uint32_t(text.size()), &n))
                    ++failures[c];
            }
            if (!FlushFileBuffersTogether(sets[c], results))
                ++failures[c];
            for (uint32_t r : results)
                failures[c] += r != 0;
        }
    });
    for (int c = 0; c < kCallers; ++c)
        EXPECT_EQ(failures[c], 0) << c;
    for (int c = 0; c < kCallers; ++c)
        EXPECT_EQ(kvtest::ReadFile(Host("s" + std::to_string(c) + "_0")), std::to_string(kRounds - 1)) << c;
}

}  // namespace
