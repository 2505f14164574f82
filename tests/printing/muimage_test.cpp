// The in-memory image: Create, pixel and palette access, rotation, sharing and
// taking over, dispatch by type.
#include <gtest/gtest.h>

#include <cstring>

#include "image_support.h"
#include "images/imagebmp.h"
#include "images/muimage.h"

using images::ColorPair;
using images::ImageMemoryStream;
using images::MakeColorRef;
using images::ScopedImageBlockLimit;
using images::SwapRedBlueOf;

using namespace imagetest;

namespace {

// Each case gives a requested size and depth, the header values Create must produce from them, and
// a reason that is printed on failure.
struct CreateCase {
    int32_t width, height;
    uint16_t bits;
    uint16_t wantBits;
    uint32_t wantColors;
    uint32_t wantRowWidth;
    uint8_t wantColorType;
    const char* reason;
};

// Depths are rounded up to 1, 4, 8 or 24, and paletted depths get 2^bits colours. Rows are padded
// to whole 4-byte units: 3 pixels at 24 bits take 9 bytes, padded to 12. Colour type is 1 in every
// palette case here and 2 in every 24-bit case.
const CreateCase kCreateCases[] = {
    {3, 2, 1, 1, 2, 4, 1, "3 bits of a 1-bit row pad to 4 bytes"},
    {3, 2, 24, 24, 0, 12, 2, "9 bytes of a 24-bit row pad to 12"},
    {0, 5, 8, 8, 256, 0, 1, "a width of 0 gives an empty row"},
    {5, 1, 0, 1, 2, 4, 1, "0 bits count as 1"},
    {5, 1, 2, 4, 16, 4, 1, "2 bits become 4 bits with 16 colours"},
    {5, 1, 3, 4, 16, 4, 1, "3 bits become 4 bits"},
    {9, 1, 4, 4, 16, 8, 1, "9 nibbles (5 bytes) pad to 8"},
    {5, 1, 5, 8, 256, 8, 1, "5 bits become 8 bits"},
    {4, 3, 8, 8, 256, 4, 1, "4 bytes need no padding"},
    {5, 3, 8, 8, 256, 8, 1, "5 bytes pad to 8"},
    {33, 1, 1, 1, 2, 8, 1, "33 bits (5 bytes) pad to 8"},
    {5, 1, 16, 24, 0, 16, 2, "16 bits become 24 without palette"},
    {5, 1, 32, 24, 0, 16, 2, "32 bits become 24 without palette"},
    {1, 1, 24, 24, 0, 4, 2, "one 24-bit pixel pads to 4"},
};

class CreateTable : public ::testing::TestWithParam<CreateCase> {};

TEST_P(CreateTable, HeaderRowWidthPaletteAndBlock)
{
    const CreateCase& c = GetParam();
    CMUImage image;
    // The block holds the 40-byte header, then 4 bytes per palette colour, then the rows. For 3 x
    // 2 at 1 bit that is 40 + 8 + 4 * 2 = 56 bytes.
    uint8_t* block = image.Create(c.width, c.height, c.bits);
    ASSERT_NE(block, nullptr) << c.reason;
    EXPECT_EQ(image.GetBitsPerPixel(), c.wantBits) << c.reason;
    EXPECT_EQ(image.GetNumColors(), c.wantColors) << c.reason;
    EXPECT_EQ(image.GetRowWidth(), c.wantRowWidth) << c.reason;
    EXPECT_EQ(image.GetColorType(), c.wantColorType) << c.reason;
    EXPECT_EQ(image.GetWidth(), uint32_t(c.width));
    EXPECT_EQ(image.GetHeight(), uint32_t(c.height));
    EXPECT_EQ(image.GetHeader().SizeImage(), c.wantRowWidth * uint32_t(c.height));
    EXPECT_EQ(image.GetBlockSize(), int32_t(40 + 4 * c.wantColors + c.wantRowWidth * uint32_t(c.height)));
    EXPECT_EQ(image.GetBits(), block + 40 + 4 * c.wantColors);
    // Without colours there is no palette pointer, and the pixels follow the header directly.
    EXPECT_EQ(image.GetPalette(), c.wantColors ? block + 40 : nullptr);
    // The block starts with the header; palette and pixels are zero.
    EXPECT_EQ(std::memcmp(block, image.GetHeader().bytes, 40), 0);
    // Create zeroes everything after the header.
    for (int32_t i = 40; i < image.GetBlockSize(); ++i)
        ASSERT_EQ(block[i], 0) << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Images, CreateTable, ::testing::ValuesIn(kCreateCases));

TEST(CreateImage, RefusesNegativeSizesAndBlocksAboveTheLimit)
{
    // A failed Create leaves a previously valid image invalid, with a width of 0.
    CMUImage image(4, 4, 8);
    ASSERT_TRUE(image.IsValid());
    EXPECT_EQ(image.Create(-1, 4, 8), nullptr);
    EXPECT_FALSE(image.IsValid());
    EXPECT_EQ(image.GetWidth(), 0u);
    EXPECT_EQ(image.Create(4, -1, 8), nullptr);
    // 65536 x 65536 at 24 bits is 12 GiB: beyond what the header can describe.
    EXPECT_EQ(image.Create(65536, 65536, 24), nullptr);
    {
        // The limit holds only for this scope. 20 x 20 at 24 bits needs 40 + 20 * 60 = 1240 bytes,
        // which is above 1000. 10 x 10 needs 30-byte rows padded to 32, which is 360 bytes.
        ScopedImageBlockLimit limit(1000);
        EXPECT_EQ(image.Create(20, 20, 24), nullptr);  // 40 + 20 * 60 bytes
        EXPECT_NE(image.Create(10, 10, 24), nullptr);  // 40 + 10 * 32 bytes
    }
    // Leaving the scope restores the largest limit.
    EXPECT_EQ(CMUImage::BlockLimit(), CMUImage::kMaxBlockLimit);
}

TEST(CreateImage, ConstructorsAndDefaults)
{
    // A default image has no block and no pointers. The transparent index of -1 means none is set.
    CMUImage empty;
    EXPECT_FALSE(empty.IsValid());
    EXPECT_EQ(empty.GetType(), kImageTypeNone);
    EXPECT_EQ(empty.GetTransparentIndex(), -1);
    EXPECT_EQ(empty.GetJpegQuality(), 75);
    EXPECT_EQ(empty.GetFrameNumber(), 0);
    EXPECT_STREQ(empty.GetErrorText(), "");
    EXPECT_EQ(empty.GetHeader().Size(), 40u);
    EXPECT_EQ(empty.GetBits(), nullptr);
    EXPECT_EQ(empty.GetPalette(), nullptr);

    CMUImage sized(7, 3, 4);
    EXPECT_TRUE(sized.IsValid());
    EXPECT_EQ(sized.GetBitsPerPixel(), 4);
}

// ---- Pixels -------------------------------------------------------------------------------

TEST(Pixels, IndexesOfEachDepthLeaveTheirNeighbours)
{
    // Every pixel gets a pattern value, then one pixel is overwritten with the highest index. In
    // packed 1- and 4-bit rows, a write that spills into the same byte would change a neighbour. A
    // width of 11 leaves each row's last byte partly used.
    for (uint16_t bits : {1, 4, 8}) {
        CMUImage image(11, 3, bits);
        // The highest index is 1, 15 and 255 for the three depths.
        const uint8_t top = uint8_t((1 << bits) - 1);
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 11; ++x)
                image.SetPixelIndex(x, y, uint8_t((x + 3 * y) % (top + 1)));
        image.SetPixelIndex(5, 1, top);
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 11; ++x) {
                const uint8_t want = (x == 5 && y == 1) ? top : uint8_t((x + 3 * y) % (top + 1));
                ASSERT_EQ(image.GetPixelIndex(x, y), want) << bits << " bits at " << x << "," << y;
            }
    }
}

