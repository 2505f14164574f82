// The row cursor of the image readers and writers: a current row of an image
// (rows counted from the bottom, images/muimage.h) with the operations
// that copy a row in and out, and the conversion of CMYK rows as a CMYK JPEG
// delivers them.
#pragma once

#include <cstdint>

class CMUImage;

class CImageRowCursor {
public:
    CImageRowCursor() = default;
    explicit CImageRowCursor(CMUImage& image) { Attach(image); }

    // Row 0, the row pointer at the image's bits (null without block).
    void Attach(CMUImage& image);
    // Whether (column, row) lies inside the image.
    bool IsInside() const;
    // The picture's top line (row = height - 1).
    void ToTopRow();
    // One row down; false when the row falls below 0 (the row pointer then stays
    // at row 0 and IsInside answers false).
    bool PrevRow();
    // To row n; ignored when n lies outside 0..height-1.
    void MoveToRow(int32_t n);

    // Stores n bytes into the current row; a negative n stands for the image's
    // width in pixels. On a 24-bit image, n of more than 3 bytes per pixel and at
    // most 4 (width w: 3w < n <= 4w) are CMYK pixels of 4 bytes (inverted, as an
    // Adobe-style CMYK JPEG gives them): n / 4 pixels are turned into blue, green,
    // red. Otherwise n is cut to the row width and copied. Nothing happens without
    // a row pointer or when the cursor lies outside the image.
    void SetRow(const uint8_t* data, int32_t n);
    // Copies n bytes, at most the row width, from the current row (nothing for a
    // null buffer or n <= 0).
    void GetRow(uint8_t* buffer, int32_t n) const;

    int32_t Row() const { return row_; }
    uint8_t* RowPointer() const { return rowPointer_; }

private:
    uint32_t column_ = 0;  // always 0
    int32_t row_ = 0;
    uint8_t* rowPointer_ = nullptr;
    CMUImage* image_ = nullptr;
};

namespace images {

// One inverted CMYK pixel (bytes 0-3 as the JPEG decoder gives them) as blue,
// green and red.
void CmykToBgr(const uint8_t* cmyk, uint8_t* bgr);

}  // namespace images
