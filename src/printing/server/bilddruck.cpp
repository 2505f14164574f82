// Pictures and rich text of the print server.
//
// A picture is read by the image classes, turned as its rotation type asks and
// converted into the device's picture form once per job and file; every further
// page that shows it draws the kept form. The size rules work in logical units
// from the picture's pixel size.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <string>

#include "base/services/apphooks_base.h"
#include "images/muimage.h"
#include "printing/server/druckserver.h"
#include "printing/server/richtext_area.h"

namespace {

// Pictures kept per job: when a new one would pass this many bytes, the kept
// ones are dropped first.
constexpr size_t kPictureBytesKept = size_t(256) << 20;
// Sizes are kept within a metre of the page, so that no sum overflows.
constexpr int64_t kMaxExtent = 100'000;

int Clamp(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -kMaxExtent, kMaxExtent)); }

int64_t MulDivTruncated(int64_t a, int64_t b, int64_t c) { return c == 0 ? 0 : a * b / c; }

// The image's pixels, top row first, as 0xAARRGGBB; pixels of the transparent
// palette index are left clear.
ui::PrintPicture ToPicture(const CMUImage& image)
{
    ui::PrintPicture p;
    p.width = static_cast<int>(image.GetWidth());
    p.height = static_cast<int>(image.GetHeight());
    p.argb.resize(static_cast<size_t>(p.width) * static_cast<size_t>(p.height));
    const int32_t transparent = image.GetColorType() == CMUImage::kColorTypePalette ? image.GetTransparentIndex() : -1;
    size_t at = 0;
    const uint8_t* bits = image.GetBits();
    if (image.GetBitsPerPixel() == 24 && bits) {
        // Rows bottom-up, blue, green, red.
        for (int row = 0; row < p.height; ++row) {
            const uint8_t* px = bits + static_cast<size_t>(p.height - 1 - row) * image.GetRowWidth();
            for (int x = 0; x < p.width; ++x, px += 3)
                p.argb[at++] = 0xFF000000u | uint32_t(px[2]) << 16 | uint32_t(px[1]) << 8 | px[0];
        }
        return p;
    }
    for (int row = 0; row < p.height; ++row) {
        const int y = p.height - 1 - row;
        for (int x = 0; x < p.width; ++x) {
            if (transparent >= 0 && image.GetPixelIndex(x, y) == transparent)
                p.argb[at++] = 0;
            else
                p.argb[at++] = 0xFF000000u | (image.GetPixelColor(x, y) & 0xFFFFFFu);
        }
    }
    return p;
}

bool ReadPicture(CMUImage& image, const std::string& path, int type)
{
    return image.ReadFromPath(path, type) && image.GetWidth() > 0 && image.GetHeight() > 0;
}

}  // namespace

int printing::PictureTypeOfName(std::string_view fileName)
{
    std::string upper(fileName);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static constexpr struct {
        const char* extension;
        int type;
    } kTypes[] = {{".BMP", kImageTypeBMP},  {".JPG", kImageTypeJPEG}, {".JPEG", kImageTypeJPEG},
                  {".GIF", kImageTypeGIF},  {".PNG", kImageTypePNG},  {".ICO", kImageTypeIcon},
                  {".TIF", kImageTypeTIFF}, {".TIFF", kImageTypeTIFF}};
    for (const auto& t : kTypes) {
        const std::string_view e(t.extension);
        if (upper.size() > e.size() && std::string_view(upper).substr(upper.size() - e.size()) == e)
            return t.type;
    }
    return kImageTypeNone;
}

const printing::LoadedPicture& MU_CDruckServer::LoadPicture(std::string_view fileName, int rotation)
{
    for (const printing::LoadedPicture& b : pictures_)
        if (b.rotation == rotation && b.file == fileName)
            return b;

    printing::LoadedPicture b;
    b.file = std::string(fileName);
    b.rotation = rotation;
    const int type = printing::PictureTypeOfName(fileName);
    CMUImage image;
    bool loaded = false;
    if (type != kImageTypeNone) {
        loaded = ReadPicture(image, b.file, type);
        if (!loaded) {
            CStr200 folder;
            App_GetBilderOrdner(folder);
            std::string path = folder.GetText();
            if (!path.empty() && path.back() != '\\' && path.back() != '/')
                path += '\\';
            path += b.file;
            loaded = ReadPicture(image, path, type);
        }
    }
    if (loaded) {
        // Types 4 and 5 turn the picture into landscape or portrait first.
        if (rotation == 4 && image.GetWidth() < image.GetHeight())
            image.Rotate(270);
        else if (rotation == 5 && image.GetWidth() > image.GetHeight())
            image.Rotate(90);
        b.width = static_cast<int32_t>(image.GetWidth());
        b.height = static_cast<int32_t>(image.GetHeight());
        if (rotation >= 1 && rotation <= 3)
            image.Rotate(90.0 * rotation);
        b.picture = ToPicture(image);
        b.picture.serial = ui::NewPictureSerial();
        b.loaded = b.width > 0 && b.height > 0 && !b.picture.argb.empty();
    }

    size_t held = 0;
    for (const printing::LoadedPicture& k : pictures_)
        held += k.picture.argb.size() * 4;
    if (held + b.picture.argb.size() * 4 > kPictureBytesKept)
        pictures_.clear();
    pictures_.push_back(std::move(b));
    return pictures_.back();
}

