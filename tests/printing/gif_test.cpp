// GIF files: byte-exact small cases, random round trips checked against Qt's
// reader, the encoder's table reset, interlacing, frames, palettes with a
// transparent index, and broken data that must stay inside the image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "image_support.h"
#include "images/gif/imagegif.h"
#include "platform/byteorder.h"

using images::ImageMemoryStream;
using images::ScopedImageBlockLimit;

using namespace imagetest;

namespace {

// ---- Building GIF files by hand --------------------------------------------------------------

// Codes of the given widths packed least significant bit first.
Bytes PackCodes(const std::vector<std::pair<int, int>>& codes)
{
    Bytes out;
    uint32_t acc = 0;
    int bits = 0;
    for (auto [code, width] : codes) {
        acc |= uint32_t(code) << bits;
        bits += width;
        while (bits >= 8) {
            out.push_back(uint8_t(acc));
            acc >>= 8;
            bits -= 8;
        }
    }
    if (bits > 0)
        out.push_back(uint8_t(acc));
    return out;
}

// Data sub-blocks of at most 255 bytes and the terminator.
Bytes SubBlocks(const Bytes& raw, bool terminator = true)
{
    Bytes out;
    for (size_t i = 0; i < raw.size(); i += 255) {
        const size_t n = std::min<size_t>(255, raw.size() - i);
        out.push_back(uint8_t(n));
        out.insert(out.end(), raw.begin() + long(i), raw.begin() + long(i + n));
    }
    if (terminator)
        out.push_back(0);
    return out;
}

struct GifBuilder {
    Bytes b;
    GifBuilder(const char* version, uint16_t w, uint16_t h, const Bytes& globalTable)
    {
        b.assign(13, 0);
        std::copy_n(version, 6, b.begin());
        platform::StoreLE16(b.data() + 6, w);
        platform::StoreLE16(b.data() + 8, h);
        if (!globalTable.empty()) {
            int size = 0;
            while ((2 << size) * 3 < int(globalTable.size()))
                ++size;
            b[10] = uint8_t(0x80 | size);
            b.insert(b.end(), globalTable.begin(), globalTable.end());
        }
    }
    void Gce(uint8_t flags, uint16_t delay, uint8_t transparent)
    {
        const uint8_t gce[] = {0x21, 0xF9, 4, flags, uint8_t(delay), uint8_t(delay >> 8), transparent, 0};
        b.insert(b.end(), gce, gce + sizeof gce);
    }
    void Image(uint16_t w, uint16_t h, uint8_t flags, const Bytes& localTable, uint8_t minCode, const Bytes& data)
    {
        b.push_back(0x2C);
        b.resize(b.size() + 9, 0);
        uint8_t* d = b.data() + b.size() - 9;
        platform::StoreLE16(d + 4, w);
        platform::StoreLE16(d + 6, h);
        d[8] = flags;
        b.insert(b.end(), localTable.begin(), localTable.end());
        b.push_back(minCode);
        b.insert(b.end(), data.begin(), data.end());
    }
    Bytes Done()
    {
        b.push_back(0x3B);
        return b;
    }
};

Bytes GrayTable(int colors)
{
    Bytes t;
    for (int i = 0; i < colors; ++i)
        for (int k = 0; k < 3; ++k)
            t.push_back(uint8_t(i * 255 / std::max(colors - 1, 1)));
    return t;
}

// Where the image descriptor of a file of this writer starts.
size_t DescriptorAt(const CMUImage& image) { return 13 + 3 * size_t(image.GetNumColors()) + 8; }

// Every pixel's colour is the same, and the palette indexes too.
void ExpectSamePixels(const CMUImage& got, const CMUImage& want)
{
    ASSERT_EQ(got.GetWidth(), want.GetWidth());
    ASSERT_EQ(got.GetHeight(), want.GetHeight());
    for (int32_t y = 0; y < int32_t(want.GetHeight()); ++y)
        for (int32_t x = 0; x < int32_t(want.GetWidth()); ++x) {
            ASSERT_EQ(got.GetPixelIndex(x, y), want.GetPixelIndex(x, y)) << x << "," << y;
            ASSERT_EQ(got.GetPixelColor(x, y), want.GetPixelColor(x, y)) << x << "," << y;
        }
}

// ---- Writing ---------------------------------------------------------------------------------------

TEST(GifWrite, OnePixelIsClearFiveEndAtNineBits)
{
    CMUImage image(1, 1, 8);
    image.SetGrayPalette();
    image.SetPixelIndex(0, 0, 5);
    const Bytes f = WriteBytes(image, kImageTypeGIF);

    Bytes want = {'G', 'I', 'F', '8', '7', 'a', 1, 0, 1, 0, 0xF7, 0, 0};
    for (int i = 0; i < 256; ++i)
        want.insert(want.end(), 3, uint8_t(i));
    const Bytes tail = {0x21, 0xF9, 0x04, 0x00, 0x00, 0x00, 0xFF, 0x00,           // control: no transparency
                        0x2C, 0,    0,    0,    0,    1,    0,    1,    0, 0x00,  // descriptor
                        0x08,                                                     // minimum code size
                        0x04, 0x00, 0x0B, 0x04, 0x04,                             // 256, 5, 257 at 9 bits
                        0x00, 0x3B};
    want.insert(want.end(), tail.begin(), tail.end());
    EXPECT_EQ(f, want);
    // The packed codes are exactly clear, 5, end.
    EXPECT_EQ(PackCodes({{256, 9}, {5, 9}, {257, 9}}), Bytes({0x00, 0x0B, 0x04, 0x04}));
}

TEST(GifWrite, ScreenFlagsAndMinimumCodeSizeByDepth)
{
    struct Case {
        uint16_t bits;
        uint8_t flags;
        uint8_t minimum;
    };
    for (const Case& c : {Case{1, 0x80, 2}, Case{4, 0xB3, 4}, Case{8, 0xF7, 8}}) {
        auto image = RandomImage(3, 2, c.bits, c.bits);
        const Bytes f = WriteBytes(*image, kImageTypeGIF);
        EXPECT_EQ(f[10], c.flags) << c.bits << " bits";
        EXPECT_EQ(f[DescriptorAt(*image) + 10], c.minimum) << c.bits << " bits";
    }
}

TEST(GifWrite, TransparentIndexAndDelayGoIntoTheControlExtension)
{
    auto image = RandomImage(4, 4, 4, 9);
    image->SetTransparentIndex(3);
    image->SetFrameDelay(0x1234);
    const Bytes f = WriteBytes(*image, kImageTypeGIF);
    const size_t gce = 13 + 48;
    EXPECT_EQ(f[gce + 3], 1);
    EXPECT_EQ(platform::LoadLE16(f.data() + gce + 4), 0x1234);
    EXPECT_EQ(f[gce + 6], 3);
    auto back = ReadBytes(f, kImageTypeGIF);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetTransparentIndex(), 3);
    EXPECT_EQ(back->GetFrameDelay(), 0x1234);
}

