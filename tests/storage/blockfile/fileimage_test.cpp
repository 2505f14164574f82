// The file image and its primitives: writes to file and image, the changed
// ranges they report, reads bounded by the known size, truncation, growth of the
// image, the size limit, deferred and memory-only files, and failed writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "base/memory/stringpool.h"
#include "platform/files/file.h"
#include "platform/files/filefault.h"
#include "platform/settings.h"
#include "storage/blockfile/errors.h"
#include "storage/blockfile/fileimage.h"
#include "storage/blockfile/fileio.h"
#include "storage/blockfile/fixture.h"
#include "storage/blockfile/hostio.h"
#include "storage/blockfile/state.h"
#include "storage/services/serverclient.h"
#include "support/serverlog.h"
#include "ui/boxes/message_box.h"

namespace bftest {
namespace {

// Records every range the primitives hand to the server client.
class RecordingRanges : public storage::StorageServerServices {
public:
    using Range = std::tuple<uint32_t, uint32_t, uint32_t>;  // start, end, known size
    // Appends each reported range in arrival order as (start, end, known size), ignoring the
    // ChangedRanges and call-context arguments, so a test can compare the whole list with one
    // expected vector.
    void AddBereichsDaten(storage::ChangedRanges&, uint32_t start, uint32_t end, uint32_t known,
                          const CallCodeRec&) override
    {
        ranges.emplace_back(start, end, known);
    }
    // Returns the flag the parametrised test switches; with it false, the writes are expected to
    // report no range at all.
    bool CollectsRanges() override { return collect; }
    std::vector<Range> ranges;
    bool collect = true;
};

// Each test gets one DataFile and a recorder that is installed as the server-client services for
// the test's whole life.
class FileImage : public BlockFileTest {
protected:
    // A file of `size` bytes of 'a', opened with its image read whole.
    void OpenFilled(uint32_t size)
    {
        kvtest::WriteFile(Path("IMAGE.DTA"), std::string(size, 'a'));
        // The 64 is the growth reserve, so the image is allocated at size plus 64 bytes before the
        // file is read into it.
        ASSERT_TRUE(f_.Open(Path("IMAGE.DTA"), 64));
    }
    std::string Disk() { return kvtest::ReadFile(Path("IMAGE.DTA")); }
    // Re-reads f_.t on each call, because Close replaces the BDatei that t points to and a
    // FilePart reference kept across a Close would refer to the freed one.
    storage::FilePart& fp() { return f_.t->file; }

