// JPEG files: colour, grey and CMYK files, round trips, damaged files, and the
// CMYK conversion of the row cursor for every width.
#include <gtest/gtest.h>

#include <cstdio>

#include <jpeglib.h>

#include <cmath>
#include <random>

#include "image_support.h"
#include "images/imagejpeg.h"
#include "images/rowcursor.h"

using images::CmykToBgr;
using images::ImageMemoryStream;
using images::ScopedImageBlockLimit;

using namespace imagetest;

namespace {

// A JPEG file of the given components (1 grey, 3 RGB, 4 CMYK stored inverted as
// Adobe-style files are) made with the library directly; `pixel` gives the
// samples of (x, y from the top).
template <typename PixelFn>
Bytes MakeJpeg(int width, int height, int components, PixelFn pixel, int quality = 100)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // jpeg_std_error installs libjpeg's default handlers, so a library error here ends the process
    // instead of returning.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // The library allocates and grows buffer itself; size holds the final length after
    // jpeg_finish_compress, and the buffer is released with std::free below.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    // jpeg_set_defaults reads in_color_space, so the colour space must be set before it, and the
    // quality after it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // One interleaved row with components bytes per pixel; pixel fills the samples of x at offset
    // x * components.
    std::vector<uint8_t> row(size_t(width * components));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            pixel(x, y, row.data() + x * components);
        JSAMPROW p = row.data();
        // Rows are written top first, which is why the lambda's y counts from the top.
        jpeg_write_scanlines(&cinfo, &p, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The bytes are copied out before the library's buffer is freed.
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

TEST(Jpeg, PureCyanReadsAsCyanAtEveryWidth)
{
    // Widths 1 to 9 give rows of every length remainder, so every kind of row padding is met.
    for (int width = 1; width <= 9; ++width) {
        // Cyan fully on, the others off; stored inverted: 0, 255, 255, and K 255.
        const Bytes f = MakeJpeg(width, 2, 4, [](int, int, uint8_t* p) {
            p[0] = 0;
            p[1] = 255;
            p[2] = 255;
            p[3] = 255;
        });
        auto image = ReadBytes(f, kImageTypeJPEG);
        ASSERT_TRUE(image) << width;
        ASSERT_EQ(image->GetBitsPerPixel(), 24);
        const QImage qt = QtDecode(f, "JPEG");
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t c = image->GetPixelColor(x, y);
                // GetPixelColor packs the colour as 0xRRGGBB, with red in bits 16 to 23.
                const int red = int(c >> 16 & 0xFF), green = int(c >> 8 & 0xFF), blue = int(c & 0xFF);
                EXPECT_LT(red, 80) << "width " << width << " at " << x;
                EXPECT_GT(green, 200) << "width " << width << " at " << x;
                EXPECT_GT(blue, 200) << "width " << width << " at " << x;
                // Qt sees the same hue: little red, much green and blue.
                const QRgb q = qt.pixel(x, 1 - y);
                EXPECT_LT(qRed(q), qGreen(q));
                EXPECT_LT(qRed(q), qBlue(q));
            }
    }
}

TEST(Jpeg, CmykRowsOfTheCursor)
{
    struct Case {
        uint8_t cmyk[4];  // as the decoder gives them (inverted)
        uint8_t bgr[3];
        const char* reason;
    };
    const Case cases[] = {
        {{0, 255, 255, 255}, {242, 236, 59}, "cyan: red low"},
        {{255, 0, 255, 255}, {220, 107, 249}, "magenta: green low"},
        {{255, 255, 0, 255}, {152, 249, 255}, "yellow: blue low"},
        {{255, 255, 255, 255}, {255, 255, 255}, "nothing: white"},
        {{255, 255, 255, 0}, {0, 0, 0}, "black ink alone"},
        {{0, 0, 0, 255}, {105, 82, 53}, "all three inks: dark"},
    };
    for (const Case& c : cases) {
        uint8_t bgr[3];
        // CmykToBgr writes blue first; for cyan the table expects blue 242, green 236 and red 59.
        CmykToBgr(c.cmyk, bgr);
        EXPECT_EQ(bgr[0], c.bgr[0]) << c.reason;
        EXPECT_EQ(bgr[1], c.bgr[1]) << c.reason;
        EXPECT_EQ(bgr[2], c.bgr[2]) << c.reason;
    }
    // Every width from 1 on takes 4 bytes per pixel as CMYK, however the row pads.
    for (int32_t width = 1; width <= 6; ++width) {
        CMUImage image(width, 1, 24);
        std::vector<uint8_t> row(size_t(width) * 4);
        for (int32_t x = 0; x < width; ++x) {
            row[4 * x] = 0;
            // Each pixel gets the cyan case's four bytes.
            row[4 * x + 1] = row[4 * x + 2] = row[4 * x + 3] = 255;
        }
        CImageRowCursor cursor(image);
        cursor.SetRow(row.data(), width * 4);
        for (int32_t x = 0; x < width; ++x)
            EXPECT_EQ(image.GetPixelColor(x, 0), 0x3BECF2u) << "width " << width << " at " << x;
    }
}

TEST(Jpeg, RowCursorMovesAndCopies)
{
    // A 3-pixel 8-bit line is padded to a row width of 4 bytes, the width the comments below refer
    // to.
    CMUImage image(3, 3, 8);
    CImageRowCursor cursor(image);
    cursor.ToTopRow();
    // Rows count from the bottom, so the top one of three is row 2.
    EXPECT_EQ(cursor.Row(), 2);
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    cursor.SetRow(data, 8);  // cut to the row width of 4
    // The third byte, 3, lands at x = 2 of row 2, and the fourth fills the padding.
    EXPECT_EQ(image.GetPixelIndex(2, 2), 3);
    uint8_t back[8] = {};
    cursor.GetRow(back, 8);
    EXPECT_EQ(back[3], 4);
    EXPECT_EQ(back[4], 0) << "no more than the row width";
    EXPECT_TRUE(cursor.PrevRow());
    EXPECT_TRUE(cursor.PrevRow());
    EXPECT_EQ(cursor.Row(), 0);
    // Moving below row 0 fails and leaves the cursor outside the image.
    EXPECT_FALSE(cursor.PrevRow());
    EXPECT_FALSE(cursor.IsInside());
    cursor.SetRow(data, 3);  // outside: row 0 stays
    EXPECT_EQ(image.GetPixelIndex(0, 0), 0);
    // Row 5 is beyond the three rows, so the cursor stays outside; MoveToRow(1) brings it back in.
    cursor.MoveToRow(5);  // ignored
    cursor.MoveToRow(1);
    cursor.SetRow(data, -1);  // the image's width
    EXPECT_EQ(image.GetPixelIndex(2, 1), 3);
    // With -1 only the 3 image bytes are copied, so the padding byte of row 1, at row width + 3
    // from the start of the bits, stays 0.
    EXPECT_EQ(image.GetBits()[image.GetRowWidth() + 3], 0);
}

TEST(Jpeg, ColourFilesReadAsQtReadsThem)
{
    std::mt19937 rng(3);
    // 1x1 and 17x9 are not multiples of JPEG's 8x8 blocks, so partial blocks at the edges get
    // decoded too.
    for (auto [w, h] : {std::pair{1, 1}, std::pair{17, 9}, std::pair{64, 40}}) {
        const Bytes f = MakeJpeg(w, h, 3, [&](int x, int y, uint8_t* p) {
            p[0] = uint8_t(x * 7 + y);
            // rng is captured by reference and advances with each call, so green is noise over the
            // whole picture.
            p[1] = uint8_t(rng());
            p[2] = uint8_t(y * 5);
        });
        auto image = ReadBytes(f, kImageTypeJPEG);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->GetBitsPerPixel(), 24);
        // Each channel may differ from Qt's decoding by up to 2.
        ExpectSamePicture(*image, QtDecode(f, "JPEG"), 2);
    }
}

