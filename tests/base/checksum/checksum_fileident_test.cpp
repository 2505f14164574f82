/*
 * Tests GetFileIdent, which reads a file in pieces and fills a FileIdent with two 64-bit CRCs, a
 * byte sum, the size and the file times. The expected sums come from a single UpdateFileChecksums
 * call over the whole content. The tests also cover an empty file, a missing file and a file the
 * call refuses because of its size.
 */
#include "base/checksum/checksum.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/files/file.h"
#include "platform/settings.h"
#include "support/tempdir.h"

namespace {

struct Sums {
    uint64_t crc1, crc2;
    uint32_t sum;
};

Sums OnePass(const std::string& bytes)
{
    Sums s{};
    // The start flag is set, so the zero-initialised fields serve only as outputs.
    UpdateFileChecksums(bytes.data(), bytes.size(), s.crc1, s.crc2, s.sum, true);
    return s;
}

}  // namespace

TEST(FileIdent, SumsAndTimesOfAFileReadInPieces)
{
    kvtest::TempDir dir;
    // Maps the T: drive prefix used in the paths below to the temporary directory. The mapping is
    // removed at the end of the test.
    platform::SetSetting("DRIVE_T", dir.str());
    // Larger than the read piece, with a tail that is not a whole piece.
    std::string content;
    // A varied byte pattern, so that a piece read twice or skipped changes the sums.
    for (size_t i = 0; i < 600'000; ++i)
        content += static_cast<char>((i * 131) ^ (i >> 7));
    kvtest::WriteFile(dir / "Korvandi64.exe", content);
    platform::FileTime lastWrite = 133'000'000'000'000'000ULL;
    platform::FileHandle h = platform::CreateFile("T:\\Korvandi64.exe", platform::kFileWriteAttributes,
                                                  platform::kShareRead, platform::kOpenExisting, 0);
    ASSERT_NE(h, platform::kInvalidFileHandle);
    ASSERT_TRUE(platform::SetFileTime(h, nullptr, nullptr, &lastWrite));
    platform::CloseFile(h);

    FileIdent ident;
    // The file is still found when the name is given in upper case.
    ASSERT_TRUE(GetFileIdent("T:\\KORVANDI64.EXE", ident, 0, 0));
    Sums want = OnePass(content);
    EXPECT_EQ(ident.Crc64_1(), want.crc1);
    EXPECT_EQ(ident.Crc64_2(), want.crc2);
    EXPECT_EQ(ident.ByteSumme(), want.sum);
    EXPECT_EQ(ident.Size(), content.size());
    EXPECT_EQ(ident.LastWriteTime(), lastWrite);
    EXPECT_NE(ident.CreationTime(), 0u);
    EXPECT_EQ(ident.IdentMB(), 0);
    platform::UnsetSetting("DRIVE_T");
}

TEST(FileIdent, EmptyAndMissingFiles)
{
    kvtest::TempDir dir;
    kvtest::WriteFile(dir / "empty", "");
    FileIdent ident;
    ASSERT_TRUE(GetFileIdent(dir / "empty", ident, 0, 0));
    // With no bytes, both CRC registers keep their all-ones start value and the sum stays 0.
    EXPECT_EQ(ident.Crc64_1(), ~0ULL);
    EXPECT_EQ(ident.Crc64_2(), ~0ULL);
    EXPECT_EQ(ident.ByteSumme(), 0u);
    EXPECT_EQ(ident.Size(), 0u);

    // Fills the ident with a pattern first, so the checks below show that the failed call clears
    // every field instead of leaving old bytes.
    std::memset(ident.bytes, 0x55, sizeof ident.bytes);
    EXPECT_FALSE(GetFileIdent(dir / "missing", ident, 0, 0));
    EXPECT_EQ(ident.Crc64_1(), ~0ULL);
    EXPECT_EQ(ident.Crc64_2(), ~0ULL);
    EXPECT_EQ(ident.ByteSumme(), 0u);
    EXPECT_EQ(ident.Size(), 0u);
    EXPECT_EQ(ident.LastWriteTime(), 0u);
}

TEST(FileIdent, FilesTooLargeKeepTheirSizeOnly)
{
    kvtest::TempDir dir;
    std::string path = dir / "big";
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(::ftruncate(fileno(f), 999'999'999), 0);  // sparse: no disk used
        std::fclose(f);
    }
    FileIdent ident;
    // The call fails at this size but still records the size, while the sums and times keep their
    // empty values.
    EXPECT_FALSE(GetFileIdent(path, ident, 0, 0));
    EXPECT_EQ(ident.Size(), 999'999'999u);
    EXPECT_EQ(ident.Crc64_1(), ~0ULL);
    EXPECT_EQ(ident.ByteSumme(), 0u);
    EXPECT_EQ(ident.LastWriteTime(), 0u);
}
