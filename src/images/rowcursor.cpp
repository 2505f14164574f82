/*
 * Moves a cursor over the rows of a CMUImage and copies bytes into and out of the current row.
 * When a 24-bit image receives a row longer than three bytes per pixel, the row is taken as
 * inverted four-byte CMYK pixels and converted to blue, green, red. Attach, MoveToRow and PrevRow
 * keep the row number and a raw pointer into the image's bits in step, moving by the image's row
 * width. SetRow and GetRow act only while a row pointer exists and IsInside holds.
 */
#include "images/rowcursor.h"

#include <algorithm>
#include <cstring>

#include "images/muimage.h"

using images::CmykToBgr;

void images::CmykToBgr(const uint8_t* cmyk, uint8_t* bgr)
{
    // The input bytes are inverted, so 255 minus a byte gives the ink amount. k is used as given
    // and scales the result, so a byte 3 of 0 yields black.
    const int c = 255 - cmyk[0];
    const int m = 255 - cmyk[1];
    const int y = 255 - cmyk[2];
    const int k = cmyk[3];
    int red = 255, green = 255, blue = 255;
    // When bytes 0-2 are all 255 there is no ink, so the formulas are skipped and the pixel stays
    // white; with k = 255 the result is 255, 255, 255.
    if (c != 0 || m != 0 || y != 0) {
        red = (765 - (15300 * c + 465 * m + 15 * y) / 6630) / 3;
        green = (765 - (279 * c + 2223 * m + 93 * y) / 1275) / 3;
        blue = (765 - (264 * c + 732 * m + 2160 * y) / 1785) / 3;
    }
    bgr[0] = uint8_t(blue * k / 255);
    bgr[1] = uint8_t(green * k / 255);
    bgr[2] = uint8_t(red * k / 255);
}

void CImageRowCursor::Attach(CMUImage& image)
{
    image_ = &image;
    column_ = 0;
    row_ = 0;
    rowPointer_ = image.bits_;
}

bool CImageRowCursor::IsInside() const { return image_ != nullptr && image_->IsInside(int32_t(column_), row_); }

void CImageRowCursor::ToTopRow() { MoveToRow(int32_t(image_ ? image_->GetHeight() : 0) - 1); }

bool CImageRowCursor::PrevRow()
{
    --row_;
    if (row_ < 0) {
        row_ = -1;
        return false;
    }
    // Moving back one row width keeps the pointer on row_. Below row 0 the early return leaves the
    // pointer at row 0 while row_ becomes -1.
    if (rowPointer_ != nullptr)
        rowPointer_ -= image_->rowWidth_;
    return true;
}

void CImageRowCursor::MoveToRow(int32_t n)
{
    if (image_ == nullptr || image_->bits_ == nullptr || n < 0 || n >= int32_t(image_->GetHeight()))
        return;
    row_ = n;
    // The product is formed in size_t so that large images do not overflow 32-bit arithmetic.
    rowPointer_ = image_->bits_ + size_t(n) * size_t(image_->rowWidth_);
}

void CImageRowCursor::SetRow(const uint8_t* data, int32_t n)
{
    if (rowPointer_ == nullptr || data == nullptr || !IsInside())
        return;
    const int64_t width = image_->header_.Width();
    if (n < 0)
        n = int32_t(width);
    // With width 100, n = 400 satisfies 300 < 400 <= 400, so 100 CMYK pixels become 300 bytes; n =
    // 300 is instead copied as it stands.
    if (image_->header_.BitCount() == 24 && n > 3 * width && n <= 4 * width) {
        const int32_t pixels = n / 4;
        for (int32_t i = 0; i < pixels; ++i)
            CmykToBgr(data + 4 * size_t(i), rowPointer_ + 3 * size_t(i));
        return;
    }
    // The copy is limited to one row width, so a long n cannot write into the next row.
    std::memcpy(rowPointer_, data, size_t(std::min(n, image_->rowWidth_)));
}

void CImageRowCursor::GetRow(uint8_t* buffer, int32_t n) const
{
    if (buffer == nullptr || n <= 0 || rowPointer_ == nullptr || !IsInside())
        return;
    std::memcpy(buffer, rowPointer_, size_t(std::min(n, image_->rowWidth_)));
}
