/*
 * Implements the in-memory image: building the packed bitmap block under a process-wide size
 * limit, palette and pixel access, handing reading and writing to the format classes, sharing or
 * moving blocks between images, and rotation. A read goes ReadFromPath, then ReadByType, which
 * makes a temporary image of the format class, lets it run ReadImage and moves its block here with
 * TakeOver. A write goes WriteToPath, then WriteByType, where a temporary writer shares this block
 * and runs WriteImage, and then the stream's Commit. Rotation builds a second image with Create,
 * fills it, and takes it over the same way.
 */
#include "images/muimage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>

#include "images/gif/imagegif.h"
#include "images/imagebmp.h"
#include "images/imageicon.h"
#include "images/imagejpeg.h"
#include "images/imagepng.h"
#include "images/imagetiff.h"
#include "ui/paint/dib_draw.h"

using images::ColorPair;
using images::ImageFileStream;
using images::ImageStream;
using images::MakeColorRef;

namespace {

// The limit that Create checks every new block against. It starts at the largest allowed value and
// is shared by all images in the process.
uint64_t g_blockLimit = CMUImage::kMaxBlockLimit;

// Gives a fresh, empty image of the class for the type number, or null for kImageTypeNone and any
// other unknown number.
std::unique_ptr<CMUImage> MakeImageOfType(int32_t type)
{
    switch (type) {
        case kImageTypeBMP:
            return std::make_unique<CImageBMP>();
        case kImageTypeGIF:
            return std::make_unique<CImageGIF>();
        case kImageTypeJPEG:
            return std::make_unique<CImageJPEG>();
        case kImageTypePNG:
            return std::make_unique<CImagePNG>();
        case kImageTypeIcon:
            return std::make_unique<CImageIcon>();
        case kImageTypeTIFF:
            return std::make_unique<CImageTIFF>();
        default:
            return nullptr;
    }
}

// Takes the byte at the shift. For a colour value, shift 0 is blue, 8 is green and 16 is red;
// 0x00112233 with shift 8 gives 0x22.
int ColorChannel(uint32_t color, int shift) { return int(color >> shift & 0xFF); }

}  // namespace

// ---- Colour helpers ------------------------------------------------------------------

uint32_t GrayOfRGB(uint8_t red, uint8_t green, uint8_t blue)
{
    // The weights add up to 100, so white stays 255. Pure red (255, 0, 0) gives 7650 / 100 = 76,
    // which is 0x4C4C4C.
    const uint32_t g = (30u * red + 59u * green + 11u * blue) / 100u;
    return g | g << 8 | g << 16;
}

uint32_t ExchangeColor(uint8_t red, uint8_t green, uint8_t blue, const ColorPair& pair)
{
    const uint32_t c = MakeColorRef(red, green, blue);
    if (c == pair.first)
        return pair.second;
    if (c == pair.second)
        return pair.first;
    return c;
}

// ---- CImageBase ----------------------------------------------------------------------

CImageBase::~CImageBase() { CImageBase::FreeData(); }

// free accepts null, so calling this twice, or on an image without a block, does no harm.
void CImageBase::FreeData()
{
    std::free(block_);
    block_ = nullptr;
}

// ---- CMUImage: lifetime ----------------------------------------------------------------

CMUImage::CMUImage() { ClearFields(); }

CMUImage::CMUImage(int32_t width, int32_t height, uint16_t bits) : CMUImage() { Create(width, height, bits); }

CMUImage::CMUImage(std::string_view path, int32_t type) : CMUImage() { ReadFromPath(path, type); }

CMUImage::~CMUImage() { CMUImage::FreeData(); }

// An image that shares a block never frees it, because the owner still uses it. Both pointers are
// cleared in either case.
void CMUImage::FreeData()
{
    if (sharedFrom_ == nullptr)
        std::free(block_);
    block_ = nullptr;
    bits_ = nullptr;
}

// For example, asking for 4 GiB stores 0x7FFFFFFF. The caller gets the old value back so that it
// can restore it later, as ScopedImageBlockLimit does.
uint64_t CMUImage::SetBlockLimit(uint64_t bytes)
{
    const uint64_t previous = g_blockLimit;
    g_blockLimit = std::min(bytes, kMaxBlockLimit);
    return previous;
}