TEST(GifWrite, RandomImagesReadBackAndQtAgrees)
{
    std::mt19937 rng(4711);
    for (int round = 0; round < 24; ++round) {
        const uint16_t bits = uint16_t(std::array{1, 4, 8}[rng() % 3]);
        const int32_t w = 1 + int32_t(rng() % 70);
        const int32_t h = 1 + int32_t(rng() % 50);
        auto image = RandomImage(w, h, bits, rng());
        if (round % 5 == 0) {
            // Runs of one colour make long strings.
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w / 2; ++x)
                    image->SetPixelIndex(x, y, 1);
        }
        const Bytes f = WriteBytes(*image, kImageTypeGIF);
        auto back = ReadBytes(f, kImageTypeGIF);
        ASSERT_TRUE(back) << round;
        EXPECT_EQ(back->GetBitsPerPixel(), 8);
        ExpectSamePixels(*back, *image);
        ExpectSamePicture(*back, QtDecode(f, "GIF"));
    }
}

// The code widths a decoder follows: after a clear code the first code adds no
// entry; every later one adds one until 4096; the width grows when the next
// entry reaches the width's limit.
std::vector<std::pair<int, int>> ParseCodes(const Bytes& data, int minimum)
{
    std::vector<std::pair<int, int>> codes;
    const int clear = 1 << minimum;
    int width = minimum + 1, next = clear + 2;
    bool first = true;
    uint64_t acc = 0;
    int bits = 0;
    size_t pos = 0;
    for (;;) {
        while (bits < width && pos < data.size()) {
            acc |= uint64_t(data[pos++]) << bits;
            bits += 8;
        }
        if (bits < width)
            break;
        const int code = int(acc & ((1u << width) - 1));
        acc >>= width;
        bits -= width;
        codes.push_back({code, width});
        if (code == clear + 1)
            break;
        if (code == clear) {
            width = minimum + 1;
            next = clear + 2;
            first = true;
            continue;
        }
        if (!first && next < 4096)
            ++next;
        first = false;
        if (next == (1 << width) && width < 12)
            ++width;
    }
    return codes;
}

