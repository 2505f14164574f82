// Write rounds: under write-through the writes noted in a round reach their
// files only at its end, each file's in the order noted; a read, a write at the
// file pointer or a round opened inside first make what is noted; a failed write
// is reported at the end as a single write reports it and runs its hooks; under
// any other durability a round notes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files/file.h"
#include "platform/files/filefault.h"
#include "storage/blockfile/fixture.h"
#include "storage/blockfile/hostio.h"
#include "storage/blockfile/state.h"
#include "support/tempdir.h"
#include "ui/boxes/message_box.h"

namespace bftest {
namespace {

class HostWriteRoundTest : public BlockFileTest {
public:
    void SetUp() override
    {
        // Durability is set before any round is built, because a round notes writes only under
        // write-through; the last test shows that other settings note nothing.
        storage::BlockFiles().durability = storage::Durability::kWriteThrough;
        a_ = Open("A.IDX");
        b_ = Open("B.DTA");
    }
    void TearDown() override
    {
        platform::ClearFileFault();
        platform::CloseFile(a_);
        platform::CloseFile(b_);
        storage::ResetBlockFileGlobals();
    }
    platform::FileHandle Open(const std::string& name)
    {
        // Each file starts as eight dots, so the expected contents such as "13......" can be
        // compared byte by byte, and an untouched byte still reads as a dot.
        kvtest::WriteFile(Path(name), "........");
        const platform::FileHandle h = platform::CreateFile(Path(name), platform::kFileRead | platform::kFileWrite,
                                                            platform::kShareRead | platform::kShareWrite,
                                                            platform::kOpenExisting, platform::kFlagWriteThrough);
        EXPECT_NE(h, platform::kInvalidFileHandle);
        return h;
    }
    bool Put(platform::FileHandle h, const std::string& bytes, uint64_t at)
    {
        // The handle chooses the name passed along. The settings tuple is the same one HostRead
        // gets below, and its 105 is the code the failure test expects in the message box.
        return storage::HostWrite(h, h == a_ ? "A.IDX" : "B.DTA", bytes.data(), at, uint32_t(bytes.size()),
                                  {104, 105, 205, true}, Ctx());
    }
    std::string A() { return kvtest::ReadFile(Path("A.IDX")); }
    std::string B() { return kvtest::ReadFile(Path("B.DTA")); }