    DataFile f_;
    // Declared before services_ so it is constructed first and destroyed last, outliving the
    // scoped installation that points at it.
    RecordingRanges recorder_;
    storage::ScopedStorageServerServices services_{&recorder_};
};

struct RangeCase {
    const char* reason;
    uint32_t offset;
    std::string bytes;  // written at offset over 40 bytes of 'a'
    std::vector<RecordingRanges::Range> expected;
};

TEST_F(FileImage, ChangedRangesJoinAcrossTwoEqualBytesAndCountEveryByteBeyondTheEnd)
{
    // Worked against the rule in RangesByteByByte: "XaaX" at 10 has changes at 10 and 13 with two
    // equal bytes between, so one range [10,14); "XaaaX" reaches a third equal byte at 13, so the
    // run closes at 11 and 14 opens a new one. Bytes at 40 and beyond count as changed even when
    // zero, and the known size in each range is the new one (44 or 42).
    const RangeCase cases[] = {
        {"bytes equal to the image record nothing", 5, "aaaaaa", {}},
        {"changes at 10 and 13 form one range", 10, "XaaX", {{10, 14, 40}}},
        {"changes at 10 and 14 form two ranges", 10, "XaaaX", {{10, 11, 40}, {14, 15, 40}}},
        {"equal bytes at the ends are left out", 20, "aaXXaa", {{22, 24, 40}}},
        {"bytes beyond the known size count, zeros too",
         36,
         std::string("aaaa") + std::string(4, '\0'),
         {{40, 44, 44}}},
        {"a change two bytes before the end joins the new bytes", 37, "Xaa" + std::string(2, '\0'), {{37, 42, 42}}},
        {"a change three bytes before the end stays apart",
         36,
         "Xaaa" + std::string(2, '\0'),
         {{36, 37, 42}, {40, 42, 42}}},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.reason);
        // Each case starts from a fresh 40-byte file, so no case sees an earlier case's bytes in
        // the image or on disk.
        f_.Close();
        OpenFilled(40);
        // Only the ranges of this case's write are compared.
        recorder_.ranges.clear();
        ASSERT_TRUE(FileSub_PutDB(fp(), c.bytes.data(), c.offset, uint32_t(c.bytes.size()), Ctx()));
        EXPECT_EQ(recorder_.ranges, c.expected);
        EXPECT_EQ(std::memcmp(fp().imageData + c.offset, c.bytes.data(), c.bytes.size()), 0);
        EXPECT_EQ(Disk().substr(c.offset, c.bytes.size()), c.bytes);
    }
}

// The ranges a write reports, worked out byte by byte: bytes at or beyond the old
// known size count as changed, a run takes up to two equal bytes when a changed
// byte follows and ends at the third.
std::vector<RecordingRanges::Range> RangesByteByByte(const std::string& image, uint32_t oldKnown,
                                                     const std::string& bytes, uint32_t offset)
{
    const auto length = uint32_t(bytes.size());
    // The known size reported with every range is the one after the write, for example old 40 with
    // 8 bytes at 36 gives 44.
    const uint32_t known = std::max(oldKnown, offset + length);
    std::vector<RecordingRanges::Range> out;
    bool open = false;
    uint32_t start = 0, last = 0, gap = 0;
    for (uint32_t i = 0; i < length; ++i) {
        const uint32_t at = offset + i;
        // Requires image to cover offset + length, which writeAndCompare ensures by resizing it
        // first; bytes at or past oldKnown count as changed whatever their value.
        const bool changed = at >= oldKnown || image[at] != bytes[i];
        if (changed) {
            if (!open)
                start = at;
            open = true;
            last = at;
            gap = 0;
        } else if (open && ++gap == 3) {
            out.emplace_back(start, last + 1, known);
            open = false;
        }
    }
    // A run still open at the end closes at the last changed byte, so up to two trailing equal
    // bytes are left out.
    if (open)
        out.emplace_back(start, last + 1, known);
    return out;
}

// With the ranges collected, and with services that keep none (the writes then
// copy without comparing): the image and the file get the same bytes.
class FileImageWrites : public FileImage, public ::testing::WithParamInterface<bool> {};

TEST_P(FileImageWrites, ChangedRangesAreThoseOfAByteByByteComparisonAtEveryLengthAlignmentAndPattern)
{
    const bool collect = GetParam();
    recorder_.collect = collect;
    // Bytes from two letters, so that equal bytes come in runs of every length.
    std::mt19937 rng(61);
    auto letter = [&] { return char('a' + (rng() & 1)); };
    std::string image(3000, 'a');
    for (char& c : image)
        c = letter();
    kvtest::WriteFile(Path("IMAGE.DTA"), image);
    ASSERT_TRUE(f_.Open(Path("IMAGE.DTA"), 64));

    // How the written bytes differ from the image: each byte changed with a
    // chance, changes with gaps of one to four equal bytes, a shift by one byte
    // (an insert into an index node), one stretch of changed bytes, or all bytes
    // equal.
    auto changeOf = [&](std::string bytes, int pattern) {
        // Patterns 0 to 5 flip each byte with 1, 10, 30, 50, 90 or 100 percent chance; XOR with
        // 0x20 always changes a byte, so each flip counts as changed.
        static const unsigned kPercent[] = {1, 10, 30, 50, 90, 100};
        switch (pattern) {
            case 0:
            case 1:
            case 2:
            case 3:
            case 4:
            case 5: {
                for (char& c : bytes)
                    if (rng() % 100 < kPercent[pattern])
                        c = char(c ^ 0x20);
                break;
            }
            // Flips every (gap+1)-th byte from a start of 0 to 2, so changes are separated by one
            // to four equal bytes, covering runs that join (one or two) and runs that split (three
            // or four).
            case 6: {
                const uint32_t gap = 1 + rng() % 4;
                for (size_t i = rng() % 3; i < bytes.size(); i += gap + 1)
                    bytes[i] = char(bytes[i] ^ 0x20);
                break;
            }
            // Inserts an 'X' and drops the last byte, so the length stays the same and everything
            // after the insert is shifted by one.
            case 7:
                if (!bytes.empty()) {
                    const size_t at = rng() % bytes.size();
                    bytes.insert(at, 1, 'X');
                    bytes.pop_back();
                }
                break;
            // Flips one stretch [from, to); to is at most bytes.size() because the random part is
            // below size - from.
            case 8:
                if (!bytes.empty()) {
                    const size_t from = rng() % bytes.size();
                    const size_t to = from + 1 + rng() % (bytes.size() - from);
                    for (size_t i = from; i < to; ++i)
                        bytes[i] = char(bytes[i] ^ 0x20);
                }
                break;
            default:
                break;
        }
        return bytes;
    };
    auto writeAndCompare = [&](uint32_t offset, std::string bytes) {
        // Taken before the write, because bytes at or past the old known size count as changed.
        const uint32_t oldKnown = f_.Known();
        // The model image grows with zeros to cover the write, and the expected ranges are worked
        // out before the model takes the new bytes, since they compare against the old ones.
        image.resize(std::max<size_t>(image.size(), offset + bytes.size()), '\0');
        const auto expected = RangesByteByByte(image, oldKnown, bytes, offset);
        recorder_.ranges.clear();
        ASSERT_TRUE(FileSub_PutDB(fp(), bytes.data(), offset, uint32_t(bytes.size()), Ctx()));
        image.replace(offset, bytes.size(), bytes);
        if (collect) {
            ASSERT_EQ(recorder_.ranges, expected) << "offset " << offset << " length " << bytes.size();
        } else {
            ASSERT_TRUE(recorder_.ranges.empty());
        }
        // The whole model, including any zero gap left by a write that started past the known
        // size, must match the image.
        ASSERT_EQ(std::memcmp(fp().imageData, image.data(), image.size()), 0);
    };
    // The written bytes: the image's own where it has them, letters beyond.
    auto sourceAt = [&](uint32_t offset, uint32_t length) {
        std::string bytes;
        for (uint32_t i = 0; i < length; ++i)
            bytes += offset + i < f_.Known() ? image[offset + i] : letter();
        return bytes;
    };

    // Every length to 200 at 16 alignments, inside the image, each pattern in turn.
    for (uint32_t length = 1; length <= 200; ++length)
        for (uint32_t align = 0; align < 16; ++align) {
            // Offsets are 64 times 0 to 39 plus the alignment, at most 2511, so even a 200-byte
            // write ends at 2711, inside the 3000-byte file; the pattern index (length * 16 +
            // align) % 10 cycles through all ten patterns.
            const uint32_t offset = 64 * (rng() % 40) + align;
            writeAndCompare(offset, changeOf(sourceAt(offset, length), int(length * 16 + align) % 10));
        }
    // Writes that reach past the known size, start at it or beyond it.
    for (int n = 0; n < 2000; ++n) {
        const uint32_t known = f_.Known();
        // Every fourth write is up to 700 bytes long, the others up to 90.
        const uint32_t length = 1 + rng() % (n % 4 == 0 ? 700 : 90);
        // Starts up to 119 bytes below the known size or up to 2 past it, so writes overlap the
        // end, begin at it, or leave a gap of one or two bytes, which the model fills with zeros.
        const uint32_t offset = known - std::min<uint32_t>(known, rng() % 120) + rng() % 3;
        writeAndCompare(offset, changeOf(sourceAt(offset, length), int(rng() % 10)));
    }
    // After all the writes, the file on disk holds exactly the model's bytes up to the known size.
    EXPECT_EQ(Disk(), image.substr(0, f_.Known()));
}

// ::testing::Bool() runs the suite once with true and once with false, named Collected and
// NotCollected.
INSTANTIATE_TEST_SUITE_P(RangesCollectedOrNot, FileImageWrites, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Collected" : "NotCollected"; });

TEST_F(FileImage, AWriteOfLengthZeroCutsFileAndKnownSize)
{
    OpenFilled(100);
    recorder_.ranges.clear();
    // A null source is passed with length zero; the write cuts the file at its offset and reports
    // the empty range [60,60) with the new known size 60.
    ASSERT_TRUE(FileSub_PutDB(fp(), nullptr, 60, 0, Ctx()));
    EXPECT_EQ(Disk().size(), 60u);
    EXPECT_EQ(f_.Known(), 60u);
    EXPECT_EQ(recorder_.ranges, (std::vector<RecordingRanges::Range>{{60, 60, 60}}));
}

TEST_F(FileImage, EachClientSlotKeepsItsOwnKnownSize)
{
    OpenFilled(100);
    CallCodeRec slot2 = Ctx();
    // The flag selects which knownSize slot the call reads and updates: the write through slot 2
    // raises knownSize[2] to 103 while knownSize[0] stays at 100.
    slot2.flag = 2;
    ASSERT_TRUE(FileSub_PutDB(fp(), "xyz", 100, 3, slot2));
    EXPECT_EQ(fp().knownSize[2], 103);
    EXPECT_EQ(fp().knownSize[0], 100);
    char out[3];
    // Error 204 carries the file name, offset, length, the caller's known size and the allocated
    // image size.
    boxes_.ExpectContaining(
        ErrorText(204, {storage::PoolText(fp().fileName), "100", "3", "100", std::to_string(fp().imageSize)}),
        ui::IDOK);
    EXPECT_FALSE(FileSub_GetDB(fp(), out, 100, 3, Ctx()));  // slot 0 does not know them yet
    EXPECT_TRUE(FileSub_GetDB(fp(), out, 100, 3, slot2));
    EXPECT_EQ(std::string(out, 3), "xyz");
}

TEST_F(FileImage, ReadsPastTheKnownSizeAreClampedAndZeroFilled)
{
    OpenFilled(100);
    // Filled with '?' so the test can see which bytes the read overwrote.
    std::string out(20, '?');
    boxes_.ExpectContaining(
        ErrorText(204, {storage::PoolText(fp().fileName), "90", "20", "100", std::to_string(fp().imageSize)}),
        ui::IDOK);
    // Fails with error 204, yet still copies the 10 known bytes from 90 and zero-fills the 10 past
    // the known size of 100.
    EXPECT_FALSE(FileSub_GetDB(fp(), out.data(), 90, 20, Ctx()));
    EXPECT_EQ(out, std::string(10, 'a') + std::string(10, '\0'));

    std::string spezial(20, '?');
    // Returns the number of bytes copied, 10 here, and leaves the rest of the buffer untouched.
    EXPECT_EQ(FileSub_GetSpezialDB(fp(), spezial.data(), 90, 20, Ctx()), 10u);
    EXPECT_EQ(spezial, std::string(10, 'a') + std::string(10, '?'));
    boxes_.ExpectContaining(ErrorPrefix(204), ui::IDOK);
    // Starting exactly at the known size gives 0 bytes and error 204.
    EXPECT_EQ(FileSub_GetSpezialDB(fp(), spezial.data(), 100, 20, Ctx()), 0u);
}

TEST_F(FileImage, TheSilentFlagSuppressesTheBoxNotTheFailure)
{
    OpenFilled(100);
    // No box is expected in this test, so the two failures below must be reported without one; the
    // flag is cleared again before the test ends.
    storage::BlockFiles().silent = 1;
    char out[4];
    EXPECT_FALSE(FileSub_GetDB(fp(), out, 98, 4, Ctx()));
    EXPECT_EQ(FileSub_GetSpezialDB(fp(), out, 120, 4, Ctx()), 0u);
    storage::BlockFiles().silent = 0;
}

TEST_F(FileImage, AFailedWriteLeavesImageAndKnownSizeAsTheyWere)
{
    // Both a plain failure and a torn failure of the first file operation inside the scope must
    // leave the same state.
    for (platform::FaultAction action : {platform::FaultAction::kFail, platform::FaultAction::kTornFail}) {
        f_.Close();
        OpenFilled(100);
        // A copy of the image's first 100 bytes, compared after the failed write.
        const std::string image(reinterpret_cast<char*>(fp().imageData), 100);
        platform::FileFault fault;
        fault.nth = 1;
        fault.action = action;
        recorder_.ranges.clear();
        boxes_.ExpectContaining(ErrorPrefix(105), ui::IDOK);
        {
            platform::ScopedFileFault scoped(fault);
            // This write would have raised the known size to 105; after the failure it stays at
            // 100 and no range is reported.
            EXPECT_FALSE(FileSub_PutDB(fp(), "0123456789", 95, 10, Ctx()));
        }
        EXPECT_EQ(f_.Known(), 100u);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(fp().imageData), 100), image);
        EXPECT_TRUE(recorder_.ranges.empty());
        // Checks that the expected error 105 box was shown in this iteration.
        boxes_.Verify();
    }
}

