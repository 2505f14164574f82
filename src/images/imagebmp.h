// BMP files (image type 0): a 14-byte file header and a packed bitmap.
//
// Reading takes the Windows form (an info header of 40 bytes or one of its longer
// successors) and the OS/2 form (a 12-byte core header with 3-byte palette
// entries), rows bottom-up or top-down (negative height), at 1, 4, 8 and 24 bits,
// and 16 and 32 bits without compression or with bit-field masks (turned into 24
// bits). Everything is checked against the file before it is used:
//   "Type is not BFT_BITMAP"               the file does not start with "BM" (the
//                                          stream is set back where it was)
//   "Unsupported BMP header"               a header size other than 12 or 40 to 124
//   "Invalid BMP size"                     a negative width or a height of -2^31
//   "Unsupported BMP depth"                bits other than 1, 4, 8, 16, 24 or 32
//   "Compressed BMP files are not supported"  run-length or embedded compressions
//   "BMP file is truncated"                fewer palette or pixel bytes than the
//                                          header promises
//   "BMP image too large"                  the image exceeds the block limit
// A file header shorter than 14 bytes fails without text.
//
// Writing puts the file header {"BM", block size + 14, 0, 0, 14 + 40 + 4 x colours}
// before the whole block; "Write Error in BMP file" when the stream fails.
#pragma once

#include "images/muimage.h"

class CImageBMP : public CMUImage {
public:
    CImageBMP() = default;
    bool ReadImage(images::ImageStream& file) override;
    bool WriteImage(images::ImageStream& file) override;

private:
    // The steps of ReadImage on what the headers say (imagebmp.cpp).
    struct Layout;
    bool ReadInfoHeader(images::ImageStream& file, Layout& l);
    bool CheckLayout(Layout& l);
    bool ReadMasks(images::ImageStream& file, Layout& l);
    bool PlacePixels(images::ImageStream& file, int64_t start, uint32_t offBits, Layout& l);
    bool ReadPalette(images::ImageStream& file, const Layout& l);
    bool ReadRows(images::ImageStream& file, const Layout& l);
};