TEST(Jpeg, GreyFilesGetTheGreyPalette)
{
    const Bytes f = MakeJpeg(10, 6, 1, [](int x, int y, uint8_t* p) { p[0] = uint8_t(x * 20 + y); });
    auto image = ReadBytes(f, kImageTypeJPEG);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetBitsPerPixel(), 8);
    // Entry 200 is 0xC8C8C8, that is 200 in each of red, green and blue.
    EXPECT_EQ(image->GetPaletteEntry(200), 0xC8C8C8u);
    ExpectSamePicture(*image, QtDecode(f, "JPEG"), 1);
}

TEST(Jpeg, RoundTripsStayCloseAndQtAgrees)
{
    for (uint16_t bits : {4, 8, 24}) {
        // Smooth pictures, which JPEG keeps well.
        CMUImage image(48, 32, bits);
        if (bits <= 8)
            image.SetGrayPalette();
        for (int32_t y = 0; y < 32; ++y)
            for (int32_t x = 0; x < 48; ++x) {
                if (bits == 24)
                    image.SetPixelColor(x, y, uint32_t(x * 5) << 16 | uint32_t(y * 7) << 8 | 128);
                else
                    image.SetPixelIndex(x, y, uint8_t((x / 4) % (bits == 4 ? 16 : 256)));
            }
        image.SetJpegQuality(95);
        const Bytes f = WriteBytes(image, kImageTypeJPEG);
        auto back = ReadBytes(f, kImageTypeJPEG);
        ASSERT_TRUE(back);
        // Every depth comes back at 24 bits, the palette images included.
        EXPECT_EQ(back->GetBitsPerPixel(), 24);
        double total = 0;
        for (int32_t y = 0; y < 32; ++y)
            for (int32_t x = 0; x < 48; ++x) {
                const uint32_t a = image.GetPixelColor(x, y), b = back->GetPixelColor(x, y);
                for (int s = 0; s < 24; s += 8)
                    total += std::abs(int(a >> s & 0xFF) - int(b >> s & 0xFF));
            }
        // total covers 48 * 32 pixels of 3 channels each, so the bound is a mean absolute
        // difference below 3 per channel.
        EXPECT_LT(total / (48 * 32 * 3), 3.0) << bits << " bits";
        ExpectSamePicture(*back, QtDecode(f, "JPEG"), 2);
    }
}

