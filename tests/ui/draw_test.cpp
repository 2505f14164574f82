// The drawing contract on an image surface: rectangles and their exclusive
// edges, clipping, mapping, the colour conversion and the font mapping.
#include "ui/draw.h"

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
    dc.SelectFont({ui::FontHeightForPoints(12), 700, false, false, "Arial"});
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
