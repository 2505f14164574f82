// Icon files: the 16 x 16 4-bit layout, directory checks, size bytes of 0, frames.
#include <gtest/gtest.h>

#include <cstring>

#include "image_support.h"
#include "images/imageicon.h"
#include "platform/byteorder.h"

using images::ImageMemoryStream;

using namespace imagetest;

namespace {

TEST(Icon, SixteenBySixteenFourBitLayout)
{
    auto image = RandomImage(16, 16, 4, 7);
    const Bytes f = WriteBytes(*image, kImageTypeIcon);
    // The expected 318 bytes are 6 header bytes and one 16-byte directory entry (22), a 40-byte
    // info header, 16 palette entries of 4 bytes (64), 16 rows of 8 pixel bytes (128), and 16 mask
    // rows of 4 bytes, since 16 one-bit pixels are padded to 32 bits (64).
    ASSERT_EQ(f.size(), 22u + 40 + 64 + 128 + 64);
    // The reserved word must be 0, the type 1, and the image count 1.
    EXPECT_EQ(platform::LoadLE16(f.data()), 0);
    EXPECT_EQ(platform::LoadLE16(f.data() + 2), 1);
    EXPECT_EQ(platform::LoadLE16(f.data() + 4), 1);
    EXPECT_EQ(f[6], 16);
    EXPECT_EQ(f[7], 16);
    EXPECT_EQ(f[8], 16) << "colour count";
    // The writer leaves the planes field of the directory entry at 0.
    EXPECT_EQ(platform::LoadLE16(f.data() + 10), 0) << "planes";
    EXPECT_EQ(platform::LoadLE16(f.data() + 12), 4) << "bits";
    // The image size counts everything after the 22-byte header and directory: 318 - 22 = 296.
    EXPECT_EQ(platform::LoadLE32(f.data() + 14), 318u - 22) << "bytes of the image";
    EXPECT_EQ(platform::LoadLE32(f.data() + 18), 22u);
    EXPECT_EQ(platform::LoadLE32(f.data() + 22), 40u);
    // The info header stores twice the height because the colour rows and the mask rows are
    // counted together.
    EXPECT_EQ(platform::LoadLE32s(f.data() + 30), 32) << "double height";
    // The palette starts right after the info header, at 22 + 40 = 62, and the pixel rows follow
    // it at 62 + 64 = 126.
    EXPECT_EQ(std::memcmp(f.data() + 62, image->GetPalette(), 64), 0);
    EXPECT_EQ(std::memcmp(f.data() + 126, image->GetBits(), 128), 0);

    auto back = ReadBytes(f, kImageTypeIcon);
    ASSERT_TRUE(back);
    ExpectSameImage(*back, *image);
    EXPECT_EQ(back->GetFrameCount(), 1);
    // The Qt decoder is a second, independent reader of the same bytes.
    ExpectSamePicture(*back, QtDecode(f, "ICO"));
}

TEST(Icon, MasksOfOtherWidthsAreWholeRowsOfOneBit)
{
    for (int32_t side : {1, 3, 8, 32, 255}) {
        for (uint16_t bits : {1, 8}) {
            auto image = RandomImage(side, side, bits, uint32_t(side));
            const Bytes f = WriteBytes(*image, kImageTypeIcon);
            // Each mask row is one bit per pixel, rounded up to 4 bytes. For side 3 that is 4
            // bytes a row, 12 in all; for side 255 it is 32 bytes a row.
            const size_t mask = size_t((side + 31) / 32 * 4) * size_t(side);
            // 4u << bits is the palette size, 4 bytes for each of 2^bits colours, so 1024 bytes at
            // 8 bits.
            EXPECT_EQ(f.size(), 22u + 40 + (4u << bits) + image->GetRowWidth() * size_t(side) + mask);
            auto back = ReadBytes(f, kImageTypeIcon);
            ASSERT_TRUE(back);
            ExpectSameImage(*back, *image);
            ExpectSamePicture(*back, QtDecode(f, "ICO"));
        }
    }
}

TEST(Icon, ImagesAnIconCannotHoldAreRefused)
{
    // The refused cases are a width of 300, a height of 256 and a depth of 24 bits.
    for (auto [w, h, bits] : {std::tuple{300, 10, 8}, std::tuple{10, 256, 4}, std::tuple{16, 16, 24}}) {
        auto image = RandomImage(w, h, uint16_t(bits), 1);
        ImageMemoryStream out;
        EXPECT_FALSE(image->WriteByType(out, kImageTypeIcon));
        EXPECT_STREQ(image->GetErrorText(), "Can't save this image as icon");
        // A refused image must leave the stream empty, not hold a partial file.
        EXPECT_TRUE(out.Bytes().empty());
    }
}

// An icon file of several images, each given as (width byte, height byte, bits,
// pixel width, pixel height).
Bytes IconFile(const std::vector<std::tuple<uint8_t, uint8_t, uint16_t, int32_t, int32_t>>& images)
{
    // The header and directory start zeroed, so the reserved word and the unset entry fields stay
    // 0.
    Bytes f(6 + 16 * images.size(), 0);
    platform::StoreLE16(f.data() + 2, 1);
    platform::StoreLE16(f.data() + 4, uint16_t(images.size()));
    for (size_t i = 0; i < images.size(); ++i) {
        const auto [wb, hb, bits, w, h] = images[i];
        uint8_t* e = f.data() + 6 + 16 * i;
        e[0] = wb;
        e[1] = hb;
        // The colour count byte is 16 only for 4-bit images and 0 otherwise.
        e[2] = bits == 4 ? 16 : 0;
        platform::StoreLE16(e + 6, bits);
        // Each image's offset is the file's current end, because its data is appended next.
        platform::StoreLE32(e + 12, uint32_t(f.size()));
        const size_t start = f.size();
        f.resize(start + 40, 0);
        platform::StoreLE32(f.data() + start, 40);
        platform::StoreLE32(f.data() + start + 4, uint32_t(w));
        platform::StoreLE32(f.data() + start + 8, uint32_t(2 * h));
        platform::StoreLE16(f.data() + start + 12, 1);
        platform::StoreLE16(f.data() + start + 14, bits);
        // Palette entry c is (c, 2c, 3c, 0), with each value cut to a byte.
        if (bits <= 8)
            for (uint32_t c = 0; c < (1u << bits); ++c)
                for (int k = 0; k < 4; ++k)
                    f.push_back(uint8_t(k == 3 ? 0 : c * (k + 1)));
        const size_t row = size_t((w * bits + 31) / 32 * 4);
        for (size_t r = 0; r < row * size_t(h); ++r)
            f.push_back(uint8_t(i * 16 + r % 7));
        f.resize(f.size() + size_t((w + 31) / 32 * 4) * size_t(h), 0);
    }
    return f;
}

TEST(Icon, SizeByteZeroMeans256)
{
    // Both size bytes are 0 while the info header says 256 x 256.
    const Bytes f = IconFile({{0, 0, 8, 256, 256}});
    auto image = ReadBytes(f, kImageTypeIcon);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetWidth(), 256u);
    EXPECT_EQ(image->GetHeight(), 256u);
    ExpectSamePicture(*image, QtDecode(f, "ICO"));
}

