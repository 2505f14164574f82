// TIFF files: round trips with each compression, pages, refused compressions,
// grey depths, bounded strips and colour maps, and the library's messages in boxes.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <cstring>

#include "image_support.h"
#include "images/imagetiff.h"
#include "platform/byteorder.h"
#include "support/tempdir.h"

using images::ImageMemoryStream;

using namespace imagetest;

namespace {

// A TIFF file made with the library directly: one page per entry of `pages`,
// each a function that sets the page's tags and writes its rows.
template <typename... PageFns>
Bytes LibTiffFile(PageFns... pages)
{
    // The file is built on disk through the library and then read back whole, so each test gets
    // the exact bytes the library writes.
    kvtest::TempDir dir;
    const std::string path = dir / "made.tif";
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(tif, nullptr);
    // The failed expectation above already marks the test; an empty byte string is returned so the
    // caller still gets a value.
    if (tif == nullptr)
        return {};
    (
        [&] {
            pages(tif);
            TIFFWriteDirectory(tif);
        }(),
        ...);
    // Closing flushes the last directory, so the file is complete only after this call.
    TIFFClose(tif);
    const std::string bytes = kvtest::ReadFile(path);
    return Bytes(bytes.begin(), bytes.end());
}

// A grey page of the depth whose pixel (x, y from the top) is value(x, y).
auto GreyPage(uint32_t w, uint32_t h, uint16_t bps, uint16_t photometric, uint16_t compression,
              uint32_t (*value)(uint32_t, uint32_t))
{
    // The lambda captures everything by value, since it runs later inside LibTiffFile after
    // GreyPage has returned.
    return [=](TIFF* tif) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bps);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
        // Two rows per strip gives several strips even for small pages.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(2));
        // Row bytes are the bits rounded up to whole bytes, plus two spare: width 11 at 4 bits is
        // (44 + 7) / 8 = 6, so 8 bytes.
        std::vector<uint8_t> line((size_t(w) * bps + 7) / 8 + 2);
        for (uint32_t y = 0; y < h; ++y) {
            // The row is zeroed each time because samples below 8 bits are OR-ed in.
            std::fill(line.begin(), line.end(), 0);
            for (uint32_t x = 0; x < w; ++x) {
                const uint32_t v = value(x, y);
                if (bps == 16) {
                    const uint16_t s = uint16_t(v);
                    // The 16-bit sample is copied in the machine's byte order, which is the order
                    // TIFFWriteScanline takes sample buffers in.
                    std::memcpy(line.data() + 2 * x, &s, 2);
                } else {
                    const size_t bit = size_t(x) * bps;
                    // Samples are packed from the high bit down: at 4 bits, x = 0 shifts by 4 into
                    // the high nibble and x = 1 by 0 into the low one; at 1 bit, x = 3 shifts by
                    // 4. A value wider than bps would spill into the neighbouring sample.
                    line[bit / 8] |= uint8_t(v << (8 - bps - bit % 8));
                }
            }
            TIFFWriteScanline(tif, line.data(), y, 0);
        }
    };
}

// Gives each pixel a distinct value: (1, 2) is 7.
uint32_t Diagonal(uint32_t x, uint32_t y) { return x + 3 * y; }

// Reopens the bytes with the library to read the compression tag of one page; a file that will not
// open gives 0.
uint16_t CompressionOf(const Bytes& f, int page = 0)
{
    kvtest::TempDir dir;
    const std::string path = dir / "look.tif";
    kvtest::WriteFile(path, std::string(f.begin(), f.end()));
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr)
        return 0;
    TIFFSetDirectory(tif, tdir_t(page));
    uint16_t c = 0;
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &c);
    TIFFClose(tif);
    return c;
}

