// PNG files: every colour type and depth, interlaced equal to sequential, alpha
// and transparency composed against the background, round trips, Qt's reader as
// the second opinion.
#include <gtest/gtest.h>

#include <png.h>

#include <random>

#include "image_support.h"
#include "images/imagepng.h"

using images::ImageMemoryStream;
using images::ScopedImageBlockLimit;

using namespace imagetest;

namespace {

// A PNG file made with the library directly, so that the reader meets what other
// programs write (interlaced files, 16-bit channels, alpha, tRNS).
struct PngSpec {
    // The defaults give a 1×1 RGB file with 8 bits per channel. Tests set only the fields they
    // need.
    uint32_t width = 1, height = 1;
    int bitDepth = 8;
    int colorType = PNG_COLOR_TYPE_RGB;
    bool interlaced = false;
    std::vector<png_color> palette;
    // Holds one alpha per palette entry from the start. A list shorter than the palette leaves the
    // entries after it opaque.
    std::vector<uint8_t> trnsAlpha;  // palette files
    bool trnsColor = false;          // grey and RGB files: one transparent colour
    // Used only when trnsColor is set. The values are in the file's sample depth, so 8-bit files
    // use 0 to 255.
    png_color_16 transparent{};
    // Must hold RowBytes() times height bytes. MakePng indexes rows at r × RowBytes() without
    // checking the size.
    Bytes rows;  // top line first, packed as in the file (16-bit samples big-endian)

    // Palette and grey files both fall to the default of one channel. For a palette file that
    // channel is the index.
    int Channels() const
    {
        switch (colorType) {
            case PNG_COLOR_TYPE_RGB:
                return 3;
            case PNG_COLOR_TYPE_RGB_ALPHA:
                return 4;
            case PNG_COLOR_TYPE_GRAY_ALPHA:
                return 2;
            default:
                return 1;
        }
    }
    // Bits are rounded up to whole bytes. Example: width 13, grey, 2 bits gives 26 bits, so (26 +
    // 7) / 8 = 4 bytes. RGB of width 37 at 16 bits gives 1776 bits, which is 222 bytes.
    size_t RowBytes() const { return (size_t(width) * size_t(Channels()) * size_t(bitDepth) + 7) / 8; }
};

// libpng calls this write callback for each piece of output. The io pointer is the Bytes passed to
// png_set_write_fn, and each piece is appended to it.
void WriteToVector(png_structp png, png_bytep data, size_t n)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

Bytes MakePng(const PngSpec& s)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports any error by jumping back here. The structs are freed, the test is marked
    // failed, and an empty Bytes is returned, so reading that result fails visibly instead of
    // decoding half a file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "libpng could not write the test file";
        return {};
    }
    png_set_write_fn(png, &out, WriteToVector, nullptr);
    png_set_IHDR(png, info, s.width, s.height, s.bitDepth, s.colorType,
                 s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Writes a PLTE chunk only for palette files. It writes tRNS in palette form from trnsAlpha,
    // or in colour form from transparent.
    if (!s.palette.empty())
        png_set_PLTE(png, info, s.palette.data(), int(s.palette.size()));
    if (!s.trnsAlpha.empty())
        png_set_tRNS(png, info, s.trnsAlpha.data(), int(s.trnsAlpha.size()), nullptr);
    if (s.trnsColor)
        png_set_tRNS(png, info, nullptr, 0, &s.transparent);
    png_write_info(png, info);
    // For Adam7 libpng reports 7 passes, otherwise 1. When interlacing, libpng takes each pass's
    // pixels from the full rows, so the same rows are written again on every pass.
    const int passes = png_set_interlace_handling(png);
    for (int p = 0; p < passes; ++p)
        for (uint32_t r = 0; r < s.height; ++r)
            png_write_row(png, s.rows.data() + size_t(r) * s.RowBytes());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// The generator is seeded with variant, so equal arguments give equal bytes. A palette gets 1 <<
// bitDepth entries, so any random index is valid; 2 bits give 4 entries.
PngSpec RandomSpec(uint32_t w, uint32_t h, int colorType, int bitDepth, uint32_t variant)
{
    std::mt19937 rng(variant);
    PngSpec s;
    s.width = w;
    s.height = h;
    s.colorType = colorType;
    s.bitDepth = bitDepth;
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        for (int i = 0; i < (1 << bitDepth); ++i)
            s.palette.push_back({uint8_t(rng()), uint8_t(rng()), uint8_t(rng())});
    // Every byte is random, including the unused bits that pad the end of a sub-byte row.
    s.rows.resize(s.RowBytes() * h);
    for (auto& b : s.rows)
        b = uint8_t(rng());
    // Alpha of whole, none and partial coverage side by side.
    if (colorType & PNG_COLOR_MASK_ALPHA) {
        // Alpha types exist only at 8 or 16 bits, so a sample is 1 or 2 bytes and alpha is the
        // last sample of a pixel. For 16-bit RGBA a pixel is 8 bytes, and the alpha sits at x × 8
        // + 6.
        const size_t sample = size_t(bitDepth / 8);
        const size_t pixel = sample * size_t(s.Channels());
        for (uint32_t r = 0; r < h; ++r)
            for (uint32_t x = 0; x < w; ++x) {
                uint8_t* a = s.rows.data() + r * s.RowBytes() + x * pixel + pixel - sample;
                // Columns cycle through opaque, transparent and a random partial alpha.
                if (x % 3 == 0)
                    std::fill(a, a + sample, 0xFF);
                else if (x % 3 == 1)
                    std::fill(a, a + sample, 0x00);
            }
    }
    return s;
}

// Qt's picture composed against the background colour the reader uses.
QImage Composed(const QImage& qt)
{
    // Each channel is mixed with the reader's background weighted by alpha, rounding to nearest.
    // Example: a = 128, c = 200, bg = 31 gives (25600 + 3937 + 127) / 255 = 116.
    QImage out = qt.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = out.pixel(x, y);
            const int a = qAlpha(p);
            auto mix = [a](int c, int bg) { return (c * a + bg * (255 - a) + 127) / 255; };
            out.setPixel(x, y,
                         qRgb(mix(qRed(p), CImagePNG::kBackgroundRed), mix(qGreen(p), CImagePNG::kBackgroundGreen),
                              mix(qBlue(p), CImagePNG::kBackgroundBlue)));
        }
    return out;
}

