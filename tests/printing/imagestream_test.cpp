// The streams of the image classes, and writing an image file anew through a
// temporary file: a failure or a kill at any step leaves the old file whole.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <random>

#include "image_support.h"
#include "platform/error.h"
#include "platform/files/filefault.h"
#include "support/tempdir.h"

using images::ImageFileStream;
using images::ImageMemoryStream;
using images::ImageStream;

using namespace imagetest;

namespace {

TEST(MemoryStream, ReadsWritesAndSeeksLikeAFile)
{
    ImageMemoryStream s;
    EXPECT_EQ(s.Write("abcdef", 6), 6u);
    EXPECT_TRUE(s.Seek(2, ImageStream::kBegin));
    EXPECT_EQ(s.Write("XY", 2), 2u);
    EXPECT_TRUE(s.Seek(-1, ImageStream::kEnd));
    // After the overwrite the content is "abXYef", and kEnd with -1 lands on its last byte.
    EXPECT_EQ(s.ReadByte(), 'f');
    EXPECT_EQ(s.ReadByte(), -1);
    // From position 6, -10 would land before the start, so the seek is refused.
    EXPECT_FALSE(s.Seek(-10, ImageStream::kCurrent));
    // A seek past the end succeeds, with nothing left to read there.
    EXPECT_TRUE(s.Seek(10, ImageStream::kBegin));
    EXPECT_EQ(s.Remaining(), 0);
    // Writing at 10 grows the stream to 11 bytes. Only the first six are checked, so the content
    // of the gap is not tested.
    EXPECT_EQ(s.Write("z", 1), 1u);
    EXPECT_EQ(s.Size(), 11);
    EXPECT_EQ(s.Text().substr(0, 6), "abXYef");
}

std::string RandomContent(size_t n, uint32_t variant)
{
    // Seeded by variant, so each call with the same arguments gives the same bytes.
    std::mt19937 rng(variant);
    std::string s(n, 0);
    for (char& c : s)
        c = char(rng());
    return s;
}

TEST(FileStream, ReadsAcrossItsBufferWithSeeks)
{
    kvtest::TempDir dir;
    // Three whole buffers plus 123 bytes, so random reads start in every buffer, cross buffer
    // boundaries and run into the short end.
    const std::string content = RandomContent(3 * ImageFileStream::kBufferSize + 123, 1);
    kvtest::WriteFile(dir / "data.bin", content);
    ImageFileStream s;
    ASSERT_TRUE(s.OpenRead(dir / "data.bin"));
    EXPECT_EQ(s.Size(), int64_t(content.size()));
    std::mt19937 rng(2);
    for (int i = 0; i < 200; ++i) {
        const size_t at = rng() % content.size();
        // Every tenth read asks for two buffers' worth at once, more than the buffer holds.
        const size_t n = (i % 10 == 0) ? 2 * ImageFileStream::kBufferSize : rng() % 3000;
        ASSERT_TRUE(s.Seek(int64_t(at), ImageStream::kBegin));
        std::string got(n, 0);
        const size_t k = s.Read(got.data(), n);
        // A read near the end returns only what is left, the smaller of n and the remaining
        // length.
        ASSERT_EQ(k, std::min(n, content.size() - at));
        ASSERT_EQ(got.substr(0, k), content.substr(at, k)) << at << "+" << n;
    }
    // HasError is checked before the refused write, so the test does not show whether that write
    // sets the error.
    EXPECT_FALSE(s.HasError());
    EXPECT_EQ(s.Write("x", 1), 0u) << "a stream opened for reading writes nothing";
}

TEST(FileStream, AMissingFileIsNotOpened)
{
    kvtest::TempDir dir;
    ImageFileStream s;
    EXPECT_FALSE(s.OpenRead(dir / "none.bmp"));
    EXPECT_EQ(platform::GetLastError(), 2u);
    CMUImage image;
    EXPECT_FALSE(image.ReadFromPath(dir / "none.bmp", kImageTypeBMP));
    EXPECT_STREQ(image.GetErrorText(), "Can't open file");
}

TEST(FileStream, ReplacingWritesTheTargetOnlyAtCommit)
{
    kvtest::TempDir dir;
    const std::string target = dir / "out.bin";
    kvtest::WriteFile(target, "old");
    const std::string content = RandomContent(2 * ImageFileStream::kBufferSize + 7, 3);
    {
        ImageFileStream s;
        ASSERT_TRUE(s.OpenReplace(target));
        // Written out of order, and read back in between, as the TIFF writer does.
        ASSERT_TRUE(s.Seek(100, ImageStream::kBegin));
        ASSERT_TRUE(s.WriteAll(content.data() + 100, content.size() - 100));
        ASSERT_TRUE(s.Seek(0, ImageStream::kBegin));
        ASSERT_TRUE(s.WriteAll(content.data(), 100));
        char probe[5] = {};
        // Bytes 98 and 99 come from the second write and 100 to 102 from the first, so the read
        // spans both.
        ASSERT_TRUE(s.Seek(98, ImageStream::kBegin));
        ASSERT_EQ(s.Read(probe, 5), 5u);
        EXPECT_EQ(std::string(probe, 5), content.substr(98, 5));
        // While the stream is open the target still holds "old"; the data is held apart until
        // Commit.
        EXPECT_EQ(kvtest::ReadFile(target), "old") << "nothing replaced before the commit";
        ASSERT_TRUE(s.Commit());
    }
    EXPECT_EQ(kvtest::ReadFile(target), content);
    // After the commit no temporary file is left.
    EXPECT_FALSE(std::filesystem::exists(ImageFileStream::TemporaryName(target)));

    {
        ImageFileStream s;
        ASSERT_TRUE(s.OpenReplace(target));
        ASSERT_TRUE(s.WriteAll("new", 3));
    }  // no commit
    // Destroying the stream without Commit drops what it wrote and leaves the committed content in
    // place.
    EXPECT_EQ(kvtest::ReadFile(target), content);
    EXPECT_FALSE(std::filesystem::exists(ImageFileStream::TemporaryName(target)));
}

TEST(WriteToPath, WritesEveryTypeAndReadsItBack)
{
    kvtest::TempDir dir;
    // Alive over the whole loop, so boxes raised by the TIFF reader go to it and are answered with
    // OK.
    RecordedBoxes boxes;
    for (int32_t type : {kImageTypeBMP, kImageTypeGIF, kImageTypePNG, kImageTypeIcon, kImageTypeTIFF}) {
        // The type doubles as the seed, so each format gets a different picture.
        auto image = RandomImage(40, 30, 8, uint32_t(type));
        const std::string path = dir / ("image" + std::to_string(type));
        ASSERT_TRUE(image->WriteToPath(path, type)) << type << ": " << image->GetErrorText();
        CMUImage back(path, type);
        ASSERT_TRUE(back.IsValid()) << type << ": " << back.GetErrorText();
        for (int32_t y = 0; y < 30; ++y)
            for (int32_t x = 0; x < 40; ++x)
                ASSERT_EQ(back.GetPixelColor(x, y), image->GetPixelColor(x, y)) << type;
    }
    // JPEG is lossy, so only the width of the big 24-bit picture is checked after reading it back.
    auto big = RandomImage(700, 500, 24, 9);
    ASSERT_TRUE(big->WriteToPath(dir / "big.jpg", kImageTypeJPEG));
    CMUImage jpeg(dir / "big.jpg", kImageTypeJPEG);
    EXPECT_EQ(jpeg.GetWidth(), 700u);
}

// One step to make fail: the file operation, which call of it (1 for the first), and the text
// naming the case in failure messages.
struct FaultCase {
    platform::FileOp op;
    uint32_t nth;
    const char* reason;
};

TEST(WriteToPath, AFailureAtAnyStepLeavesTheOldFile)
{
    kvtest::TempDir dir;
    const std::string target = dir / "keep.png";
    auto old = RandomImage(30, 30, 24, 1);
    ASSERT_TRUE(old->WriteToPath(target, kImageTypePNG));
    const std::string before = kvtest::ReadFile(target);
    // At 600x400 and 24 bits the PNG needs several buffers of writes, so a third write exists to
    // fail.
    auto image = RandomImage(600, 400, 24, 2);  // several buffers of writes

    const FaultCase cases[] = {
        {platform::FileOp::kWrite, 1, "the first write"},
        {platform::FileOp::kWrite, 3, "a later write"},
        {platform::FileOp::kFlush, 1, "the flush to the disk"},
        {platform::FileOp::kRename, 1, "the rename over the old file"},
    };
    for (const FaultCase& c : cases) {
        platform::FileFault fault;
        fault.op = c.op;
        fault.nth = c.nth;
        // The fault lasts only for this iteration; the scoped object ends it before the next case.
        platform::ScopedFileFault scoped(fault);
        EXPECT_FALSE(image->WriteToPath(target, kImageTypePNG)) << c.reason;
        EXPECT_STRNE(image->GetErrorText(), "") << c.reason;
        // One hit shows the fault was actually reached, so the failure came from it.
        EXPECT_EQ(platform::FileFaultHits(), 1u) << c.reason;
        EXPECT_EQ(kvtest::ReadFile(target), before) << c.reason;
        EXPECT_FALSE(std::filesystem::exists(ImageFileStream::TemporaryName(target))) << c.reason;
    }
    // Without a fault the same write succeeds and changes the file, so the failures above came
    // from the faults and not from the image.
    ASSERT_TRUE(image->WriteToPath(target, kImageTypePNG));
    EXPECT_NE(kvtest::ReadFile(target), before);
}

TEST(WriteToPath, AKillAtAnyStepLeavesTheOldFileOrTheNewOne)
{
    // With the threadsafe style, gtest runs the death-test child by re-executing the test binary
    // instead of forking the current state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    kvtest::TempDir dir;
    const std::string target = dir / "keep.bmp";
    auto old = RandomImage(30, 30, 8, 1);
    ASSERT_TRUE(old->WriteToPath(target, kImageTypeBMP));
    const std::string before = kvtest::ReadFile(target);
    auto image = RandomImage(500, 400, 24, 2);
    ImageMemoryStream expected;
    // The memory writer gives the bytes the file must hold after an undisturbed write.
    ASSERT_TRUE(image->WriteByType(expected, kImageTypeBMP));
    const std::string after = expected.Text();

    const FaultCase cases[] = {
        {platform::FileOp::kWrite, 1, "before the first write"},
        {platform::FileOp::kWrite, 2, "between writes"},
        {platform::FileOp::kFlush, 1, "before the flush"},
        {platform::FileOp::kRename, 1, "before the rename"},
    };
    for (const FaultCase& c : cases) {
        for (auto action : {platform::FaultAction::kStop, platform::FaultAction::kTornStop}) {
            if (action == platform::FaultAction::kTornStop && c.op != platform::FileOp::kWrite)
                continue;  // only a write can be torn
            // The child must die by SIGKILL from the fault. If the write runs through, _Exit(0)
            // ends the child normally and the expectation fails.
            EXPECT_EXIT(
                {
                    platform::FileFault fault;
                    fault.op = c.op;
                    fault.nth = c.nth;
                    fault.action = action;
                    platform::SetFileFault(fault);
                    image->WriteToPath(target, kImageTypeBMP);
                    std::_Exit(0);  // the fault did not come
                },
                ::testing::KilledBySignal(SIGKILL), "")
                << c.reason;
            // Every stop at each of these steps, torn or not, leaves the old bytes at the target.
            EXPECT_EQ(kvtest::ReadFile(target), before) << c.reason;
            // A killed child can leave its temporary file behind; removing it gives each case the
            // same start.
            std::filesystem::remove(ImageFileStream::TemporaryName(target));
        }
    }
    ASSERT_TRUE(image->WriteToPath(target, kImageTypeBMP));
    // Writing through the file path gives exactly the bytes the memory stream got.
    EXPECT_EQ(kvtest::ReadFile(target), after);
}

TEST(WriteToPath, ATemporaryFileThatCannotBeMadeIsReported)
{
    kvtest::TempDir dir;
    auto image = RandomImage(4, 4, 8, 1);
    // The folder does not exist, so the temporary file can't be created, and the error is the
    // open-for-writing text.
    EXPECT_FALSE(image->WriteToPath(dir / "no/such/folder/x.bmp", kImageTypeBMP));
    EXPECT_STREQ(image->GetErrorText(), "Can't open file for writing");
}

}  // namespace
