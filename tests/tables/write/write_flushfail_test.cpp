// A flush that fails at the end of a write's access is that write's failure:
// the caller hears the error of a failed write of the file (the box and the
// result a failed write of that file gives), never success for a record that
// may not be on the disk. The records stay in the images and the files; the
// next access's end flushes them again.
//
// One row per operation (create, rewrite, delete), access (a per-call access,
// or a held write access given up by DB_Release), file whose flush fails (the
// data file, the body of the name index, the marker of the name index) and
// durability (a flush at the access's end, write-through: only the data file is
// flushed then). Each row: records written before the fault; the operation
// under the fault reports the error (per call: its result and the box; held:
// the box at the release, which has no result); after the fault is lifted the
// next operation succeeds and flushes the file again, and every marker says
// done; closed and opened again, every record whose call reported success is
// found as reported (deleted ones gone) through every index. The same again
// with the process killed right after the failure (no close, no later flush):
// what it reported is found by the next open, which rebuilds what it must.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/files/filefault.h"
#include "storage/blockfile/errors.h"
#include "support/child.h"
#include "support/scoped_env.h"
#include "tables/use/use.h"
#include "tables/write/write_fixture.h"

namespace {

using writetest::WriteFixture;

enum class Op { kCreate, kRewrite, kDelete };
enum class Where { kDataFile, kIndexBody, kIndexMarker };

struct FlushFailRow {
    Op op;
    bool held;
    Where where;
    storage::Durability durability;
    const char* reason;
};

constexpr auto kFlush = storage::Durability::kFlushAtAccessEnd;
constexpr auto kThrough = storage::Durability::kWriteThrough;

const FlushFailRow kFlushFailRows[] = {
    {Op::kCreate, false, Where::kDataFile, kFlush, "the new record may not be on the disk: 554"},
    {Op::kCreate, false, Where::kIndexBody, kFlush, "its keys may not be on the disk: 511"},
    {Op::kCreate, false, Where::kIndexMarker, kFlush, "no change may start: 511, nothing written"},
    {Op::kRewrite, false, Where::kDataFile, kFlush, "the rewritten record: 518, the lock stays"},
    {Op::kRewrite, false, Where::kIndexBody, kFlush, "the changed key: 511"},
    {Op::kRewrite, false, Where::kIndexMarker, kFlush, "the key change is undone: 511"},
    {Op::kDelete, false, Where::kDataFile, kFlush, "the freed block: false"},
    {Op::kDelete, false, Where::kIndexBody, kFlush, "the removed keys: false"},
    {Op::kDelete, false, Where::kIndexMarker, kFlush, "no change may start: false"},
    {Op::kCreate, true, Where::kDataFile, kFlush, "the release tells it"},
    {Op::kCreate, true, Where::kIndexBody, kFlush, "the release tells it"},
    {Op::kCreate, true, Where::kIndexMarker, kFlush, "the first change inside the access fails"},
    {Op::kRewrite, true, Where::kDataFile, kFlush, "the release tells it"},
    {Op::kRewrite, true, Where::kIndexBody, kFlush, "the release tells it"},
    {Op::kRewrite, true, Where::kIndexMarker, kFlush, "the first change inside the access fails"},
    {Op::kDelete, true, Where::kDataFile, kFlush, "the release tells it"},
    {Op::kDelete, true, Where::kIndexBody, kFlush, "the release tells it"},
    {Op::kDelete, true, Where::kIndexMarker, kFlush, "the first change inside the access fails"},
    {Op::kCreate, false, Where::kDataFile, kThrough, "the access end's flush of the data file"},
    {Op::kRewrite, false, Where::kDataFile, kThrough, "the access end's flush of the data file"},
    {Op::kDelete, false, Where::kDataFile, kThrough, "the access end's flush of the data file"},
    {Op::kCreate, true, Where::kDataFile, kThrough, "the release's flush of the data file"},
    {Op::kRewrite, true, Where::kDataFile, kThrough, "the release's flush of the data file"},
    {Op::kDelete, true, Where::kDataFile, kThrough, "the release's flush of the data file"},
};

// Records 1..kBefore are created before the fault.
constexpr uint32_t kBefore = 4;

// For the child: the file it reports its folder and progress in.
constexpr const char* kChildOut = "KV_FLUSHFAIL_CHILD";

// What must be found of each record after a reopen (nullopt: no record), and
// the records of failed calls with the two states they may be found in.
using Model = std::map<uint32_t, std::optional<std::string>>;
using Either = std::map<uint32_t, std::pair<std::optional<std::string>, std::optional<std::string>>>;

class FlushFailTest : public WriteFixture, public testing::WithParamInterface<int> {
protected:
    FlushFailTest()
    {
        base::LanguagePool_AddText(105, "T105 %1");
        base::LanguagePool_AddText(281, "T281 %1");
        storage::BlockFiles().durability = R().durability;
    }

