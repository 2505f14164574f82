/*
 * Reads one image of a Windows icon file into a palette or 24-bit image, and writes a palette
 * image as an icon with a single entry. ReadImage goes from the 6-byte directory header to the
 * chosen 16-byte entry, then to the image's own 40-byte header, which settles the depth. Only
 * after checking that the palette and rows fit in the rest of the stream does it create the image
 * and fill it. WriteImage builds the directory and its entry in one zeroed buffer, adds a new info
 * header, and streams both with the block's palette, its rows and a mask of zeros.
 */
#include "images/imageicon.h"

#include <cstring>
#include <vector>

using images::ImageStream;

namespace {

// ICONDIR and ICONDIRENTRY.
struct IconDirHeader {
    static constexpr size_t kOffReserved = 0;  // 2: 0
    static constexpr size_t kOffType = 2;      // 2: 1 for icons
    static constexpr size_t kOffCount = 4;     // 2: entries
    static constexpr size_t kSize = 6;
    uint8_t bytes[kSize] = {};
};
static_assert(sizeof(IconDirHeader) == 6, "the icon directory header has 6 bytes");

struct IconDirEntry {
    static constexpr size_t kOffWidth = 0;         // 1: 0 means 256
    static constexpr size_t kOffHeight = 1;        // 1: 0 means 256
    static constexpr size_t kOffColorCount = 2;    // 1: 0 for 256 and more
    static constexpr size_t kOffReserved = 3;      // 1
    static constexpr size_t kOffPlanes = 4;        // 2
    static constexpr size_t kOffBitCount = 6;      // 2
    static constexpr size_t kOffBytesInRes = 8;    // 4: bytes of the image
    static constexpr size_t kOffImageOffset = 12;  // 4: from the file start
    static constexpr size_t kSize = 16;
    uint8_t bytes[kSize] = {};
};
static_assert(sizeof(IconDirEntry) == 16, "an icon directory entry has 16 bytes");

// These are the 8 bytes every PNG stream starts with; an entry whose data begin with them holds a
// PNG rather than a DIB.
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

}  // namespace

bool CImageIcon::ReadImage(ImageStream& file)
{
    const int64_t start = file.Tell();
    IconDirHeader dir;
    if (!file.ReadExact(dir.bytes, sizeof dir.bytes))
        return false;
    if (platform::LoadLE16(dir.bytes + IconDirHeader::kOffReserved) != 0 ||
        platform::LoadLE16(dir.bytes + IconDirHeader::kOffType) != 1)
        return false;
    const uint16_t count = platform::LoadLE16(dir.bytes + IconDirHeader::kOffCount);
    // The count is stored before the checks that follow, so a read that fails later still reports
    // how many entries the directory has.
    frameCount_ = count;
    // Every entry must fit in the stream, not just the chosen one: 3 entries need at least 48
    // bytes after the header.
    if (file.Remaining() < int64_t(count) * int64_t(IconDirEntry::kSize)) {
        SetErrorText("Icon file is truncated");
        return false;
    }
    if (frameNumber_ < 0 || frameNumber_ >= count)
        return false;
    IconDirEntry entry;
    // The stream stands just after the 6-byte header, at entry 0, so frame 2 skips 32 bytes. A
    // failed seek shows up as the short read below.
    file.Seek(int64_t(frameNumber_) * int64_t(IconDirEntry::kSize), ImageStream::kCurrent);
    if (!file.ReadExact(entry.bytes, sizeof entry.bytes)) {
        SetErrorText("Icon file is truncated");
        return false;
    }
    const int32_t width = entry.bytes[IconDirEntry::kOffWidth] ? entry.bytes[IconDirEntry::kOffWidth] : 256;
    const int32_t height = entry.bytes[IconDirEntry::kOffHeight] ? entry.bytes[IconDirEntry::kOffHeight] : 256;
    const uint8_t colorCount = entry.bytes[IconDirEntry::kOffColorCount];
    // The offset counts from where the directory began, which need not be offset 0 of the stream.
    const int64_t imageStart = start + platform::LoadLE32(entry.bytes + IconDirEntry::kOffImageOffset);

    // The image's own header tells the depth (and whether it is a PNG).
    uint8_t head[ui::BitmapInfoHeader::kSize] = {};
    if (!file.Seek(imageStart, ImageStream::kBegin) || !file.ReadExact(head, sizeof head)) {
        SetErrorText("Icon file is truncated");
        return false;
    }
    if (std::memcmp(head, kPngSignature, sizeof kPngSignature) == 0) {
        SetErrorText("PNG icons are not supported");
        return false;
    }
    // The entry's colour count gives a fallback depth. The header's bit count replaces it only
    // when the header is 40 bytes long and the count is one the reader takes, so a colour count of
    // 0 with an unusable header falls back to 8 bits.
    uint32_t fileBits = colorCount == 2 ? 1 : colorCount == 16 ? 4 : 8;
    const uint16_t headerBits = platform::LoadLE16(head + ui::BitmapInfoHeader::kOffBitCount);
    if (platform::LoadLE32(head) == ui::BitmapInfoHeader::kSize &&
        (headerBits == 1 || headerBits == 4 || headerBits == 8 || headerBits == 24 || headerBits == 32))
        fileBits = headerBits;

    const uint32_t colors = fileBits <= 8 ? 1u << fileBits : 0;
    const uint64_t fileRowWidth = ui::DibRowWidth(uint64_t(width), fileBits);
    // The stream now stands after the 40-byte header, where the palette and rows begin. For a 32 x
    // 32 icon at 4 bits, 16 x 4 = 64 palette bytes plus 32 rows of 16 bytes = 512 means at least
    // 576 bytes must remain. The entry's height is used, not the header's doubled one.
    if (uint64_t(file.Remaining()) < 4ull * colors + fileRowWidth * uint64_t(height)) {
        SetErrorText("Icon file is truncated");
        return false;
    }
    if (!Create(width, height, uint16_t(fileBits <= 8 ? fileBits : 24))) {
        SetErrorText("Icon image too large");
        return false;
    }
    // Set to -1 because the AND mask, which marks an icon's see-through pixels, is not read.
    transparentIndex_ = -1;
    if (colors > 0 && !file.ReadExact(GetPalette(), 4 * size_t(colors))) {
        SetErrorText("Icon file is truncated");
        return false;
    }
    // Below 32 bits the file's depth is the image's, so rowWidth_ x height bytes go straight into
    // the pixels in the file's row order.
    if (fileBits != 32) {
        if (!file.ReadExact(bits_, size_t(rowWidth_) * size_t(height))) {
            SetErrorText("Icon file is truncated");
            return false;
        }
        return true;
    }
    // At 32 bits the first three bytes of each pixel are kept and the fourth is dropped: a
    // 10-pixel row reads 40 bytes and stores 30 pixel bytes.
    std::vector<uint8_t> line(static_cast<size_t>(fileRowWidth));
    for (int32_t r = 0; r < height; ++r) {
        if (!file.ReadExact(line.data(), line.size())) {
            SetErrorText("Icon file is truncated");
            return false;
        }
        uint8_t* out = bits_ + size_t(r) * size_t(rowWidth_);
        for (int32_t x = 0; x < width; ++x)
            std::memcpy(out + 3 * size_t(x), line.data() + 4 * size_t(x), 3);
    }
    return true;
}