TEST(Icon, TheFrameNumberPicksTheImage)
{
    const Bytes f = IconFile({{16, 16, 4, 16, 16}, {8, 4, 8, 8, 4}, {2, 2, 32, 2, 2}});
    CImageIcon reader;
    // Frame numbers count from 0, so 1 picks the 8 x 4 image.
    reader.SetFrameNumber(1);
    ImageMemoryStream in(f);
    ASSERT_TRUE(reader.ReadImage(in));
    EXPECT_EQ(reader.GetFrameCount(), 3);
    EXPECT_EQ(reader.GetWidth(), 8u);
    EXPECT_EQ(reader.GetHeight(), 4u);
    EXPECT_EQ(reader.GetPixelIndex(0, 0), 16 + 0);

    CImageIcon third;
    third.SetFrameNumber(2);
    ImageMemoryStream in3(f);
    ASSERT_TRUE(third.ReadImage(in3));
    EXPECT_EQ(third.GetBitsPerPixel(), 24) << "32-bit images lose their alpha";

    CImageIcon beyond;
    beyond.SetFrameNumber(3);
    ImageMemoryStream in4(f);
    // Frame 3 is past the three images, so the read fails, but the count is still 3.
    EXPECT_FALSE(beyond.ReadImage(in4));
    EXPECT_EQ(beyond.GetFrameCount(), 3);
}

TEST(Icon, DirectoryAndDataAreChecked)
{
    const Bytes good = IconFile({{4, 4, 8, 4, 4}});
    struct Case {
        const char* reason;
        Bytes file;
        const char* error;
    };
    std::vector<Case> cases;
    {
        Bytes f = good;
        // Offset 2 is the low byte of the type word.
        f[2] = 2;  // a cursor file
        cases.push_back({"type 2", f, ""});
    }
    {
        Bytes f = good;
        f[0] = 1;
        cases.push_back({"reserved not 0", f, ""});
    }
    {
        Bytes f = good;
        // Cutting 40 bytes removes the 16 mask bytes, the 16 pixel bytes and the last 8 palette
        // bytes.
        f.resize(f.size() - 40);
        cases.push_back({"pixels cut short", f, "Icon file is truncated"});
    }
    {
        Bytes f = good;
        // 5000 entries would need 6 + 80000 bytes of directory.
        platform::StoreLE16(f.data() + 4, 5000);
        cases.push_back({"more entries than the file holds", f, "Icon file is truncated"});
    }
    {
        Bytes f = good;
        // Offset 18 is the image-offset field of the first entry.
        platform::StoreLE32(f.data() + 6 + 12, 0x7FFFFFF0);
        cases.push_back({"an image offset beyond the file", f, "Icon file is truncated"});
    }
    {
        Bytes f = good;
        const uint8_t png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
        // The signature goes at 22, where the only image's data starts.
        std::memcpy(f.data() + 22, png, 8);
        cases.push_back({"an image stored as PNG", f, "PNG icons are not supported"});
    }
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(ReadBytes(c.file, kImageTypeIcon, &error)) << c.reason;
        // The two directory cases expect no error text at all.
        EXPECT_EQ(error, c.error) << c.reason;
    }
}

TEST(Icon, WriteErrorsAreReported)
{
    // This 16 x 16 8-bit icon needs 22 + 40 + 1024 + 256 + 64 = 1406 bytes.
    auto image = RandomImage(16, 16, 8, 3);
    FailingStream out(100);
    EXPECT_FALSE(image->WriteByType(out, kImageTypeIcon));
    EXPECT_STREQ(image->GetErrorText(), "Write Error in icon file");
}

}  // namespace