// Each depth is written with the compression listed beside it and must read back unchanged, as one
// frame, as Qt sees it, and without any message box.
TEST(Tiff, RoundTripsWithTheCompressionOfEachDepth)
{
    struct Case {
        uint16_t bits;
        uint16_t compression;
    };
    for (const Case& c : {Case{1, COMPRESSION_CCITTFAX4}, Case{4, COMPRESSION_NONE}, Case{8, COMPRESSION_PACKBITS},
                          Case{24, COMPRESSION_PACKBITS}}) {
        for (auto [w, h] : {std::pair{1, 1}, std::pair{13, 7}, std::pair{100, 30}}) {
            // The seed mixes depth and width so that each size and depth gets different pixels.
            auto image = RandomImage(w, h, c.bits, uint32_t(c.bits + w));
            RecordedBoxes boxes;
            const Bytes f = WriteBytes(*image, kImageTypeTIFF);
            EXPECT_EQ(CompressionOf(f), c.compression) << c.bits << " bits";
            auto back = ReadBytes(f, kImageTypeTIFF);
            ASSERT_TRUE(back) << c.bits << " bits";
            ExpectSameImage(*back, *image);
            EXPECT_EQ(back->GetFrameCount(), 1);
            ExpectSamePicture(*back, QtDecode(f, "TIFF"));
            // The streamed message is only evaluated when the expectation fails, so front() is
            // called only on a list that is not empty.
            EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Boxes().front().text;
        }
    }
}

TEST(Tiff, TwoPagesAndAThirdThatIsNotThere)
{
    const Bytes f = LibTiffFile(
        GreyPage(4, 3, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, Diagonal),
        GreyPage(2, 2, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, [](uint32_t, uint32_t) { return 99u; }));
    auto first = ReadBytes(f, kImageTypeTIFF);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetFrameCount(), 2);
    EXPECT_EQ(first->GetWidth(), 4u);
    // The image is stored bottom-up: row 2 of a 3-row page is the file's row 0, and Diagonal(1, 0)
    // is 1.
    EXPECT_EQ(first->GetPixelIndex(1, 2), 1) << "the top line is stored last";

    CImageTIFF second;
    // The frame is chosen before ReadImage; each read takes a fresh stream over the same bytes.
    second.SetFrameNumber(1);
    ImageMemoryStream in(f);
    ASSERT_TRUE(second.ReadImage(in));
    EXPECT_EQ(second.GetWidth(), 2u);
    EXPECT_EQ(second.GetPixelIndex(0, 0), 99);

    CImageTIFF third;
    third.SetFrameNumber(2);
    ImageMemoryStream in3(f);
    EXPECT_FALSE(third.ReadImage(in3));
    EXPECT_STREQ(third.GetErrorText(), "Error: page not present in TIFF file");
    // Even when the requested page is missing, the page count is still filled in.
    EXPECT_EQ(third.GetFrameCount(), 2);
}

TEST(Tiff, LzwIsRefusedWithTheOldText)
{
    const Bytes f = LibTiffFile(GreyPage(8, 8, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, Diagonal));
    std::string error;
    EXPECT_FALSE(ReadBytes(f, kImageTypeTIFF, &error));
    EXPECT_EQ(error, "LZW compression is no longer supported due to Unisys patent enforcement");
}

TEST(Tiff, GreyPagesOfEveryDepthAgreeWithQt)
{
    struct Case {
        uint16_t bps;
        uint16_t photometric;
        // Only 1-bit grey keeps its depth; every other grey depth widens to 8 bits.
        uint16_t wantBits;
    };
    const Case cases[] = {
        {1, PHOTOMETRIC_MINISBLACK, 1},  {1, PHOTOMETRIC_MINISWHITE, 1}, {2, PHOTOMETRIC_MINISBLACK, 8},
        {4, PHOTOMETRIC_MINISBLACK, 8},  {4, PHOTOMETRIC_MINISWHITE, 8}, {8, PHOTOMETRIC_MINISWHITE, 8},
        {16, PHOTOMETRIC_MINISBLACK, 8},
    };
    for (const Case& c : cases) {
        // A lambda that becomes a plain function pointer cannot capture, so the depth reaches it
        // through this static.
        static uint16_t bps;
        bps = c.bps;
        const Bytes f = LibTiffFile(GreyPage(11, 5, c.bps, c.photometric, COMPRESSION_NONE, [](uint32_t x, uint32_t y) {
            const uint32_t top = bps == 16 ? 0xFFFF : (1u << bps) - 1;
            // The modulo keeps each value within the depth: at 2 bits, (1, 1) gives 20 % 4 = 0. At
            // 16 bits the factor 997 spreads the values over the whole range.
            return (x * 7 + y * 13) * (bps == 16 ? 997 : 1) % (top + 1);
        }));
        auto image = ReadBytes(f, kImageTypeTIFF);
        ASSERT_TRUE(image) << c.bps;
        EXPECT_EQ(image->GetBitsPerPixel(), c.wantBits) << c.bps;
        ExpectSamePicture(*image, QtDecode(f, "TIFF"), 1);
    }
}