struct TypeCase {
    int colorType;
    int bitDepth;
    // The bits per pixel the reader must produce for this colour type and depth.
    uint16_t wantBits;
    const char* reason;
};

const TypeCase kTypeCases[] = {
    {PNG_COLOR_TYPE_PALETTE, 1, 1, "1-bit palette stays 1 bit"},
    {PNG_COLOR_TYPE_PALETTE, 2, 8, "2-bit palette indices widen to bytes"},
    {PNG_COLOR_TYPE_PALETTE, 4, 4, "4-bit palette stays 4 bits"},
    {PNG_COLOR_TYPE_PALETTE, 8, 8, "8-bit palette"},
    {PNG_COLOR_TYPE_GRAY, 1, 1, "1-bit grey: palette black and white"},
    {PNG_COLOR_TYPE_GRAY, 2, 8, "2-bit grey widens to 8"},
    {PNG_COLOR_TYPE_GRAY, 4, 4, "4-bit grey: 16 grey levels"},
    {PNG_COLOR_TYPE_GRAY, 8, 8, "8-bit grey"},
    {PNG_COLOR_TYPE_GRAY, 16, 8, "16-bit grey is cut to 8"},
    {PNG_COLOR_TYPE_GRAY_ALPHA, 8, 24, "grey with alpha is composed in colour"},
    {PNG_COLOR_TYPE_GRAY_ALPHA, 16, 24, "16-bit grey with alpha"},
    {PNG_COLOR_TYPE_RGB, 8, 24, "RGB"},
    {PNG_COLOR_TYPE_RGB, 16, 24, "16-bit RGB is cut to 8"},
    {PNG_COLOR_TYPE_RGB_ALPHA, 8, 24, "RGBA is composed against the background"},
    {PNG_COLOR_TYPE_RGB_ALPHA, 16, 24, "16-bit RGBA"},
};

