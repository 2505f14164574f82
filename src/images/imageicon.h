// Windows icon files (image type 4): a directory of images, of which the reader
// takes the one at the frame number; the number of entries becomes the frame
// count.
//
// Reading: the directory header must have reserved 0 and type 1, and the frame
// number must name an entry (else false without text). A width or height byte of
// 0 means 256. The depth is the bit count of the image's own header when that is
// 1, 4, 8, 24 or 32 (24 and 32 bits become a 24-bit image; the alpha channel of 32
// bits is dropped), else the entry's colour count (2: 1 bit, 16: 4 bits, other: 8
// bits). The palette and rows follow the image's 40-byte header; the AND mask is
// not read. Failures with text:
//   "Icon file is truncated"              fewer directory, palette or pixel bytes
//                                         than the entry promises
//   "PNG icons are not supported"         the image is stored as PNG
//   "Icon image too large"                the image exceeds the block limit
//
// Writing: one entry, an info header of double height, the palette, the rows and
// an AND mask of zeros (rows of 1 bit padded to 4 bytes); a 16 x 16 4-bit icon is
// 22 + 40 + 64 + 128 + 64 bytes long. Refused with "Can't save this image as icon"
// above 8 bits or above 255 pixels in width or height; "Write Error in icon file"
// when the stream fails.
#pragma once

#include "images/muimage.h"

class CImageIcon : public CMUImage {
public:
    CImageIcon() = default;
    bool ReadImage(images::ImageStream& file) override;
    bool WriteImage(images::ImageStream& file) override;
};
