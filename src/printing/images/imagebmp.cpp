/*
 * Loads a BMP from a stream into the image and writes it back. ReadImage checks the file header,
 * then an OS/2 core header or an info header of 40 to 124 bytes, then the depth and compression.
 * It reads the palette and the pixel rows. Depths up to 8 keep their palette, while 16- and 32-bit
 * pixels are turned into 24-bit blue-green-red through per-channel masks. Top-down files are
 * flipped so the stored rows run bottom-up. WriteImage emits a file header followed by the image's
 * block, with OffBits pointing past an info header and the palette.
 */
#include "printing/images/imagebmp.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <vector>

namespace {

// Size of the raw header buffer. Header sizes above it are rejected.
constexpr uint32_t kLongestHeader = 124;  // the fifth version of the info header

// One colour channel of a bit-field pixel, scaled to 0..255.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint64_t maxValue = 0;

    // shift is the count of trailing zeros and width the run of ones above them. Mask 0x03E0 gives
    // shift 5, width 5 and maxValue 31. A zero mask leaves maxValue 0, and Of then returns 0.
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
        // Rounds v × 255 / maxValue to nearest. The 5-bit value 16 gives (4080 + 15) / 31 = 132.
        // Any bits above the lowest run of ones are capped at maxValue by the min.
        return uint8_t((v * 255 + maxValue / 2) / maxValue);
    }
};

}  // namespace

