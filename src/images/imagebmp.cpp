#include "images/imagebmp.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <vector>

using images::ImageStream;

namespace {

constexpr uint32_t kLongestHeader = 124;  // the fifth version of the info header

// One colour channel of a bit-field pixel, scaled to 0..255.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint64_t maxValue = 0;

    explicit Channel(uint32_t m) : mask(m)
    {
        if (m == 0)
            return;
        shift = std::countr_zero(m);
        const int width = std::countr_one(m >> shift);
        maxValue = (uint64_t(1) << width) - 1;
    }
    uint8_t Of(uint32_t pixel) const
    {
        if (maxValue == 0)
            return 0;
        const uint64_t v = std::min<uint64_t>((pixel & mask) >> shift, maxValue);
        return uint8_t((v * 255 + maxValue / 2) / maxValue);
    }
};

}  // namespace

// What the headers say of the file.
struct CImageBMP::Layout {
    uint8_t raw[kLongestHeader] = {};  // the info or core header
    uint32_t headerSize = 0;
    bool os2 = false;  // the core header with 3-byte palette entries
    int64_t width = 0, height = 0;
    bool topDown = false;
    uint32_t fileBits = 0, compression = 0, colorsUsed = 0;
    bool bitFields = false;
    uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};  // red, green, blue of 16 and 32 bits
    uint32_t colors = 0;                           // palette entries in the file
    uint32_t entrySize = 4;
    int64_t dataStart = 0;
    uint64_t fileRowWidth = 0;
};

bool CImageBMP::ReadImage(ImageStream& file)
{
    const int64_t start = file.Tell();
    ui::BitmapFileHeader fh;
    if (!file.ReadExact(fh.bytes, sizeof fh.bytes))
        return false;
    if (fh.Type() != ui::BitmapFileHeader::kTypeBM) {
        SetErrorText("Type is not BFT_BITMAP");
        file.Seek(start, ImageStream::kBegin);
        return false;
    }
    Layout l;
    return ReadInfoHeader(file, l) && CheckLayout(l) && ReadMasks(file, l) &&
           PlacePixels(file, start, fh.OffBits(), l) && ReadPalette(file, l) && ReadRows(file, l);
}

// The header: its size first, then as many bytes as it says, in the Windows or
// the OS/2 form.
bool CImageBMP::ReadInfoHeader(ImageStream& file, Layout& l)
{
    if (!file.ReadExact(l.raw, 4))
        return false;
    l.headerSize = platform::LoadLE32(l.raw);
    l.os2 = l.headerSize == ui::BitmapCoreHeader::kSize;
    if (!l.os2 && (l.headerSize < ui::BitmapInfoHeader::kSize || l.headerSize > kLongestHeader)) {
        SetErrorText("Unsupported BMP header");
        return false;
    }
    if (!file.ReadExact(l.raw + 4, l.headerSize - 4)) {
        SetErrorText("BMP file is truncated");
        return false;
    }
    if (l.os2) {
        ui::BitmapCoreHeader core;
        std::memcpy(core.bytes, l.raw, sizeof core.bytes);
        l.width = core.Width();
        l.height = core.Height();
        l.fileBits = core.BitCount();
    } else {
        ui::BitmapInfoHeader info;
        std::memcpy(info.bytes, l.raw, sizeof info.bytes);
        l.width = info.Width();
        l.height = info.Height();
        l.fileBits = info.BitCount();
        l.compression = info.Compression();
        l.colorsUsed = info.ClrUsed();
    }
    return true;
}

// Size, depth and compression of what the header says.
bool CImageBMP::CheckLayout(Layout& l)
{
    l.topDown = l.height < 0;
    if (l.topDown)
        l.height = -l.height;
    if (l.width < 0 || l.height > INT32_MAX) {
        SetErrorText("Invalid BMP size");
        return false;
    }
    const uint32_t bits = l.fileBits;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        SetErrorText("Unsupported BMP depth");
        return false;
    }
    l.bitFields = l.compression == ui::BitmapInfoHeader::kBiBitFields && (bits == 16 || bits == 32);
    if (l.compression != ui::BitmapInfoHeader::kBiRgb && !l.bitFields) {
        SetErrorText("Compressed BMP files are not supported");
        return false;
    }
    return true;
}

// Colour masks of 16 and 32 bits: in the header from 52 bytes on, else behind it.
bool CImageBMP::ReadMasks(ImageStream& file, Layout& l)
{
    if (l.fileBits == 32) {
        l.masks[0] = 0x00FF0000;
        l.masks[1] = 0x0000FF00;
        l.masks[2] = 0x000000FF;
    }
    if (!l.bitFields)
        return true;
    uint8_t m[12];
    if (l.headerSize >= 52) {
        std::memcpy(m, l.raw + 40, 12);
    } else if (!file.ReadExact(m, 12)) {
        SetErrorText("BMP file is truncated");
        return false;
    }
    for (int i = 0; i < 3; ++i)
        l.masks[i] = platform::LoadLE32(m + 4 * i);
    return true;
}

