// Packed bitmaps: colour counts, the whole-bitmap check, the QImage view and
// stretching into a device context.
#include <gtest/gtest.h>

#include <QPainter>

#include <cstring>
#include <vector>

#include "ui/paint/dib.h"
#include "ui/paint/dib_draw.h"
#include "ui/paint/dib_view.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A packed bitmap: header, `colors` palette entries (entry i = colour i * 0x010203
// in blue, green, red), and rows given bottom row first.
Bytes MakeDib(int32_t w, int32_t h, uint16_t bits, uint32_t colors, const std::vector<Bytes>& rowsBottomUp)
{
    ui::BitmapInfoHeader head;
    head.SetSize(40);
    head.SetWidth(w);
    head.SetHeight(h);
    head.SetPlanes(1);
    head.SetBitCount(bits);
    head.SetClrUsed(colors);
    // DibRowWidth rounds each row up to a 4-byte multiple, so 3 pixels at 8 bits give a row of 4
    // bytes, as the check test expects; SizeImage is then that row width times the height.
    const size_t rowWidth = size_t(ui::DibRowWidth(uint64_t(w), bits));
    head.SetSizeImage(uint32_t(rowWidth * size_t(h)));
    Bytes dib(head.bytes, head.bytes + 40);
    // Each palette entry is written blue, green, red, then a zero byte, so entry i has red i,
    // green 2i and blue 3i; Entry builds the same colour for comparing pixels.
    for (uint32_t i = 0; i < colors; ++i) {
        dib.push_back(uint8_t(i * 3));
        dib.push_back(uint8_t(i * 2));
        dib.push_back(uint8_t(i));
        dib.push_back(0);
    }
    for (const Bytes& row : rowsBottomUp) {
        Bytes padded = row;
        // Short rows are zero-padded to the full row width, so callers list only the pixel bytes
        // they care about.
        padded.resize(rowWidth, 0);
        dib.insert(dib.end(), padded.begin(), padded.end());
    }
    return dib;
}

QRgb Entry(uint32_t i) { return qRgb(int(i), int(i * 2), int(i * 3)); }

TEST(Dib, ColourCountsOfBothHeaderForms)
{
    struct Case {
        uint32_t size;
        uint16_t bits;
        uint32_t used;
        uint32_t colors;
        uint32_t paletteSize;
    };
    // With the 40-byte header, ClrUsed 0 means 2^bits colours for 1, 4 and 8 bits, and no palette
    // above 8 bits; a nonzero ClrUsed (5) is taken as is. Palette entries take 4 bytes there, but
    // only 3 with the 12-byte core header, so 256 colours give 768 bytes.
    const Case cases[] = {{40, 1, 0, 2, 8},  {40, 4, 0, 16, 64}, {40, 8, 0, 256, 1024}, {40, 24, 0, 0, 0},
                          {40, 8, 5, 5, 20}, {40, 16, 0, 0, 0},  {12, 8, 0, 256, 768},  {12, 4, 0, 16, 48}};
    for (const Case& c : cases) {
        // Zeroed so that every field the case does not set reads as zero.
        uint8_t header[40] = {};
        platform::StoreLE32(header, c.size);
        // The core header keeps its bit count at its own offset and has no ClrUsed field, so only
        // the bit count is written for it.
        if (c.size == 12) {
            platform::StoreLE16(header + ui::BitmapCoreHeader::kOffBitCount, c.bits);
        } else {
            platform::StoreLE16(header + ui::BitmapInfoHeader::kOffBitCount, c.bits);
            platform::StoreLE32(header + ui::BitmapInfoHeader::kOffClrUsed, c.used);
        }
        EXPECT_EQ(ui::DibNumColors(header), c.colors) << c.size << "/" << c.bits;
        EXPECT_EQ(ui::DibPaletteSize(header), c.paletteSize) << c.size << "/" << c.bits;
    }
}