    static const FlushFailRow& R() { return kFlushFailRows[GetParam()]; }
    // The call itself fails (else a held access's release tells the failure).
    static bool FailedCall() { return !R().held || R().where == Where::kIndexMarker; }

    static std::string LastPart(uint32_t handle)
    {
        return std::filesystem::path(storage::PoolText(handle)).filename().string();
    }
    // The file whose flush fails, and which of its flushes (counted from the
    // operation's start): the name index's marker is flushed before its first
    // change, its body at the access's end.
    static std::string Pattern(uint16_t t)
    {
        return R().where == Where::kDataFile ? LastPart(T(t).file.file.fileName)
                                             : LastPart(T(t).file.indexes[1].file.fileName);
    }
    static uint32_t Nth() { return R().where == Where::kIndexBody ? 2 : 1; }
    static std::string BoxText() { return R().where == Where::kDataFile ? "T105 " : "T281 "; }

    // What the index files' markers hold on the disk, by name.
    std::map<std::string, int> Markers() const
    {
        std::map<std::string, int> markers;
        for (const auto& e : std::filesystem::directory_iterator(dir_.str())) {
            const std::string name = e.path().filename().string();
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".IDX") == 0) {
                const std::string bytes = kvtest::ReadFile(e.path().string());
                markers[name] = bytes.empty() ? -1 : int(uint8_t(bytes[0]));
            }
        }
        return markers;
    }
    // The texts of the boxes shown since the last call.
    std::vector<std::string> TakeBoxes()
    {
        std::vector<std::string> texts;
        for (const auto& b : boxes_.backend().Boxes())
            texts.push_back(b.text);
        boxes_.backend().Clear();
        return texts;
    }

    // The operation on record nr; its result as the caller sees it (1: done).
    int Run(uint16_t t, Op op, uint32_t nr)
    {
        if (op == Op::kCreate) {
            FillIndexedKunde(t, nr, "Name" + std::to_string(nr));
            return DB_Create(3, nullptr, 1);
        }
        Use(t);
        Zero(t);
        std::memcpy(At(t, 0), &nr, 4);
        EXPECT_EQ(DB_Read(1, 3, 1, 1), 1) << nr;
        if (op == Op::kDelete)
            return DB_Delete(1);
        Put(t, 1, "Neu" + std::to_string(nr));
        Put(t, 2, "Neuort" + std::to_string(nr));
        return DB_Write(0, 0, 1, 3);
    }
    // What a done operation leaves of record nr.
    static std::optional<std::string> After(Op op, uint32_t nr)
    {
        if (op == Op::kDelete)
            return std::nullopt;
        return (op == Op::kCreate ? "Name" : "Neu") + std::to_string(nr);
    }
    // The record the operation under the fault and the one after it work on (a
    // rewrite is tried again on the same record).
    static uint32_t Target(bool retry)
    {
        if (R().op == Op::kCreate)
            return kBefore + (retry ? 2 : 1);
        if (R().op == Op::kDelete)
            return retry ? 3 : 2;
        return 2;
    }

    // The records once the operation under the fault has run.
    static void ModelAfterTheFailure(Model& model, Either& either)
    {
        for (uint32_t nr = 1; nr <= kBefore; ++nr)
            model[nr] = After(Op::kCreate, nr);
        const uint32_t nr = Target(false);
        const std::optional<std::string> before = model.count(nr) ? model[nr] : std::nullopt;
        model.erase(nr);
        if (FailedCall())
            either[nr] = {before, After(R().op, nr)};
        else
            model[nr] = After(R().op, nr);
    }

    // Creates the records before the fault, then runs the operation under it
    // and checks what the caller is told.
    void FailUnderTheFault(uint16_t t)
    {
        for (uint32_t nr = 1; nr <= kBefore; ++nr)
            ASSERT_EQ(Run(t, Op::kCreate, nr), 1);
        const std::string pattern = Pattern(t);
        TakeBoxes();
        int result = 0;
        std::vector<std::string> boxes;
        {
            // The flush fails from the n-th on until the fault is lifted.
            platform::ScopedFileFault fault({platform::FileOp::kFlush, pattern, Nth(), 0});
            if (R().held) {
                ASSERT_TRUE(DB_SetWriteAccess(6, 0, false, 1));
            }
            result = Run(t, R().op, Target(false));
            if (!FailedCall()) {
                // Inside a held access nothing is flushed until the release.
                EXPECT_EQ(result, 1);
                EXPECT_EQ(platform::FileFaultHits(), 0u);
                EXPECT_TRUE(TakeBoxes().empty());
                DB_Release(false, 1);
            }
            EXPECT_GE(platform::FileFaultHits(), 1u);
            boxes = TakeBoxes();
        }
        if (FailedCall()) {
            const int expected = R().op == Op::kDelete           ? 0
                                 : R().where != Where::kDataFile ? 511
                                 : R().op == Op::kCreate         ? 554
                                                                 : 518;
            EXPECT_EQ(result, expected);
        }
        // The file's write error with the system's text, once per failed flush.
        ASSERT_FALSE(boxes.empty());
        for (const std::string& box : boxes) {
            EXPECT_NE(box.find(BoxText()), std::string::npos) << box;
            EXPECT_NE(box.find(pattern), std::string::npos) << box;
        }
        if (R().op == Op::kRewrite && FailedCall()) {
            // Release mode 0 keeps the lock of a write that failed: the caller gives it up.
            EXPECT_TRUE(Index_IsOneAccessed(T(t).file, nullptr));
            DB_ReleaseRec(1);
            EXPECT_TRUE(TakeBoxes().empty());
        }
        EXPECT_FALSE(Index_IsOneAccessed(T(t).file, nullptr));
    }

    // Opens the table in the test's folder and checks every record against the
    // model, each index against the main index and every marker.
    void CheckOpened(const Model& model, const Either& either)
    {
        const uint16_t t = OpenIndexedKunde();
        boxes_.backend().Clear();  // an index left at 0 is rebuilt
        int present = 0;
        auto look = [&](uint32_t nr) -> std::optional<std::string> {
            Use(t);
            Zero(t);
            std::memcpy(At(t, 0), &nr, 4);
            if (DB_Read(0, 3, 1, 1) != 1)
                return std::nullopt;
            ++present;
            return Text(t, 1);
        };
        for (const auto& [nr, name] : model)
            EXPECT_EQ(look(nr), name) << "record " << nr << " as reported";
        for (const auto& [nr, states] : either) {
            const std::optional<std::string> found = look(nr);
            EXPECT_TRUE(found == states.first || found == states.second)
                << "record " << nr << ": " << found.value_or("-");
        }
        EXPECT_EQ(Count(t), present);
        for (uint8_t index = 1; index < 3; ++index) {
            Use(t, index);
            int n = 0;
            DB_FirstByCode(1);
            while (DB_Status() == 0 && n < 1000) {
                ++n;
                DB_Next(1);
            }
            EXPECT_EQ(n, present) << "index " << int(index);
        }
        for (const auto& [name, marker] : Markers())
            EXPECT_EQ(marker, 13) << name;
    }
};

