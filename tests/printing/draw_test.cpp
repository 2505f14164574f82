// Drawing an image into a device context of the window layer.
#include <gtest/gtest.h>

#include <QPainter>

#include "image_support.h"
#include "ui/paint/dib_draw.h"

using namespace imagetest;

namespace {

// The background is set apart from the drawn pixels, so any pixel Draw left untouched still reads
// as this value.
constexpr QRgb kBackground = 0xFF646464;

// painter starts on the image in the constructor, and dc is built from it because it is declared
// after painter. Done ends the painting before anyone reads the pixels.
struct Canvas {
    explicit Canvas(int w, int h) : image(w, h, QImage::Format_ARGB32)
    {
        image.fill(kBackground);
        painter.begin(&image);
    }
    const QImage& Done()
    {
        painter.end();
        return image;
    }
    QImage image;
    QPainter painter;
    ui::DeviceContext dc{painter};
};

TEST(Draw, AllSizesMinusOneDrawsOneToOne)
{
    auto image = RandomImage(5, 3, 8, 4);
    Canvas canvas(10, 10);
    // Given only a position, Draw copies the image at its own size. It returns 3 here, the image's
    // height.
    EXPECT_EQ(image->Draw(&canvas.dc, 2, 4), 3);
    const QImage& out = canvas.Done();
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            ASSERT_EQ(out.pixel(2 + x, 4 + y), RgbAt(*image, x, y)) << x << "," << y;
    EXPECT_EQ(out.pixel(1, 4), kBackground);
    EXPECT_EQ(out.pixel(7, 4), kBackground);
    EXPECT_EQ(out.pixel(2, 7), kBackground);
}

TEST(Draw, StretchedFromASourceRectangle)
{
    auto image = RandomImage(4, 4, 24, 6);
    Canvas canvas(8, 8);
    // The bottom-left 2 x 2 pixels, doubled.
    EXPECT_EQ(image->Draw(&canvas.dc, 0, 0, 4, 4, 0, 0, 2, 2), 2);
    const QImage& out = canvas.Done();
    EXPECT_EQ(out.pixel(0, 0), RgbAt(*image, 0, 2));
    EXPECT_EQ(out.pixel(3, 3), RgbAt(*image, 1, 3));
}

TEST(Draw, TransparentPixelsAndInvisibleRectangles)
{
    CMUImage image(2, 1, 8);
    image.SetGrayPalette();
    image.SetPixelIndex(0, 0, 5);
    image.SetPixelIndex(1, 0, 200);
    image.SetTransparentIndex(5);
    {
        Canvas canvas(2, 1);
        EXPECT_EQ(image.Draw(&canvas.dc, 0, 0), 1);
        const QImage& out = canvas.Done();
        EXPECT_EQ(out.pixel(0, 0), kBackground) << "the transparent index leaves the background";
        EXPECT_EQ(out.pixel(1, 0), qRgb(200, 200, 200));
    }
    {
        Canvas canvas(10, 10);
        canvas.painter.setClipRect(0, 0, 3, 3);
        // A draw clipped away entirely changes no pixel but still returns 1.
        EXPECT_EQ(image.Draw(&canvas.dc, 5, 5), 1) << "outside the clip: nothing drawn, 1";
        const QImage& out = canvas.Done();
        EXPECT_EQ(out.pixel(6, 5), kBackground);
    }
}

TEST(Draw, NothingWithoutImageOrDeviceContext)
{
    CMUImage empty;
    Canvas canvas(2, 2);
    // An image without pixels draws nothing and returns 0, and so does a null device context.
    EXPECT_EQ(empty.Draw(&canvas.dc, 0, 0), 0);
    auto image = RandomImage(2, 2, 8, 1);
    EXPECT_EQ(image->Draw(nullptr, 0, 0), 0);
}

}  // namespace