uint64_t CMUImage::BlockLimit() { return g_blockLimit; }

// Leaves block_ alone. Callers either have freed the block already or, like TakeOver, have given
// it to another image and nulled the pointer first.
void CMUImage::ClearFields()
{
    header_ = ui::BitmapInfoHeader();
    header_.SetSize(ui::BitmapInfoHeader::kSize);
    rowWidth_ = 0;
    bits_ = nullptr;
    sharedFrom_ = nullptr;
    type_ = kImageTypeNone;
    colorType_ = 0;
    errorText_.fill(0);
    transparentIndex_ = -1;
    jpegQuality_ = kDefaultJpegQuality;
    frameNumber_ = 0;
    frameCount_ = 0;
    frameDelay_ = 0;
}

void CMUImage::SetErrorText(std::string_view text)
{
    // Keeps one byte for the terminator. An empty text skips the memcpy and just writes the
    // terminator.
    const size_t n = std::min(text.size(), kErrorTextSize - 1);
    if (n > 0)
        std::memcpy(errorText_.data(), text.data(), n);
    errorText_[n] = 0;
}

uint8_t* CMUImage::Create(int32_t width, int32_t height, uint16_t bits)
{
    // The old block goes first. Clearing sharedFrom_ then makes the new block owned, so FreeData
    // will free it later.
    FreeData();
    sharedFrom_ = nullptr;
    header_ = ui::BitmapInfoHeader();
    header_.SetSize(ui::BitmapInfoHeader::kSize);
    rowWidth_ = 0;
    // On this failure the image is left empty with a default header. A width or height of 0 passes
    // the check and still gets a block holding the header and the palette.
    if (width < 0 || height < 0)
        return nullptr;

    // Worked example: bits 4 and width 10 give b = 4 and 16 colours. One row is 40 bits, which is
    // 5 bytes, padded to 8. With height 3 the pixels take 24 bytes, and the block is 40 + 64 + 24
    // = 128 bytes. Bits 0 become 1, and bits 16 become 24.
    uint16_t b = 24;
    uint32_t colors = 0;
    if (bits <= 1) {
        b = 1;
        colors = 2;
    } else if (bits <= 4) {
        b = 4;
        colors = 16;
    } else if (bits <= 8) {
        b = 8;
        colors = 256;
    }
    const uint64_t rowWidth = ui::DibRowWidth(uint64_t(width), b);
    const uint64_t imageSize = rowWidth * uint64_t(height);
    const uint64_t blockSize = ui::BitmapInfoHeader::kSize + 4ull * colors + imageSize;
    // The size is checked in 64 bits before any narrowing. Because of this check, the uint32 and
    // int32 casts below cannot overflow.
    if (blockSize > g_blockLimit)
        return nullptr;
    // calloc fills both the palette and the pixels with zeros, which gives the "pixels a reader
    // does not fill are 0" rule.
    auto* block = static_cast<uint8_t*>(std::calloc(size_t(blockSize), 1));
    if (block == nullptr)
        return nullptr;

    colorType_ = b <= 8 ? kColorTypePalette : kColorTypeRGB;
    header_.SetWidth(width);
    header_.SetHeight(height);
    header_.SetPlanes(1);
    header_.SetBitCount(b);
    header_.SetCompression(0);
    header_.SetSizeImage(uint32_t(imageSize));
    header_.SetClrUsed(colors);
    rowWidth_ = int32_t(rowWidth);
    block_ = block;
    // The header is written into the block so the block is a complete bitmap for drawing and
    // writers. header_ stays a separate copy, so changes to header_ later do not reach the block.
    std::memcpy(block_, header_.bytes, ui::BitmapInfoHeader::kSize);
    bits_ = block_ + ui::BitmapInfoHeader::kSize + 4 * colors;
    return block_;
}

// ---- Drawing ---------------------------------------------------------------------------