TEST_P(FlushFailTest, TheCallHearsTheFailedFlushAndNothingReportedIsLost)
{
    SCOPED_TRACE(R().reason);
    const uint16_t t = OpenIndexedKunde();
    FailUnderTheFault(t);
    if (HasFatalFailure())
        return;
    if (R().held && FailedCall()) {
        DB_Release(false, 1);
        EXPECT_TRUE(TakeBoxes().empty());
    }
    Model model;
    Either either;
    ModelAfterTheFailure(model, either);

    // The fault lifted: the next operation succeeds and brings the file to the disk.
    const uint32_t again = Target(true);
    {
        platform::ScopedFileFault count({platform::FileOp::kFlush, Pattern(t), 0});
        if (R().held) {
            ASSERT_TRUE(DB_SetWriteAccess(6, 0, false, 1));
        }
        EXPECT_EQ(Run(t, R().op, again), 1);
        if (R().held)
            DB_Release(false, 1);
        EXPECT_GE(platform::FileFaultMatches(), 1u);
    }
    EXPECT_TRUE(TakeBoxes().empty());
    either.erase(again);  // a rewrite tried again is reported done now
    model[again] = After(R().op, again);
    if (R().where != Where::kIndexMarker) {
        // Only an index whose marker could not be flushed is left to be rebuilt.
        for (const auto& [name, marker] : Markers())
            EXPECT_EQ(marker, 13) << name;
    }
    Use(t);
    ASSERT_EQ(DB_Close(CallCodeRec(0)), 0);
    opened_.pop_back();
    CheckOpened(model, either);
}

TEST_P(FlushFailTest, ChildFailsAndIsKilled)
{
    const char* out = std::getenv(kChildOut);
    if (!out)
        GTEST_SKIP() << "runs only as the child of KilledRightAfterTheFailure";
    const uint16_t t = OpenIndexedKunde();
    kvtest::WriteFile(out, dir_.str() + "\n");
    FailUnderTheFault(t);
    kvtest::WriteFile(out, dir_.str() + "\n" + (HasFailure() ? "failed" : "told") + "\n");
    std::raise(SIGKILL);
}