class PngTypes : public ::testing::TestWithParam<TypeCase> {};

TEST_P(PngTypes, InterlacedEqualsSequentialAndQtAgrees)
{
    const TypeCase& c = GetParam();
    // 1×1 leaves most Adam7 passes empty. The odd widths end sub-byte rows partway through a byte.
    // The seed w × 31 + h differs for each size.
    for (auto [w, h] : {std::pair{1u, 1u}, std::pair{3u, 2u}, std::pair{13u, 11u}, std::pair{37u, 9u}}) {
        PngSpec s = RandomSpec(w, h, c.colorType, c.bitDepth, w * 31 + h);
        const Bytes sequential = MakePng(s);
        // Only the interlace flag changes, so both files carry the same pixels.
        s.interlaced = true;
        const Bytes interlaced = MakePng(s);
        auto a = ReadBytes(sequential, kImageTypePNG);
        auto b = ReadBytes(interlaced, kImageTypePNG);
        ASSERT_TRUE(a) << c.reason;
        ASSERT_TRUE(b) << c.reason;
        EXPECT_EQ(a->GetBitsPerPixel(), c.wantBits) << c.reason;
        ExpectSameImage(*b, *a);
        const bool alpha = (c.colorType & PNG_COLOR_MASK_ALPHA) != 0;
        const QImage qt = QtDecode(sequential, "PNG");
        SCOPED_TRACE(c.reason);
        // The condition parses as (bitDepth == 16 || alpha) ? 1 : 0. Cut-down 16-bit samples and
        // composed alpha get 1, and all other cases get 0.
        ExpectSamePicture(*a, alpha ? Composed(qt) : qt, c.bitDepth == 16 || alpha ? 1 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Png, PngTypes, ::testing::ValuesIn(kTypeCases));

TEST(Png, AlphaIsComposedAgainstTheBackground)
{
    PngSpec s;
    s.width = 3;
    s.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    // Three pixels share one colour, with alpha 255, 0 and 128 in turn.
    s.rows = {200, 100, 50, 255, 200, 100, 50, 0, 200, 100, 50, 128};
    auto image = ReadBytes(MakePng(s), kImageTypePNG);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetPixelColor(0, 0), 0xC86432u) << "opaque";
    EXPECT_EQ(image->GetPixelColor(1, 0), 0x1F7FFFu) << "transparent: the background";
    const uint32_t half = image->GetPixelColor(2, 0);
    // The expected values use 31 as the background red and 255 as the background blue. Red is
    // (25600 + 3937) / 255 = 115 and blue is 38785 / 255 = 152, each within 1.
    EXPECT_NEAR(int(half >> 16 & 0xFF), (200 * 128 + 31 * 127) / 255, 1);
    EXPECT_NEAR(int(half & 0xFF), (50 * 128 + 255 * 127) / 255, 1);
}

TEST(Png, TransparentPaletteEntriesAreComposedIntoThePalette)
{
    PngSpec s;
    s.width = 3;
    s.colorType = PNG_COLOR_TYPE_PALETTE;
    s.bitDepth = 8;
    s.palette = {{200, 100, 50}, {10, 20, 30}, {90, 90, 90}};
    // Only entries 0 and 1 get alpha from tRNS.
    s.trnsAlpha = {255, 0};  // entry 2 has no alpha: opaque
    s.rows = {0, 1, 2};
    auto image = ReadBytes(MakePng(s), kImageTypePNG);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetBitsPerPixel(), 8);
    EXPECT_EQ(image->GetPaletteEntry(0), 0xC86432u);
    // The transparent entry is replaced by the background inside the palette. The pixel keeps
    // index 1 and the image stays at 8 bits.
    EXPECT_EQ(image->GetPaletteEntry(1), 0x1F7FFFu);
    EXPECT_EQ(image->GetPaletteEntry(2), 0x5A5A5Au);
    EXPECT_EQ(image->GetPixelIndex(1, 0), 1);
}