TEST(Pixels, OneBitPixelsSitInTheirOwnRow)
{
    CMUImage image(8, 2, 1);
    image.SetPixelIndex(0, 1, 1);
    // Row 1 begins exactly one row width into the pixel bytes, and pixel 0 of a 1-bit row is the
    // byte's high bit.
    EXPECT_EQ(image.GetBits()[image.GetRowWidth()], 0x80) << "row 1 starts one row width in";
    EXPECT_EQ(image.GetBits()[0], 0x00);
    EXPECT_EQ(image.GetPixelIndex(0, 0), 0);
    EXPECT_EQ(image.GetPixelIndex(0, 1), 1);
}

TEST(Pixels, OutsideTheImageGivesTheTransparentIndexOrZero)
{
    CMUImage image(4, 4, 8);
    image.SetPixelIndex(0, 0, 9);
    // Outside reads give the transparent index, or 0 while it is -1. Outside writes change
    // nothing.
    EXPECT_EQ(image.GetPixelIndex(-1, 0), 0);
    image.SetTransparentIndex(7);
    EXPECT_EQ(image.GetPixelIndex(-1, 0), 7);
    EXPECT_EQ(image.GetPixelIndex(4, 0), 7);
    EXPECT_EQ(image.GetPixelIndex(0, 4), 7);
    image.SetPixelIndex(4, 0, 3);  // outside: nothing happens
    EXPECT_EQ(image.GetPixelIndex(0, 0), 9);

    // A 24-bit image has no palette: the index is the transparent one, else 0.
    CMUImage rgb(2, 2, 24);
    // Even inside the image, a 24-bit image returns the transparent index, or 0, as its index.
    EXPECT_EQ(rgb.GetPixelIndex(0, 0), 0);
    rgb.SetTransparentIndex(5);
    EXPECT_EQ(rgb.GetPixelIndex(0, 0), 5);
    EXPECT_EQ(rgb.GetPixelIndex(-1, 0), 5);
}