int CMUImage::Draw(ui::DeviceContext* dc, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh)
{
    if (block_ == nullptr || dc == nullptr)
        return 0;
    const int w = header_.Width();
    const int h = header_.Height();
    if (dw == -1)
        dw = w;
    if (dh == -1)
        dh = h;
    if (sw == -1)
        sw = w;
    if (sh == -1)
        sh = h;
    // -1 tells the stretch that no palette index is left out.
    if (transparentIndex_ < 0)
        return ui::StretchDib(*dc, dx, dy, dw, dh, sx, sy, sw, sh, BlockBytes(), -1);
    // The destination rectangle itself (dw, dh may be negative: mirrored).
    const int left = std::min(dx, dx + dw), right = std::max(dx, dx + dw);
    const int top = std::min(dy, dy + dh), bottom = std::max(dy, dy + dh);
    // An invisible destination returns 1 without drawing.
    if (!dc->RectVisible(left, top, right, bottom))
        return 1;
    return ui::StretchDib(*dc, dx, dy, dw, dh, sx, sy, sw, sh, BlockBytes(), transparentIndex_);
}

// ---- Type dispatch, sharing and taking over -----------------------------------------------

bool CMUImage::ReadByType(ImageStream& file, int32_t type)
{
    // The type is stored before the check, so it is kept even when the type is unknown or the read
    // fails.
    type_ = type;
    std::unique_ptr<CMUImage> reader = MakeImageOfType(type);
    if (!reader)
        return false;
    // The reader always takes frame 0. This image's frame number is not passed on.
    reader->frameNumber_ = 0;
    if (!reader->ReadImage(file)) {
        SetErrorText(reader->GetErrorText());
        return false;
    }
    // TakeOver also copies the reader's kept fields, and the fresh reader's type is -1. That is
    // why the type is set again on the next line.
    TakeOver(*reader);
    type_ = type;
    return true;
}

bool CMUImage::WriteByType(ImageStream& file, int32_t type)
{
    type_ = type;
    std::unique_ptr<CMUImage> writer = MakeImageOfType(type);
    if (!writer)
        return false;
    // The writer copies this image's fields and block pointer but never frees the block: its
    // FreeData sees sharedFrom_ when the unique_ptr destroys it.
    writer->Share(*this);
    const bool ok = writer->WriteImage(file);
    // The text is copied even on success. Since Share gave the writer this image's text, a writer
    // that sets none leaves the text as it was.
    SetErrorText(writer->GetErrorText());
    return ok;
}

bool CMUImage::ReadImage(ImageStream&) { return false; }

bool CMUImage::WriteImage(ImageStream&) { return false; }

bool CMUImage::ReadFromPath(std::string_view path, int32_t type)
{
    ImageFileStream file;
    if (!file.OpenRead(path)) {
        SetErrorText("Can't open file");
        return false;
    }
    const bool ok = ReadByType(file, type);
    file.Close();
    return ok;
}

bool CMUImage::WriteToPath(std::string_view path, int32_t type)
{
    ImageFileStream file;
    if (!file.OpenReplace(path)) {
        SetErrorText("Can't open file for writing");
        return false;
    }
    // Emptied so that the Commit failure below can tell whether the writer left a message.
    SetErrorText("");
    if (!WriteByType(file, type))
        return false;  // the temporary file goes with the stream
    if (!file.Commit()) {
        if (errorText_[0] == 0)
            SetErrorText("Write Error in file");
        return false;
    }
    return true;
}

// Copies the raw pointers without deciding ownership; Share and TakeOver do that. When from itself
// shares, the copied sharedFrom_ keeps this image from freeing that block.
void CMUImage::CopyFieldsFrom(const CMUImage& from)
{
    header_ = from.header_;
    rowWidth_ = from.rowWidth_;
    bits_ = from.bits_;
    sharedFrom_ = from.sharedFrom_;
    colorType_ = from.colorType_;
    block_ = from.block_;
    CopyKeptFields(from);
}

void CMUImage::Share(const CMUImage& from)
{
    // Sharing with itself is ignored. Otherwise FreeData would drop the block before its own
    // pointer was copied.
    if (&from == this)
        return;
    FreeData();
    CopyFieldsFrom(from);
    sharedFrom_ = &from;
}