// The data sub-blocks of a file of this writer, joined.
Bytes ImageData(const Bytes& f, size_t at)
{
    Bytes raw;
    while (at < f.size() && f[at] != 0) {
        const size_t n = f[at];
        raw.insert(raw.end(), f.begin() + long(at + 1), f.begin() + long(at + 1 + n));
        at += n + 1;
    }
    return raw;
}

TEST(GifWrite, AFullTableIsClearedAndCodingGoesOnAtTheStartWidth)
{
    auto image = RandomImage(160, 100, 8, 77);
    const Bytes f = WriteBytes(*image, kImageTypeGIF);
    const size_t dataAt = DescriptorAt(*image) + 11;
    const auto codes = ParseCodes(ImageData(f, dataAt), 8);
    ASSERT_GT(codes.size(), 4000u);
    EXPECT_EQ(codes.front(), std::make_pair(256, 9));
    EXPECT_EQ(codes.back().first, 257) << "ends with the end code";
    // Entries 258..4095 fill the table; the code after the one that found it full
    // is a clear code at 12 bits, and coding goes on at 9 bits.
    size_t clearAt = 0;
    for (size_t i = 1; i < codes.size(); ++i)
        if (codes[i].first == 256) {
            clearAt = i;
            break;
        }
    ASSERT_EQ(clearAt, 1u + (4096 - 258) + 1);
    EXPECT_EQ(codes[clearAt].second, 12);
    EXPECT_EQ(codes[clearAt + 1].second, 9);
    auto back = ReadBytes(f, kImageTypeGIF);
    ASSERT_TRUE(back);
    ExpectSamePixels(*back, *image);
    ExpectSamePicture(*back, QtDecode(f, "GIF"));
}

TEST(GifWrite, ErrorsAreReported)
{
    auto rgb = RandomImage(2, 2, 24, 1);
    ImageMemoryStream out;
    EXPECT_FALSE(rgb->WriteByType(out, kImageTypeGIF));
    EXPECT_STREQ(rgb->GetErrorText(), "GIF Images must be 8 bit or less");

    auto image = RandomImage(300, 200, 8, 2);
    for (size_t ok : {size_t(0), size_t(20), size_t(900), size_t(5000)}) {
        FailingStream failing(ok);
        EXPECT_FALSE(image->WriteByType(failing, kImageTypeGIF)) << ok;
        EXPECT_STREQ(image->GetErrorText(), "Write Error in GIF file") << ok;
    }
}

TEST(GifWrite, WritesOfTwoImagesDoNotShareTables)
{
    // Two writers at once, interleaved through the streams they write to: each
    // file must be what a write alone gives.
    auto a = RandomImage(90, 90, 8, 5);
    auto b = RandomImage(90, 90, 4, 6);
    const Bytes aloneA = WriteBytes(*a, kImageTypeGIF);
    const Bytes aloneB = WriteBytes(*b, kImageTypeGIF);

    class Interleaving : public ImageMemoryStream {
    public:
        Interleaving(CMUImage& other, imagetest::Bytes& otherOut) : other_(other), otherOut_(otherOut) {}
        size_t Write(const void* data, size_t n) override
        {
            if (!started_) {
                started_ = true;
                ImageMemoryStream inner;
                other_.WriteByType(inner, kImageTypeGIF);
                otherOut_ = inner.Bytes();
            }
            return ImageMemoryStream::Write(data, n);
        }

    private:
        CMUImage& other_;
        imagetest::Bytes& otherOut_;
        bool started_ = false;
    };
    Bytes fromB;
    Interleaving out(*b, fromB);
    ASSERT_TRUE(a->WriteByType(out, kImageTypeGIF));
    EXPECT_EQ(out.Bytes(), aloneA);
    EXPECT_EQ(fromB, aloneB);
}

// ---- Reading ---------------------------------------------------------------------------------------