TEST(Pixels, ColoursOfPaletteAndTrueColourImages)
{
    CMUImage rgb(3, 2, 24);
    rgb.SetPixelColor(2, 1, 0x123456);
    EXPECT_EQ(rgb.GetPixelColor(2, 1), 0x123456u);
    // Each pixel takes 3 bytes, so pixel 2 of row 1 starts 6 bytes into that row.
    const uint8_t* p = rgb.GetBits() + rgb.GetRowWidth() + 6;
    EXPECT_EQ(p[0], 0x56) << "blue first";
    EXPECT_EQ(p[2], 0x12) << "red last";
    // SetPixelColorRef swaps red and blue, so the colour reference reads back as 0x123456.
    rgb.SetPixelColorRef(0, 0, MakeColorRef(0x12, 0x34, 0x56));
    EXPECT_EQ(rgb.GetPixelColor(0, 0), 0x123456u) << "a colour reference holds red in its low byte";
    EXPECT_EQ(rgb.GetPixelColor(5, 5), 0u);

    CMUImage pal(2, 2, 4);
    // Quads are blue, green, red, reserved, so entry 1 is 0x0000FF and entry 3 is 0xFF0000.
    const uint8_t quads[] = {0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0};
    pal.SetPaletteQuads(quads, 4);
    pal.SetPixelColor(1, 1, 0xF00000);  // nearest: red (entry 3)
    EXPECT_EQ(pal.GetPixelIndex(1, 1), 3);
    // The pixel stores the nearest entry, so its colour reads back as the palette's 0xFF0000, not
    // the 0xF00000 that was written.
    EXPECT_EQ(pal.GetPixelColor(1, 1), 0xFF0000u);
    pal.SetTransparentIndex(1);
    EXPECT_EQ(pal.GetPixelColor(-1, 0), 0x0000FFu) << "outside: the transparent entry's colour";
}

