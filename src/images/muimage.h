// The in-memory image of the image classes: one packed device-independent bitmap
// (ui/paint/dib.h) in one heap block that holds, in this order, a 40-byte info header,
// the palette (4 bytes per colour: blue, green, red, 0) and the pixel rows. Rows
// run bottom-up (row 0 is the bottom line of the picture; every pixel coordinate
// here counts rows this way), each padded to a multiple of 4 bytes; 24-bit pixels
// are stored blue, green, red. Depths are 1, 4 and 8 bits with a palette and 24
// bits without.
//
// Class tree: CImageBase <- CMUImage <- CImageBMP, CImageGIF, CImageJPEG,
// CImagePNG, CImageTIFF, CImageIcon. The file classes read and write one format
// on an ImageStream (images/imagestream.h) through `ReadImage` and
// `WriteImage`; `ReadByType` and `WriteByType` pick the class by the type number.
//
// Failures: readers and writers answer false and leave an English message in the
// error text where they have one (the texts are listed with each class); a failed
// `ReadByType` leaves the image as it was, with the reader's text. A reader refuses
// an image whose block would exceed the block limit (SetBlockLimit; 2 GiB - 1, the
// largest block the 32-bit header fields describe) and never shows bytes the file
// did not give: pixels a reader does not fill are 0.
//
// The block is owned by the image unless the image shares another image's block
// (`Share`, used by the temporary writers of `WriteByType`); a sharing image must
// not outlive the image it shares from.
//
// User-interface thread only (the block limit is process-wide).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "images/imagestream.h"
#include "ui/paint/dib.h"

namespace ui {
class DeviceContext;
}

// Image type numbers (`ImageType`); callers choose them by the file's extension.
enum ImageType : int32_t {
    kImageTypeNone = -1,
    kImageTypeBMP = 0,
    kImageTypeGIF = 1,
    kImageTypeJPEG = 2,
    kImageTypePNG = 3,
    kImageTypeIcon = 4,
    kImageTypeTIFF = 5,
};

namespace images {

// A colour value holds blue in bits 0-7, green in 8-15 and red in 16-23 (the order
// of a palette entry); a Windows colour reference holds red in the low byte.
// Exchanging bytes 0 and 2 turns one into the other, both ways.
inline constexpr uint32_t SwapRedBlueOf(uint32_t c) { return (c & 0xFF00FF00u) | (c & 0xFF) << 16 | (c >> 16 & 0xFF); }
// The colour reference of red, green and blue.
inline constexpr uint32_t MakeColorRef(uint8_t red, uint8_t green, uint8_t blue)
{
    return uint32_t(red) | uint32_t(green) << 8 | uint32_t(blue) << 16;
}
// Two colour references that trade places.
struct ColorPair {
    uint32_t first = 0;
    uint32_t second = 0;
};

}  // namespace images

// (30 red + 59 green + 11 blue) / 100 in each of the three low bytes of a colour
// reference.
uint32_t GrayOfRGB(uint8_t red, uint8_t green, uint8_t blue);
// The colour reference of the three bytes; the pair's second colour when it equals
// the first, the first when it equals the second.
uint32_t ExchangeColor(uint8_t red, uint8_t green, uint8_t blue, const images::ColorPair& pair);

class CImageBase {
public:
    CImageBase() = default;
    virtual ~CImageBase();
    CImageBase(const CImageBase&) = delete;
    CImageBase& operator=(const CImageBase&) = delete;

    // Frees the image block and clears the pointer.
    virtual void FreeData();
    virtual int Draw(ui::DeviceContext* dc, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh) = 0;

protected:
    uint8_t* block_ = nullptr;  // the image block, null: no image
};

class CMUImage : public CImageBase {
public:
    static constexpr size_t kErrorTextSize = 256;
    static constexpr uint8_t kColorTypePalette = 1;
    static constexpr uint8_t kColorTypeRGB = 2;
    static constexpr uint8_t kDefaultJpegQuality = 75;
    static constexpr uint64_t kMaxBlockLimit = 0x7FFFFFFF;

    // An empty image: no block, type -1, transparent index -1, JPEG quality 75.
    CMUImage();
    // An empty image, then Create.
    CMUImage(int32_t width, int32_t height, uint16_t bits);
    // An empty image, then ReadFromPath.
    CMUImage(std::string_view path, int32_t type);
    ~CMUImage() override;

    // Frees the block only when this image owns it; clears the pointer either way.
    void FreeData() override;