TEST(GifRead, BothVersionsAndNothingElse)
{
    auto image = RandomImage(5, 4, 8, 3);
    Bytes f = WriteBytes(*image, kImageTypeGIF);
    ASSERT_TRUE(ReadBytes(f, kImageTypeGIF));
    f[4] = '9';
    auto v89 = ReadBytes(f, kImageTypeGIF);
    ASSERT_TRUE(v89);
    ExpectSamePixels(*v89, *image);

    f[3] = '9';
    std::string error = "untouched";
    EXPECT_FALSE(ReadBytes(f, kImageTypeGIF, &error));
    EXPECT_EQ(error, "") << "no text";
    EXPECT_FALSE(ReadBytes(Bytes(f.begin(), f.begin() + 12), kImageTypeGIF, &error)) << "a short header";
}

TEST(GifRead, HeaderWithoutImagesIsAnEmptySuccess)
{
    GifBuilder g("GIF89a", 4, 4, GrayTable(4));
    auto image = ReadBytes(g.Done(), kImageTypeGIF);
    ASSERT_TRUE(image);
    EXPECT_FALSE(image->IsValid());
}

TEST(GifRead, InterlacedRowsOfHeightFourGoToRowsZeroTwoOneThree)
{
    CMUImage image(1, 4, 8);
    image.SetGrayPalette();
    // Picture rows from the top: 10, 20, 30, 40 (stored bottom-up).
    for (int32_t top = 0; top < 4; ++top)
        image.SetPixelIndex(0, 3 - top, uint8_t(10 * (top + 1)));
    Bytes f = WriteBytes(image, kImageTypeGIF);
    f[DescriptorAt(image) + 9] |= 0x40;
    auto back = ReadBytes(f, kImageTypeGIF);
    ASSERT_TRUE(back);
    // The data lines 10, 20, 30, 40 land on picture rows 0, 2, 1, 3.
    const uint8_t want[4] = {10, 30, 20, 40};
    for (int32_t top = 0; top < 4; ++top)
        EXPECT_EQ(back->GetPixelIndex(0, 3 - top), want[top]) << "picture row " << top;
    // (Qt's reader places the passes of images below 5 rows differently, so the
    // cross-check with it starts at 5 rows, below.)
}

TEST(GifRead, InterlacedPassesOfLargerImagesAgreeWithQt)
{
    for (int32_t h : {5, 6, 8, 9, 13, 17, 40}) {
        auto image = RandomImage(7, h, 8, uint32_t(h));
        Bytes f = WriteBytes(*image, kImageTypeGIF);
        f[DescriptorAt(*image) + 9] |= 0x40;
        auto back = ReadBytes(f, kImageTypeGIF);
        ASSERT_TRUE(back) << h;
        ExpectSamePicture(*back, QtDecode(f, "GIF"));
    }
}

TEST(GifRead, TransparentIndexFillsThePaletteWithWhite)
{
    // A 16-colour table without white: entries 16 to 255 become white.
    GifBuilder g16("GIF89a", 2, 1, Bytes(48, 7));
    g16.Gce(1, 0, 3);
    g16.Image(2, 1, 0, {}, 4, SubBlocks(PackCodes({{16, 5}, {3, 5}, {1, 5}, {17, 5}})));
    auto a = ReadBytes(g16.Done(), kImageTypeGIF);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->GetTransparentIndex(), 3);
    EXPECT_EQ(a->GetNumColors(), 256u);
    EXPECT_EQ(a->GetPaletteEntry(15), 0x070707u);
    for (int i = 16; i < 256; ++i)
        ASSERT_EQ(a->GetPaletteEntry(i), 0xFFFFFFu) << i;
    EXPECT_EQ(a->GetPixelIndex(0, 0), 3);
    EXPECT_EQ(a->GetPixelIndex(1, 0), 1);

    // A full table without white: entry 255 becomes white.
    GifBuilder g256("GIF89a", 1, 1, Bytes(768, 9));
    g256.Gce(1, 0, 0);
    g256.Image(1, 1, 0, {}, 8, SubBlocks(PackCodes({{256, 9}, {0, 9}, {257, 9}})));
    auto b = ReadBytes(g256.Done(), kImageTypeGIF);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->GetPaletteEntry(254), 0x090909u);
    EXPECT_EQ(b->GetPaletteEntry(255), 0xFFFFFFu);

    // Without a transparent index the palette keeps its own entries only.
    GifBuilder plain("GIF89a", 1, 1, Bytes(48, 7));
    plain.Image(1, 1, 0, {}, 4, SubBlocks(PackCodes({{16, 5}, {2, 5}, {17, 5}})));
    auto c = ReadBytes(plain.Done(), kImageTypeGIF);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->GetTransparentIndex(), -1);
    EXPECT_EQ(c->GetPaletteEntry(16), 0u);
}

