// The order in which a durable create brings its files to the disk, shown with
// the file-fault injection at every flush of a few creates, for both
// durabilities and for tables with one and with three indexes:
// - a child is killed before each flush in turn (counted per file: the data
//   file and each index file). At that moment every index file's marker is 0
//   (the markers are set before the record is written, and no header goes back
//   to 13 before the records and every body are flushed); when the flush was an
//   index's marker flush, the new record is not in the data file yet. Opening
//   the table again finds every record the child reported created through every
//   index, and rebuilds each index whose marker was 0;
// - each flush of one create fails in turn (in this process): every failed
//   flush fails the create; after a failed body flush that index's marker stays
//   0 on the disk, after a failed data-file flush every marker does. Nothing
//   reported is lost once the table is closed and opened again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files/filefault.h"
#include "support/child.h"
#include "support/scoped_env.h"
#include "tables/use/use.h"
#include "tables/write/write_fixture.h"

namespace {

using writetest::WriteFixture;

struct OrderRow {
    const char* durability;
    int indexes;
    const char* reason;
};

const OrderRow kOrderRows[] = {
    {storage::kDurabilityFlush, 3, "flush at the access's end, three indexes"},
    {storage::kDurabilityFlush, 1, "flush at the access's end, one index"},
    {storage::kDurabilityWriteThrough, 3, "write-through, three indexes"},
    {storage::kDurabilityWriteThrough, 1, "write-through, one index"},
};

// The creates of a child run.
constexpr uint32_t kCreates = 3;

// Set for the child: the file it reports its folder and results in, the row,
// and the fault.
constexpr const char* kOrderChildOut = "KV_ORDER_CHILD";
constexpr const char* kChildRow = "KV_ORDER_ROW";
constexpr const char* kChildFault = "KV_ORDER_FAULT";

class DurableCreateOrderTest : public WriteFixture, public testing::WithParamInterface<int> {
protected:
    static const OrderRow& R() { return kOrderRows[GetParam()]; }

    static void SetDurability()
    {
        storage::BlockFiles().durability = std::string(R().durability) == storage::kDurabilityFlush
                                               ? storage::Durability::kFlushAtAccessEnd
                                               : storage::Durability::kWriteThrough;
    }

    // "Kunde" in `folder` with one index (the main key) or three.
    uint16_t OpenKunde(const std::string& folder)
    {
        DB_Tabelle("Kunde");
        DB_Feld("Nr U HI");
        DB_Feld(R().indexes == 3 ? "Name A 20 SI_ByName_1" : "Name A 20");
        DB_Feld(R().indexes == 3 ? "Ort A 12 SIM_ByOrt_1" : "Ort A 12");
        DB_Feld("Stand U");
        const uint16_t nr = deftest::LastTableNr();
        std::vector<uint8_t>& buffer = buffers_.emplace_back(dicttest::RecordLength(deftest::LastTable()), 0);
        EXPECT_EQ(DB_Open(buffer.data(), uint32_t(buffer.size()), 0, 0, 0, (folder + "/").c_str(), 1, 0, 1, 0, 0, 0,
                          CallCodeRec(0)),
                  tables::kOpenDone);
        boxes_.backend().Clear();  // a rebuild may be reported
        opened_.push_back(nr);
        Use(nr);
        return nr;
    }
    void Close(uint16_t t)
    {
        Use(t);
        EXPECT_EQ(DB_Close(CallCodeRec(0)), 0);
        opened_.pop_back();
    }

    // The marker byte of each index file in `folder`, by name.
    static std::map<std::string, int> Markers(const std::string& folder)
    {
        std::map<std::string, int> markers;
        for (const auto& e : std::filesystem::directory_iterator(folder)) {
            const std::string name = e.path().filename().string();
            if (name.size() < 4 || name.compare(name.size() - 4, 4, ".IDX") != 0)
                continue;
            const std::string bytes = kvtest::ReadFile(e.path().string());
            markers[name] = bytes.empty() ? -1 : int(uint8_t(bytes[0]));
        }
        return markers;
    }
    // The patterns that pick each file's flushes: the data file, then each index file.
    std::vector<std::string> Patterns()
    {
        std::vector<std::string> p = {"*.DTA"};
        for (const auto& [name, marker] : Markers(dir_.str()))
            p.push_back(name);
        return p;
    }