void CMUImage::TakeOver(CMUImage& from)
{
    if (&from == this)
        return;
    FreeData();
    CopyFieldsFrom(from);
    // from's pointer is nulled before it is cleared, so its destructor will not free the block
    // this image now owns.
    from.block_ = nullptr;
    from.ClearFields();
}

// ---- Geometry and palette ----------------------------------------------------------------

int32_t CMUImage::GetBlockSize() const
{
    // For the 10 x 3, 4-bit example this gives 40 + 24 + 64 = 128, the same as Create's block
    // size. The result fits in int32 because of the block limit.
    return int32_t(ui::BitmapInfoHeader::kSize + header_.SizeImage() + 4 * header_.ClrUsed());
}

std::span<const uint8_t> CMUImage::BlockBytes() const
{
    if (block_ == nullptr)
        return {};
    return {block_, size_t(GetBlockSize())};
}

uint8_t* CMUImage::GetPalette() const
{
    // A 24-bit image has no colours, so it also has no palette.
    if (block_ == nullptr || header_.ClrUsed() == 0)
        return nullptr;
    return block_ + ui::BitmapInfoHeader::kSize;
}

bool CMUImage::IsInside(int32_t x, int32_t y) const
{
    return block_ != nullptr && x >= 0 && x < header_.Width() && y >= 0 && y < header_.Height();
}

uint32_t CMUImage::GetPaletteEntry(int32_t index) const
{
    const uint8_t* pal = GetPalette();
    // An index out of range reads as 0, which is black.
    if (pal == nullptr || index < 0 || uint32_t(index) >= header_.ClrUsed())
        return 0;
    return platform::LoadLE32(pal + 4 * index);
}

bool CMUImage::GetPaletteColor(int32_t index, uint8_t& red, uint8_t& green, uint8_t& blue) const
{
    // Fails only when there is no palette. An index out of range still answers true, with black.
    if (GetPalette() == nullptr)
        return false;
    const uint32_t e = GetPaletteEntry(index);
    red = uint8_t(e >> 16);
    green = uint8_t(e >> 8);
    blue = uint8_t(e);
    return true;
}

void CMUImage::SetPaletteChannels(int32_t count, const uint8_t* red, const uint8_t* green, const uint8_t* blue)
{
    uint8_t* pal = GetPalette();
    if (pal == nullptr || red == nullptr)
        return;
    if (green == nullptr)
        green = red;
    if (blue == nullptr)
        blue = green;
    // A count of 0 or less makes n at most 0, so nothing is written.
    const int32_t n = std::min<int64_t>(count, header_.ClrUsed());
    for (int32_t i = 0; i < n; ++i) {
        pal[4 * i] = blue[i];
        pal[4 * i + 1] = green[i];
        pal[4 * i + 2] = red[i];
    }
}

void CMUImage::SetPaletteTriples(const uint8_t* triples, int32_t count)
{
    uint8_t* pal = GetPalette();
    if (pal == nullptr || triples == nullptr)
        return;
    const int32_t n = std::min<int64_t>(count, header_.ClrUsed());
    for (int32_t i = 0; i < n; ++i) {
        // The triples are in red, green, blue order and are stored reversed, as blue, green, red.
        pal[4 * i] = triples[3 * i + 2];
        pal[4 * i + 1] = triples[3 * i + 1];
        pal[4 * i + 2] = triples[3 * i];
    }
}

void CMUImage::SetPaletteQuads(const uint8_t* quads, int32_t count)
{
    uint8_t* pal = GetPalette();
    if (pal == nullptr || quads == nullptr || count <= 0)
        return;
    // A count of 256, as the rotations pass, copies the whole palette whether it has 2, 16 or 256
    // colours.
    std::memcpy(pal, quads, std::min<size_t>(4 * size_t(count), GetPaletteSize()));
}

