// Writing a set of ranges into several files at once: a result per entry in the
// order given, each file's entries in their order, a failed entry ending its
// file's later ones but no other file's, the first failure as the last error,
// and the fault injection seeing each entry under its file's name in the order
// given (fail, torn and stop), with several threads calling at once.
#include "platform/files/writeset.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "file_fixture.h"
#include "platform/error.h"
#include "platform/files/filefault.h"

using namespace platform;

namespace {

// Each file starts as eight dots, so the expected texts show exactly which bytes each set
// overwrote or appended.
class WriteSetTest : public kvtest::OpenFilesTest {
protected:
    FileHandle Open(const std::string& name, uint32_t access = kFileRead | kFileWrite, uint32_t flags = 0)
    {
        return OpenMade(name, "........", access, flags);
    }
    // The file's bytes back to eight dots, through no handle of the layer.
    void Reset(const std::string& name) { kvtest::WriteFile(Host(name), "........"); }
    // Text reads the host file directly, so it sees what reached the file rather than anything the
    // layer keeps.
    std::string Text(const std::string& name) { return kvtest::ReadFile(Host(name)); }
    // The length comes from the C string without its terminator. The last field is false, which
    // makes the entry an ordinary write.
    static FileSetEntry W(FileHandle h, uint64_t at, const char* text)
    {
        return FileSetEntry{h, at, text, uint32_t(std::char_traits<char>::length(text)), false};
    }
    // This builds the flush entry: no bytes, zero length, and the flag that W leaves false set to
    // true.
    static FileSetEntry F(FileHandle h) { return FileSetEntry{h, 0, nullptr, 0, true}; }
    // The error codes are collected so that a whole set's results compare as one vector.
    static std::vector<uint32_t> Codes(const std::vector<FileSetResult>& r)
    {
        std::vector<uint32_t> out;
        for (const FileSetResult& x : r)
            out.push_back(x.error);
        return out;
    }
};

TEST_F(WriteSetTest, EachEntryHasItsResultAndEachFileTakesItsEntriesInOrder)
{
    const FileHandle a = Open("a", kFileRead | kFileWrite, kFlagWriteThrough);
    const FileHandle b = Open("b", kFileRead | kFileWrite, kFlagWriteThrough);
    const FileHandle c = Open("c");
    const FileHandle r = Open("r", kFileRead);
    const FileHandle gone = Open("gone");
    // Closing the handle and popping it from open_ leaves a handle value that no longer refers to
    // an open file, which must report error 6.
    CloseFile(gone);
    open_.pop_back();
    struct Row {
        std::vector<FileSetEntry> set;
        std::vector<uint32_t> codes;
        const char* a;
        const char* b;
        const char* reason;
    };
    // In the second row, "1111" at 0 and then "22" at 2 give "1122". The flush follows, and "3" at
    // 7 ends "1122...3". In the last row, r fails with 5 and the flush of gone fails with 6; the
    // expected last error is 5 because it is the first nonzero code in entry order.
    const Row rows[] = {
        {{W(a, 0, "A1"), W(b, 2, "B1"), W(c, 4, "C1")}, {0, 0, 0}, "A1......", "..B1....", "one write per file"},
        {{W(a, 0, "1111"), W(b, 0, "xy"), W(a, 2, "22"), F(a), W(a, 7, "3")},
         {0, 0, 0, 0, 0},
         "1122...3",
         "xy......",
         "a file's writes in the order given: the later one over the earlier"},
        {{W(a, 6, "abcd")}, {0}, "......abcd", "........", "a single write grows its file, no thread"},
        {{}, {}, "........", "........", "an empty set writes nothing and succeeds"},
        {{W(a, 0, "A"), W(r, 0, "R"), W(b, 0, "B")}, {0, 5, 0}, "A.......", "B.......", "no write access: 5"},
        {{W(gone, 0, "G"), F(b), W(a, 1, "A")}, {6, 0, 0}, ".A......", "........", "a handle that is not open: 6"},
        {{FileSetEntry{a, 0, nullptr, 3, false}, W(b, 0, "B")},
         {998, 0},
         "........",
         "B.......",
         "bytes from nowhere: 998"},
        {{W(b, 0, "B"), FileSetEntry{a, uint64_t(INT64_MAX), "x", 1, false}},
         {0, 87},
         "........",
         "B.......",
         "an offset the host cannot take: 87"},
        {{W(b, 1, "B"), W(r, 0, "R"), F(gone)},
         {0, 5, 6},
         "........",
         ".B......",
         "the first failure is the last error"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        Reset("a");
        Reset("b");
        // Filling every result with 99 proves that the call overwrites each slot, including
        // setting written to 0 for failed entries.
        std::vector<FileSetResult> results(row.set.size(), FileSetResult{99, 99});
        // Clearing the error first means a fully successful call must leave it at 0, since the
        // expected last error is then 0.
        SetLastError(0);
        const bool ok = WriteFilesTogether(row.set, results);
        EXPECT_EQ(Codes(results), row.codes);
        // The expected last error is the first nonzero code in entry order. The call succeeds only
        // when that code is 0.
        uint32_t first = 0;
        for (uint32_t code : row.codes)
            if (!first)
                first = code;
        EXPECT_EQ(ok, first == 0);
        EXPECT_EQ(GetLastError(), first);
        // A successful entry reports its full length as written and a failed one reports 0. A
        // flush has length 0 either way.
        for (size_t i = 0; i < row.set.size(); ++i)
            EXPECT_EQ(results[i].written, row.codes[i] == 0 ? row.set[i].length : 0u) << i;
        EXPECT_EQ(Text("a"), row.a);
        EXPECT_EQ(Text("b"), row.b);
    }
    // A results vector shorter than the set is refused outright with kErrInvalidParameter.
    std::vector<FileSetResult> tooFew(1);
    const std::vector<FileSetEntry> two = {W(a, 0, "x"), W(b, 0, "y")};
    EXPECT_FALSE(WriteFilesTogether(two, tooFew));
    EXPECT_EQ(GetLastError(), uint32_t(kErrInvalidParameter));
}

TEST_F(WriteSetTest, TheFaultInjectionSeesEachEntryUnderItsNameInTheOrderGiven)
{
    const FileHandle a = Open("a", kFileRead | kFileWrite, kFlagWriteThrough);
    const FileHandle b = Open("b", kFileRead | kFileWrite, kFlagWriteThrough);
    // a: three writes and a flush; b: two writes. Given interleaved.
    const std::vector<FileSetEntry> set = {W(a, 0, "a1"), W(b, 0, "b1"), W(a, 2, "a2"),
                                           W(b, 2, "b2"), W(a, 4, "a3"), F(a)};
    std::vector<FileSetResult> results(set.size());
    {
        // An empty name with k of 0 only counts matches. Five of the six entries are writes; the
        // flush is not counted.
        ScopedFileFault count({FileOp::kWrite, "", 0});
        EXPECT_TRUE(WriteFilesTogether(set, results));
        EXPECT_EQ(FileFaultMatches(), 5u);
    }
    {
        // The name "B" matches only b's two writes, even though b was opened as "b".
        ScopedFileFault count({FileOp::kWrite, "B", 0});
        EXPECT_TRUE(WriteFilesTogether(set, results));
        EXPECT_EQ(FileFaultMatches(), 2u);
    }
    // The k-th write fails (nothing of it written) or is torn (its first half
    // written): the file's later entries are not done and report the code,
    // the other file's all are.
    struct Row {
        FaultAction action;
        uint32_t k;
        std::vector<uint32_t> codes;
        const char* a;
        const char* b;
    };
    // Take k = 1: the first write, a1, fails. Then a2, a3 and a's flush report 1117 and a stays
    // dots, while both writes to b succeed. With a torn failure at k = 1, "a", the first half of
    // "a1", is still written.
    const Row rows[] = {
        {FaultAction::kFail, 1, {1117, 0, 1117, 0, 1117, 1117}, "........", "b1b2...."},
        {FaultAction::kFail, 2, {0, 1117, 0, 1117, 0, 0}, "a1a2a3..", "........"},
        {FaultAction::kFail, 3, {0, 0, 1117, 0, 1117, 1117}, "a1......", "b1b2...."},
        {FaultAction::kFail, 4, {0, 0, 0, 1117, 0, 0}, "a1a2a3..", "b1......"},
        {FaultAction::kFail, 5, {0, 0, 0, 0, 1117, 1117}, "a1a2....", "b1b2...."},
        {FaultAction::kTornFail, 1, {1117, 0, 1117, 0, 1117, 1117}, "a.......", "b1b2...."},
        {FaultAction::kTornFail, 4, {0, 0, 0, 1117, 0, 0}, "a1a2a3..", "b1b....."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.k) + (row.action == FaultAction::kFail ? " fail" : " torn"));
        Reset("a");
        Reset("b");
        // The k-th matching write triggers the given action once, with 1117 as its error.
        ScopedFileFault fail({FileOp::kWrite, "", row.k, 1, row.action, 1117});
        EXPECT_FALSE(WriteFilesTogether(set, results));
        EXPECT_EQ(GetLastError(), 1117u);
        EXPECT_EQ(Codes(results), row.codes);
        // Exactly one hit shows that the fault fired once and did not fire again for the entries
        // that were skipped.
        EXPECT_EQ(FileFaultHits(), 1u);
        EXPECT_EQ(Text("a"), row.a);
        EXPECT_EQ(Text("b"), row.b);
    }
    {
        // An entry apart: its failure keeps its file's other entries, and they
        // keep it.
        Reset("a");
        // With the fault at the second write, only the apart entry fails and a3 still lands. With
        // the fault at the first write, a1 fails and ends a3, but the apart a2 is still written.
        FileSetEntry apart = W(a, 2, "a2");
        apart.apart = true;
        const std::vector<FileSetEntry> three = {W(a, 0, "a1"), apart, W(a, 4, "a3")};
        std::vector<FileSetResult> r3(three.size());
        ScopedFileFault fail({FileOp::kWrite, "", 2, 1, FaultAction::kFail, 1117});
        EXPECT_FALSE(WriteFilesTogether(three, r3));
        EXPECT_EQ(Codes(r3), (std::vector<uint32_t>{0, 1117, 0}));
        EXPECT_EQ(Text("a"), "a1..a3..");
        Reset("a");
        ScopedFileFault first({FileOp::kWrite, "", 1, 1, FaultAction::kFail, 1117});
        EXPECT_FALSE(WriteFilesTogether(three, r3));
        EXPECT_EQ(Codes(r3), (std::vector<uint32_t>{1117, 0, 1117}));
        EXPECT_EQ(Text("a"), "..a2....");
    }
    {
        Reset("a");
        // The flush of a fails after all five writes have landed. Only the flush entry carries the
        // code.
        ScopedFileFault flush({FileOp::kFlush, "a", 1, 1, FaultAction::kFail, 1117});
        EXPECT_FALSE(WriteFilesTogether(set, results));
        EXPECT_EQ(Codes(results), (std::vector<uint32_t>{0, 0, 0, 0, 0, 1117}));
        EXPECT_EQ(Text("a"), "a1a2a3..");
    }
}

// A stop at the k-th entry ends the process once the entries before it are
// done; nothing after it is done (a torn stop writes its own first half).
TEST_F(WriteSetTest, AStopEndsTheProcessWithTheEarlierEntriesDoneAndNoLaterOne)
{
    // Forked, so that the child writes into this test's folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    // kTornStop at k = 4 stops during b2 after writing its first half, which leaves b as "b1b".
    struct Row {
        FaultAction action;
        uint32_t k;
        const char* a;
        const char* b;
    };
    const Row rows[] = {
        {FaultAction::kStop, 1, "........", "........"},     {FaultAction::kStop, 2, "a1......", "........"},
        {FaultAction::kStop, 3, "a1......", "b1......"},     {FaultAction::kStop, 5, "a1a2....", "b1b2...."},
        {FaultAction::kTornStop, 4, "a1a2....", "b1b....."}, {FaultAction::kTornStop, 5, "a1a2a...", "b1b2...."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.k);
        Reset("a");
        Reset("b");
        // The child opens its own handles and installs the fault with SetFileFault, so the fault
        // lives only in the forked process. The parent then reads the files from the host.
        const auto child = [&] {
            const FileHandle a = Open("a", kFileRead | kFileWrite, kFlagWriteThrough);
            const FileHandle b = Open("b", kFileRead | kFileWrite, kFlagWriteThrough);
            const std::vector<FileSetEntry> set = {W(a, 0, "a1"), W(b, 0, "b1"), W(a, 2, "a2"), W(b, 2, "b2"),
                                                   W(a, 4, "a3")};
            std::vector<FileSetResult> results(set.size());
            SetFileFault({FileOp::kWrite, "", row.k, 1, row.action, 1117});
            WriteFilesTogether(set, results);
            // Reaching _Exit means no stop happened. A normal exit with status 0 does not match
            // the expected SIGKILL, so the row fails.
            std::_Exit(0);
        };
        EXPECT_EXIT(child(), ::testing::KilledBySignal(SIGKILL), "");
        EXPECT_EQ(Text("a"), row.a);
        EXPECT_EQ(Text("b"), row.b);
    }
}

TEST_F(WriteSetTest, SetsFromSeveralThreadsAtOnceEachLandWhole)
{
    // Each caller owns its own 16 files, so the threads share no file. In each round every file
    // gets the same text at offsets 0 and 4.
    constexpr int kCallers = 4, kFiles = 16, kRounds = 10;
    std::vector<std::vector<FileHandle>> files(kCallers);
    for (int c = 0; c < kCallers; ++c)
        for (int f = 0; f < kFiles; ++f)
            files[c].push_back(Open("s" + std::to_string(c) + "_" + std::to_string(f)));
    // Each thread adds only to its own slot, indexed by caller, so the counters are not shared
    // between threads.
    std::vector<int> failures(kCallers, 0);
    kvtest::RunThreads(kCallers, [&](int c) {
        for (int round = 0; round < kRounds; ++round) {
            const std::string text = std::to_string(round) + std::to_string(c);
            std::vector<FileSetEntry> set;
            for (FileHandle h : files[c]) {
                set.push_back(FileSetEntry{h, 0, text.data(), uint32_t(text.size()), false});
                set.push_back(FileSetEntry{h, 4, text.data(), uint32_t(text.size()), false});
            }
            std::vector<FileSetResult> results(set.size());
            failures[c] += !WriteFilesTogether(set, results);
        }
    });
    for (int c = 0; c < kCallers; ++c) {
        EXPECT_EQ(failures[c], 0) << c;
        // The final text comes from the last round, for example "92" for round 9 and caller 2,
        // giving "92..92.." in every file of that caller.
        const std::string last = std::to_string(kRounds - 1) + std::to_string(c);
        for (int f = 0; f < kFiles; ++f)
            EXPECT_EQ(Text("s" + std::to_string(c) + "_" + std::to_string(f)), last + ".." + last + "..")
                << c << " " << f;
    }
}

}  // namespace
