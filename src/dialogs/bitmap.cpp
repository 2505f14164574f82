/*
 * Keeps the process's bitmap resources in a map keyed by id and provides the two steps of
 * transparent logo drawing. CreateTransparencyMask must run first: it builds a mask that is white
 * wherever the image has its background colour, and it turns those image pixels black.
 * DrawTransparentLogo then ANDs the target with the mask, which clears the logo's opaque pixels,
 * and ORs in the image. The image's black background leaves the target unchanged there.
 */
#include "dialogs/bitmap.h"

#include <map>
#include <utility>

namespace dialogs {

namespace {

std::map<int, Bitmap> g_bitmaps;

}  // namespace

Bitmap::Bitmap(int w, int h, uint32_t fill)
    : width(w > 0 ? w : 0),
      height(h > 0 ? h : 0),
      pixels(static_cast<size_t>(width) * static_cast<size_t>(height), fill)
{
}

}  // namespace dialogs

using dialogs::Bitmap;
using dialogs::kBitmapBlack;
using dialogs::kBitmapWhite;
using dialogs::kLogoHeight;
using dialogs::kLogoWidth;

bool CreateTransparencyMask(Bitmap& image, Bitmap& mask)
{
    // A pixel vector whose size does not match width x height is rejected too, so the index
    // arithmetic below stays inside the vector.
    if (image.IsEmpty() || image.pixels.size() != static_cast<size_t>(image.width) * image.height)
        return false;
    mask = Bitmap(image.width, image.height, kBitmapBlack);
    const uint32_t transparent = image.At(0, 0);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        if (image.pixels[i] == transparent) {
            mask.pixels[i] = kBitmapWhite;
            image.pixels[i] = kBitmapBlack;
        }
    }
    return true;
}

void DrawTransparentLogo(const Bitmap& mask, Bitmap& target, int x, int y, const Bitmap& image)
{
    // Outside a smaller bitmap the logo counts as transparent: the target stays.
    auto pixel = [](const Bitmap& b, int px, int py, uint32_t outside) -> uint32_t {
        if (px < 0 || py < 0 || px >= b.width || py >= b.height ||
            b.pixels.size() != static_cast<size_t>(b.width) * b.height)
            return outside;
        return b.At(px, py);
    };
    for (int row = 0; row < kLogoHeight; ++row) {
        const int ty = y + row;
        if (ty < 0 || ty >= target.height)
            continue;
        for (int col = 0; col < kLogoWidth; ++col) {
            const int tx = x + col;
            if (tx < 0 || tx >= target.width)
                continue;
            uint32_t& t = target.At(tx, ty);
            // A white mask pixel (transparent) keeps the target pixel; a black one clears it
            // before the image's colour is ORed in.
            t &= pixel(mask, col, row, kBitmapWhite);
            t |= pixel(image, col, row, 0);
        }
    }
}

namespace dialogs {

bool RegisterBitmapResource(int id, Bitmap bitmap)
{
    // Id 0 is refused, and an id that is already registered is never overwritten.
    if (id == 0 || g_bitmaps.count(id) != 0)
        return false;
    g_bitmaps.emplace(id, std::move(bitmap));
    return true;
}

const Bitmap* FindBitmapResource(int id)
{
    const auto it = g_bitmaps.find(id);
    return it != g_bitmaps.end() ? &it->second : nullptr;
}

void ResetBitmapResources() { g_bitmaps.clear(); }

}  // namespace dialogs