// ---- Hand-made files for what the library will not write ----------------------------------------

struct Entry {
    // A standard TIFF tag number.
    uint16_t tag;
    uint16_t type;  // 3 short, 4 long
    // The number of values, not bytes; the byte size is count times 2 for shorts or 4 for longs.
    uint32_t count;
    // Every value is held as 32 bits; for shorts only the low 16 bits are written.
    std::vector<uint32_t> values;
};

// A little-endian file: header, the values that do not fit in their entries, one
// directory, and the pixels last (so that a strip can end with the file).
Bytes HandTiff(std::vector<Entry> entries, const Bytes& pixels, uint32_t stripBytes)
{
    // Strip offsets (273) and strip byte counts (279) describe a single strip; the offset is only
    // known once the directory's size is fixed.
    entries.push_back({273, 4, 1, {0}});  // the strip's offset, filled in below
    entries.push_back({279, 4, 1, {stripBytes}});
    // Directory entries must be in ascending tag order.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    // Little-endian header with version 42; bytes 4 to 7 hold the directory offset, stored once it
    // is known.
    Bytes f = {'I', 'I', 42, 0, 0, 0, 0, 0};
    std::vector<uint32_t> offsets;
    // Values too big for the 4-byte field of an entry go out of line before the directory. An
    // offset is recorded for every entry so that offsets[i] matches entries[i].
    for (const Entry& e : entries) {
        const uint32_t size = (e.type == 3 ? 2 : 4) * e.count;
        offsets.push_back(uint32_t(f.size()));
        if (size > 4)
            for (uint32_t v : e.values)
                for (int k = 0; k < (e.type == 3 ? 2 : 4); ++k)
                    f.push_back(uint8_t(v >> (8 * k)));
    }
    // The directory has to start on an even offset.
    if (f.size() % 2)
        f.push_back(0);
    platform::StoreLE32(f.data() + 4, uint32_t(f.size()));
    const size_t dir = f.size();
    // The directory is a 2-byte count, 12 bytes per entry and a 4-byte next-directory offset.
    // GreyEntries plus the two strip entries is 8 entries, so with the directory at 8 the pixels
    // start at 8 + 2 + 96 + 4 = 110.
    const uint32_t pixelsAt = uint32_t(dir + 2 + 12 * entries.size() + 4);
    // Zero fill leaves the next-directory offset 0, which ends the chain after one page.
    f.resize(pixelsAt, 0);
    platform::StoreLE16(f.data() + dir, uint16_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        uint8_t* p = f.data() + dir + 2 + 12 * i;
        platform::StoreLE16(p, e.tag);
        platform::StoreLE16(p + 2, e.type);
        platform::StoreLE32(p + 4, e.count);
        const uint32_t size = (e.type == 3 ? 2 : 4) * e.count;
        // The strip offset is patched here to where the pixels are appended.
        if (e.tag == 273)
            platform::StoreLE32(p + 8, pixelsAt);
        else if (size > 4)
            platform::StoreLE32(p + 8, offsets[i]);
        else if (e.type == 3)
            for (size_t k = 0; k < e.values.size(); ++k)
                platform::StoreLE16(p + 8 + 2 * k, uint16_t(e.values[k]));
        else
            platform::StoreLE32(p + 8, e.values[0]);
    }
    f.insert(f.end(), pixels.begin(), pixels.end());
    return f;
}

// Width, length, bits per sample, no compression (1), min-is-black (1) and samples per pixel.
// RowsPerStrip is left out.
std::vector<Entry> GreyEntries(uint32_t w, uint32_t h, uint16_t bps, uint16_t spp = 1)
{
    return {{256, 4, 1, {w}}, {257, 4, 1, {h}}, {258, 3, 1, {bps}},
            {259, 3, 1, {1}}, {262, 3, 1, {1}}, {277, 3, 1, {spp}}};
}