    platform::FileHandle a_ = platform::kInvalidFileHandle;
    platform::FileHandle b_ = platform::kInvalidFileHandle;
};

TEST_F(HostWriteRoundTest, NotedWritesReachTheFilesAtTheEndEachFileInItsOrder)
{
    // Building a round makes it the current one, and every HostWrite made while it stays current
    // is noted instead of written.
    storage::HostWriteRound round;
    EXPECT_EQ(storage::HostWriteRound::Current(), &round);
    EXPECT_TRUE(Put(a_, "11", 0));
    EXPECT_TRUE(Put(b_, "22", 2));
    // The writes to A land in the order noted: "11" at 0, then "3" at 1, gives "13......".
    // Reversed, the result would be "11......".
    EXPECT_TRUE(Put(a_, "3", 1));
    bool flushed = false;
    // The flush is noted as well, so three writes and this flush make the four counted below. Its
    // callback is not run before End.
    round.AddFlush(b_, [&](uint32_t error) { flushed = error == 0; });
    EXPECT_EQ(round.Noted(), 4u);
    EXPECT_EQ(A(), "........");
    EXPECT_EQ(B(), "........");
    EXPECT_FALSE(flushed);
    // End makes every noted write and then runs the flush callback with error 0, after which
    // nothing is left noted.
    EXPECT_TRUE(round.End());
    EXPECT_EQ(A(), "13......");
    EXPECT_EQ(B(), "..22....");
    EXPECT_TRUE(flushed);
    EXPECT_EQ(round.Noted(), 0u);
}

TEST_F(HostWriteRoundTest, AReadAWriteAtTheFilePointerOrAnInnerRoundFirstMakesWhatIsNoted)
{
    struct Row {
        const char* reason;
        void (*step)(HostWriteRoundTest&);
        char b5;  // B's sixth byte after the step
    };
    const Row rows[] = {
        {"a read finds the noted bytes",
         [](HostWriteRoundTest& t) {
             char got[4] = {};
             EXPECT_TRUE(storage::HostRead(t.a_, "A.IDX", got, 0, 4, {104, 105, 205, true}, Ctx()));
             EXPECT_EQ(std::string(got, 4), "xy..");
         },
         'z'},
        {"a write at the file pointer comes after them",
         [](HostWriteRoundTest& t) {
             // With B's pointer at 5, a kHostHere write first makes the noted "z" there, and the
             // "p" then overwrites it, so the sixth byte is 'p'.
             ASSERT_TRUE(platform::SetFilePointer(t.b_, 5, platform::kFileBegin, nullptr));
             EXPECT_TRUE(t.Put(t.b_, "p", storage::kHostHere));
         },
         'p'},
        {"a round opened inside", [](HostWriteRoundTest&) { storage::HostWriteRound inner; }, 'z'},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        kvtest::WriteFile(Path("A.IDX"), "........");
        kvtest::WriteFile(Path("B.DTA"), "........");
        storage::HostWriteRound round;
        EXPECT_TRUE(Put(a_, "xy", 0));
        EXPECT_TRUE(Put(b_, "z", 5));
        // Each step makes all that is noted before going on, so A already holds "xy" and the round
        // ends up with no notes, whatever the row.
        row.step(*this);
        EXPECT_EQ(A(), "xy......");
        EXPECT_EQ(B()[5], row.b5);
        EXPECT_EQ(round.Noted(), 0u);
    }
}

TEST_F(HostWriteRoundTest, AFailedWriteIsReportedAtTheEndAndRunsItsOwnHooks)
{
    // kFail leaves B untouched, while kTornFail lets part of the write through: B then shows "22",
    // the first two of the four bytes.
    for (const platform::FaultAction action : {platform::FaultAction::kFail, platform::FaultAction::kTornFail}) {
        kvtest::WriteFile(Path("A.IDX"), "........");
        kvtest::WriteFile(Path("B.DTA"), "........");
        std::vector<int> failed;
        bool flushed = false;
        {
            storage::HostWriteRound round;
            EXPECT_TRUE(Put(a_, "1111", 0));
            // Each hook attaches to the write noted just before it, so a write can have several.
            // Both hooks for B's write run, and no other hook runs.
            round.OnLastWriteFailed([&] { failed.push_back(1); });
            EXPECT_TRUE(Put(b_, "2222", 0));
            round.OnLastWriteFailed([&] { failed.push_back(2); });
            round.OnLastWriteFailed([&] { failed.push_back(22); });
            EXPECT_TRUE(Put(a_, "33", 6));
            round.OnLastWriteFailed([&] { failed.push_back(3); });
            round.AddFlush(b_, [&](uint32_t error) { flushed = error == 0; });
            platform::FileFault fault;
            // The second write made at End is B's. It fails, while A's first and third writes
            // still land as "1111..33", and B's flush after it is skipped.
            fault.nth = 2;
            fault.action = action;
            platform::ScopedFileFault scoped(fault);
            boxes_.ExpectContaining(ErrorPrefix(105), ui::IDOK);
            EXPECT_FALSE(round.End());
            boxes_.Verify();
        }
        EXPECT_EQ(failed, (std::vector<int>{2, 22}));
        // The data file's flush after its failed write is not made.
        EXPECT_FALSE(flushed);
        EXPECT_EQ(A(), "1111..33");
        EXPECT_EQ(B(), action == platform::FaultAction::kFail ? "........" : "22......");
    }
}

TEST_F(HostWriteRoundTest, UnderAFlushAtTheEndARoundNotesNothing)
{
    // Under these settings the round is built but never becomes current. A write reaches the file
    // at once, and AddFlush runs its callback straight away.
    for (const storage::Durability d : {storage::Durability::kFlushAtAccessEnd, storage::Durability::kScratch}) {
        storage::BlockFiles().durability = d;
        storage::HostWriteRound round;
        EXPECT_FALSE(round.Noting());
        EXPECT_EQ(storage::HostWriteRound::Current(), nullptr);
        EXPECT_TRUE(Put(a_, "w", 0));
        EXPECT_EQ(A()[0], 'w');
        bool flushed = false;
        round.AddFlush(a_, [&](uint32_t error) { flushed = error == 0; });
        EXPECT_TRUE(flushed);
        EXPECT_EQ(round.Noted(), 0u);
    }
}

}  // namespace
}  // namespace bftest
