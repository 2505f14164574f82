// TIFF files (image type 5) through libtiff, opened on the caller's stream (named
// "TIFF IMAGE", modes "rb" and "wb"; closing the libtiff handle leaves the stream
// open). The library's warnings and errors appear in message boxes captioned
// "<module> Warning" (information icon) or "<module> Error" (exclamation icon),
// "TIFFLIB" standing in for a missing module name.
//
// Reading takes the page at the frame number; the number of pages becomes the
// frame count. Grey-scale (min-is-white or min-is-black) and palette pages are
// read strip by strip: 1-bit pages into 1-bit images, 4-bit palette pages into
// 4-bit images, everything else of up to 16 bits per sample into 8-bit images
// (sample 0 of each pixel, scaled to 8 bits, or the palette index). Pages
// of every other photometric interpretation (RGB, separated, YCbCr, CIE L*a*b*,
// LogLuv) go through the library's RGBA reader into 24-bit images. Every buffer is
// bounded by the image: strips larger than their rows copy only the rows' bytes,
// short strips only their whole rows, a missing or oversized rows-per-strip counts
// as the whole image, colour maps have at most 256 entries. Failures:
//   "Error encountered while opening TIFF file"   not a TIFF file
//   "Error: page not present in TIFF file"        no page at the frame number
//   "LZW compression is no longer supported due to Unisys patent enforcement"
//   "No space for raster buffer"                  the RGBA buffer exceeds the block limit
//   "Corrupted TIFF file!"                        a strip or the RGBA reader fails, a
//                                                 palette page without colour map
//   "Unsupported TIFF sample format"              palette pages above 8 bits, grey
//                                                 pages of other than 1, 2, 4, 8 or 16 bits
//   "TIFF image too large"                        the image exceeds the block limit
//
// Writing: one page with rows of one line per strip; 24 bits as RGB with
// PackBits, palette images with their colour map: 1 bit with CCITT group 4, 8 bits
// with PackBits, 4 bits uncompressed. "Write Error in TIFF file" when the library
// or the stream fails.
#pragma once

#include "images/muimage.h"

struct tiff;

class CImageTIFF : public CMUImage {
public:
    CImageTIFF() = default;
    bool ReadImage(images::ImageStream& file) override;
    bool WriteImage(images::ImageStream& file) override;

private:
    // The steps of ReadImage on the page's fields (imagetiff.cpp).
    struct Page;
    bool ReadPageFields(tiff* tif, Page& p);
    bool ReadThroughRgba(tiff* tif, const Page& p);
    bool CreateIndexed(Page& p);
    bool ReadPalette(tiff* tif, const Page& p);
    bool ReadStrips(tiff* tif, const Page& p);
};