TEST(GifRead, TheFrameNumberPicksTheImageAndItsLocalTable)
{
    GifBuilder g("GIF89a", 2, 2, GrayTable(4));
    g.Gce(0, 10, 0);
    // The third code fills entry 7: the width grows to 4 bits.
    g.Image(2, 2, 0, {}, 2, SubBlocks(PackCodes({{4, 3}, {1, 3}, {1, 3}, {1, 3}, {1, 4}, {5, 4}})));
    g.Gce(0, 20, 0);
    Bytes local = {255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 2, 3};
    g.Image(1, 1, 0x81, local, 2, SubBlocks(PackCodes({{4, 3}, {2, 3}, {5, 3}})));
    const Bytes f = g.Done();

    CImageGIF first;
    ImageMemoryStream in1(f);
    ASSERT_TRUE(first.ReadImage(in1));
    EXPECT_EQ(first.GetWidth(), 2u);
    EXPECT_EQ(first.GetFrameDelay(), 10);

    CImageGIF second;
    second.SetFrameNumber(1);
    ImageMemoryStream in2(f);
    ASSERT_TRUE(second.ReadImage(in2));
    EXPECT_EQ(second.GetWidth(), 1u);
    EXPECT_EQ(second.GetFrameDelay(), 20);
    EXPECT_EQ(second.GetPixelColor(0, 0), 0x0000FFu) << "blue from the local table";
}

// ---- Broken data stay inside the image ----------------------------------------------------------------

TEST(GifBroken, LinesBeyondTheLastInterlacePassAreDropped)
{
    CMUImage image(3, 8, 8);
    image.SetGrayPalette();
    for (int32_t top = 0; top < 8; ++top)
        for (int32_t x = 0; x < 3; ++x)
            image.SetPixelIndex(x, 7 - top, uint8_t(top + 1));
    Bytes f = WriteBytes(image, kImageTypeGIF);
    const size_t d = DescriptorAt(image);
    f[d + 7] = 3;  // height 3: eight lines of data for three rows
    f[d + 9] |= 0x40;
    auto back = ReadBytes(f, kImageTypeGIF);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->GetHeight(), 3u);
    // Passes for 3 rows: row 0, then row 2, then row 1; the other lines go nowhere.
    EXPECT_EQ(back->GetPixelIndex(0, 2), 1);
    EXPECT_EQ(back->GetPixelIndex(0, 0), 2);
    EXPECT_EQ(back->GetPixelIndex(0, 1), 3);
}

TEST(GifBroken, LinesBeyondTheHeightAreDropped)
{
    auto image = RandomImage(4, 9, 8, 12);
    Bytes f = WriteBytes(*image, kImageTypeGIF);
    f[DescriptorAt(*image) + 7] = 2;
    auto back = ReadBytes(f, kImageTypeGIF);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->GetHeight(), 2u);
    for (int32_t x = 0; x < 4; ++x) {
        EXPECT_EQ(back->GetPixelIndex(x, 1), image->GetPixelIndex(x, 8));
        EXPECT_EQ(back->GetPixelIndex(x, 0), image->GetPixelIndex(x, 7));
    }
}

TEST(GifBroken, WidthZeroAndStringsLongerThanARow)
{
    // One colour over a 1-pixel-wide image: the strings grow longer than many rows.
    CMUImage tall(1, 3000, 8);
    tall.SetGrayPalette();
    Bytes f = WriteBytes(tall, kImageTypeGIF);
    auto back = ReadBytes(f, kImageTypeGIF);
    ASSERT_TRUE(back);
    ExpectSamePixels(*back, tall);

    Bytes zero = f;
    zero[DescriptorAt(tall) + 5] = 0;  // width 0
    auto empty = ReadBytes(zero, kImageTypeGIF);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->GetWidth(), 0u);

    Bytes shortImage = f;
    platform::StoreLE16(shortImage.data() + DescriptorAt(tall) + 7, 10);
    auto cut = ReadBytes(shortImage, kImageTypeGIF);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->GetHeight(), 10u);
}

