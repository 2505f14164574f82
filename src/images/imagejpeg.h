// JPEG files (image type 2) through the library's 6b interface.
//
// Reading gives an 8-bit image with a grey palette for grey-scale files and a
// 24-bit image for colour files; CMYK and YCCK files (inverted, as Adobe-style
// files store them) are turned into blue, green, red by the row cursor's CMYK
// conversion. Library errors fail without text; "JPEG image too large" when the
// image (or the decoder's working memory) exceeds the block limit; "Unsupported
// JPEG colour space" for component counts other than 1, 3 and 4. Warnings about
// damaged data are counted (WarningCount), not shown: the image shows what could
// be decoded.
//
// Writing makes a baseline JFIF file of three components at the image's JPEG
// quality; palette images write their palette colours. Library errors fail
// without text, a failing stream with "Write Error in JPEG file".
#pragma once

#include "images/muimage.h"

class CImageJPEG : public CMUImage {
public:
    CImageJPEG() = default;
    bool ReadImage(images::ImageStream& file) override;
    bool WriteImage(images::ImageStream& file) override;

    // Warnings of the library during the last read (damaged data).
    int32_t WarningCount() const { return warnings_; }

private:
    int32_t warnings_ = 0;
};
