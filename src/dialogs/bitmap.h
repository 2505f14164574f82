// The bitmaps that the wait and splash dialogs draw their logo from: images are
// registered by resource id, a mask makes the colour of the top-left pixel
// transparent, and the logo is drawn through that mask.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dialogs {

// A bitmap: width x height pixels 0xAARRGGBB, row by row from the top.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    Bitmap() = default;
    Bitmap(int w, int h, uint32_t fill = 0xFF000000);
    bool IsEmpty() const { return width <= 0 || height <= 0; }
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    uint32_t& At(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
};

inline constexpr uint32_t kBitmapWhite = 0xFFFFFFFF;
inline constexpr uint32_t kBitmapBlack = 0xFF000000;

// Logo size that DrawTransparentLogo always draws.
inline constexpr int kLogoWidth = 200;
inline constexpr int kLogoHeight = 70;

}  // namespace dialogs

// Makes `mask` a two-colour bitmap of the image's size: white where the image has
// the colour of its pixel (0,0), black elsewhere; those transparent pixels of the
// image become black. false (nothing changed) for an empty image.
bool CreateTransparencyMask(dialogs::Bitmap& image, dialogs::Bitmap& mask);

// Draws a logo at x, y of the target over 200 x 70 pixels: the target is ANDed
// with the mask, then ORed with the image. Where the bitmaps are smaller than
// that the target stays as it was; nothing is drawn outside the target.
void DrawTransparentLogo(const dialogs::Bitmap& mask, dialogs::Bitmap& target, int x, int y,
                         const dialogs::Bitmap& image);

namespace dialogs {

// The application's bitmap resources by id.
bool RegisterBitmapResource(int id, Bitmap bitmap);  // false when the id is taken or 0
const Bitmap* FindBitmapResource(int id);
void ResetBitmapResources();

}  // namespace dialogs