bool CImageBMP::ReadImage(ImageStream& file)
{
    // OffBits counts from here. Only the type check rewinds the stream to this point on failure.
    const int64_t start = file.Tell();
    ui::BitmapFileHeader fh;
    if (!file.ReadExact(fh.bytes, sizeof fh.bytes))
        return false;
    if (fh.Type() != ui::BitmapFileHeader::kTypeBM) {
        SetErrorText("Type is not BFT_BITMAP");
        file.Seek(start, ImageStream::kBegin);
        return false;
    }

    // The header: its size first, then as many bytes as it says.
    uint8_t raw[kLongestHeader] = {};
    if (!file.ReadExact(raw, 4))
        return false;
    const uint32_t headerSize = platform::LoadLE32(raw);
    const bool os2 = headerSize == ui::BitmapCoreHeader::kSize;
    if (!os2 && (headerSize < ui::BitmapInfoHeader::kSize || headerSize > kLongestHeader)) {
        SetErrorText("Unsupported BMP header");
        return false;
    }
    // The four size bytes are already in raw, so only the rest of the header is read.
    if (!file.ReadExact(raw + 4, headerSize - 4)) {
        SetErrorText("BMP file is truncated");
        return false;
    }

    int64_t width = 0, height = 0;
    uint32_t fileBits = 0, compression = 0, colorsUsed = 0;
    if (os2) {
        ui::BitmapCoreHeader core;
        std::memcpy(core.bytes, raw, sizeof core.bytes);
        width = core.Width();
        height = core.Height();
        fileBits = core.BitCount();
    } else {
        ui::BitmapInfoHeader info;
        std::memcpy(info.bytes, raw, sizeof info.bytes);
        width = info.Width();
        height = info.Height();
        fileBits = info.BitCount();
        compression = info.Compression();
        colorsUsed = info.ClrUsed();
    }
    // A negative height marks rows stored top to bottom. After negation, only INT32_MIN exceeds
    // INT32_MAX.
    const bool topDown = height < 0;
    if (topDown)
        height = -height;
    if (width < 0 || height > INT32_MAX) {
        SetErrorText("Invalid BMP size");
        return false;
    }
    if (fileBits != 1 && fileBits != 4 && fileBits != 8 && fileBits != 16 && fileBits != 24 && fileBits != 32) {
        SetErrorText("Unsupported BMP depth");
        return false;
    }
    // Bit fields are accepted only for 16 and 32 bits. Any other compression is refused.
    const bool bitFields = compression == ui::BitmapInfoHeader::kBiBitFields && (fileBits == 16 || fileBits == 32);
    if (compression != ui::BitmapInfoHeader::kBiRgb && !bitFields) {
        SetErrorText("Compressed BMP files are not supported");
        return false;
    }

    // Colour masks of 16 and 32 bits: in the header from 52 bytes on, else behind it.
    uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    if (fileBits == 32) {
        masks[0] = 0x00FF0000;
        masks[1] = 0x0000FF00;
        masks[2] = 0x000000FF;
    }
    if (bitFields) {
        uint8_t m[12];
        // Headers of 52 bytes or more hold the masks at bytes 40 to 51. With a 40-byte header they
        // follow it in the stream, which moves paletteStart past them.
        if (headerSize >= 52) {
            std::memcpy(m, raw + 40, 12);
        } else if (!file.ReadExact(m, 12)) {
            SetErrorText("BMP file is truncated");
            return false;
        }
        for (int i = 0; i < 3; ++i)
            masks[i] = platform::LoadLE32(m + 4 * i);
    }

    // Palette entries in the file: all of the depth for the OS/2 form, else the
    // header's count (0: all), never more than the depth has.
    uint32_t colors = 0;
    if (fileBits <= 8) {
        const uint32_t ofDepth = 1u << fileBits;
        // An 8-bit file with ClrUsed 16 reads 16 entries. ClrUsed 0 or 300 reads 256.
        colors = (os2 || colorsUsed == 0 || colorsUsed > ofDepth) ? ofDepth : colorsUsed;
    }
    const uint32_t entrySize = os2 ? 3 : 4;
    const int64_t paletteStart = file.Tell();
    // When OffBits is 0, the pixels are taken to start right after the palette.
    const int64_t dataStart = fh.OffBits() != 0 ? start + fh.OffBits() : paletteStart + int64_t(colors) * entrySize;
    const uint64_t fileRowWidth = ui::DibRowWidth(uint64_t(width), fileBits);
    // Computed in 64 bits and checked against the stream size before anything is allocated.
    const uint64_t dataSize = fileRowWidth * uint64_t(height);
    if (uint64_t(paletteStart) + uint64_t(colors) * entrySize > uint64_t(file.Size()) ||
        uint64_t(dataStart) + dataSize > uint64_t(file.Size())) {
        SetErrorText("BMP file is truncated");
        return false;
    }
    // 16- and 32-bit sources become 24-bit images, and depths up to 8 are kept.
    if (!Create(int32_t(width), int32_t(height), uint16_t(fileBits <= 8 ? fileBits : 24))) {
        SetErrorText("BMP image too large");
        return false;
    }

    if (colors > 0) {
        std::vector<uint8_t> pal(size_t(colors) * entrySize);
        if (!file.ReadExact(pal.data(), pal.size())) {
            SetErrorText("BMP file is truncated");
            return false;
        }
        uint8_t* out = GetPalette();
        for (uint32_t i = 0; i < colors; ++i) {
            out[4 * i] = pal[entrySize * i];
            out[4 * i + 1] = pal[entrySize * i + 1];
            out[4 * i + 2] = pal[entrySize * i + 2];
            // OS/2 entries are 3 bytes, so their fourth byte is set to 0.
            out[4 * i + 3] = os2 ? 0 : pal[entrySize * i + 3];
        }
    }
    if (!file.Seek(dataStart, ImageStream::kBegin)) {
        SetErrorText("BMP file is truncated");
        return false;
    }

    const size_t rows = size_t(height);
    const size_t stored = size_t(rowWidth_);
    if (stored == 0 || rows == 0)
        return true;  // no pixel bytes to read (a row's width alone is not checked against the file)
    // When the depth is unchanged and the rows are bottom-up, all rows are read in a single call.
    if (fileBits == header_.BitCount() && !topDown) {
        if (!file.ReadExact(bits_, stored * rows)) {
            SetErrorText("BMP file is truncated");
            return false;
        }
        return true;
    }
    std::vector<uint8_t> line(static_cast<size_t>(fileRowWidth));
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]);
    for (size_t r = 0; r < rows; ++r) {
        if (!file.ReadExact(line.data(), line.size())) {
            SetErrorText("BMP file is truncated");
            return false;
        }
        // Top-down row r lands at row rows − 1 − r.
        uint8_t* out = bits_ + (topDown ? rows - 1 - r : r) * stored;
        if (fileBits == header_.BitCount()) {
            std::memcpy(out, line.data(), stored);
            continue;
        }
        // Each pixel is read as 2 or 4 little-endian bytes and stored blue, green, red.
        for (int64_t x = 0; x < width; ++x) {
            const uint32_t v =
                fileBits == 16 ? platform::LoadLE16(line.data() + 2 * x) : platform::LoadLE32(line.data() + 4 * x);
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
    // The file size is the block plus the 14-byte file header.
    fh.SetSize(uint32_t(GetBlockSize()) + ui::BitmapFileHeader::kSize);
    fh.SetOffBits(ui::BitmapFileHeader::kSize + ui::BitmapInfoHeader::kSize + GetPaletteSize());
    if (!file.WriteAll(fh.bytes, sizeof fh.bytes) || !file.WriteAll(block_, size_t(GetBlockSize())) || !file.Flush()) {
        SetErrorText("Write Error in BMP file");
        return false;
    }
    return true;
}