TEST(Palette, NearestIndexKeepsTheEarlierOfEqualEntries)
{
    CMUImage image(1, 1, 4);
    uint8_t quads[16 * 4] = {};
    // Every entry starts as a grey of 100 + 10 * i, so entry 15 is 250 grey, the nearest to white.
    for (int i = 0; i < 16; ++i)
        quads[4 * i] = quads[4 * i + 1] = quads[4 * i + 2] = uint8_t(100 + 10 * i);
    auto setEntry = [&](int i, uint32_t colorValue) {
        quads[4 * i] = uint8_t(colorValue);
        quads[4 * i + 1] = uint8_t(colorValue >> 8);
        quads[4 * i + 2] = uint8_t(colorValue >> 16);
    };
    setEntry(3, 0x102030);
    setEntry(7, 0x102030);
    setEntry(2, 0x000010);  // distance 16^2 to 0x000000
    setEntry(5, 0x001000);  // the same distance
    image.SetPaletteQuads(quads, 16);
    EXPECT_EQ(image.NearestPaletteIndex(0x102030), 3) << "equal to entries 3 and 7";
    // 0x000000 is 16^2 away from entries 2 and 5, against 3 * 100^2 for the nearest grey. The tie
    // goes to the lower index.
    EXPECT_EQ(image.NearestPaletteIndex(0x000000), 2) << "entries 2 and 5 equally near";
    EXPECT_EQ(image.NearestPaletteIndex(0xFFFFFF), 15) << "the lightest grey";

    CMUImage rgb(1, 1, 24);
    // Without a palette, the nearest index is 0.
    EXPECT_EQ(rgb.NearestPaletteIndex(0x102030), 0) << "no palette";
}

TEST(Palette, SettersCutToTheColoursAndFillMissingChannels)
{
    CMUImage image(1, 1, 1);
    const uint8_t red[] = {10, 20, 30};
    const uint8_t green[] = {40, 50, 60};
    // A 1-bit image has 2 entries, so the third value of each channel is dropped. Entry 0 becomes
    // red 10, green 40, blue 40, which is 0x0A2828.
    image.SetPaletteChannels(3, red, green, nullptr);  // blue takes green; cut to 2 entries
    EXPECT_EQ(image.GetPaletteEntry(0), 0x0A2828u);
    EXPECT_EQ(image.GetPaletteEntry(1), 0x143232u);
    EXPECT_EQ(image.GetPaletteEntry(2), 0u) << "beyond the colours";
    // With only red given, green and blue copy it, so entry 1 is 20 in all three channels,
    // 0x141414.
    image.SetPaletteChannels(2, red, nullptr, nullptr);
    EXPECT_EQ(image.GetPaletteEntry(1), 0x141414u);

    const uint8_t triples[] = {1, 2, 3, 4, 5, 6};
    // Triples are read in red, green, blue order.
    image.SetPaletteTriples(triples, 2);
    uint8_t r = 0, g = 0, b = 0;
    ASSERT_TRUE(image.GetPaletteColor(1, r, g, b));
    EXPECT_EQ(r, 4);
    EXPECT_EQ(g, 5);
    EXPECT_EQ(b, 6);

    CMUImage gray(1, 1, 4);
    // The 16 greys step by 0x10 per entry: entry i is i * 16 in every channel.
    gray.SetGrayPalette();
    EXPECT_EQ(gray.GetPaletteEntry(0), 0u);
    EXPECT_EQ(gray.GetPaletteEntry(1), 0x101010u);
    EXPECT_EQ(gray.GetPaletteEntry(15), 0xF0F0F0u);

    CMUImage rgb(1, 1, 24);
    EXPECT_FALSE(rgb.GetPaletteColor(0, r, g, b));
    EXPECT_EQ(rgb.GetPaletteSize(), 0u);
}