TEST(Dib, OnlyWholeBitmapsPassTheCheck)
{
    const Bytes good = MakeDib(3, 2, 8, 256, {{1, 2, 3}, {4, 5, 6}});
    ui::PackedDibLayout layout;
    ASSERT_TRUE(ui::CheckPackedDib(good, layout));
    EXPECT_EQ(layout.rowWidth, 4u);
    // The pixels start after the 40-byte header and 256 four-byte palette entries: 40 + 1024.
    EXPECT_EQ(layout.bitsOffset, 40u + 1024);

    struct Case {
        const char* reason;
        size_t offset;
        uint32_t value;
        int width;  // 2 or 4 bytes
    };
    const Case cases[] = {
        {"a core header", ui::BitmapInfoHeader::kOffSize, 12, 4},
        {"top-down rows", ui::BitmapInfoHeader::kOffHeight, uint32_t(-2), 4},
        {"no width", ui::BitmapInfoHeader::kOffWidth, 0, 4},
        {"compressed", ui::BitmapInfoHeader::kOffCompression, 1, 4},
        {"16 bits", ui::BitmapInfoHeader::kOffBitCount, 16, 2},
        {"more colours than 8 bits have", ui::BitmapInfoHeader::kOffClrUsed, 300, 4},
        {"rows beyond the bytes", ui::BitmapInfoHeader::kOffHeight, 3, 4},
        {"a width whose rows overflow", ui::BitmapInfoHeader::kOffWidth, 0x7FFFFFFF, 4},
    };
    for (const Case& c : cases) {
        // Each case corrupts a fresh copy of the good bitmap, so exactly one field is wrong at a
        // time; a height of 3 needs 12 bytes of rows where only 8 exist.
        Bytes bad = good;
        if (c.width == 2)
            platform::StoreLE16(bad.data() + c.offset, uint16_t(c.value));
        else
            platform::StoreLE32(bad.data() + c.offset, c.value);
        EXPECT_FALSE(ui::CheckPackedDib(bad, layout)) << c.reason;
    }
    EXPECT_FALSE(ui::CheckPackedDib(Bytes(good.begin(), good.end() - 1), layout)) << "one byte short";
    // Twenty bytes cannot hold the 40-byte header.
    EXPECT_FALSE(ui::CheckPackedDib(Bytes(20, 0), layout)) << "no header";
}

TEST(DibView, RowsAreTurnedAndEachDepthReadsItsPixels)
{
    // 8 bits: bottom row 1 2 3, top row 4 5 6.
    QImage eight = ui::DibToQImage(MakeDib(3, 2, 8, 256, {{1, 2, 3}, {4, 5, 6}}));
    ASSERT_FALSE(eight.isNull());
    // Rows were given bottom row first, so the image's row 0 is the second row passed, {4, 5, 6}.
    EXPECT_EQ(eight.pixel(0, 0), Entry(4)) << "the top row of the picture is the last row";
    EXPECT_EQ(eight.pixel(2, 1), Entry(3));

    // 4 bits: the high nibble is the left pixel.
    QImage four = ui::DibToQImage(MakeDib(3, 1, 4, 16, {{0x12, 0x30}}));
    ASSERT_FALSE(four.isNull());
    EXPECT_EQ(four.pixel(0, 0), Entry(1));
    EXPECT_EQ(four.pixel(1, 0), Entry(2));
    EXPECT_EQ(four.pixel(2, 0), Entry(3));

    // 1 bit: the highest bit is the left pixel.
    QImage one = ui::DibToQImage(MakeDib(9, 1, 1, 2, {{0x80, 0x80}}));
    ASSERT_FALSE(one.isNull());
    EXPECT_EQ(one.pixel(0, 0), Entry(1));
    EXPECT_EQ(one.pixel(1, 0), Entry(0));
    EXPECT_EQ(one.pixel(8, 0), Entry(1));

    // 24 bits: blue, green, red.
    QImage rgb = ui::DibToQImage(MakeDib(1, 1, 24, 0, {{0x30, 0x20, 0x10}}));
    ASSERT_FALSE(rgb.isNull());
    EXPECT_EQ(rgb.pixel(0, 0), qRgb(0x10, 0x20, 0x30));

    EXPECT_TRUE(ui::DibToQImage(Bytes(10, 0)).isNull());
}