bool CImageIcon::WriteImage(ImageStream& file)
{
    const int32_t width = int32_t(GetWidth());
    const int32_t height = int32_t(GetHeight());
    // The entry's width and height bytes hold at most 255 (0 would mean 256), and only palette
    // depths are written.
    if (block_ == nullptr || GetBitsPerPixel() > 8 || width > 255 || height > 255) {
        SetErrorText("Can't save this image as icon");
        return false;
    }
    const uint32_t colors = GetNumColors();
    const uint32_t imageSize = uint32_t(height) * uint32_t(rowWidth_);
    const uint32_t maskSize = uint32_t(ui::DibRowWidth(uint64_t(width), 1)) * uint32_t(height);

    uint8_t head[IconDirHeader::kSize + IconDirEntry::kSize] = {};
    platform::StoreLE16(head + IconDirHeader::kOffType, 1);
    platform::StoreLE16(head + IconDirHeader::kOffCount, 1);
    uint8_t* e = head + IconDirHeader::kSize;
    e[IconDirEntry::kOffWidth] = uint8_t(width);
    e[IconDirEntry::kOffHeight] = uint8_t(height);
    e[IconDirEntry::kOffColorCount] = uint8_t(colors >= 256 ? 0 : colors);
    platform::StoreLE16(e + IconDirEntry::kOffBitCount, GetBitsPerPixel());
    // The resource size counts the info header, palette, rows and mask: for 16 x 16 at 4 bits that
    // is 40 + 64 + 128 + 64 = 296. The image starts right after the 22-byte directory, and the
    // reserved and planes fields stay 0 from the zeroed buffer.
    platform::StoreLE32(e + IconDirEntry::kOffBytesInRes,
                        imageSize + 4 * colors + maskSize + uint32_t(ui::BitmapInfoHeader::kSize));
    platform::StoreLE32(e + IconDirEntry::kOffImageOffset, sizeof head);

    ui::BitmapInfoHeader info;
    info.SetSize(ui::BitmapInfoHeader::kSize);
    info.SetWidth(width);
    // The info header's height counts the colour rows and the mask rows together, so it is twice
    // the image height.
    info.SetHeight(height * 2);
    info.SetPlanes(1);
    info.SetBitCount(GetBitsPerPixel());
    info.SetSizeImage(imageSize);

    const std::vector<uint8_t> mask(maskSize, 0);
    const uint8_t* pal = block_ + ui::BitmapInfoHeader::kSize;
    if (!file.WriteAll(head, sizeof head) || !file.WriteAll(info.bytes, sizeof info.bytes) ||
        !file.WriteAll(pal, 4 * size_t(colors)) || !file.WriteAll(bits_, imageSize) ||
        !file.WriteAll(mask.data(), mask.size()) || !file.Flush()) {
        SetErrorText("Write Error in icon file");
        return false;
    }
    return true;
}