// Where the palette and the pixels lie, both checked against the file's size, and
// the image made.
bool CImageBMP::PlacePixels(ImageStream& file, int64_t start, uint32_t offBits, Layout& l)
{
    // Palette entries in the file: all of the depth for the OS/2 form, else the
    // header's count (0: all), never more than the depth has.
    if (l.fileBits <= 8) {
        const uint32_t ofDepth = 1u << l.fileBits;
        l.colors = (l.os2 || l.colorsUsed == 0 || l.colorsUsed > ofDepth) ? ofDepth : l.colorsUsed;
    }
    l.entrySize = l.os2 ? 3 : 4;
    const int64_t paletteStart = file.Tell();
    l.dataStart = offBits != 0 ? start + offBits : paletteStart + int64_t(l.colors) * l.entrySize;
    l.fileRowWidth = ui::DibRowWidth(uint64_t(l.width), l.fileBits);
    const uint64_t dataSize = l.fileRowWidth * uint64_t(l.height);
    if (uint64_t(paletteStart) + uint64_t(l.colors) * l.entrySize > uint64_t(file.Size()) ||
        uint64_t(l.dataStart) + dataSize > uint64_t(file.Size())) {
        SetErrorText("BMP file is truncated");
        return false;
    }
    if (!Create(int32_t(l.width), int32_t(l.height), uint16_t(l.fileBits <= 8 ? l.fileBits : 24))) {
        SetErrorText("BMP image too large");
        return false;
    }
    return true;
}

// The palette's entries (blue, green, red and, in the Windows form, a fourth byte),
// and the stream set to the pixels.
bool CImageBMP::ReadPalette(ImageStream& file, const Layout& l)
{
    if (l.colors > 0) {
        std::vector<uint8_t> pal(size_t(l.colors) * l.entrySize);
        if (!file.ReadExact(pal.data(), pal.size())) {
            SetErrorText("BMP file is truncated");
            return false;
        }
        uint8_t* out = GetPalette();
        const uint32_t e = l.entrySize;
        for (uint32_t i = 0; i < l.colors; ++i) {
            out[4 * i] = pal[e * i];
            out[4 * i + 1] = pal[e * i + 1];
            out[4 * i + 2] = pal[e * i + 2];
            out[4 * i + 3] = l.os2 ? 0 : pal[e * i + 3];
        }
    }
    if (!file.Seek(l.dataStart, ImageStream::kBegin)) {
        SetErrorText("BMP file is truncated");
        return false;
    }
    return true;
}

// The pixel rows: read whole when the file's rows are the image's, else row by
// row, turned bottom-up and bit-field pixels widened to 24 bits.
bool CImageBMP::ReadRows(ImageStream& file, const Layout& l)
{
    const size_t rows = size_t(l.height);
    const size_t stored = size_t(rowWidth_);
    if (stored == 0 || rows == 0)
        return true;  // no pixel bytes to read (a row's width alone is not checked against the file)
    if (l.fileBits == header_.BitCount() && !l.topDown) {
        if (!file.ReadExact(bits_, stored * rows)) {
            SetErrorText("BMP file is truncated");
            return false;
        }
        return true;
    }
    std::vector<uint8_t> line(static_cast<size_t>(l.fileRowWidth));
    const Channel red(l.masks[0]), green(l.masks[1]), blue(l.masks[2]);
    for (size_t r = 0; r < rows; ++r) {
        if (!file.ReadExact(line.data(), line.size())) {
            SetErrorText("BMP file is truncated");
            return false;
        }
        uint8_t* out = bits_ + (l.topDown ? rows - 1 - r : r) * stored;
        if (l.fileBits == header_.BitCount()) {
            std::memcpy(out, line.data(), stored);
            continue;
        }
        for (int64_t x = 0; x < l.width; ++x) {
            const uint32_t v =
                l.fileBits == 16 ? platform::LoadLE16(line.data() + 2 * x) : platform::LoadLE32(line.data() + 4 * x);
            out[3 * x] = blue.Of(v);
            out[3 * x + 1] = green.Of(v);
            out[3 * x + 2] = red.Of(v);
        }
    }
    return true;
}

bool CImageBMP::WriteImage(ImageStream& file)
{
    if (block_ == nullptr) {
        SetErrorText("No image to write");
        return false;
    }
    ui::BitmapFileHeader fh;
    fh.SetType(ui::BitmapFileHeader::kTypeBM);
    fh.SetSize(uint32_t(GetBlockSize()) + ui::BitmapFileHeader::kSize);
    fh.SetOffBits(ui::BitmapFileHeader::kSize + ui::BitmapInfoHeader::kSize + GetPaletteSize());
    if (!file.WriteAll(fh.bytes, sizeof fh.bytes) || !file.WriteAll(block_, size_t(GetBlockSize())) || !file.Flush()) {
        SetErrorText("Write Error in BMP file");
        return false;
    }
    return true;
}