    // Opens the table in `folder` and checks that the records 1..reported are
    // found by their main key, that no more than `most` are there, that every
    // index leads to as many records, and that every index whose marker was 0
    // was rebuilt by the open.
    void CheckReopened(const std::string& folder, uint32_t reported, uint32_t most)
    {
        const std::map<std::string, int> before = Markers(folder);
        const uint16_t t = OpenKunde(folder);
        for (uint32_t nr = 1; nr <= reported; ++nr) {
            Zero(t);
            std::memcpy(At(t, 0), &nr, 4);
            EXPECT_EQ(DB_Read(0, 3, 1, 1), 1) << "record " << nr << " was reported created";
            EXPECT_EQ(Text(t, 1), "Name" + std::to_string(nr)) << nr;
        }
        const int main = Count(t);
        EXPECT_GE(main, int(reported));
        EXPECT_LE(main, int(most));
        for (int index = 1; index < R().indexes; ++index) {
            Use(t, uint8_t(index));
            int n = 0;
            DB_FirstByCode(1);
            while (DB_Status() == 0 && n < 100000) {
                ++n;
                DB_Next(1);
            }
            EXPECT_EQ(n, main) << "index " << index;
        }
        for (const auto& [name, marker] : Markers(folder))
            EXPECT_EQ(marker, 13) << name << " (" << before.at(name) << " before the open)";
        Close(t);
    }

    // Runs the child with the fault; returns its exit code (-1: killed) and
    // fills the folder it worked in and the lines it reported.
    int RunChild(const std::string& fault, std::string& folder, std::vector<std::string>& lines)
    {
        const std::string out = dir_.str() + "/child" + std::to_string(++runs_);
        kvtest::ScopedEnv o(kOrderChildOut, out.c_str());
        kvtest::ScopedEnv r(kChildRow, std::to_string(GetParam()).c_str());
        kvtest::ScopedEnv f(kChildFault, fault.c_str());
        const pid_t pid = kvtest::SpawnLogged(
            {"/proc/self/exe", "--gtest_filter=Rows/DurableCreateOrderTest.ChildCreates/" + std::to_string(GetParam())},
            "", out + ".log");
        EXPECT_GT(pid, 0);
        const int code = kvtest::WaitForExit(pid, std::chrono::seconds(120));
        lines.clear();
        std::istringstream in(kvtest::ReadFile(out));
        std::string line;
        while (std::getline(in, line))
            lines.push_back(line);
        folder = lines.empty() ? std::string() : lines.front();
        if (code != -1) {
            EXPECT_EQ(code, 0) << kvtest::ReadFile(out + ".log");
        }
        return code;
    }