void CMUImage::SetGrayPalette()
{
    uint8_t* pal = GetPalette();
    if (pal == nullptr)
        return;
    const uint32_t colors = header_.ClrUsed();
    for (uint32_t i = 0; i < colors; ++i) {
        // With 16 colours, entry 15 gets 15 x 256 / 16 = 240. With 2 colours the entries are 0 and
        // 128.
        const uint8_t g = uint8_t(i * 256 / colors);
        pal[4 * i] = pal[4 * i + 1] = pal[4 * i + 2] = g;
        pal[4 * i + 3] = 0;
    }
}

// ---- Pixels ------------------------------------------------------------------------------

uint8_t CMUImage::GetPixelIndex(int32_t x, int32_t y) const
{
    if (GetPalette() == nullptr || !IsInside(x, y))
        return transparentIndex_ >= 0 ? uint8_t(transparentIndex_) : 0;
    const uint8_t* row = bits_ + size_t(y) * size_t(rowWidth_);
    switch (header_.BitCount()) {
        case 8:
            return row[x];
        case 4: {
            // The high nibble holds the even pixel: x = 5 reads the low nibble of byte 2.
            const uint8_t b = row[x >> 1];
            return (x & 1) ? (b & 0x0F) : (b >> 4);
        }
        case 1:
            // The most significant bit comes first: x = 10 reads bit 5 of byte 1.
            return (row[x >> 3] >> (7 - (x & 7))) & 1;
        default:
            // Create gives palette images only 1, 4 or 8 bits.
            return 0;
    }
}

void CMUImage::SetPixelIndex(int32_t x, int32_t y, uint8_t index)
{
    if (GetPalette() == nullptr || !IsInside(x, y))
        return;
    uint8_t* row = bits_ + size_t(y) * size_t(rowWidth_);
    switch (header_.BitCount()) {
        case 8:
            row[x] = index;
            break;
        case 4: {
            uint8_t& b = row[x >> 1];
            // Only the low 4 bits of the index are kept, and in the 1-bit case only the lowest
            // bit: index 2 writes 0.
            if (x & 1)
                b = uint8_t((b & 0xF0) | (index & 0x0F));
            else
                b = uint8_t((b & 0x0F) | (index & 0x0F) << 4);
            break;
        }
        case 1: {
            const uint8_t mask = uint8_t(0x80 >> (x & 7));
            uint8_t& b = row[x >> 3];
            b = (index & 1) ? uint8_t(b | mask) : uint8_t(b & ~mask);
            break;
        }
        default:
            break;
    }
}