TEST(TiffBounds, AMissingRowsPerStripMeansOneStripForTheImage)
{
    Bytes pixels(6 * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(10 * i);
    // Without RowsPerStrip the one strip holds all four rows.
    const Bytes f = HandTiff(GreyEntries(6, 4, 8), pixels, uint32_t(pixels.size()));
    RecordedBoxes boxes;
    auto image = ReadBytes(f, kImageTypeTIFF);
    ASSERT_TRUE(image);
    // Bottom-up storage: row 3 is the file's first row, so (0, 3) is byte 0. Row 0 is the last, so
    // (5, 0) is byte 23, which holds 230.
    EXPECT_EQ(image->GetPixelIndex(0, 3), 0);
    EXPECT_EQ(image->GetPixelIndex(5, 0), 230);
    ExpectSamePicture(*image, QtDecode(f, "TIFF"));
}

TEST(TiffBounds, AStripShorterThanItsRowsIsCorrupt)
{
    // RowsPerStrip 4 needs 24 bytes, but the strip has only 15 and ends with the file.
    Bytes pixels(6 * 2 + 3, 0x77);  // two rows and a half of four, at the end of the file
    auto entries = GreyEntries(6, 4, 8);
    entries.push_back({278, 4, 1, {4}});
    const Bytes f = HandTiff(entries, pixels, uint32_t(pixels.size()));
    RecordedBoxes boxes;
    std::string error;
    EXPECT_FALSE(ReadBytes(f, kImageTypeTIFF, &error));
    EXPECT_EQ(error, "Corrupted TIFF file!");
}

TEST(TiffBounds, LinesWiderThanTheRowTakeTheFirstSample)
{
    // Grey with alpha: two samples per pixel, twice the bytes of the 8-bit row.
    Bytes pixels;
    for (int i = 0; i < 5 * 2; ++i) {
        pixels.push_back(uint8_t(20 * i));
        pixels.push_back(0xEE);
    }
    const Bytes f = HandTiff(GreyEntries(5, 2, 8, 2), pixels, uint32_t(pixels.size()));
    RecordedBoxes boxes;
    auto image = ReadBytes(f, kImageTypeTIFF);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetBitsPerPixel(), 8);
    // Each pixel is a value then 0xEE, and only the first is kept. (4, 1) is the file's row 0,
    // pixel 4: 80. (4, 0) is pixel 9: 180.
    EXPECT_EQ(image->GetPixelIndex(4, 1), 80);
    EXPECT_EQ(image->GetPixelIndex(4, 0), 180);
}

// Photometric 3 is palette. The colour map (320) holds 3 * 2^bps shorts; entry i of channel c is
// ((i * (c + 1)) & 0xFF) * scale.
std::vector<Entry> PaletteEntries(uint32_t w, uint32_t h, uint16_t bps, bool withMap, uint32_t scale)
{
    std::vector<Entry> e = {{256, 4, 1, {w}}, {257, 4, 1, {h}}, {258, 3, 1, {bps}},
                            {259, 3, 1, {1}}, {262, 3, 1, {3}}, {277, 3, 1, {1}}};
    if (withMap) {
        Entry map{320, 3, 3u << bps, {}};
        for (int channel = 0; channel < 3; ++channel)
            for (uint32_t i = 0; i < (1u << bps); ++i)
                map.values.push_back(((i * (channel + 1)) & 0xFF) * scale);
        e.push_back(map);
    }
    return e;
}

TEST(TiffBounds, ColourMapsAreBoundedAndScaled)
{
    const Bytes pixels = {0, 1, 2, 3, 4, 5, 6, 7};
    // Values up to 255 are taken as bytes; larger ones are scaled from 16 bits.
    for (uint32_t scale : {1u, 257u}) {
        RecordedBoxes boxes;
        auto image = ReadBytes(HandTiff(PaletteEntries(8, 1, 8, true, scale), pixels, 8), kImageTypeTIFF);
        ASSERT_TRUE(image) << scale;
        // Entry 7 is 7, 14, 21 per channel, so 0x070E15; with scale 257 the 16-bit values 1799,
        // 3598, 5397 scale back to the same bytes.
        EXPECT_EQ(image->GetPaletteEntry(7), 0x070E15u) << scale;
    }
    std::string error;
    RecordedBoxes boxes;
    // Without a colour map the library takes an 8-bit page as grey and refuses a
    // 4-bit one.
    auto gray = ReadBytes(HandTiff(PaletteEntries(8, 1, 8, false, 1), pixels, 8), kImageTypeTIFF);
    ASSERT_TRUE(gray);
    EXPECT_EQ(gray->GetPaletteEntry(7), 0x070707u);
    // A 4-bit palette page without a map fails when the file is opened.
    EXPECT_FALSE(ReadBytes(HandTiff(PaletteEntries(8, 1, 4, false, 1), Bytes(4, 0x12), 4), kImageTypeTIFF, &error));
    EXPECT_EQ(error, "Error encountered while opening TIFF file");
    Bytes wide(16, 1);
    // At 16 bits the map would need 3 << 16 entries; 16 bytes are eight 16-bit pixels.
    EXPECT_FALSE(ReadBytes(HandTiff(PaletteEntries(8, 1, 16, true, 1), wide, 16), kImageTypeTIFF, &error));
    EXPECT_EQ(error, "Unsupported TIFF sample format") << "65536 colours do not fit a palette";
}