TEST(Colors, GrayExchangeAndByteOrder)
{
    EXPECT_EQ(GrayOfRGB(100, 100, 100), 0x646464u);
    EXPECT_EQ(GrayOfRGB(255, 0, 0), 0x4C4C4Cu) << "30 * 255 / 100 = 76";
    const ColorPair pair{MakeColorRef(1, 2, 3), MakeColorRef(4, 5, 6)};
    // ExchangeColor turns either colour of the pair into the other and returns any other colour as
    // its own colour reference.
    EXPECT_EQ(ExchangeColor(1, 2, 3, pair), pair.second);
    EXPECT_EQ(ExchangeColor(4, 5, 6, pair), pair.first);
    EXPECT_EQ(ExchangeColor(7, 8, 9, pair), MakeColorRef(7, 8, 9));
    EXPECT_EQ(SwapRedBlueOf(0x00112233), 0x00332211u);
    uint8_t buffer[7] = {1, 2, 3, 4, 5, 6, 7};
    // The bytes of each full 3-byte group are swapped at 0 and 2. The seventh byte, which is not
    // part of a full group, stays.
    CMUImage::SwapRedBlue(buffer, 7);
    const uint8_t want[7] = {3, 2, 1, 6, 5, 4, 7};
    EXPECT_EQ(std::memcmp(buffer, want, 7), 0);
}

// ---- Rotation -----------------------------------------------------------------------------

// A w x h image whose pixel (x, y) holds a value made of x and y.
std::unique_ptr<CMUImage> Numbered(int32_t w, int32_t h, uint16_t bits)
{
    // The 24-bit value puts x + 1 in the high part and y + 1 in the low part, so no pixel is
    // black. Indexed pixels take (x + w * y) mod 2^bits.
    auto image = std::make_unique<CMUImage>(w, h, bits);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            if (bits == 24)
                image->SetPixelColor(x, y, uint32_t(0x100000 * (x + 1) + 0x10 * (y + 1)));
            else
                image->SetPixelIndex(x, y, uint8_t((x + w * y) % (1 << bits)));
        }
    return image;
}

uint32_t ValueAt(const CMUImage& image, int32_t x, int32_t y)
{
    // Choosing colour or index by depth lets one comparison serve every depth.
    return image.GetBitsPerPixel() == 24 ? image.GetPixelColor(x, y) : image.GetPixelIndex(x, y);
}

struct RotateCase {
    double angle;
    int quarter;  // the turn it makes, in quarters clockwise
};

TEST(Rotate, QuarterTurnsMoveEveryPixel)
{
    // Angles are reduced to quarter turns, so -90 acts as 270 and 450 acts as 90.
    const RotateCase cases[] = {{90, 1}, {180, 2}, {270, 3}, {-90, 3}, {450, 1}, {-180, 2}};
    for (uint16_t bits : {1, 4, 8, 24}) {
        for (const RotateCase& c : cases) {
            // A small image, and one of several tiles of the quarter turns.
            for (auto [w, h] : {std::pair<int32_t, int32_t>{5, 3}, std::pair<int32_t, int32_t>{150, 70}}) {
                auto source = Numbered(w, h, bits);
                auto turned = Numbered(w, h, bits);
                // The frame delay is set before the turn to show that fields other than the pixels
                // survive it.
                turned->SetFrameDelay(33);
                turned->Rotate(c.angle);
                const bool swapped = c.quarter % 2 == 1;
                ASSERT_EQ(turned->GetWidth(), uint32_t(swapped ? h : w)) << c.angle;
                ASSERT_EQ(turned->GetHeight(), uint32_t(swapped ? w : h)) << c.angle;
                EXPECT_EQ(turned->GetBitsPerPixel(), bits);
                EXPECT_EQ(turned->GetFrameDelay(), 33) << "the picture's fields stay";
                for (int32_t j = 0; j < int32_t(turned->GetHeight()); ++j)
                    for (int32_t i = 0; i < int32_t(turned->GetWidth()); ++i) {
                        int32_t sx = 0, sy = 0;
                        // These lines map each turned pixel back to its source. For a quarter turn
                        // of 5 x 3, turned (0, 0) comes from source (4, 0).
                        if (c.quarter == 1) {
                            sx = w - 1 - j;
                            sy = i;
                        } else if (c.quarter == 2) {
                            sx = w - 1 - i;
                            sy = h - 1 - j;
                        } else {
                            sx = j;
                            sy = h - 1 - i;
                        }
                        ASSERT_EQ(ValueAt(*turned, i, j), ValueAt(*source, sx, sy))
                            << bits << " bits, " << c.angle << " degrees, at " << i << "," << j;
                    }
            }
        }
    }
}