TEST(GifBroken, TheEndOfTheFileIsTheEndCode)
{
    auto image = RandomImage(40, 30, 8, 21);
    const Bytes f = WriteBytes(*image, kImageTypeGIF);
    const size_t dataAt = DescriptorAt(*image) + 11;
    // Cut in the middle of the data: no end code, no terminator, no trailer.
    const Bytes cut(f.begin(), f.begin() + long(dataAt + 400));
    auto back = ReadBytes(cut, kImageTypeGIF);
    ASSERT_TRUE(back);
    // The rows decoded so far are the image's; the rest stay 0.
    int32_t whole = 0;
    for (int32_t top = 0; top < 30; ++top) {
        bool same = true;
        for (int32_t x = 0; x < 40; ++x)
            same = same && back->GetPixelIndex(x, 29 - top) == image->GetPixelIndex(x, 29 - top);
        if (!same)
            break;
        ++whole;
    }
    EXPECT_GT(whole, 3);
    EXPECT_LT(whole, 30);
    for (int32_t top = whole + 1; top < 30; ++top)
        for (int32_t x = 0; x < 40; ++x)
            ASSERT_EQ(back->GetPixelIndex(x, 29 - top), 0) << "row " << top;
}

TEST(GifBroken, DataWithoutAFirstClearCodeAreRefused)
{
    GifBuilder g("GIF89a", 3, 1, GrayTable(256));
    g.Image(3, 1, 0, {}, 8, SubBlocks(PackCodes({{5, 9}, {6, 9}, {7, 9}, {257, 9}})));
    auto image = ReadBytes(g.Done(), kImageTypeGIF);
    ASSERT_TRUE(image) << "the file is read; the image's data are not";
    for (int32_t x = 0; x < 3; ++x)
        EXPECT_EQ(image->GetPixelIndex(x, 0), 0);
}

TEST(GifBroken, CodesAboveTheNextSlotAreCountedAndReadAsTheNextSlot)
{
    // 300 and 400 name no entry: each is read as the next slot (the string of the
    // previous code and its first character), so no table entry ever points at
    // one that was not made.
    GifBuilder g("GIF89a", 4, 2, GrayTable(256));
    g.Image(4, 2, 0, {}, 8, SubBlocks(PackCodes({{256, 9}, {5, 9}, {300, 9}, {400, 9}, {261, 9}, {257, 9}})));
    CImageGIF reader;
    ImageMemoryStream in(g.Done());
    ASSERT_TRUE(reader.ReadImage(in));
    EXPECT_EQ(reader.BadCodeCount(), 3);
    // 5 | 5 5 | 5 5 5 | then the rest of the second row from a fourth string.
    for (int32_t x = 0; x < 4; ++x)
        EXPECT_EQ(reader.GetPixelIndex(x, 1), 5) << x;
    for (int32_t x = 0; x < 4; ++x)
        EXPECT_EQ(reader.GetPixelIndex(x, 0), 5) << x;
}

TEST(GifBroken, MinimumCodeSizesOutsideTwoToNineEndTheImage)
{
    for (uint8_t minimum : {0, 1, 10, 200}) {
        GifBuilder g("GIF89a", 2, 1, GrayTable(4));
        g.Image(2, 1, 0, {}, minimum, SubBlocks(PackCodes({{4, 3}, {1, 3}, {1, 3}, {5, 3}})));
        auto image = ReadBytes(g.Done(), kImageTypeGIF);
        ASSERT_TRUE(image) << int(minimum);
        EXPECT_EQ(image->GetPixelIndex(0, 0), 0) << int(minimum);
    }
}

TEST(GifBroken, ImagesBeyondTheBlockLimitFailWithAText)
{
    ScopedImageBlockLimit limit(1 << 20);
    GifBuilder g("GIF89a", 65535, 65535, GrayTable(4));
    g.Image(65535, 65535, 0, {}, 2, SubBlocks(PackCodes({{4, 3}, {5, 3}})));
    std::string error;
    EXPECT_FALSE(ReadBytes(g.Done(), kImageTypeGIF, &error));
    EXPECT_EQ(error, "GIF image too large");
}

}  // namespace