    // Makes a new block for width x height pixels (the old block is freed first).
    // Bits are normalised: up to 1 -> 1, up to 4 -> 4, up to 8 -> 8, above -> 24;
    // palette images get 2, 16 or 256 colours. Palette and pixels are 0. Null (and
    // no block) for a negative width or height, a block above the block limit, or
    // no memory.
    uint8_t* Create(int32_t width, int32_t height, uint16_t bits);

    // Draws the source rectangle (sy counted from the bottom row) stretched into
    // the destination rectangle; -1 in dw, dh, sw or sh stands for the image's
    // width or height. Without a transparent index: the result of the stretch
    // (the rows drawn, 0 on failure). With one: only when the destination
    // rectangle is visible in the device context, the image is drawn with the
    // pixels of that palette index left out and the result is the stretch's; an
    // invisible rectangle draws nothing and gives 1. 0 without block or device
    // context.
    int Draw(ui::DeviceContext* dc, int dx, int dy, int dw = -1, int dh = -1, int sx = 0, int sy = 0, int sw = -1,
             int sh = -1) override;

    // Reads one image of the type's class from the stream: the type is stored, a
    // temporary image of the class (frame number 0) reads, and on success this
    // image takes over its block; on failure its error text is copied here and
    // this image stays as it was. False for an unknown type.
    virtual bool ReadByType(images::ImageStream& file, int32_t type);
    // Writes this image in the type's format: the type is stored, a temporary
    // image of the class shares this one and writes; its error text is copied here.
    // False for an unknown type.
    virtual bool WriteByType(images::ImageStream& file, int32_t type);
    // Reads and writes the class's own format; a plain CMUImage has none (false).
    virtual bool ReadImage(images::ImageStream& file);
    virtual bool WriteImage(images::ImageStream& file);

    // Opens the file (a Windows path of the platform layer) for reading and reads
    // it with ReadByType. False when it cannot be opened (error text "Can't open
    // file"; the platform layer's last error tells why) or cannot be read.
    bool ReadFromPath(std::string_view path, int32_t type);
    // Writes the image with WriteByType into a temporary file beside the path and
    // puts that in the file's place only when every byte reached the disk, so that
    // a failure leaves the old file whole. False (and the old file as it was) when
    // the temporary file cannot be made ("Can't open file for writing"), the
    // writer fails (its text), or writing, flushing or renaming fails ("Write
    // Error in file" unless the writer left a text).
    bool WriteToPath(std::string_view path, int32_t type);

    bool IsValid() const { return block_ != nullptr; }
    uint32_t GetWidth() const { return block_ ? uint32_t(header_.Width()) : 0; }
    uint32_t GetHeight() const { return block_ ? uint32_t(header_.Height()) : 0; }
    uint16_t GetBitsPerPixel() const { return header_.BitCount(); }
    uint32_t GetRowWidth() const { return uint32_t(rowWidth_); }
    uint8_t GetColorType() const { return colorType_; }
    const char* GetErrorText() const { return errorText_.data(); }
    uint8_t* GetBlock() const { return block_; }
    // Block start + 40 + 4 x colours; null without block.
    uint8_t* GetBits() const { return bits_; }
    // Block start + 40; null without block or without colours.
    uint8_t* GetPalette() const;
    uint32_t GetPaletteSize() const { return 4 * header_.ClrUsed(); }
    uint32_t GetNumColors() const { return header_.ClrUsed(); }
    // 40 + image size + 4 x colours.
    int32_t GetBlockSize() const;
    // The block as bytes (empty without block).
    std::span<const uint8_t> BlockBytes() const;
    const ui::BitmapInfoHeader& GetHeader() const { return header_; }

    int32_t GetType() const { return type_; }
    int32_t GetTransparentIndex() const { return transparentIndex_; }
    void SetTransparentIndex(int32_t index) { transparentIndex_ = index; }
    uint8_t GetJpegQuality() const { return jpegQuality_; }
    void SetJpegQuality(uint8_t quality) { jpegQuality_ = quality; }
    int32_t GetFrameNumber() const { return frameNumber_; }
    void SetFrameNumber(int32_t n) { frameNumber_ = n; }
    int32_t GetFrameCount() const { return frameCount_; }
    uint16_t GetFrameDelay() const { return frameDelay_; }
    void SetFrameDelay(uint16_t delay) { frameDelay_ = delay; }

    bool IsInside(int32_t x, int32_t y) const;

