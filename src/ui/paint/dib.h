// The records of a device-independent bitmap: the 14-byte file header of a BMP
// file, the 40-byte info header that starts every image block, and the 12-byte
// core header of the OS/2 form; the colour counts and palette sizes of a header;
// and the check that a packed bitmap (info header, palette, rows) is whole.
//
// All fields are little-endian and reached through the accessors (never through a
// reference into the bytes). Nothing here uses Qt: the image classes above this
// layer build their blocks with it, and the drawing of ui/paint/dib_draw.h checks them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/byteorder.h"

namespace ui {

// BITMAPFILEHEADER.
struct BitmapFileHeader {
    static constexpr size_t kOffType = 0;       // 2: "BM"
    static constexpr size_t kOffSize = 2;       // 4: file size
    static constexpr size_t kOffReserved1 = 6;  // 2
    static constexpr size_t kOffReserved2 = 8;  // 2
    static constexpr size_t kOffOffBits = 10;   // 4: offset of the pixel rows from the file start
    static constexpr size_t kSize = 14;

    static constexpr uint16_t kTypeBM = 0x4D42;

    uint8_t bytes[kSize] = {};

    uint16_t Type() const { return platform::LoadLE16(bytes + kOffType); }
    uint32_t Size() const { return platform::LoadLE32(bytes + kOffSize); }
    uint32_t OffBits() const { return platform::LoadLE32(bytes + kOffOffBits); }
    void SetType(uint16_t v) { platform::StoreLE16(bytes + kOffType, v); }
    void SetSize(uint32_t v) { platform::StoreLE32(bytes + kOffSize, v); }
    void SetOffBits(uint32_t v) { platform::StoreLE32(bytes + kOffOffBits, v); }
};
static_assert(sizeof(BitmapFileHeader) == 14, "the BMP file header has 14 bytes");

// BITMAPINFOHEADER.
struct BitmapInfoHeader {
    static constexpr size_t kOffSize = 0;            // 4: 40
    static constexpr size_t kOffWidth = 4;           // 4: signed
    static constexpr size_t kOffHeight = 8;          // 4: signed; negative: rows top-down
    static constexpr size_t kOffPlanes = 12;         // 2: 1
    static constexpr size_t kOffBitCount = 14;       // 2: bits per pixel
    static constexpr size_t kOffCompression = 16;    // 4: 0 none, 1 RLE8, 2 RLE4, 3 bit fields
    static constexpr size_t kOffSizeImage = 20;      // 4: bytes of the pixel rows
    static constexpr size_t kOffXPelsPerMeter = 24;  // 4
    static constexpr size_t kOffYPelsPerMeter = 28;  // 4
    static constexpr size_t kOffClrUsed = 32;        // 4: colours of the palette, 0: all of the depth
    static constexpr size_t kOffClrImportant = 36;   // 4
    static constexpr size_t kSize = 40;

    static constexpr uint32_t kBiRgb = 0;
    static constexpr uint32_t kBiRle8 = 1;
    static constexpr uint32_t kBiRle4 = 2;
    static constexpr uint32_t kBiBitFields = 3;

    uint8_t bytes[kSize] = {};

    uint32_t Size() const { return platform::LoadLE32(bytes + kOffSize); }
    int32_t Width() const { return platform::LoadLE32s(bytes + kOffWidth); }
    int32_t Height() const { return platform::LoadLE32s(bytes + kOffHeight); }
    uint16_t Planes() const { return platform::LoadLE16(bytes + kOffPlanes); }
    uint16_t BitCount() const { return platform::LoadLE16(bytes + kOffBitCount); }
    uint32_t Compression() const { return platform::LoadLE32(bytes + kOffCompression); }
    uint32_t SizeImage() const { return platform::LoadLE32(bytes + kOffSizeImage); }
    int32_t XPelsPerMeter() const { return platform::LoadLE32s(bytes + kOffXPelsPerMeter); }
    int32_t YPelsPerMeter() const { return platform::LoadLE32s(bytes + kOffYPelsPerMeter); }
    uint32_t ClrUsed() const { return platform::LoadLE32(bytes + kOffClrUsed); }
    uint32_t ClrImportant() const { return platform::LoadLE32(bytes + kOffClrImportant); }

