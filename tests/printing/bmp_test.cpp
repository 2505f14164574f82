// BMP files: byte-exact round trips, the OS/2 form, and every size, count and
// offset of a file checked before it is used.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "image_support.h"
#include "images/imagebmp.h"
#include "platform/byteorder.h"

using images::ImageMemoryStream;

using namespace imagetest;

namespace {

// These helpers store little-endian values at a byte offset without checking bounds. The buffer
// must already be long enough.
void Put16(Bytes& b, size_t at, uint16_t v) { platform::StoreLE16(b.data() + at, v); }
void Put32(Bytes& b, size_t at, uint32_t v) { platform::StoreLE32(b.data() + at, v); }

// A BMP file by hand: file header, an info header of `headerSize` bytes (40 to
// 124), `masks` behind a 40-byte header, the palette and the pixel bytes.
struct HandBmp {
    uint32_t headerSize = 40;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bits = 8;
    uint32_t compression = 0;
    uint32_t clrUsed = 0;
    uint32_t sizeImage = 0;
    Bytes masks;
    Bytes palette;  // 4 bytes per entry
    Bytes pixels;
    bool zeroOffset = false;

    // The buffer first gets room for a full 40-byte header so that every field up to offset 54 can
    // be written. It is then cut to the declared size, which is how a 20-byte header is made.
    // Masks go inside headers of 52 bytes or more, or after a 40-byte header. The data offset is
    // taken after the palette and the file size after the pixels, so later cuts leave both stale.
    Bytes Make() const
    {
        Bytes f(14 + std::max<uint32_t>(headerSize, 40), 0);
        f[0] = 'B';
        f[1] = 'M';
        Put32(f, 14, headerSize);
        Put32(f, 18, uint32_t(width));
        Put32(f, 22, uint32_t(height));
        Put16(f, 26, 1);
        Put16(f, 28, bits);
        Put32(f, 30, compression);
        Put32(f, 34, sizeImage);
        Put32(f, 46, clrUsed);
        if (headerSize >= 52 && !masks.empty())
            std::memcpy(f.data() + 54, masks.data(), masks.size());
        f.resize(14 + headerSize);
        if (headerSize == 40)
            f.insert(f.end(), masks.begin(), masks.end());
        f.insert(f.end(), palette.begin(), palette.end());
        Put32(f, 10, zeroOffset ? 0 : uint32_t(f.size()));
        f.insert(f.end(), pixels.begin(), pixels.end());
        Put32(f, 2, uint32_t(f.size()));
        return f;
    }
};

TEST(Bmp, RoundTripIsByteExactAtEveryDepth)
{
    struct Case {
        int32_t w, h;
        uint16_t bits;
    };
    const Case cases[] = {{1, 1, 1}, {13, 5, 1}, {7, 3, 4}, {33, 2, 4}, {5, 7, 8}, {64, 3, 8}, {3, 3, 24}, {17, 9, 24}};
    // Each case gets its own variant, so every depth is tried with different random content.
    uint32_t variant = 10;
    for (const Case& c : cases) {
        auto image = RandomImage(c.w, c.h, c.bits, ++variant);
        const Bytes first = WriteBytes(*image, kImageTypeBMP);
        // The written file is the 14-byte file header followed by exactly the image's block.
        ASSERT_EQ(first.size(), 14u + size_t(image->GetBlockSize()));
        auto back = ReadBytes(first, kImageTypeBMP);
        ASSERT_TRUE(back) << c.bits << " bits";
        ExpectSameImage(*back, *image);
        // Writing the read-back image must reproduce the same bytes. This catches fields the
        // reader drops or changes, not just differences in the pixels.
        EXPECT_EQ(WriteBytes(*back, kImageTypeBMP), first) << c.w << "x" << c.h << " at " << c.bits;
        ExpectSamePicture(*back, QtDecode(first, "BMP"));
    }
}

TEST(Bmp, FileHeaderFields)
{
    auto image = RandomImage(3, 2, 4, 3);
    const Bytes f = WriteBytes(*image, kImageTypeBMP);
    EXPECT_EQ(f[0], 'B');
    EXPECT_EQ(f[1], 'M');
    EXPECT_EQ(platform::LoadLE32(f.data() + 2), f.size());
    EXPECT_EQ(platform::LoadLE32(f.data() + 6), 0u) << "reserved fields";
    // A 4-bit image has 16 palette entries of 4 bytes, so the data starts at 14 + 40 + 64 = 118.
    EXPECT_EQ(platform::LoadLE32(f.data() + 10), 14u + 40 + 16 * 4);
}

TEST(Bmp, NotBmSetsTheStreamBackAndSaysSo)
{
    Bytes f = WriteBytes(*RandomImage(2, 2, 8, 1), kImageTypeBMP);
    f[1] = 'A';
    CImageBMP reader;
    ImageMemoryStream in(f);
    EXPECT_FALSE(reader.ReadImage(in));
    EXPECT_STREQ(reader.GetErrorText(), "Type is not BFT_BITMAP");
    // After the refusal the stream is back at 0, so another reader can try the same bytes.
    EXPECT_EQ(in.Tell(), 0);
}

TEST(Bmp, Os2FormReadsLikeItsWindowsTwin)
{
    auto image = RandomImage(6, 4, 4, 5);
    const Bytes windows = WriteBytes(*image, kImageTypeBMP);
    // The OS/2 form: a 12-byte header with 16-bit sizes and 3-byte palette entries.
    Bytes os2(14 + 12, 0);
    os2[0] = 'B';
    os2[1] = 'M';
    // Offsets 18, 20, 22 and 24 hold width, height, planes and bits as 16-bit values. Each palette
    // entry keeps only the low three bytes of the image's entry.
    Put32(os2, 14, 12);
    Put16(os2, 18, 6);
    Put16(os2, 20, 4);
    Put16(os2, 22, 1);
    Put16(os2, 24, 4);
    for (int i = 0; i < 16; ++i) {
        const uint32_t e = image->GetPaletteEntry(i);
        os2.push_back(uint8_t(e));
        os2.push_back(uint8_t(e >> 8));
        os2.push_back(uint8_t(e >> 16));
    }
    Put32(os2, 10, uint32_t(os2.size()));
    os2.insert(os2.end(), image->GetBits(), image->GetBits() + image->GetHeader().SizeImage());
    Put32(os2, 2, uint32_t(os2.size()));

    auto fromOs2 = ReadBytes(os2, kImageTypeBMP);
    auto fromWindows = ReadBytes(windows, kImageTypeBMP);
    ASSERT_TRUE(fromOs2);
    ASSERT_TRUE(fromWindows);
    ExpectSameImage(*fromOs2, *fromWindows);
    ExpectSamePicture(*fromOs2, QtDecode(os2, "BMP"));
}

TEST(Bmp, TopDownRowsAreTurnedTheRightWayUp)
{
    auto image = RandomImage(5, 3, 24, 8);
    Bytes f = WriteBytes(*image, kImageTypeBMP);
    // The same rows in the other order with a negative height.
    const size_t rowWidth = image->GetRowWidth();
    const size_t data = platform::LoadLE32(f.data() + 10);
    for (size_t r = 0; r < 3; ++r)
        std::memcpy(f.data() + data + r * rowWidth, image->GetBits() + (2 - r) * rowWidth, rowWidth);
    Put32(f, 22, uint32_t(-3));
    auto back = ReadBytes(f, kImageTypeBMP);
    ASSERT_TRUE(back);
    ExpectSameImage(*back, *image);
    ExpectSamePicture(*back, QtDecode(f, "BMP"));
}

struct BadBmp {
    const char* reason;
    HandBmp file;
    // The cut is applied after Make, so the size in the file header still reports the uncut
    // length.
    size_t cut;  // bytes taken off the end
    const char* error;
};

// The palette is 4 << bits bytes, for example 1024 bytes for 8 bits. Rows are padded to 4 bytes: 3
// pixels at 8 bits gives (24 + 31) / 32 * 4 = 4 bytes per row. A height of 0 gives no pixel bytes,
// which the "palette cut short" case uses to cut 300 bytes from the palette itself.
HandBmp Plain(int32_t w, int32_t h, uint16_t bits)
{
    HandBmp b;
    b.width = w;
    b.height = h;
    b.bits = bits;
    if (bits <= 8)
        b.palette.assign(4u << bits, 0x11);
    b.pixels.assign(size_t(((w * bits + 31) / 32) * 4) * size_t(h < 0 ? -h : h), 0x22);
    return b;
}

TEST(Bmp, BadFilesAreRefusedWithAText)
{
    std::vector<BadBmp> cases;
    cases.push_back({"pixel rows cut short", Plain(8, 8, 8), 5, "BMP file is truncated"});
    cases.push_back({"palette cut short", Plain(8, 0, 8), 300, "BMP file is truncated"});
    {
        HandBmp b = Plain(2, 2, 8);
        // The width-by-height product does not fit 32 bits. The file is only a few bytes long, so
        // it must be found truncated without the product wrapping around.
        b.width = 0x7FFFFFFF;
        b.height = 0x7FFFFFFF;
        cases.push_back({"a size whose product overflows, with a tiny file", b, 0, "BMP file is truncated"});
    }
    {
        HandBmp b = Plain(2, 2, 8);
        b.height = INT32_MIN;
        cases.push_back({"the one negative height without a positive twin", b, 0, "Invalid BMP size"});
    }
    {
        HandBmp b = Plain(2, 2, 8);
        b.width = -2;
        cases.push_back({"a negative width", b, 0, "Invalid BMP size"});
    }
    {
        HandBmp b = Plain(4, 2, 8);
        b.compression = 1;
        cases.push_back({"run-length coded rows", b, 0, "Compressed BMP files are not supported"});
    }
    {
        HandBmp b = Plain(4, 2, 4);
        b.compression = 2;
        cases.push_back({"4-bit run-length coded rows", b, 0, "Compressed BMP files are not supported"});
    }
    {
        HandBmp b = Plain(4, 2, 8);
        b.bits = 2;
        cases.push_back({"2 bits per pixel", b, 0, "Unsupported BMP depth"});
    }
    {
        HandBmp b = Plain(4, 2, 8);
        b.headerSize = 20;
        cases.push_back({"a header size of no known form", b, 0, "Unsupported BMP header"});
    }
    {
        HandBmp b = Plain(4, 4, 24);
        b.width = 40000;
        b.height = 40000;
        // At 24 bits, 40000 rows of 120000 bytes need about 4.8 GB. The reader must compare this
        // with the file size rather than allocate.
        cases.push_back({"a large image in a small file: refused before any block", b, 0, "BMP file is truncated"});
    }
    for (const BadBmp& c : cases) {
        Bytes f = c.file.Make();
        f.resize(f.size() - c.cut);
        // The image starts at 1 x 1. A refused file must leave that width in place.
        CMUImage image(1, 1, 8);
        ImageMemoryStream in(f);
        EXPECT_FALSE(image.ReadByType(in, kImageTypeBMP)) << c.reason;
        EXPECT_STREQ(image.GetErrorText(), c.error) << c.reason;
        EXPECT_EQ(image.GetWidth(), 1u) << c.reason << ": the image stays";
    }
    // A file header alone fails without text.
    CImageBMP reader;
    // Five bytes do not cover the 14-byte file header, and this failure sets no text.
    ImageMemoryStream shortHeader(std::string_view("BM\0\0\0", 5));
    EXPECT_FALSE(reader.ReadImage(shortHeader));
    EXPECT_STREQ(reader.GetErrorText(), "");
}

TEST(Bmp, CountsAndSizesFromTheHeaderAreBounded)
{
    // More colours than the depth has, and an image size far beyond the rows:
    // only 256 entries and the rows themselves are read.
    HandBmp b = Plain(3, 2, 8);
    // A colour count of 100000 is capped at 256 entries, and the image size of nearly 2 GB is
    // ignored in favour of the rows.
    b.clrUsed = 100000;
    b.sizeImage = 0x7FFFFFF0;
    auto image = ReadBytes(b.Make(), kImageTypeBMP);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetNumColors(), 256u);
    EXPECT_EQ(image->GetPixelIndex(2, 1), 0x22);