TEST(Rotate, KnownSmallCases)
{
    // A half turn of 4 x 2 puts the old pixel (3, 1) at (0, 0).
    auto image = Numbered(4, 2, 8);
    const uint8_t corner = image->GetPixelIndex(3, 1);
    image->Rotate(180);
    EXPECT_EQ(image->GetWidth(), 4u);
    EXPECT_EQ(image->GetHeight(), 2u);
    // For a half turn, sx = 3 - 0 and sy = 1 - 0, so (3, 1) goes to (0, 0).
    EXPECT_EQ(image->GetPixelIndex(0, 0), corner);

    // A quarter turn of 4 x 2 gives 2 x 4; clockwise as shown: the bottom-left
    // pixel goes to the top-left, the bottom-right to the bottom-left.
    auto q = Numbered(4, 2, 8);
    const uint8_t bottomLeft = q->GetPixelIndex(0, 0);
    const uint8_t bottomRight = q->GetPixelIndex(3, 0);
    q->Rotate(90);
    EXPECT_EQ(q->GetWidth(), 2u);
    EXPECT_EQ(q->GetHeight(), 4u);
    // The quarter-turn mapping gives, for (0, 3), sx = 4 - 1 - 3 = 0 and sy = 0, and for (0, 0),
    // sx = 3 and sy = 0.
    EXPECT_EQ(q->GetPixelIndex(0, 3), bottomLeft);
    EXPECT_EQ(q->GetPixelIndex(0, 0), bottomRight);
}

TEST(Rotate, OtherAnglesGrowTheImageAndFillCornersWithTheTransparentIndex)
{
    auto image = std::make_unique<CMUImage>(20, 20, 8);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 20; ++x)
            image->SetPixelIndex(x, y, 9);
    image->SetTransparentIndex(200);
    // The diagonal of 20 x 20 is 20 * sqrt(2), about 28.3. The corners outside the turned square
    // take the transparent index 200, and the centre keeps 9.
    image->Rotate(45);
    // The turned square's diagonal: about 28 pixels.
    EXPECT_GE(image->GetWidth(), 27u);
    EXPECT_LE(image->GetWidth(), 29u);
    EXPECT_EQ(image->GetTransparentIndex(), 200);
    EXPECT_EQ(image->GetPixelIndex(0, 0), 200) << "a corner outside the turned square";
    EXPECT_EQ(image->GetPixelIndex(int32_t(image->GetWidth()) / 2, int32_t(image->GetHeight()) / 2), 9);

    CMUImage none;
    // An image without a block stays as it is.
    none.Rotate(90);  // nothing to turn
    EXPECT_FALSE(none.IsValid());
}

TEST(Rotate, FullTurnsKeepTheImage)
{
    auto image = Numbered(3, 2, 24);
    auto copy = Numbered(3, 2, 24);
    // Turns of 360 and 0 leave every pixel where it was.
    image->Rotate(360);
    ExpectSameImage(*image, *copy);
    image->Rotate(0);
    ExpectSameImage(*image, *copy);
}

// ---- Sharing, taking over, dispatch ----------------------------------------------------------