TEST(Png, ATransparentColourBecomesTheBackground)
{
    PngSpec s;
    s.width = 2;
    s.colorType = PNG_COLOR_TYPE_RGB;
    s.trnsColor = true;
    // The first pixel (1, 2, 3) matches the transparent colour exactly and turns into the
    // background. The second (4, 5, 6) is kept.
    s.transparent.red = 1;
    s.transparent.green = 2;
    s.transparent.blue = 3;
    s.rows = {1, 2, 3, 4, 5, 6};
    auto image = ReadBytes(MakePng(s), kImageTypePNG);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetPixelColor(0, 0), 0x1F7FFFu);
    EXPECT_EQ(image->GetPixelColor(1, 0), 0x040506u);
}

TEST(Png, RoundTripsOfEveryDepth)
{
    for (uint16_t bits : {1, 4, 8, 24}) {
        for (auto [w, h] : {std::pair{1, 1}, std::pair{9, 5}, std::pair{64, 3}}) {
            auto image = RandomImage(w, h, bits, uint32_t(bits * 100 + w));
            const Bytes f = WriteBytes(*image, kImageTypePNG);
            auto back = ReadBytes(f, kImageTypePNG);
            ASSERT_TRUE(back) << bits;
            ExpectSameImage(*back, *image);
            // Qt must decode the written file to the same picture, not only this reader.
            ExpectSamePicture(*back, QtDecode(f, "PNG"));
        }
    }
}

TEST(Png, DamagedFilesFailWithoutText)
{
    auto image = RandomImage(20, 20, 24, 4);
    const Bytes good = WriteBytes(*image, kImageTypePNG);
    Bytes flipped = good;
    // The flipped byte damages a chunk's contents. The cut file stops halfway, and notPng lacks
    // the first signature byte.
    flipped[good.size() - 30] ^= 0x55;  // inside the image data: a checksum error
    const Bytes cut(good.begin(), good.begin() + long(good.size() / 2));
    const Bytes notPng(good.begin() + 1, good.end());
    for (const Bytes* f : std::initializer_list<const Bytes*>{&flipped, &cut, &notPng}) {
        // The 2×2 target must keep its size after each failure, and no error text may be set.
        CMUImage target(2, 2, 8);
        ImageMemoryStream in(*f);
        EXPECT_FALSE(target.ReadByType(in, kImageTypePNG));
        EXPECT_STREQ(target.GetErrorText(), "");
        EXPECT_EQ(target.GetWidth(), 2u);
    }
}

TEST(Png, ImagesBeyondTheBlockLimitFailWithAText)
{
    // The limit holds only while this object lives.
    ScopedImageBlockLimit limit(100000);
    PngSpec s = RandomSpec(300, 300, PNG_COLOR_TYPE_RGB, 8, 1);
    std::string error;
    EXPECT_FALSE(ReadBytes(MakePng(s), kImageTypePNG, &error));
    EXPECT_EQ(error, "PNG image too large");
}

TEST(Png, WriteErrorsAreReported)
{
    auto image = RandomImage(50, 50, 24, 8);
    // Each count gives FailingStream a different point at which to fail, starting at 0. Every one
    // must end in the same message.
    for (size_t ok : {size_t(0), size_t(8), size_t(100), size_t(3000)}) {
        FailingStream out(ok);
        EXPECT_FALSE(image->WriteByType(out, kImageTypePNG)) << ok;
        EXPECT_STREQ(image->GetErrorText(), "Write Error in PNG file") << ok;
    }
}

}  // namespace
