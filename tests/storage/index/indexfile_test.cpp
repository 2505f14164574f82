// PutIndex: the file and the image in one call, the changed ranges, failures.
#include <gtest/gtest.h>

#include <tuple>

#include "platform/files/filefault.h"
#include "storage/index/index_fixture.h"
#include "storage/index/indexfile.h"
#include "storage/services/serverclient.h"
#include "support/tempdir.h"
#include "ui/boxes/message_box.h"

namespace idxtest {
namespace {

// Records every range reported through AddBereichsDaten as a (start, end, known size) tuple, so a
// test can compare what PutIndex reported with what it expects.
class RecordingRanges : public storage::StorageServerServices {
public:
    using Range = std::tuple<uint32_t, uint32_t, uint32_t>;  // start, end, known size
    void AddBereichsDaten(storage::ChangedRanges&, uint32_t start, uint32_t end, uint32_t known,
                          const CallCodeRec&) override
    {
        ranges.emplace_back(start, end, known);
    }
    std::vector<Range> ranges;
};

// The recorder is declared before services, so it exists before ScopedStorageServerServices
// installs it and still exists when that is torn down.
class IndexFile : public IndexTest {
protected:
    // An index file of 35 + 200 bytes ('a' behind the header), opened.
    void OpenFilled()
    {
        // 35 header bytes plus 200 body bytes, all 'a', so any write of 'a' matches the image.
        std::string bytes(235, 'a');
        bytes[1] = 2;  // key length
        kvtest::WriteFile(Path("F.IDX"), bytes);
        ASSERT_TRUE(t.Open(Path("F.IDX"), 2, false));
    }
    TestIndex t;
    RecordingRanges recorder;
    storage::ScopedStorageServerServices services{&recorder};
};

TEST_F(IndexFile, ChangedRangesJoinAcrossTwoEqualBytesAndCountEveryByteBeyondTheEnd)
{
    struct Case {
        const char* reason;
        uint32_t offset;
        std::string bytes;
        std::vector<RecordingRanges::Range> expected;
    };
    // Example: "xaax" at 100 differs at 100 and 103; the two equal bytes between them are joined,
    // giving one range [100,104). "aaaa" at 233 matches bytes 233–234, but 235–236 lie beyond the
    // known size 235, so the range is [235,237) and the known size becomes 237.
    const Case cases[] = {
        {"bytes equal to the image: no range", 100, "aaaa", {}},
        {"one equal byte between changes: one range", 100, "xax", {{100, 103, 235}}},
        {"two equal bytes between changes: one range", 100, "xaax", {{100, 104, 235}}},
        {"three equal bytes: two ranges", 100, "xaaax", {{100, 101, 235}, {104, 105, 235}}},
        {"equal bytes count as changed only beyond the known size", 233, "aaaa", {{235, 237, 237}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // Each case reopens a fresh file, so bytes written by an earlier case do not change which
        // bytes count as equal.
        t.Close();
        OpenFilled();
        recorder.ranges.clear();
        IdxKontextObj guard(*t.d, Ctx());
        ASSERT_TRUE(PutIndex(t.d->file, c.bytes.data(), c.offset, uint32_t(c.bytes.size()), Ctx()));
        EXPECT_EQ(recorder.ranges, c.expected);
        const std::string disk = kvtest::ReadFile(Path("F.IDX"));
        EXPECT_EQ(disk.substr(c.offset, c.bytes.size()), c.bytes) << "the file is written in any case";
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.d->file.imageData) + c.offset, c.bytes.size()), c.bytes);
    }
}

TEST_F(IndexFile, FailedWriteLeavesTheImageAndKnownSizeAndMarksTheIndexDamaged)
{
    OpenFilled();
    IdxKontextObj guard(*t.d, Ctx());
    platform::FileFault fault;
    // The first write through the fault fails; the box carrying "#281[" is expected and answered.
    fault.nth = 1;
    platform::ScopedFileFault scoped(fault);
    boxes_.ExpectContaining("#281[", ui::IDOK);
    EXPECT_FALSE(PutIndex(t.d->file, "xyz", 230, 3, Ctx()));
    EXPECT_EQ(t.Known(), 235u);
    EXPECT_EQ(t.d->file.imageData[230], 'a');
    EXPECT_EQ(t.d->damaged, 1);
}

TEST_F(IndexFile, GetIndexOfAFileShorterThanItsHeaderFails)
{
    // 20 bytes are fewer than the 35-byte header; the header receives those 20 bytes, so byte 19
    // holds 13 and byte 20 stays 0.
    kvtest::WriteFile(Path("S.IDX"), std::string(20, '\x0d'));
    boxes_.ExpectContaining("#253[", ui::IDOK);
    EXPECT_FALSE(t.Open(Path("S.IDX"), 2, false));
    EXPECT_EQ(t.d->kopf.bytes[19], 13);
    EXPECT_EQ(t.d->kopf.bytes[20], 0);
}

TEST_F(IndexFile, ImageSizeFormulaHoldsAMillionRecordsAndRefusesBeyondTheFileLimit)
{
    EXPECT_EQ(storage::IndexImageSizeFor(0, 1551, 3102), 3102u + 35u);
    EXPECT_EQ(storage::IndexImageSizeFor(1'000'000, 1551, 3102),
              3102u + 35u + uint32_t((1'000'000ull * 1551 * 5) >> 9));
    // A size too large to fit yields 0, not a truncated value.
    EXPECT_EQ(storage::IndexImageSizeFor(400'000'000, 5391, 10782), 0u);
}

}  // namespace
}  // namespace idxtest