int MU_CDruckServer::PrintPictureFile(std::string_view fileName, int x, int y, int rotation, int sizeMode, int width,
                                      int height)
{
    if (!pDC_ || fileName.empty())
        return 0;
    const printing::LoadedPicture& b = LoadPicture(fileName, rotation);
    if (!b.loaded)
        return 0;
    const int64_t W = b.width, H = b.height;
    int64_t w = width, h = height;
    int64_t dx = 0, dy = 0;
    if (w > 0 && h <= 0) {
        h = MulDivTruncated(w, H, W);
    } else if (w > 0 && h > 0) {
        if (sizeMode >= printing::kSizeFit) {
            if (w * H > h * W) {
                // The box is too flat: the picture keeps its height.
                const int64_t fitted = MulDivTruncated(h, W, H);
                dx = (w - fitted) / 3;
                w = fitted;
            } else {
                const int64_t fitted = MulDivTruncated(w, H, W);
                dy = (h - fitted) / 3;
                h = fitted;
            }
        }
    } else if (h > 0) {
        w = MulDivTruncated(h, W, H);
    } else {
        w = W;
        h = H;
    }
    if (rotation == 1 || rotation == 3)
        std::swap(w, h);
    const int cw = Clamp(w), ch = Clamp(h);
    if (cw <= 0 || ch <= 0)
        return 0;

    // Negative x centres (-1 between the page's edges), x from 20,000 on
    // aligns the right end; the shift of a fitted picture applies to a plain
    // position only, so that a centred or right-aligned picture stays so.
    int64_t px = x, py = y;
    if (x == -1)
        px = (int64_t(right_[0]) + left_[1]) / 2 - 70 - cw / 2;
    else if (x < 0)
        px = -int64_t(x) - cw / 2;
    else if (x > 19'999)
        px = std::min<int64_t>(int64_t(x) - 20'000, right_[0]) - cw;
    else
        px += dx;
    if (y < 0)
        py = -int64_t(y) + ch / 2;
    else
        py -= dy;
    const int left = Clamp(px), top = Clamp(py);
    pDC_->StretchPicture(ui::Bounds{left, top, left + cw, top - ch}, b.picture);
    return ch;
}

namespace {

// x moved outwards by the page's horizontal shift, y counted downwards from
// the head offset below the first page top. The centring code -1 stays.
void PageRelative(const MU_CDruckServer& server, int& x, int& y)
{
    const auto& s = printing::ServerEinstellungen();
    const bool portrait = !server.Landscape();
    const int64_t shift = int64_t(s.SP2) + (portrait ? s.XP2 : 0);
    if (x > 0)
        x = Clamp(x + shift);
    else if (x < -1)
        x = Clamp(x - shift);
    y = Clamp(int64_t(server.pageTop_[0]) - s.HO - y);
}

}  // namespace

int MU_CDruckServer::PrintPicture(std::string_view fileName, int x, int y, int rotation, int width, int height)
{
    PageRelative(*this, x, y);
    return PrintPictureFile(fileName, x, y, rotation, printing::kSizePlain, width, height);
}

int MU_CDruckServer::PrintPictureFit(std::string_view fileName, int x, int y, int rotation, int width, int height)
{
    PageRelative(*this, x, y);
    return PrintPictureFile(fileName, x, y, rotation, printing::kSizeFit, width, height);
}

size_t MU_CDruckServer::PrintRichText(int x, int y, int right, int bottom, std::string_view rtf, size_t length,
                                      size_t first)
{
    if (!pDC_)
        return first;
    return printing::PrintRichText(*pDC_, x, y, right, bottom, pageTop_[0], rtf.substr(0, length), first);
}