TEST_F(FileImage, AWritePastTwoGibibytesIsRefusedAndNothingIsWritten)
{
    OpenFilled(100);
    const uint32_t allocated = fp().imageSize;
    // 0x7FFFFFF0 is 2147483632 and adding 32 gives 2147483664, past the limit of 2147483648, so
    // error 546 is shown with the file name, offset and length.
    boxes_.ExpectContaining(ErrorText(546, {storage::PoolText(fp().fileName), "2147483632", "32"}), ui::IDOK);
    EXPECT_FALSE(FileSub_PutDB(fp(), std::string(32, 'x').data(), 0x7FFFFFF0, 32, Ctx()));
    EXPECT_EQ(Disk().size(), 100u);
    EXPECT_EQ(f_.Known(), 100u);
    // The image is not grown for a refused write.
    EXPECT_EQ(fp().imageSize, allocated);
    // The last byte below the limit is allowed.
    EXPECT_TRUE(FileSub_PutDB(fp(), "x", 200, 1, Ctx()));
}

TEST_F(FileImage, TheImageGrowsToTheWriteEndPlusTheReserveAndKeepsItsBytes)
{
    OpenFilled(100);  // reserve 64
    // SetMoveStress is turned on while the image grows, and turned off again before the disk and
    // image are compared.
    mm_->SetMoveStress(true);
    const std::string tail(500, 'z');
    ASSERT_TRUE(FileSub_PutDB(fp(), tail.data(), 100, 500, Ctx()));
    // The write ends at 600, plus the reserve of 64 gives 664.
    EXPECT_EQ(fp().imageSize, 664u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(fp().imageData), 100), std::string(100, 'a'));
    // A source inside the image itself, while the image grows and moves.
    ASSERT_TRUE(FileSub_PutDB(fp(), fp().imageData, 600, 600, Ctx()));
    mm_->SetMoveStress(false);
    const std::string disk = Disk();
    EXPECT_EQ(disk.size(), 1200u);
    // The second half on disk must be the original first 600 bytes: 100 of 'a' and then the 500 of
    // 'z' written before.
    EXPECT_EQ(disk.substr(600), std::string(100, 'a') + std::string(500, 'z'));
    EXPECT_EQ(std::memcmp(fp().imageData, disk.data(), 1200), 0);
}