    // Fewer colours than the depth: the rest of the palette is black, and the
    // rows start right behind the short palette when the offset is 0.
    HandBmp few = Plain(3, 2, 8);
    // With only two entries, entry 1 reads bytes 4, 5 and 6 as 0x060504 and entry 2 stays 0. A
    // zero offset puts the rows right after these 8 bytes.
    few.clrUsed = 2;
    few.palette = {1, 2, 3, 0, 4, 5, 6, 0};
    few.zeroOffset = true;
    auto small = ReadBytes(few.Make(), kImageTypeBMP);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->GetPaletteEntry(1), 0x060504u);
    EXPECT_EQ(small->GetPaletteEntry(2), 0u);
    EXPECT_EQ(small->GetPixelIndex(0, 0), 0x22);
}

TEST(Bmp, LongerHeadersKeepTheirPaletteBehindThem)
{
    HandBmp b = Plain(4, 2, 8);
    // With a 124-byte header the palette follows the full header. Entry 1 is bytes 4 to 7, read
    // little-endian as 0x07060504.
    b.headerSize = 124;
    for (size_t i = 0; i < b.palette.size(); ++i)
        b.palette[i] = uint8_t(i);
    const Bytes f = b.Make();
    auto image = ReadBytes(f, kImageTypeBMP);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetPaletteEntry(1), 0x07060504u) << "the fourth byte is kept as it stands";
    ExpectSamePicture(*image, QtDecode(f, "BMP"));
}

