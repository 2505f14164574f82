/*
 * Reads colour counts and palette sizes straight from little-endian header bytes and checks that a
 * packed bitmap's header, palette and rows lie inside its bytes. CheckPackedDib copies the first
 * 40 bytes into a header record, refuses anything but an uncompressed bottom-up 1, 4, 8 or 24-bit
 * image, and fills the layout only when every check passes.
 */
#include "ui/paint/dib.h"

namespace ui {

namespace {

uint32_t ColorsOfDepth(uint32_t bits)
{
    switch (bits) {
        case 1:
            return 2;
        case 4:
            return 16;
        case 8:
            return 256;
        default:
            return 0;
    }
}

}  // namespace

uint32_t DibNumColors(const uint8_t* header)
{
    if (platform::LoadLE32(header) == BitmapCoreHeader::kSize)
        return ColorsOfDepth(platform::LoadLE16(header + BitmapCoreHeader::kOffBitCount));
    const uint32_t used = platform::LoadLE32(header + BitmapInfoHeader::kOffClrUsed);
    if (used != 0)
        return used;
    return ColorsOfDepth(platform::LoadLE16(header + BitmapInfoHeader::kOffBitCount));
}

uint32_t DibPaletteSize(const uint8_t* header)
{
    const uint32_t perColor = platform::LoadLE32(header) == BitmapCoreHeader::kSize ? 3 : 4;
    return perColor * DibNumColors(header);
}

bool CheckPackedDib(std::span<const uint8_t> dib, PackedDibLayout& out)
{
    if (dib.size() < BitmapInfoHeader::kSize)
        return false;
    BitmapInfoHeader h;
    for (size_t i = 0; i < BitmapInfoHeader::kSize; ++i)
        h.bytes[i] = dib[i];
    const uint16_t bits = h.BitCount();
    if (h.Size() != BitmapInfoHeader::kSize || h.Width() <= 0 || h.Height() <= 0 || h.Compression() != 0 ||
        (bits != 1 && bits != 4 && bits != 8 && bits != 24))
        return false;
    const uint32_t colors = DibNumColors(h.bytes);
    // A 24-bit image has no colours by depth, so any non-zero colour count is refused.
    if (colors > ColorsOfDepth(bits))
        return false;
    const uint64_t rowWidth = DibRowWidth(uint64_t(h.Width()), bits);
    const uint64_t offset = BitmapInfoHeader::kSize + 4ull * colors;
    // In 64 bits so that the sum cannot wrap. Example: 10 pixels at 4 bits give rows of 8 bytes,
    // and 16 colours start the rows at 40 + 64 = 104.
    const uint64_t need = offset + rowWidth * uint64_t(h.Height());
    if (need > dib.size())
        return false;
    out.width = h.Width();
    out.height = h.Height();
    out.bits = bits;
    out.colors = colors;
    out.rowWidth = uint32_t(rowWidth);
    out.bitsOffset = size_t(offset);
    return true;
}

}  // namespace ui
