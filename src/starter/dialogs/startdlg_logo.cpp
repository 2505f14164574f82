/*
 * Draws the launcher's logo by testing four by four sample points inside each pixel against shape
 * tests in unit coordinates, and keeps the result as a bitmap resource. StarterLogo draws only
 * when no resource is registered yet, so the picture, the dialog icon and the application icon all
 * use one registered bitmap. Each pixel averages the colours of its samples that fall inside the
 * rounded square, and its alpha is the share of such samples, which smooths the edges.
 */
#include "starter/dialogs/startdlg_logo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "starter/dialogs/kvstarterdlg.h"
#include "ui/app/application.h"

namespace starter {

namespace {

struct Rgb {
    double r, g, b;
};

constexpr Rgb kGreen{0x2E, 0x7D, 0x32};
constexpr Rgb kSun{0xFF, 0xC1, 0x07};
constexpr Rgb kTent{0xFF, 0xFF, 0xFF};
constexpr Rgb kDoor{0x1B, 0x5E, 0x20};

// Inside the rounded square of side 1 (corner radius 0.18).
bool InSquare(double x, double y)
{
    constexpr double r = 0.18;
    // Finds the nearest point of the inner square [0.18, 0.82]; a point lies inside when it is
    // within 0.18 of that point. For example, at (0.05, 0.5) the distance is 0.13, so the point is
    // inside; only the corners are rounded.
    const double cx = std::clamp(x, r, 1.0 - r);
    const double cy = std::clamp(y, r, 1.0 - r);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r && x >= 0 && x <= 1 && y >= 0 && y <= 1;
}

bool InSun(double x, double y) { return (x - 0.70) * (x - 0.70) + (y - 0.28) * (y - 0.28) <= 0.13 * 0.13; }

// The tent: a triangle from the ground line up to its peak.
bool InTent(double x, double y)
{
    constexpr double top = 0.34, ground = 0.80, half = 0.34, mid = 0.42;
    if (y < top || y > ground)
        return false;
    // The half-width grows linearly from 0 at the peak (y 0.34) to 0.34 at the ground (y 0.80); at
    // y 0.57 it is 0.17.
    const double w = half * (y - top) / (ground - top);
    return std::fabs(x - mid) <= w;
}

bool InDoor(double x, double y)
{
    // A smaller triangle on the tent's middle and ground line, with its peak at 0.56 and a
    // half-width of 0.10 at the ground.
    constexpr double top = 0.56, ground = 0.80, half = 0.10, mid = 0.42;
    if (y < top || y > ground)
        return false;
    const double w = half * (y - top) / (ground - top);
    return std::fabs(x - mid) <= w;
}

}  // namespace

dialogs::Bitmap DrawStarterLogo(int side)
{
    side = std::max(side, 1);
    dialogs::Bitmap logo(side, side, 0x00000000);
    constexpr int kSub = 4;  // samples per pixel and direction
    for (int py = 0; py < side; ++py) {
        for (int px = 0; px < side; ++px) {
            double a = 0, r = 0, g = 0, b = 0;
            for (int sy = 0; sy < kSub; ++sy) {
                for (int sx = 0; sx < kSub; ++sx) {
                    // Sample centres lie at 1/8, 3/8, 5/8 and 7/8 of the pixel, then are scaled
                    // into the unit square.
                    const double x = (px + (sx + 0.5) / kSub) / side;
                    const double y = (py + (sy + 0.5) / kSub) / side;
                    if (!InSquare(x, y))
                        continue;
                    // The order of the tests sets the layering: door over tent over sun over the
                    // green ground.
                    const Rgb& c = InDoor(x, y) ? kDoor : InTent(x, y) ? kTent : InSun(x, y) ? kSun : kGreen;
                    a += 1;
                    r += c.r;
                    g += c.g;
                    b += c.b;
                }
            }
            // A pixel with no sample inside the square keeps the transparent zero the bitmap was
            // created with.
            if (a == 0)
                continue;
            const auto channel = [&](double sum) { return static_cast<uint32_t>(std::lround(sum / a)); };
            // Alpha is the covered share: 12 of 16 samples gives lround(255 * 0.75) = 191. Colours
            // are averaged over covered samples only, so edge pixels keep their colour instead of
            // darkening.
            const uint32_t alpha = static_cast<uint32_t>(std::lround(255.0 * a / (kSub * kSub)));
            logo.At(px, py) = alpha << 24 | channel(r) << 16 | channel(g) << 8 | channel(b);
        }
    }
    return logo;
}

const dialogs::Bitmap& StarterLogo()
{
    if (const dialogs::Bitmap* known = dialogs::FindBitmapResource(kStarterIconResource))
        return *known;
    dialogs::RegisterBitmapResource(kStarterIconResource, DrawStarterLogo(kLogoSide));
    // Looked up again so that the answer refers to the registered resource rather than to the
    // temporary drawn on the line above.
    return *dialogs::FindBitmapResource(kStarterIconResource);
}

void SetStarterApplicationIcon()
{
    const dialogs::Bitmap& logo = StarterLogo();
    ui::SetApplicationIcon(logo.width, logo.height, logo.pixels.data());
}

}  // namespace starter
