// The logo bitmaps: transparency mask, drawing through it, resources by id.
#include "dialogs/bitmap.h"

#include <gtest/gtest.h>

using namespace dialogs;

TEST(Bitmaps, TransparencyMaskFromTheTopLeftColour)
{
    // The top-left pixel's colour is the transparency key.
    const uint32_t key = 0xFF00FF00, red = 0xFFFF0000, blue = 0xFF0000FF;
    Bitmap image(3, 2);
    image.pixels = {key, red, key, blue, key, red};
    Bitmap mask(9, 9);
    // The mask takes the image's size, 3 x 2, in place of its 9 x 9. It is white where the image
    // holds the key and black elsewhere. In the image, the key pixels are turned black.
    ASSERT_TRUE(CreateTransparencyMask(image, mask));
    EXPECT_EQ(mask.width, 3);
    EXPECT_EQ(mask.height, 2);
    const uint32_t W = kBitmapWhite, B = kBitmapBlack;
    EXPECT_EQ(mask.pixels, (std::vector<uint32_t>{W, B, W, B, W, B}));
    EXPECT_EQ(image.pixels, (std::vector<uint32_t>{B, red, B, blue, B, red}));

    Bitmap empty;
    // An empty image fails and leaves the mask as it was.
    EXPECT_FALSE(CreateTransparencyMask(empty, mask));
    EXPECT_EQ(mask.width, 3);
}

TEST(Bitmaps, LogoLeavesTheBackgroundAtItsTransparentPixels)
{
    const uint32_t key = 0xFF00FF00, red = 0xFFFF0000, face = 0xFFF0F0F0;
    Bitmap image(2, 1);
    image.pixels = {key, red};
    Bitmap mask;
    ASSERT_TRUE(CreateTransparencyMask(image, mask));
    Bitmap target(kLogoWidth + 10, kLogoHeight + 4, face);
    // The 2 x 1 logo at 5,2 covers only (5,2) and (6,2). Its key pixel keeps the face colour.
    DrawTransparentLogo(mask, target, 5, 2, image);
    EXPECT_EQ(target.At(5, 2), face);  // transparent pixel
    EXPECT_EQ(target.At(6, 2), red);   // logo pixel
    EXPECT_EQ(target.At(7, 2), face);  // beyond the small logo
    EXPECT_EQ(target.At(100, 40), face);
    // Drawing partly outside the target clips.
    Bitmap small(3, 3, face);
    // Drawn at x = -1, the logo's second pixel lands in column 0 and its first is clipped.
    DrawTransparentLogo(mask, small, -1, 1, image);
    EXPECT_EQ(small.At(0, 1), red);
    EXPECT_EQ(small.At(0, 0), face);
}

TEST(Bitmaps, ResourcesByIdentifier)
{
    ResetBitmapResources();
    EXPECT_TRUE(RegisterBitmapResource(7, Bitmap(2, 2)));
    // A duplicate id is rejected and the first bitmap kept, so the width stays 2. Id 0 is rejected
    // too.
    EXPECT_FALSE(RegisterBitmapResource(7, Bitmap(3, 3)));
    EXPECT_FALSE(RegisterBitmapResource(0, Bitmap(3, 3)));
    ASSERT_NE(FindBitmapResource(7), nullptr);
    EXPECT_EQ(FindBitmapResource(7)->width, 2);
    EXPECT_EQ(FindBitmapResource(8), nullptr);
    ResetBitmapResources();
    EXPECT_EQ(FindBitmapResource(7), nullptr);
}
