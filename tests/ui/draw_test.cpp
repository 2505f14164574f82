// The drawing contract on an image surface: rectangles and their exclusive
// edges, clipping, mapping, the colour conversion and the font mapping.
#include "ui/paint/draw.h"

#include <gtest/gtest.h>

namespace {

using ui::RGB;

TEST(Colors, ColorrefIsRedInTheLowByte)
{
    EXPECT_EQ(RGB(0x12, 0x34, 0x56), 0x00563412u);
    EXPECT_EQ(ui::ColorToArgb(RGB(0x12, 0x34, 0x56)), 0xFF123456u);
    EXPECT_EQ(ui::ArgbToColor(0x80123456u), RGB(0x12, 0x34, 0x56));
}

TEST(Draw, RectanglesLeaveTheirRightAndBottomEdgeOut)
{
    ui::ImageSurface surface(10, 10, RGB(0, 0, 0));
    ui::DeviceContext& dc = surface.Context();
    dc.SetPen(RGB(255, 0, 0));
    dc.SetBrush(RGB(0, 255, 0));
    dc.Rectangle(2, 2, 6, 6);
    EXPECT_EQ(surface.Pixel(2, 2), RGB(255, 0, 0));  // outline
    EXPECT_EQ(surface.Pixel(5, 5), RGB(255, 0, 0));
    EXPECT_EQ(surface.Pixel(3, 3), RGB(0, 255, 0));  // inside
    EXPECT_EQ(surface.Pixel(6, 6), RGB(0, 0, 0));    // right and bottom are outside
    EXPECT_EQ(surface.Pixel(1, 1), RGB(0, 0, 0));
    EXPECT_EQ(surface.Pixel(10, 0), ui::kNoColor);
}

TEST(Draw, ClippingAndMappingMoveWhatIsPainted)
{
    ui::ImageSurface surface(20, 20, RGB(0, 0, 0));
    ui::DeviceContext& dc = surface.Context();
    dc.ClipRect(0, 0, 5, 20);
    dc.FillRect(0, 0, 20, 20, RGB(255, 255, 255));
    EXPECT_TRUE(dc.RectVisible(4, 0, 10, 1));
    EXPECT_FALSE(dc.RectVisible(5, 0, 10, 1));
    dc.ResetClip();
    dc.SetViewportOrg(10, 10);
    dc.SetScale(2, 1, 2, 1);
    dc.FillRect(0, 0, 2, 2, RGB(0, 0, 255));  // device 10..13
    EXPECT_EQ(surface.Pixel(4, 0), RGB(255, 255, 255));
    EXPECT_EQ(surface.Pixel(5, 0), RGB(0, 0, 0));
    EXPECT_EQ(surface.Pixel(10, 10), RGB(0, 0, 255));
    EXPECT_EQ(surface.Pixel(13, 13), RGB(0, 0, 255));
    EXPECT_EQ(surface.Pixel(14, 14), RGB(0, 0, 0));
}

// The context is a surface of the one drawing contract: what is drawn through
// the contract lands in the context's coordinates, and the context's own pen,
// brush and clip are as they were afterwards.
TEST(Draw, TheContractDrawsOnTheContextAndLeavesItsState)
{
    ui::ImageSurface image(40, 30, RGB(0, 0, 0));
    ui::DeviceContext& dc = image.Context();
    ui::Surface& surface = dc;
    const ui::PageMetrics m = surface.Metrics();
    EXPECT_EQ(m.printableWidth, 40);
    EXPECT_EQ(m.printableHeight, 30);
    EXPECT_GT(m.dpiX, 0);
    EXPECT_TRUE(surface.BeginPage());

    dc.SetPen(RGB(255, 0, 0));
    dc.SetBrush(RGB(0, 255, 0));
    dc.ClipRect(0, 0, 30, 30);
    dc.SetViewportOrg(5, 5);
    ui::SurfacePen pen;
    pen.color = RGB(0, 0, 255);
    ui::SurfaceBrush brush;
    brush.color = RGB(255, 255, 255);
    // Its own clip stands for the call: drawn past the context's clip.
    surface.DrawRect(ui::Bounds{0, 0, 35, 4}, pen, brush, ui::Bounds{0, 0, 35, 4});
    dc.Rectangle(10, 10, 14, 14);                 // the context's pen, brush, clip and origin
    dc.FillRect(20, 0, 34, 4, RGB(255, 255, 0));  // device 25..38, clipped at 30
    EXPECT_TRUE(surface.EndPage());

    EXPECT_EQ(image.Pixel(5, 5), RGB(0, 0, 255));       // the contract's outline, at the origin
    EXPECT_EQ(image.Pixel(7, 7), RGB(255, 255, 255));   // and its fill
    EXPECT_EQ(image.Pixel(32, 6), RGB(255, 255, 255));  // past the context's clip
    EXPECT_EQ(image.Pixel(15, 15), RGB(255, 0, 0));     // the context's pen again
    EXPECT_EQ(image.Pixel(16, 16), RGB(0, 255, 0));     // and brush
    EXPECT_EQ(image.Pixel(29, 6), RGB(255, 255, 0));
    EXPECT_EQ(image.Pixel(30, 6), RGB(255, 255, 255));  // its clip holds again
}

TEST(Fonts, OneScreenResolutionAndTheInstalledFaces)
{
    EXPECT_EQ(ui::FontHeightForPoints(8), -11);  // 8 * 96 / 72 = 10.67
    EXPECT_EQ(ui::FontHeightForPoints(12), -16);
    EXPECT_EQ(ui::FontHeightForPoints(10, 254), -35);
    struct Face {
        const char* asked;
        const char* shown;
    };
    for (const Face f : {Face{"MS Sans Serif", "Liberation Sans"}, Face{"Arial", "Liberation Sans"},
                         Face{"courier new", "Liberation Mono"}, Face{"", "Liberation Sans"},
                         Face{"Times New Roman", "Liberation Serif"}, Face{"Eigene", "Eigene"}})
        EXPECT_EQ(ui::MapFontFace(f.asked), f.shown) << f.asked;
    EXPECT_TRUE(ui::IsSymbolFace("WingDings"));
    EXPECT_EQ(ui::SymbolToUnicode(0xFC), U'\u2714');  // check mark
    EXPECT_EQ(ui::SymbolToUnicode(0x80), U'\u20AC');  // no symbol: the CP1252 character
}

TEST(Draw, TextHasMetricsAndInk)
{
    ui::ImageSurface surface(60, 30, RGB(255, 255, 255));
    ui::DeviceContext& dc = surface.Context();
    dc.SelectFont({.height = ui::FontHeightForPoints(12), .weight = 700, .face = "Arial"});
    const ui::TextMetrics m = dc.GetTextMetrics();
    EXPECT_GT(m.height, 0);
    EXPECT_EQ(m.height, m.ascent + m.descent);
    EXPECT_GT(dc.TextWidth("WWW"), dc.TextWidth("i"));
    dc.SetTextColor(RGB(0, 0, 0));
    dc.SetBkTransparent(true);
    dc.TextOut(2, 2, "Hä");
    int ink = 0;
    for (uint32_t p : surface.Pixels())
        ink += (p & 0xFFFFFF) != 0xFFFFFF;
    EXPECT_GT(ink, 0);
}

}  // namespace