    // Palette access. An entry is a colour value (blue in the low byte).
    uint32_t GetPaletteEntry(int32_t index) const;
    bool GetPaletteColor(int32_t index, uint8_t& red, uint8_t& green, uint8_t& blue) const;
    // Entries 0..count-1 (count cut to the colours); a missing green array takes
    // red, a missing blue array takes green; the fourth byte stays.
    void SetPaletteChannels(int32_t count, const uint8_t* red, const uint8_t* green, const uint8_t* blue);
    // From groups of red, green, blue.
    void SetPaletteTriples(const uint8_t* triples, int32_t count);
    // 4 x count bytes in palette order, at most the palette size.
    void SetPaletteQuads(const uint8_t* quads, int32_t count);
    // Entry i = i x 256 / colours in blue, green and red.
    void SetGrayPalette();

    // Pixels (x from the left, y from the bottom row).
    // The palette index; outside the image or without palette the transparent
    // index when one is set, else 0.
    uint8_t GetPixelIndex(int32_t x, int32_t y) const;
    // Writes the byte, nibble or bit of the pixel; nothing outside or without palette.
    void SetPixelIndex(int32_t x, int32_t y, uint8_t index);
    // The colour value; outside the image the transparent index's entry when one
    // is set, else 0.
    uint32_t GetPixelColor(int32_t x, int32_t y) const;
    // Inside only: palette images store the nearest palette index.
    void SetPixelColor(int32_t x, int32_t y, uint32_t color);
    void SetPixelColorRef(int32_t x, int32_t y, uint32_t colorRef)
    {
        SetPixelColor(x, y, images::SwapRedBlueOf(colorRef));
    }
    // The palette index nearest to the colour value by the sum of the squared
    // channel differences; ties keep the earlier entry; 0 without palette.
    uint8_t NearestPaletteIndex(uint32_t color) const;

    // Exchanges bytes 0 and 2 of each 3-byte group over the length.
    static void SwapRedBlue(uint8_t* buffer, size_t length);

    // Shares from's block (from keeps owning it): copies its header, fields and
    // block pointer.
    void Share(const CMUImage& from);
    // Frees this image's block and takes from's block, header and fields; from is
    // empty afterwards.
    void TakeOver(CMUImage& from);

    // Turns the image by the angle in degrees (positive: clockwise as shown); the
    // new image is as large as the turned corners need, and points that no source
    // pixel covers take the transparent index (or its colour, else 0). Exact
    // multiples of 90 degrees move every pixel without loss.
    void Rotate(double angle);

    // The largest image block that Create makes; answers the previous limit.
    // Limits above kMaxBlockLimit are cut to it.
    static uint64_t SetBlockLimit(uint64_t bytes);
    static uint64_t BlockLimit();

    // Sets the error text (cut to 255 characters).
    void SetErrorText(std::string_view text);

protected:
    friend class CImageRowCursor;

    ui::BitmapInfoHeader header_;           // copy of the block's header
    int32_t rowWidth_ = 0;                  // bytes per row
    uint8_t* bits_ = nullptr;               // the first pixel row inside the block
    const CMUImage* sharedFrom_ = nullptr;  // the image whose block this one shares
    int32_t type_ = kImageTypeNone;         // type of the last ReadByType or WriteByType
    uint8_t colorType_ = 0;                 // 1 palette, 2 true colour
    std::array<char, kErrorTextSize> errorText_{};
    int32_t transparentIndex_ = -1;
    uint8_t jpegQuality_ = kDefaultJpegQuality;
    int32_t frameNumber_ = 0;  // which image of a multi-image file a reader takes
    int32_t frameCount_ = 0;   // images the icon or TIFF reader found
    uint16_t frameDelay_ = 0;  // GIF delay in hundredths of a second

private:
    void CopyFieldsFrom(const CMUImage& from);
    void ClearFields();
    // The fields that describe the picture rather than its block (type, error
    // text, transparent index, JPEG quality, frame number, count and delay).
    void CopyKeptFields(const CMUImage& from);
    void RotateQuarter(int quarter);
};

namespace images {

// Sets the block limit for its scope (tests and fuzz drivers keep images small).
class ScopedImageBlockLimit {
public:
    explicit ScopedImageBlockLimit(uint64_t bytes) : previous_(CMUImage::SetBlockLimit(bytes)) {}
    ~ScopedImageBlockLimit() { CMUImage::SetBlockLimit(previous_); }
    ScopedImageBlockLimit(const ScopedImageBlockLimit&) = delete;
    ScopedImageBlockLimit& operator=(const ScopedImageBlockLimit&) = delete;

private:
    uint64_t previous_;
};

}  // namespace images