TEST(DibView, TheTransparentIndexAloneHasNoAlpha)
{
    const Bytes dib = MakeDib(2, 1, 8, 256, {{7, 8}});
    // Pixel 0 holds index 7, the transparent one; pixel 1 holds index 8 and stays opaque.
    QImage view = ui::DibToQImage(dib, 7);
    EXPECT_EQ(qAlpha(view.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(view.pixel(1, 0)), 255);
    EXPECT_EQ(qAlpha(ui::DibToQImage(MakeDib(1, 1, 24, 0, {{1, 2, 3}}), 0).pixel(0, 0)), 255)
        << "no palette: nothing is transparent";
}

class Canvas {
public:
    // Untouched pixels keep the grey fill, so tests can tell drawn pixels from the background.
    Canvas(int w, int h) : image_(w, h, QImage::Format_ARGB32)
    {
        image_.fill(qRgb(200, 200, 200));
        painter_.begin(&image_);
    }
    // End checks isActive, so the destructor does not end a painter that a test already ended.
    ~Canvas() { End(); }
    ui::DeviceContext& dc() { return dc_; }
    QPainter& painter() { return painter_; }
    // The painter must be ended before the image is read.
    const QImage& End()
    {
        if (painter_.isActive())
            painter_.end();
        return image_;
    }

private:
    QImage image_;
    QPainter painter_;
    // Declared after painter_, so the context is built from an already constructed painter.
    ui::DeviceContext dc_{painter_};
};

TEST(DibDraw, StretchesPixelForPixelFromTheSourceRectangle)
{
    // Bottom row 1 2, top row 3 4.
    const Bytes dib = MakeDib(2, 2, 8, 256, {{1, 2}, {3, 4}});
    Canvas canvas(6, 6);
    // Destination (1,1) to (4,4) doubles the 2 x 2 source in each direction; the expected 2 equals
    // the source height in rows.
    EXPECT_EQ(ui::StretchDib(canvas.dc(), 1, 1, 4, 4, 0, 0, 2, 2, dib, -1), 2);
    const QImage& out = canvas.End();
    EXPECT_EQ(out.pixel(0, 0), qRgb(200, 200, 200));
    EXPECT_EQ(out.pixel(1, 1), Entry(3));
    EXPECT_EQ(out.pixel(2, 2), Entry(3)) << "each source pixel covers 2 x 2";
    EXPECT_EQ(out.pixel(3, 1), Entry(4));
    EXPECT_EQ(out.pixel(1, 4), Entry(1));
    EXPECT_EQ(out.pixel(4, 4), Entry(2));
    EXPECT_EQ(out.pixel(5, 5), qRgb(200, 200, 200));
}

TEST(DibDraw, SourceRowsCountFromTheBottomAndNegativeWidthsMirror)
{
    const Bytes dib = MakeDib(2, 2, 8, 256, {{1, 2}, {3, 4}});
    {
        Canvas canvas(1, 1);
        // Source y 0 is the bottom row, so (1, 0) picks index 2.
        EXPECT_EQ(ui::StretchDib(canvas.dc(), 0, 0, 1, 1, 1, 0, 1, 1, dib, -1), 1);
        EXPECT_EQ(canvas.End().pixel(0, 0), Entry(2)) << "source (1, 0) is the bottom row's right pixel";
    }
    {
        Canvas canvas(2, 2);
        // A width of -2 starting at x 2 flips the top row 3 4 into 4 3.
        ui::StretchDib(canvas.dc(), 2, 0, -2, 2, 0, 0, 2, 2, dib, -1);
        const QImage& out = canvas.End();
        EXPECT_EQ(out.pixel(0, 0), Entry(4));
        EXPECT_EQ(out.pixel(1, 0), Entry(3));
    }
}

TEST(DibDraw, TransparentPixelsLeaveTheDestination)
{
    const Bytes dib = MakeDib(2, 1, 8, 256, {{9, 10}});
    Canvas canvas(2, 1);
    ui::StretchDib(canvas.dc(), 0, 0, 2, 1, 0, 0, 2, 1, dib, 9);
    const QImage& out = canvas.End();
    EXPECT_EQ(out.pixel(0, 0), qRgb(200, 200, 200));
    EXPECT_EQ(out.pixel(1, 0), Entry(10));
}

TEST(DibDraw, NothingIsDrawnFromBrokenBitmapsOrEmptyRectangles)
{
    Bytes dib = MakeDib(2, 1, 8, 256, {{9, 10}});
    Canvas canvas(2, 1);
    // A zero destination width and, next, a zero source height each draw nothing and return 0, as
    // does a bitmap one byte short.
    EXPECT_EQ(ui::StretchDib(canvas.dc(), 0, 0, 0, 1, 0, 0, 2, 1, dib, -1), 0);
    EXPECT_EQ(ui::StretchDib(canvas.dc(), 0, 0, 2, 1, 0, 0, 2, 0, dib, -1), 0);
    dib.resize(dib.size() - 1);
    EXPECT_EQ(ui::StretchDib(canvas.dc(), 0, 0, 2, 1, 0, 0, 2, 1, dib, -1), 0);
    EXPECT_EQ(canvas.End().pixel(1, 0), qRgb(200, 200, 200));
}

TEST(DibDraw, VisibilityFollowsTheClipRegion)
{
    Canvas canvas(50, 50);
    // Arguments are left, top, right, bottom; this rectangle overlaps the 50 x 50 device at its
    // corner, so it counts as visible.
    EXPECT_TRUE(canvas.dc().RectVisible(40, 40, 60, 60));
    EXPECT_FALSE(canvas.dc().RectVisible(50, 0, 60, 10)) << "beyond the device";
    EXPECT_FALSE(canvas.dc().RectVisible(5, 5, 5, 10)) << "empty";
    // The clip covers pixels 10 to 19 in each direction.
    canvas.painter().setClipRect(10, 10, 10, 10);
    EXPECT_TRUE(canvas.dc().RectVisible(15, 15, 16, 16));
    EXPECT_FALSE(canvas.dc().RectVisible(0, 0, 10, 10)) << "right and bottom are outside the rectangle";
    // Right and bottom of 11 take in pixel 10, the clip's first pixel.
    EXPECT_TRUE(canvas.dc().RectVisible(0, 0, 11, 11));
}

}  // namespace