TEST_P(FlushFailTest, KilledRightAfterTheFailure)
{
    SCOPED_TRACE(R().reason);
    const std::string out = dir_.str() + "/child.out";
    kvtest::ScopedEnv env(kChildOut, out.c_str());
    const pid_t pid = kvtest::SpawnLogged(
        {"/proc/self/exe", "--gtest_filter=Rows/FlushFailTest.ChildFailsAndIsKilled/" + std::to_string(GetParam())}, "",
        out + ".log");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(kvtest::WaitForExit(pid, std::chrono::seconds(120)), -1);
    const std::string report = kvtest::ReadFile(out);
    const std::string folder = report.substr(0, report.find('\n'));
    ASSERT_FALSE(folder.empty()) << kvtest::ReadFile(out + ".log");
    EXPECT_NE(report.find("\ntold\n"), std::string::npos) << kvtest::ReadFile(out + ".log");
    // The child's files, as its death left them, opened here.
    for (const auto& e : std::filesystem::directory_iterator(folder))
        std::filesystem::copy_file(e.path(), dir_.str() + "/" + e.path().filename().string());
    std::filesystem::remove_all(folder);
    Model model;
    Either either;
    ModelAfterTheFailure(model, either);
    CheckOpened(model, either);
}

INSTANTIATE_TEST_SUITE_P(Rows, FlushFailTest, testing::Range(0, int(std::size(kFlushFailRows))),
                         [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

// The end of a read access: nothing waits to be written, so nothing is written
// or flushed; a data-file flush that failed at a write's end (a rewrite that
// changes no key, so no index header waits) is tried again by the next read's
// end, once.
class ReadEndTest : public WriteFixture {
protected:
    ReadEndTest()
    {
        base::LanguagePool_AddText(105, "T105 %1");
        storage::BlockFiles().durability = kFlush;
    }
    int Read(uint16_t t, uint32_t nr)
    {
        Use(t);
        Zero(t);
        std::memcpy(At(t, 0), &nr, 4);
        return DB_Read(0, 3, 1, 1);
    }
};

TEST_F(ReadEndTest, AReadWritesNothingAndTriesAFailedDataFlushAgain)
{
    const uint16_t t = OpenIndexedKunde();
    for (uint32_t nr = 1; nr <= 3; ++nr) {
        FillIndexedKunde(t, nr, "Name" + std::to_string(nr));
        ASSERT_EQ(DB_Create(3, nullptr, 1), 1);
    }
    for (const platform::FileOp op : {platform::FileOp::kWrite, platform::FileOp::kFlush}) {
        platform::ScopedFileFault count({op, "", 0});
        for (uint32_t nr = 1; nr <= 3; ++nr)
            EXPECT_EQ(Read(t, nr), 1);
        Use(t, 1);
        int n = 0;
        for (DB_FirstByCode(1); DB_Status() == 0 && n < 10; DB_Next(1))
            ++n;
        EXPECT_EQ(n, 3);
        EXPECT_EQ(platform::FileFaultMatches(), 0u) << (op == platform::FileOp::kWrite ? "writes" : "flushes");
    }
    const std::string data = std::filesystem::path(storage::PoolText(T(t).file.file.fileName)).filename().string();
    // A rewrite of a field no index holds: only the data file has a change
    // to flush, and that flush fails.
    {
        platform::ScopedFileFault fail({platform::FileOp::kFlush, data, 1, 0});
        Use(t);
        Zero(t);
        const uint32_t nr = 2, stand = 77;
        std::memcpy(At(t, 0), &nr, 4);
        ASSERT_EQ(DB_Read(1, 3, 1, 1), 1);
        std::memcpy(At(t, 3), &stand, 4);
        EXPECT_EQ(DB_Write(0, 0, 1, 3), 518);
        DB_ReleaseRec(1);
    }
    boxes_.backend().Clear();
    for (const uint32_t flushes : {1u, 0u}) {
        platform::ScopedFileFault count({platform::FileOp::kFlush, data, 0});
        EXPECT_EQ(Read(t, 1), 1);
        EXPECT_EQ(platform::FileFaultMatches(), flushes);
    }
    EXPECT_EQ(Read(t, 2), 1);
    uint32_t stand = 0;
    std::memcpy(&stand, At(t, 3), 4);
    EXPECT_EQ(stand, 77u);
    EXPECT_TRUE(boxes_.backend().Boxes().empty());
}

}  // namespace