TEST_F(FileImage, DeferredAndMemoryOnlyWritesChangeOnlyTheImage)
{
    struct Case {
        const char* reason;
        bool deferred, memoryOnly, dirty;
    } cases[] = {{"deferred (a transaction)", true, false, true}, {"memory-only (the server's)", false, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        f_.Close();
        OpenFilled(100);
        fp().deferredWrite = c.deferred;
        fp().memoryOnly = c.memoryOnly;
        ASSERT_TRUE(FileSub_PutDB(fp(), "XY", 10, 2, Ctx()));
        EXPECT_EQ(fp().dirty, c.dirty ? 1 : 0);
        EXPECT_EQ(fp().unflushed, 1);
        EXPECT_EQ(Disk(), std::string(100, 'a'));
        EXPECT_EQ(fp().imageData[10], 'X');
        // Whole-file reads and writes do nothing.
        EXPECT_TRUE(FileSub_SchreibeGanzeDatei(fp(), "QQ", 2, Ctx()));
        // Returns true without rereading the disk, since image[10] would otherwise be 'a' again.
        EXPECT_TRUE(FileSub_LeseDateiImage(fp(), 100, Ctx()));
        EXPECT_EQ(fp().imageData[10], 'X');
        EXPECT_EQ(Disk(), std::string(100, 'a'));
        // Cleared so that the next Close and Open start from an ordinary file.
        fp().deferredWrite = fp().memoryOnly = 0;
    }
}

TEST_F(FileImage, TheHeaderWriteTakesTheKnownSizeAndWaitsForTheServer)
{
    kvtest::FakeServerLog server;
    // With the server inactive, the header is written whenever asked.
    server.active = false;
    DataFile f;
    ASSERT_TRUE(f.Create(Path("KOPF.DTA")));
    // Written right after the header, which is 84 bytes long here, so the known size becomes 100.
    ASSERT_TRUE(FileSub_PutDB(f.t->file, std::string(16, 'k').data(), 84, 16, Ctx()));
    FileSub_ZaehleAenderung(*f.t);
    // Create counted one change and the line before it another, so the header on disk carries 2
    // and the file size 100.
    ASSERT_TRUE(FileSub_SchreibeKopf(*f.t, false, Ctx()));
    std::string disk = kvtest::ReadFile(Path("KOPF.DTA"));
    DTAKopf k;
    std::memcpy(k.bytes, disk.data(), 84);
    EXPECT_EQ(k.FileSize(), 100u);
    EXPECT_EQ(k.ChangeCount(), 2);

    // A multi-user table in server mode leaves its header to the server unless forced.
    server.active = true;
    f.t->multiUser = 1;
    FileSub_ZaehleAenderung(*f.t);
    // Not forced: the change count rises to 3 in memory but the header on disk still carries 2.
    ASSERT_TRUE(FileSub_SchreibeKopf(*f.t, false, Ctx()));
    std::memcpy(k.bytes, kvtest::ReadFile(Path("KOPF.DTA")).data(), 84);
    EXPECT_EQ(k.ChangeCount(), 2);
    // Forced, the header goes to disk with 3, and the count is also kept as serverChangeCount.
    ASSERT_TRUE(FileSub_SchreibeKopf(*f.t, true, Ctx()));
    std::memcpy(k.bytes, kvtest::ReadFile(Path("KOPF.DTA")).data(), 84);
    EXPECT_EQ(k.ChangeCount(), 3);
    EXPECT_EQ(f.t->serverChangeCount, 3u);
}

TEST_F(FileImage, AShortFileReadIsReportedWithBothCounts)
{
    OpenFilled(100);
    // Error 203 carries the requested length, the bytes the file holds and the file name.
    boxes_.ExpectContaining(ErrorText(203, {"150", "100", storage::PoolText(fp().fileName)}), ui::IDOK);
    EXPECT_FALSE(FileSub_LeseDateiImage(fp(), 150, Ctx()));
}

// Read in pieces, each piece is told as it comes in and a short file is reported
// with the whole read's counts, as by the read in one call.
TEST_F(FileImage, AReadInPiecesTellsEachPieceAndReportsAShortFileAsAWholeRead)
{
    struct Case {
        uint32_t length, piece;
        std::vector<uint32_t> told;
    } cases[] = {
        {100, 30, {30, 60, 90, 100}}, {100, 100, {100}},    {100, 1000, {100}},
        {150, 30, {30, 60, 90, 100}}, {150, 50, {50, 100}}, {150, 64, {64, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " in pieces of " << c.piece);
        f_.Close();
        OpenFilled(100);
        // Filled with 'z' so a callback that ran before its bytes were read would see 'z' and fail
        // the comparison below.
        std::memset(fp().imageData, 'z', 100);
        if (c.length > 100)
            boxes_.ExpectContaining(ErrorText(203, {std::to_string(c.length), "100", storage::PoolText(fp().fileName)}),
                                    ui::IDOK);
        std::vector<uint32_t> told;
        std::string seen;
        const bool read = FileSub_LeseDateiImage(
            fp(), c.length, c.piece,
            [&](uint32_t done) {
                told.push_back(done);
                seen.assign(reinterpret_cast<const char*>(fp().imageData), done);
            },
            Ctx());
        // The read succeeds only when it asks for no more than the file's 100 bytes.
        EXPECT_EQ(read, c.length <= 100);
        EXPECT_EQ(told, c.told);
        EXPECT_EQ(seen, std::string(100, 'a')) << "every piece is in when it is told";
        boxes_.Verify();
    }
}

// Told on a helper thread while the next pieces are read, every byte read is
// told in order, each count when its bytes are in, all before the read returns;
// the outcome, the image and the box are those of the read told piece by piece.
TEST_F(FileImage, AReadFollowedOnAHelperTellsEveryByteInOrderAndEndsAsTheReadPieceByPiece)
{
    struct Told {
        bool read = false;
        std::vector<uint32_t> counts;
        bool inWhenTold = true;  // the bytes of each count were in the image
        std::string image;
    };
    struct Case {
        uint32_t file, length, piece;
    } cases[] = {
        {100'000, 100'000, 4096}, {100'000, 100'000, 7},     {100'000, 100'000, 99'999}, {65'536, 65'536, 16'384},
        {60'000, 100'000, 4096},  {60'001, 100'000, 60'000}, {1, 100'000, 16},
    };
    std::string content;
    // Letters in a pattern that shifts every 251 bytes, so a piece put at the wrong offset would
    // not match.
    for (uint32_t i = 0; i < 100'000; ++i)
        content += char('a' + (i * 7 + i / 251) % 26);
    const auto readWith = [&](storage::FollowOnHelper helper, const Case& c) {
        Told t;
        f_.Close();
        kvtest::WriteFile(Path("IMAGE.DTA"), content.substr(0, c.file));
        // The reserve makes the image at least 100064 bytes for every file size, so all requested
        // lengths fit, and the 'z' fill covers all of it.
        EXPECT_TRUE(f_.Open(Path("IMAGE.DTA"), 100'000 - c.file + 64));
        std::memset(fp().imageData, 'z', fp().imageSize);
        if (c.length > c.file)
            boxes_.ExpectContaining(
                ErrorText(203, {std::to_string(c.length), std::to_string(c.file), storage::PoolText(fp().fileName)}),
                ui::IDOK);
        // SetFollowOnHelper returns the previous mode, which is restored after the read so later
        // tests are unaffected.
        const storage::FollowOnHelper before = storage::SetFollowOnHelper(helper);
        t.read = FileSub_LeseDateiImage(
            fp(), c.length, c.piece,
            [&](uint32_t done) {
                const uint32_t from = t.counts.empty() ? 0 : t.counts.back();
                t.counts.push_back(done);
                // A count that does not grow, or bytes since the previous count that are not yet
                // the file's, marks the read as told too early.
                if (done <= from || std::memcmp(fp().imageData + from, content.data() + from, done - from) != 0)
                    t.inWhenTold = false;
            },
            Ctx());
        storage::SetFollowOnHelper(before);
        t.image.assign(reinterpret_cast<const char*>(fp().imageData), c.file);
        boxes_.Verify();
        return t;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " of a file of " << c.file << " in pieces of " << c.piece);
        // The piece-by-piece read is the reference for outcome and final count.
        const Told piecewise = readWith(storage::FollowOnHelper::kNever, c);
        // Three rounds, as the helper thread's timing can differ from run to run.
        for (int round = 0; round < 3; ++round) {
            const Told followed = readWith(storage::FollowOnHelper::kAlways, c);
            EXPECT_EQ(followed.read, piecewise.read);
            EXPECT_EQ(followed.read, c.length <= c.file);
            EXPECT_TRUE(followed.inWhenTold);
            ASSERT_FALSE(followed.counts.empty());
            EXPECT_EQ(followed.counts.back(), piecewise.counts.back()) << "every byte read is told";
            // Every count but the last is a whole number of pieces; the last may end at the file's
            // end, for example 60000 then 60001.
            for (size_t i = 0; i + 1 < followed.counts.size(); ++i)
                EXPECT_EQ(followed.counts[i] % c.piece, 0u) << "told whole pieces";
            EXPECT_TRUE(followed.image == content.substr(0, c.file));
        }
        EXPECT_TRUE(piecewise.inWhenTold);
    }
}

TEST_F(FileImage, OpeningAMissingFileFailsWith106AndSingleUserFilesAreNotShared)
{
    BDatei missing;
    missing.file.fileName = DBI_StringBufferAdd(Path("MISSING.DTA").c_str(), Ctx());
    boxes_.ExpectContaining(ErrorPrefix(106), ui::IDOK);
    // A missing file fails with error 106 and leaves the table marked as not open.
    EXPECT_FALSE(FileSub_OeffneDatei(missing, Ctx()));
    EXPECT_EQ(missing.dataFileOpen, 0);
    boxes_.Verify();

    OpenFilled(10);  // single-user: opened without sharing
    // Single-user files are opened without sharing, so a second open of the same file fails.
    EXPECT_EQ(platform::CreateFile(Path("IMAGE.DTA"), platform::kFileRead, platform::kShareRead | platform::kShareWrite,
                                   platform::kOpenExisting, 0),
              platform::kInvalidFileHandle);
    f_.Close();
    BDatei shared;
    // Set before opening, so the file is opened shared and a second handle succeeds.
    shared.multiUser = 1;
    shared.file.fileName = DBI_StringBufferAdd(Path("IMAGE.DTA").c_str(), Ctx());
    ASSERT_TRUE(FileSub_OeffneDatei(shared, Ctx()));
    const platform::FileHandle other =
        platform::CreateFile(Path("IMAGE.DTA"), platform::kFileRead, platform::kShareRead | platform::kShareWrite,
                             platform::kOpenExisting, 0);
    EXPECT_NE(other, platform::kInvalidFileHandle);
    platform::CloseFile(other);
    // The test closes the handle itself, since this BDatei is not owned by a DataFile.
    platform::CloseFile(shared.file.handle);
}

TEST_F(FileImage, DurabilityChoosesWriteThroughUnlessTheSettingSaysFlush)
{
    platform::UnsetSetting(storage::kSettingDurability);
    // After each change of the setting the globals are reset, so BlockFiles() and the open flags
    // reflect it.
    storage::ResetBlockFileGlobals();
    EXPECT_EQ(storage::BlockFiles().durability, storage::Durability::kWriteThrough);
    // Write-through adds kFlagWriteThrough to the flags every data file is opened with.
    EXPECT_EQ(storage::DataFileOpenFlags(),
              platform::kFlagRandomAccess | platform::kFlagRegularOnly | platform::kFlagWriteThrough);
    platform::SetSetting(storage::kSettingDurability, storage::kDurabilityFlush);
    storage::ResetBlockFileGlobals();
    EXPECT_EQ(storage::DataFileOpenFlags(), uint32_t(platform::kFlagRandomAccess | platform::kFlagRegularOnly));
}

TEST_F(FileImage, ScratchFilesAreOpenedWithoutWriteThroughAndTheDurabilityComesBack)
{
    for (const char* setting : {storage::kDurabilityWriteThrough, storage::kDurabilityFlush}) {
        SCOPED_TRACE(setting);
        platform::SetSetting(storage::kSettingDurability, setting);
        storage::ResetBlockFileGlobals();
        const storage::Durability before = storage::BlockFiles().durability;
        const uint32_t flags = storage::DataFileOpenFlags();
        {
            // While it exists, durability is kScratch and files are opened without write-through;
            // on leaving the scope the previous durability and flags return.
            storage::ScratchFiles scratch;
            EXPECT_EQ(storage::BlockFiles().durability, storage::Durability::kScratch);
            EXPECT_EQ(storage::DataFileOpenFlags(), uint32_t(platform::kFlagRandomAccess | platform::kFlagRegularOnly));
        }
        EXPECT_EQ(storage::BlockFiles().durability, before);
        EXPECT_EQ(storage::DataFileOpenFlags(), flags);
    }
}

TEST_F(FileImage, TheFlushClearsTheUnflushedFlagAndFailsWhenTheHostDoes)
{
    OpenFilled(10);
    ASSERT_TRUE(FileSub_PutDB(fp(), "b", 0, 1, Ctx()));
    EXPECT_EQ(fp().unflushed, 1);
    EXPECT_TRUE(FileSub_Flush(fp()));
    // A successful flush clears the flag set by the write.
    EXPECT_EQ(fp().unflushed, 0);
    platform::FileFault fault;
    fault.op = platform::FileOp::kFlush;
    fault.nth = 1;
    platform::ScopedFileFault scoped(fault);
    // The first flush inside the fault's scope fails, and FileSub_Flush reports it.
    EXPECT_FALSE(FileSub_Flush(fp()));
}

// ---- Straight file reads and writes ------------------------------------------------------

TEST_F(FileImage, IndexBodySequentialAndWholeFileReadsAndWrites)
{
    std::string bytes(100, '\0');
    for (int i = 0; i < 100; ++i)
        bytes[i] = char(i);
    kvtest::WriteFile(Path("IMAGE.DTA"), bytes);
    ASSERT_TRUE(f_.Open(Path("IMAGE.DTA"), 64));
    char body[100];
    ASSERT_TRUE(FileSub_LeseIndexRumpf(fp(), body, 10, Ctx()));
    // The index body read starts at the file's byte 35, since byte i holds the value i.
    EXPECT_EQ(body[0], 35);
    char next[100];
    ASSERT_TRUE(FileSub_LeseSequentiell(fp(), next, 5, Ctx()));  // on from where the body read ended
    // The body read took bytes 35 to 44, so the sequential read goes on at 45.
    EXPECT_EQ(next[0], 45);
    // From 35 only 65 bytes remain, so asking for 70 fails with error 287.
    boxes_.ExpectContaining(ErrorText(287, {"70", "65", storage::PoolText(fp().fileName)}), ui::IDOK);
    EXPECT_FALSE(FileSub_LeseIndexRumpf(fp(), body, 70, Ctx()));
    boxes_.ExpectContaining(ErrorPrefix(207) + "10|0|", ui::IDOK);
    EXPECT_FALSE(FileSub_LeseSequentiell(fp(), next, 10, Ctx()));  // at the end now
    ASSERT_TRUE(FileSub_SchreibeGanzeDatei(fp(), "WHOLE", 5, Ctx()));
    // Byte 5 keeps its old value 5, so the whole-file write replaces the start but does not cut
    // the file.
    EXPECT_EQ(kvtest::ReadFile(Path("IMAGE.DTA")).substr(0, 6), std::string("WHOLE") + char(5));
    platform::FileFault fault;
    fault.nth = 1;
    boxes_.ExpectContaining(ErrorPrefix(294), ui::IDOK);
    platform::ScopedFileFault scoped(fault);
    EXPECT_FALSE(FileSub_SchreibeGanzeDatei(fp(), "WHOLE", 5, Ctx()));
}

TEST_F(FileImage, SelectionFileRangesAreReadAndWrittenAtTheirOffsets)
{
    const std::string name = Path("SEL.FIL");
    const platform::FileHandle h = platform::CreateFile(name, platform::kFileRead | platform::kFileWrite,
                                                        platform::kShareNone, platform::kCreateAlways, 0);
    ASSERT_NE(h, platform::kInvalidFileHandle);
    // Writing 4 bytes at 35 makes the file 39 bytes long.
    ASSERT_TRUE(FileSub_SchreibeFilBereich(h, name.c_str(), "ABCD", 35, 4, Ctx()));
    char out[4];
    ASSERT_TRUE(FileSub_LeseFilBereich(h, name.c_str(), out, 35, 4, Ctx()));
    EXPECT_EQ(std::string(out, 4), "ABCD");
    // Compared without the last three characters (two empty inserts and the closing bracket), so
    // only the start up to the file name must match.
    boxes_.ExpectContaining(ErrorText(206, {"4", "2", name}).substr(0, ErrorText(206, {"4", "2", name}).size() - 3),
                            ui::IDOK);
    // Only 2 of the 4 bytes exist past offset 37, hence error 206 with 4 and 2.
    EXPECT_FALSE(FileSub_LeseFilBereich(h, name.c_str(), out, 37, 4, Ctx()));
    platform::FileFault fault;
    fault.nth = 1;
    boxes_.ExpectContaining(ErrorPrefix(281), ui::IDOK);
    {
        platform::ScopedFileFault scoped(fault);
        EXPECT_FALSE(FileSub_SchreibeFilBereich(h, name.c_str(), "EF", 39, 2, Ctx()));
    }
    platform::CloseFile(h);
    // A handle that is gone fails where the positioning fails, not the transfer.
    boxes_.ExpectContaining(ErrorPrefix(297), ui::IDOK);
    EXPECT_FALSE(FileSub_SchreibeFilBereich(h, name.c_str(), "EF", 39, 2, Ctx()));
    boxes_.ExpectContaining(ErrorPrefix(278), ui::IDOK);
    EXPECT_FALSE(FileSub_LeseFilBereich(h, name.c_str(), out, 35, 4, Ctx()));
}

}  // namespace
}  // namespace bftest