uint32_t CMUImage::GetPixelColor(int32_t x, int32_t y) const
{
    // On a 24-bit image the transparent entry also reads as 0, because it has no palette.
    if (!IsInside(x, y))
        return transparentIndex_ >= 0 ? GetPaletteEntry(transparentIndex_) : 0;
    if (GetPalette() != nullptr)
        return GetPaletteEntry(GetPixelIndex(x, y));
    const uint8_t* p = bits_ + size_t(y) * size_t(rowWidth_) + 3 * size_t(x);
    // The stored bytes are blue, green, red, and they are put together with blue in the low byte.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}

void CMUImage::SetPixelColor(int32_t x, int32_t y, uint32_t color)
{
    if (!IsInside(x, y))
        return;
    if (GetPalette() != nullptr) {
        SetPixelIndex(x, y, NearestPaletteIndex(color));
        return;
    }
    // Create makes no depth other than 24 without a palette, so this only guards headers that came
    // from somewhere else.
    if (header_.BitCount() != 24)
        return;
    uint8_t* p = bits_ + size_t(y) * size_t(rowWidth_) + 3 * size_t(x);
    p[0] = uint8_t(color);
    p[1] = uint8_t(color >> 8);
    p[2] = uint8_t(color >> 16);
}

uint8_t CMUImage::NearestPaletteIndex(uint32_t color) const
{
    const uint8_t* pal = GetPalette();
    if (pal == nullptr)
        return 0;
    // 200000 is above the largest possible distance, 3 x 255² = 195075, so entry 0 always replaces
    // the starting value. A strict < keeps the earlier entry on a tie.
    int best = 200000;
    uint8_t bestIndex = 255;
    const uint32_t colors = std::min<uint32_t>(header_.ClrUsed(), 256);
    for (uint32_t i = 0; i < colors; ++i) {
        const int db = int(pal[4 * i]) - ColorChannel(color, 0);
        const int dg = int(pal[4 * i + 1]) - ColorChannel(color, 8);
        const int dr = int(pal[4 * i + 2]) - ColorChannel(color, 16);
        const int d = db * db + dg * dg + dr * dr;
        if (d == 0)
            return uint8_t(i);
        if (d < best) {
            best = d;
            bestIndex = uint8_t(i);
        }
    }
    return bestIndex;
}

void CMUImage::SwapRedBlue(uint8_t* buffer, size_t length)
{
    // Leftover bytes at the end stay as they are: a length of 7 swaps groups 0 and 1 only.
    for (size_t i = 0; i + 2 < length; i += 3)
        std::swap(buffer[i], buffer[i + 2]);
}

// ---- Rotation ------------------------------------------------------------------------------

void CMUImage::RotateQuarter(int quarter)
{
    const int32_t w = header_.Width();
    const int32_t h = header_.Height();
    const uint16_t bits = header_.BitCount();
    CMUImage turned;
    // Quarter and three-quarter turns swap width and height. If Create fails, the image is left
    // unchanged.
    if (quarter == 2 ? !turned.Create(w, h, bits) : !turned.Create(h, w, bits))
        return;
    // Copies nothing for a 24-bit source, because its palette is null.
    turned.SetPaletteQuads(GetPalette(), 256);
    const int32_t tw = turned.header_.Width();
    const int32_t th = turned.header_.Height();
    // Destination (i, j) takes source (sx, sy): a quarter turn clockwise as shown
    // takes (w - 1 - j, i), a half turn (w - 1 - i, h - 1 - j), three quarters
    // (j, h - 1 - i).
    if (bits == 8 || bits == 24) {
        // The source address is linear in i and j; tiles keep both sides in the cache.
        const ptrdiff_t px = bits / 8;
        const ptrdiff_t rw = rowWidth_;
        // The source offset is base + i x di + j x dj. For example, with quarter 1, w = 3, an
        // 8-bit image and rw = 4, destination (0, 0) reads offset 2, which is source (2, 0), and
        // destination (1, 0) reads 2 + 4 = 6, which is source (2, 1).
        ptrdiff_t base = 0, di = 0, dj = 0;
        if (quarter == 1) {
            base = (w - 1) * px;
            di = rw;
            dj = -px;
        } else if (quarter == 2) {
            base = (h - 1) * rw + (w - 1) * px;
            di = -px;
            dj = -rw;
        } else {
            base = (h - 1) * rw;
            di = -rw;
            dj = px;
        }
        constexpr int32_t kTile = 64;
        for (int32_t jt = 0; jt < th; jt += kTile) {
            const int32_t jEnd = std::min(th, jt + kTile);
            for (int32_t it = 0; it < tw; it += kTile) {
                const int32_t iEnd = std::min(tw, it + kTile);
                for (int32_t j = jt; j < jEnd; ++j) {
                    uint8_t* out = turned.bits_ + size_t(j) * size_t(turned.rowWidth_) + size_t(it) * size_t(px);
                    ptrdiff_t at = base + j * dj + it * di;
                    if (px == 1) {
                        for (int32_t i = it; i < iEnd; ++i, at += di)
                            *out++ = bits_[at];
                    } else {
                        for (int32_t i = it; i < iEnd; ++i, at += di, out += 3) {
                            out[0] = bits_[at];
                            out[1] = bits_[at + 1];
                            out[2] = bits_[at + 2];
                        }
                    }
                }
            }
        }
    } else {
        // Pixels smaller than a byte go one at a time through the index accessors, which handle
        // the nibble and bit packing.
        for (int32_t j = 0; j < th; ++j)
            for (int32_t i = 0; i < tw; ++i) {
                const int32_t sx = quarter == 1 ? w - 1 - j : quarter == 2 ? w - 1 - i : j;
                const int32_t sy = quarter == 1 ? i : quarter == 2 ? h - 1 - j : h - 1 - i;
                turned.SetPixelIndex(i, j, GetPixelIndex(sx, sy));
            }
    }
    // TakeOver copies the kept fields of turned. Copying this image's fields into turned first is
    // what keeps the type, transparent index and frame data.
    turned.CopyKeptFields(*this);
    TakeOver(turned);
}

void CMUImage::Rotate(double angle)
{
    if (block_ == nullptr)
        return;
    const double quarters = angle / 90.0;
    // The isfinite check is needed because floor of an infinity equals itself. A NaN fails the
    // comparison and is stopped by the next test.
    if (quarters == std::floor(quarters) && std::isfinite(quarters)) {
        // -90 gives quarters = -1, and fmod gives -1, plus 4 is 3, so the three-quarter turn. 450
        // gives 5, then 1 + 4 = 5, and 5 % 4 = 1.
        const int q = int(std::fmod(quarters, 4.0) + 4.0) % 4;
        if (q != 0)
            RotateQuarter(q);
        return;
    }
    if (!std::isfinite(angle))
        return;

    const double theta = -angle * std::numbers::pi / 180.0;
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    const int32_t w = header_.Width();
    const int32_t h = header_.Height();
    const double corners[4][2] = {{0, 0}, {double(w), 0}, {0, double(h)}, {double(w - 1), double(h)}};
    int64_t minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int k = 0; k < 4; ++k) {
        const double x = corners[k][0], y = corners[k][1];
        // Each corner is turned and truncated toward zero. The smallest and largest results give
        // the size of the new image.
        const auto tx = int64_t(std::trunc(x * c - y * s));
        const auto ty = int64_t(std::trunc(x * s + y * c));
        if (k == 0 || tx < minX)
            minX = tx;
        if (k == 0 || tx > maxX)
            maxX = tx;
        if (k == 0 || ty < minY)
            minY = ty;
        if (k == 0 || ty > maxY)
            maxY = ty;
    }
    CMUImage turned;
    // The spans are checked against INT32_MAX before they are cast down.
    if (maxX - minX > INT32_MAX || maxY - minY > INT32_MAX ||
        !turned.Create(int32_t(maxX - minX), int32_t(maxY - minY), header_.BitCount()))
        return;
    turned.SetPaletteQuads(GetPalette(), 256);
    turned.transparentIndex_ = transparentIndex_;
    const bool palette = GetPalette() != nullptr;
    const int32_t tw = turned.header_.Width();
    const int32_t th = turned.header_.Height();
    // Each destination pixel takes the source pixel under its centre turned back.
    for (int32_t j = 0; j < th; ++j) {
        const double Y = double(minY + j) + 0.5;
        for (int32_t i = 0; i < tw; ++i) {
            const double X = double(minX + i) + 0.5;
            // The pixel centre is turned back to the source, and floor picks the source pixel it
            // falls in.
            const double fx = std::floor(X * c + Y * s);
            const double fy = std::floor(Y * c - X * s);
            // Values outside [-1, w] are replaced by -1 before the cast, so huge doubles never
            // reach int32_t. -1 and w are outside the image, so those pixels take the transparent
            // index, or 0.
            const int32_t sx = fx < -1.0 || fx > double(w) ? -1 : int32_t(fx);
            const int32_t sy = fy < -1.0 || fy > double(h) ? -1 : int32_t(fy);
            // Palette images copy indices, so the palette carries over exactly. 24-bit images go
            // through colour values.
            if (palette)
                turned.SetPixelIndex(i, j, GetPixelIndex(sx, sy));
            else
                turned.SetPixelColor(i, j, GetPixelColor(sx, sy));
        }
    }
    turned.CopyKeptFields(*this);
    TakeOver(turned);
}

// Used by CopyFieldsFrom, which Share and TakeOver rely on, and by both rotation paths before they
// call TakeOver.
void CMUImage::CopyKeptFields(const CMUImage& from)
{
    type_ = from.type_;
    errorText_ = from.errorText_;
    transparentIndex_ = from.transparentIndex_;
    jpegQuality_ = from.jpegQuality_;
    frameNumber_ = from.frameNumber_;
    frameCount_ = from.frameCount_;
    frameDelay_ = from.frameDelay_;
}