    int runs_ = 0;
};

TEST_P(DurableCreateOrderTest, ChildCreates)
{
    const char* out = std::getenv(kOrderChildOut);
    if (!out)
        GTEST_SKIP() << "runs only as the child of the other tests of its row";
    SetDurability();
    const std::string folder = dir_.str() + "/table";
    std::filesystem::create_directories(folder);
    const uint16_t t = OpenKunde(folder);
    std::string report = folder + "\n";
    kvtest::WriteFile(out, report);
    platform::FileFault fault;
    ASSERT_TRUE(platform::ParseFileFault(std::getenv(kChildFault), fault));
    platform::SetFileFault(fault);
    for (uint32_t nr = 1; nr <= kCreates; ++nr) {
        FillIndexedKunde(t, nr, "Name" + std::to_string(nr));
        ASSERT_EQ(DB_Create(3, nullptr, 1), 1);
        report += "C " + std::to_string(nr) + "\n";
        kvtest::WriteFile(out, report);
    }
    report += "X " + std::to_string(platform::FileFaultMatches()) + "\n";
    kvtest::WriteFile(out, report);
    platform::ClearFileFault();
}

TEST_P(DurableCreateOrderTest, AKillAtAnyFlushLosesNothingReportedAndLeavesEveryMarkerAtZero)
{
    SetDurability();
    {
        // The index files' names, from a table of the same definition.
        const uint16_t t = OpenKunde(dir_.str());
        Close(t);
    }
    const bool flush = std::string(R().durability) == storage::kDurabilityFlush;
    uint32_t total = 0;
    for (const std::string& pattern : Patterns()) {
        SCOPED_TRACE(pattern);
        std::string folder;
        std::vector<std::string> lines;
        ASSERT_EQ(RunChild("flush:0:fail:112:1:" + pattern, folder, lines), 0);
        ASSERT_EQ(lines.size(), kCreates + 2);
        const uint32_t flushes = uint32_t(std::stoul(lines.back().substr(2)));
        // The data file once per create; an index file, without write-through,
        // once for its marker and once for its body.
        EXPECT_EQ(flushes, pattern == "*.DTA" ? kCreates : flush ? 2 * kCreates : 0);
        total += flushes;
        for (uint32_t m = 1; m <= flushes; ++m) {
            SCOPED_TRACE("killed before flush " + std::to_string(m));
            ASSERT_EQ(RunChild("flush:" + std::to_string(m) + ":stop:112:1:" + pattern, folder, lines), -1);
            ASSERT_FALSE(folder.empty());
            const uint32_t reported = uint32_t(lines.size() - 1);
            EXPECT_EQ(reported, pattern == "*.DTA" ? m - 1 : (m - 1) / 2);
            for (const auto& [name, marker] : Markers(folder))
                EXPECT_EQ(marker, 0) << name << ": a marker said done before the flush";
            // An index file's odd flushes are its marker's: the record waits for them.
            const bool markerFlush = pattern != "*.DTA" && m % 2 == 1;
            CheckReopened(folder, reported, markerFlush ? reported : reported + 1);
            std::filesystem::remove_all(std::filesystem::path(folder).parent_path());
        }
    }
    EXPECT_EQ(total, flush ? kCreates * (1 + 2 * uint32_t(R().indexes)) : kCreates);
}

TEST_P(DurableCreateOrderTest, AFailedFlushKeepsItsMarkersAtZeroAndLosesNothingReported)
{
    SetDurability();
    const bool flush = std::string(R().durability) == storage::kDurabilityFlush;
    {
        const uint16_t t = OpenKunde(dir_.str());
        Close(t);
    }
    const std::vector<std::string> patterns = Patterns();
    int run = 0;
    for (const std::string& pattern : patterns) {
        const bool data = pattern == "*.DTA";
        const uint32_t flushes = data ? 1 : flush ? 2 : 0;
        for (uint32_t m = 1; m <= flushes; ++m) {
            SCOPED_TRACE(pattern + ", flush " + std::to_string(m) + " fails");
            const std::string folder = dir_.str() + "/fail" + std::to_string(++run);
            std::filesystem::create_directories(folder);
            const uint16_t t = OpenKunde(folder);
            for (uint32_t nr = 1; nr < kCreates; ++nr) {
                FillIndexedKunde(t, nr, "Name" + std::to_string(nr));
                ASSERT_EQ(DB_Create(3, nullptr, 1), 1);
            }
            int created = 0;
            {
                platform::ScopedFileFault fault({platform::FileOp::kFlush, pattern, m, 1});
                FillIndexedKunde(t, kCreates, "Name" + std::to_string(kCreates));
                created = DB_Create(3, nullptr, 1);
                EXPECT_EQ(platform::FileFaultHits(), 1u);
            }
            boxes_.backend().Clear();
            // Every failed flush fails the create: a marker's before anything is
            // written, the data file's and a body's after (the record stays).
            EXPECT_EQ(created, data ? 554 : 511);
            for (const auto& [name, marker] : Markers(folder)) {
                if (data || name == pattern)
                    EXPECT_EQ(marker, 0) << name;
                else
                    EXPECT_EQ(marker, 13) << name;
            }
            Close(t);
            CheckReopened(folder, created == 1 ? kCreates : kCreates - 1, kCreates);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, DurableCreateOrderTest, testing::Range(0, int(std::size(kOrderRows))),
                         [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

}  // namespace