TEST(Jpeg, QualityChangesTheFile)
{
    auto image = RandomImage(64, 64, 24, 5);
    image->SetJpegQuality(20);
    const size_t low = WriteBytes(*image, kImageTypeJPEG).size();
    image->SetJpegQuality(95);
    const size_t high = WriteBytes(*image, kImageTypeJPEG).size();
    // The low-quality file must be less than half the size of the high-quality one.
    EXPECT_LT(low * 2, high);
}

TEST(Jpeg, DamagedFiles)
{
    const Bytes good = MakeJpeg(32, 32, 3, [](int x, int y, uint8_t* p) {
        p[0] = uint8_t(x * 8);
        p[1] = uint8_t(y * 8);
        p[2] = 100;
    });
    // Cut short: the decoder finishes with what it has and says so in warnings.
    CImageJPEG cutReader;
    // Only the first two thirds of the file are kept.
    ImageMemoryStream cut(Bytes(good.begin(), good.begin() + long(good.size() * 2 / 3)));
    EXPECT_TRUE(cutReader.ReadImage(cut));
    EXPECT_GT(cutReader.WarningCount(), 0);

    // No JPEG at all, or only its start: the library's errors fail without text.
    for (size_t keep : {size_t(0), size_t(2), size_t(100)}) {
        // Seeded with "untouched", so the check shows that ReadBytes really wrote its error text,
        // which is empty, on failure.
        std::string error = "untouched";
        EXPECT_FALSE(ReadBytes(Bytes(good.begin(), good.begin() + long(keep)), kImageTypeJPEG, &error)) << keep;
        EXPECT_EQ(error, "") << keep;
    }
}

TEST(Jpeg, ImagesBeyondTheBlockLimitFailWithAText)
{
    const Bytes f = MakeJpeg(400, 300, 3, [](int, int, uint8_t* p) { p[0] = p[1] = p[2] = 9; });
    // 400x300 at 3 bytes per pixel needs 360000 bytes of pixels (rows of 1200 bytes, already a
    // multiple of 4), beyond the limit of 100000 set for this scope.
    ScopedImageBlockLimit limit(100000);
    std::string error;
    EXPECT_FALSE(ReadBytes(f, kImageTypeJPEG, &error));
    EXPECT_EQ(error, "JPEG image too large");
}

TEST(Jpeg, WriteErrorsAreReported)
{
    auto image = RandomImage(300, 300, 24, 8);
    // The length of an undisturbed write sets the last budget: with whole - 1, only the final byte
    // fails.
    const size_t whole = WriteBytes(*image, kImageTypeJPEG).size();
    for (size_t ok : {size_t(0), size_t(1000), whole - 1}) {
        FailingStream out(ok);
        EXPECT_FALSE(image->WriteByType(out, kImageTypeJPEG)) << ok;
        EXPECT_STREQ(image->GetErrorText(), "Write Error in JPEG file") << ok;
    }
}

}  // namespace