TEST(Bmp, SixteenAndThirtyTwoBitsBecomeTwentyFour)
{
    struct Case {
        const char* reason;
        uint16_t bits;
        uint32_t compression;
        Bytes masks;
    };
    auto masks = [](uint32_t r, uint32_t g, uint32_t b) {
        Bytes m(12);
        platform::StoreLE32(m.data(), r);
        platform::StoreLE32(m.data() + 4, g);
        platform::StoreLE32(m.data() + 8, b);
        return m;
    };
    const Case cases[] = {
        {"16 bits 5-5-5", 16, 0, {}},
        {"16 bits 5-6-5 by masks", 16, 3, masks(0xF800, 0x07E0, 0x001F)},
        {"32 bits", 32, 0, {}},
        {"32 bits by masks", 32, 3, masks(0x00FF0000, 0x0000FF00, 0x000000FF)},
    };
    for (const Case& c : cases) {
        HandBmp b = Plain(5, 3, c.bits);
        b.compression = c.compression;
        b.masks = c.masks;
        // A linear congruential sequence fills the pixel bytes with repeatable values from the
        // bits above the lowest 8.
        uint32_t v = 12345;
        for (auto& byte : b.pixels)
            byte = uint8_t((v = v * 1103515245 + 12345) >> 8);
        const Bytes f = b.Make();
        auto image = ReadBytes(f, kImageTypeBMP);
        ASSERT_TRUE(image) << c.reason;
        EXPECT_EQ(image->GetBitsPerPixel(), 24) << c.reason;
        // Qt widens 5 bits by shifting (31 -> 248); this reader scales (31 -> 255).
        ExpectSamePicture(*image, QtDecode(f, "BMP"), c.bits == 16 ? 8 : 0);
    }
}

TEST(Bmp, WriteErrorsAreReported)
{
    auto image = RandomImage(10, 10, 8, 2);
    // Whatever limit the failing stream is given (0, 13 or 500), the writer must return false and
    // set the same text.
    for (size_t ok : {size_t(0), size_t(13), size_t(500)}) {
        FailingStream out(ok);
        EXPECT_FALSE(image->WriteByType(out, kImageTypeBMP)) << ok;
        EXPECT_STREQ(image->GetErrorText(), "Write Error in BMP file");
    }
}

}  // namespace