    void SetSize(uint32_t v) { platform::StoreLE32(bytes + kOffSize, v); }
    void SetWidth(int32_t v) { platform::StoreLE32(bytes + kOffWidth, uint32_t(v)); }
    void SetHeight(int32_t v) { platform::StoreLE32(bytes + kOffHeight, uint32_t(v)); }
    void SetPlanes(uint16_t v) { platform::StoreLE16(bytes + kOffPlanes, v); }
    void SetBitCount(uint16_t v) { platform::StoreLE16(bytes + kOffBitCount, v); }
    void SetCompression(uint32_t v) { platform::StoreLE32(bytes + kOffCompression, v); }
    void SetSizeImage(uint32_t v) { platform::StoreLE32(bytes + kOffSizeImage, v); }
    void SetXPelsPerMeter(int32_t v) { platform::StoreLE32(bytes + kOffXPelsPerMeter, uint32_t(v)); }
    void SetYPelsPerMeter(int32_t v) { platform::StoreLE32(bytes + kOffYPelsPerMeter, uint32_t(v)); }
    void SetClrUsed(uint32_t v) { platform::StoreLE32(bytes + kOffClrUsed, v); }
    void SetClrImportant(uint32_t v) { platform::StoreLE32(bytes + kOffClrImportant, v); }
};
static_assert(sizeof(BitmapInfoHeader) == 40, "the bitmap info header has 40 bytes");

// BITMAPCOREHEADER (the OS/2 form).
struct BitmapCoreHeader {
    static constexpr size_t kOffSize = 0;       // 4: 12
    static constexpr size_t kOffWidth = 4;      // 2
    static constexpr size_t kOffHeight = 6;     // 2
    static constexpr size_t kOffPlanes = 8;     // 2
    static constexpr size_t kOffBitCount = 10;  // 2
    static constexpr size_t kSize = 12;

    uint8_t bytes[kSize] = {};

    uint32_t Size() const { return platform::LoadLE32(bytes + kOffSize); }
    uint16_t Width() const { return platform::LoadLE16(bytes + kOffWidth); }
    uint16_t Height() const { return platform::LoadLE16(bytes + kOffHeight); }
    uint16_t Planes() const { return platform::LoadLE16(bytes + kOffPlanes); }
    uint16_t BitCount() const { return platform::LoadLE16(bytes + kOffBitCount); }
};
static_assert(sizeof(BitmapCoreHeader) == 12, "the core header has 12 bytes");

// The colour count of a header that starts at `header` (its first four bytes give
// its size): a 40-byte header's colour count when it is not 0, else 2, 16 or 256
// for 1, 4 or 8 bits and 0 for other depths; a 12-byte header the same by its bit
// count. Other header sizes count as 40-byte headers.
uint32_t DibNumColors(const uint8_t* header);
// 4 bytes per colour for a 40-byte header, 3 for a 12-byte header.
uint32_t DibPaletteSize(const uint8_t* header);

// Bytes per row of a bitmap: rows are padded to a multiple of 4 bytes. 64-bit so
// that no product of file values overflows.
inline uint64_t DibRowWidth(uint64_t width, uint32_t bits) { return ((width * bits + 31) >> 5) << 2; }

// The layout of a packed bitmap as the image block holds it: a 40-byte header with
// a positive width and height, 1, 4, 8 or 24 bits, no compression, its palette of
// 4 bytes per colour, and height rows of the padded row width, all inside the
// given bytes. Anything else (a header that is not 40 bytes, a top-down or empty
// height, sizes beyond the bytes, a colour count above the depth) is not whole.
struct PackedDibLayout {
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bits = 0;
    uint32_t colors = 0;    // palette entries
    uint32_t rowWidth = 0;  // bytes per row
    size_t bitsOffset = 0;  // where the rows start
};
// True and the layout when the bytes hold a whole packed bitmap.
bool CheckPackedDib(std::span<const uint8_t> dib, PackedDibLayout& out);

}  // namespace ui