TEST(TiffBounds, PalettePagesOfTwoBitsWidenToBytes)
{
    // 0x1B is 00 01 10 11 in bits, four 2-bit indices from the high end.
    const Bytes pixels = {0x1B};  // indices 0, 1, 2, 3
    RecordedBoxes boxes;
    auto image = ReadBytes(HandTiff(PaletteEntries(4, 1, 2, true, 1), pixels, 1), kImageTypeTIFF);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetBitsPerPixel(), 8);
    for (int32_t x = 0; x < 4; ++x)
        EXPECT_EQ(image->GetPixelIndex(x, 0), x);
}

TEST(TiffBounds, PackedPalettePagesWithMoreSamplesWidenToBytes)
{
    // 4-bit indices with a second sample per pixel: two nibbles a pixel, which a
    // 4-bit row cannot hold as they stand.
    auto entries = PaletteEntries(9, 1, 4, true, 1);
    // Entry 5 is samples per pixel, since the colour map was appended after it.
    entries[5] = {277, 3, 1, {2}};
    Bytes pixels;
    for (uint8_t x = 0; x < 9; ++x)
        pixels.push_back(uint8_t((x + 1) << 4 | 0xF));
    RecordedBoxes boxes;
    auto image = ReadBytes(HandTiff(entries, pixels, 9), kImageTypeTIFF);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetBitsPerPixel(), 8);
    for (int32_t x = 0; x < 9; ++x)
        EXPECT_EQ(image->GetPixelIndex(x, 0), x + 1);
}

TEST(TiffMessages, TheLibrarysWarningsAndErrorsAppearInBoxes)
{
    // An unknown tag makes the library warn.
    Bytes pixels(4, 9);
    auto entries = GreyEntries(2, 2, 8);
    // Tag 65000 is one the library does not know, which makes it warn while reading still
    // succeeds.
    entries.push_back({65000, 3, 1, {1}});
    RecordedBoxes boxes;
    ASSERT_TRUE(ReadBytes(HandTiff(entries, pixels, 4), kImageTypeTIFF));
    ASSERT_FALSE(boxes.Boxes().empty());
    const auto& warning = boxes.Boxes().front();
    ASSERT_TRUE(warning.caption.has_value());
    EXPECT_TRUE(warning.caption->ends_with(" Warning")) << *warning.caption;
    EXPECT_EQ(warning.type & ui::MB_ICONMASK, ui::MB_ICONINFORMATION);

    RecordedBoxes errors;
    std::string text;
    // Eight bytes with version 43 cannot be opened, which gives both the error text and an error
    // box.
    EXPECT_FALSE(ReadBytes(Bytes{'I', 'I', 43, 0, 1, 2, 3, 4}, kImageTypeTIFF, &text));
    EXPECT_EQ(text, "Error encountered while opening TIFF file");
    ASSERT_FALSE(errors.Boxes().empty());
    EXPECT_TRUE(errors.Boxes().back().caption->ends_with(" Error")) << *errors.Boxes().back().caption;
    EXPECT_EQ(errors.Boxes().back().type & ui::MB_ICONMASK, ui::MB_ICONEXCLAMATION);
}

TEST(Tiff, WriteErrorsAreReported)
{
    auto image = RandomImage(60, 40, 24, 8);
    RecordedBoxes boxes;
    // At each of the three limits given to the failing stream, writing fails with the same error
    // text.
    for (size_t ok : {size_t(0), size_t(100), size_t(2000)}) {
        FailingStream out(ok);
        EXPECT_FALSE(image->WriteByType(out, kImageTypeTIFF)) << ok;
        EXPECT_STREQ(image->GetErrorText(), "Write Error in TIFF file") << ok;
    }
}

}  // namespace