TEST(Blocks, TakeOverMovesTheBlockAndEmptiesTheGiver)
{
    CMUImage giver(3, 3, 8);
    giver.SetTransparentIndex(4);
    giver.SetPixelIndex(1, 1, 77);
    uint8_t* block = giver.GetBlock();
    CMUImage taker(2, 2, 24);
    // The taker's own 2 x 2 image is replaced by the giver's block, pixels and transparent index.
    // The giver is left invalid with width and row width 0.
    taker.TakeOver(giver);
    EXPECT_EQ(taker.GetBlock(), block);
    EXPECT_EQ(taker.GetPixelIndex(1, 1), 77);
    EXPECT_EQ(taker.GetTransparentIndex(), 4);
    EXPECT_FALSE(giver.IsValid());
    EXPECT_EQ(giver.GetWidth(), 0u);
    EXPECT_EQ(giver.GetRowWidth(), 0u);
}

TEST(Blocks, ASharingImageLeavesTheBlockToItsOwner)
{
    CMUImage owner(3, 3, 8);
    owner.SetPixelIndex(2, 2, 5);
    {
        CMUImage sharer;
        // The sharer points at the owner's block. FreeData on the sharer only makes the sharer
        // invalid and leaves the owner's pixels readable.
        sharer.Share(owner);
        EXPECT_EQ(sharer.GetBlock(), owner.GetBlock());
        EXPECT_EQ(sharer.GetPixelIndex(2, 2), 5);
        sharer.FreeData();
        EXPECT_FALSE(sharer.IsValid());
    }
    // The owner's block is still there (the sanitizer would see a freed one).
    EXPECT_EQ(owner.GetPixelIndex(2, 2), 5);
}

TEST(Dispatch, UnknownTypesFailAndKeepTheImage)
{
    CMUImage image(2, 2, 8);
    image.SetPixelIndex(0, 0, 3);
    ImageMemoryStream in(std::string_view("BM"));
    // Types 7 and -1 are still recorded as the image's type, but reading fails, the pixels stay,
    // and nothing is written.
    EXPECT_FALSE(image.ReadByType(in, 7));
    EXPECT_EQ(image.GetType(), 7);
    EXPECT_EQ(image.GetPixelIndex(0, 0), 3);
    ImageMemoryStream out;
    EXPECT_FALSE(image.WriteByType(out, -1));
    EXPECT_EQ(image.GetType(), -1);
    EXPECT_TRUE(out.Bytes().empty());
}

TEST(Dispatch, AFailedReadKeepsTheImageAndTakesTheReadersText)
{
    CMUImage image(2, 2, 8);
    uint8_t* block = image.GetBlock();
    // The stream does not start with "BM", so the bitmap reader fails. Its error text is taken,
    // while the block stays the same.
    ImageMemoryStream in(std::string_view("BA0123456789abcdef"));
    EXPECT_FALSE(image.ReadByType(in, kImageTypeBMP));
    EXPECT_STREQ(image.GetErrorText(), "Type is not BFT_BITMAP");
    EXPECT_EQ(image.GetBlock(), block);
    EXPECT_EQ(image.GetType(), kImageTypeBMP);
}

TEST(Dispatch, ASuccessfulReadTakesTheReadersImageAndType)
{
    auto source = RandomImage(5, 4, 8, 1);
    const Bytes bmp = WriteBytes(*source, kImageTypeBMP);
    CMUImage image(1, 1, 24);
    image.SetJpegQuality(30);
    ImageMemoryStream in(bmp);
    // The read replaces the 1 x 1 true-colour image with the written 5 x 4 paletted one and
    // records its type.
    ASSERT_TRUE(image.ReadByType(in, kImageTypeBMP));
    EXPECT_EQ(image.GetType(), kImageTypeBMP);
    ExpectSameImage(image, *source);
}

TEST(ErrorText, IsCutTo255Characters)
{
    CMUImage image;
    // 400 characters are cut to 255.
    image.SetErrorText(std::string(400, 'x'));
    EXPECT_EQ(std::strlen(image.GetErrorText()), 255u);
}

}  // namespace
