/*
 * Reads and writes TIFF images through libtiff over an ImageStream. TiffHandle opens the library
 * on the stream through client procedures that treat the stream position at opening as offset 0.
 * It caps single library allocations at the block limit and shows library warnings and errors in
 * message boxes. ReadImage selects the page given by frameNumber_ through ReadPageFields. Grey and
 * palette pages then go through CreateIndexed, ReadPalette and ReadStrips, in that order; every
 * other page goes through libtiff's RGBA reader into a 24-bit image. WriteImage writes one page of
 * one-row strips: RGB for 24 bits, a palette page for any other depth.
 */
#include "images/imagetiff.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "ui/boxes/message_box.h"

using images::ImageStream;

namespace {

// ---- The library's access to the stream --------------------------------------------------

struct StreamHandle {
    ImageStream* file = nullptr;
    // Taken from the stream's position when the handle opens, so a TIFF that starts after other
    // data resolves its offsets from its own start.
    int64_t base = 0;  // the stream position where the TIFF data start
};

tmsize_t ReadProc(thandle_t h, void* buffer, tmsize_t n)
{
    auto* s = static_cast<StreamHandle*>(h);
    // A request of zero or less reads nothing; near the end the stream returns fewer bytes, which
    // libtiff sees as a short read.
    return n <= 0 ? 0 : tmsize_t(s->file->Read(buffer, size_t(n)));
}

tmsize_t WriteProc(thandle_t h, void* data, tmsize_t n)
{
    auto* s = static_cast<StreamHandle*>(h);
    return n <= 0 ? 0 : tmsize_t(s->file->Write(data, size_t(n)));
}

toff_t SeekProc(thandle_t h, toff_t offset, int whence)
{
    auto* s = static_cast<StreamHandle*>(h);
    int64_t to = 0;
    // libtiff's offsets are relative to base: with base 100, a SEEK_SET to 8 moves the stream to
    // 108 and returns 8.
    if (whence == SEEK_SET)
        to = s->base + int64_t(offset);
    else if (whence == SEEK_CUR)
        to = s->file->Tell() + int64_t(offset);
    else if (whence == SEEK_END)
        to = s->file->Size() + int64_t(offset);
    else
        return toff_t(-1);
    // A target before base would leave the TIFF data, so it fails with -1, just as a failed stream
    // seek does.
    if (to < s->base || !s->file->Seek(to, ImageStream::kBegin))
        return toff_t(-1);
    return toff_t(to - s->base);
}

// The stream belongs to the caller, so closing the library handle leaves it open.
int CloseProc(thandle_t) { return 0; }

toff_t SizeProc(thandle_t h)
{
    auto* s = static_cast<StreamHandle*>(h);
    // The TIFF data's size counts from base; it is clamped at 0 when the stream is shorter than
    // base.
    return toff_t(std::max<int64_t>(s->file->Size() - s->base, 0));
}

// Returning 0 refuses mapping, so libtiff reads everything through ReadProc.
int MapProc(thandle_t, void**, toff_t*) { return 0; }

void UnmapProc(thandle_t, void*, toff_t) {}

// ---- Warnings and errors of the library ------------------------------------------------------

std::string Format(const char* fmt, va_list ap)
{
    char text[1024];
    // vsnprintf cuts the message to 1023 characters plus the terminator.
    std::vsnprintf(text, sizeof text, fmt, ap);
    return text;
}

int ShowLibraryMessage(const char* kind, uint32_t icon, const char* module, const char* fmt, va_list ap)
{
    // The module names the caption when given: a warning from "TIFFReadDirectory" gives
    // "TIFFReadDirectory Warning", and one with no module gives "TIFFLIB Warning".
    const std::string caption = std::string(module != nullptr && *module != 0 ? module : "TIFFLIB") + " " + kind;
    ui::ShowBox(Format(fmt, ap), caption, ui::MB_OK | icon);
    return 1;  // handled: the library's process-wide handlers stay quiet
}

int WarningHandler(TIFF*, void*, const char* module, const char* fmt, va_list ap)
{
    return ShowLibraryMessage("Warning", ui::MB_ICONINFORMATION, module, fmt, ap);
}

int ErrorHandler(TIFF*, void*, const char* module, const char* fmt, va_list ap)
{
    return ShowLibraryMessage("Error", ui::MB_ICONEXCLAMATION, module, fmt, ap);
}

// A libtiff handle on the stream, closed at the end of its scope.
class TiffHandle {
public:
    TiffHandle(ImageStream& file, const char* mode)
    {
        stream_.file = &file;
        // The base is taken before libtiff reads or writes anything, so it is wherever the caller
        // left the stream.
        stream_.base = file.Tell();
        TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
        // Without options tif_ stays null, which ReadImage and WriteImage treat as a failure to
        // open.
        if (opts == nullptr)
            return;
        TIFFOpenOptionsSetErrorHandlerExtR(opts, ErrorHandler, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(opts, WarningHandler, nullptr);
        // No single allocation of the library beyond what an image may take.
        TIFFOpenOptionsSetMaxSingleMemAlloc(opts, tmsize_t(CMUImage::BlockLimit()));
        // stream_ is a member, so the pointer given to libtiff stays valid until the destructor,
        // whose TIFFClose runs before members are destroyed.
        tif_ = TIFFClientOpenExt("TIFF IMAGE", mode, &stream_, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                                 MapProc, UnmapProc, opts);
        TIFFOpenOptionsFree(opts);
    }
    ~TiffHandle()
    {
        // In write mode TIFFClose also writes out pending data and the directory, so a written
        // file is complete only once the handle is gone.
        if (tif_ != nullptr)
            TIFFClose(tif_);
    }
    TiffHandle(const TiffHandle&) = delete;
    TiffHandle& operator=(const TiffHandle&) = delete;

    TIFF* get() const { return tif_; }

private:
    StreamHandle stream_;
    TIFF* tif_ = nullptr;
};

// Sample 0 of pixel x of a line of `spp` samples of `bps` bits each (1, 2, 4, 8 or
// 16; 16-bit samples in the host's order, as the library gives them).
uint32_t SampleOf(const uint8_t* line, uint64_t x, uint32_t bps, uint32_t spp)
{
    // Bits are counted across the whole line, and only the pixel's first sample is taken. Packed
    // samples come from the high bits down: with bps 4 and one sample, pixel 3 starts at bit 12,
    // so byte 1, shift 0, the low nibble. With bps 2, pixel 1 is bits 5 and 4 of byte 0.
    const uint64_t bit = x * spp * bps;
    switch (bps) {
        case 16: {
            uint16_t v = 0;
            std::memcpy(&v, line + bit / 8, 2);
            return v;
        }
        case 8:
            return line[bit / 8];
        default: {
            const uint32_t shift = uint32_t(8 - bps - bit % 8);
            return (line[bit / 8] >> shift) & ((1u << bps) - 1);
        }
    }
}

}  // namespace

// The fields of the page that is read.
struct CImageTIFF::Page {
    // A page without a RowsPerStrip field reads as one strip for the whole image.
    uint32_t width = 0, height = 0, rowsPerStrip = 0xFFFFFFFF;
    uint16_t spp = 1, bps = 1, photometric = 0, planar = PLANARCONFIG_CONTIG;
    uint16_t bits = 8;     // the image's depth (grey and palette pages)
    // 1 for separate planes, where a strip holds one sample per pixel; otherwise spp.
    uint32_t lineSpp = 1;  // samples per pixel in one line of a strip
    bool Indexed() const
    {
        // These pages are read into palette images; every other photometric goes through the RGBA
        // reader.
        return photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK ||
               photometric == PHOTOMETRIC_PALETTE;
    }
};

bool CImageTIFF::ReadImage(ImageStream& file)
{
    TiffHandle handle(file, "rb");
    TIFF* tif = handle.get();
    if (tif == nullptr) {
        SetErrorText("Error encountered while opening TIFF file");
        return false;
    }
    Page p;
    // Sets its own text when the page is missing, LZW-compressed or too large.
    if (!ReadPageFields(tif, p))
        return false;
    // Everything but grey and palette pages goes through the library's RGBA reader.
    if (!p.Indexed())
        return ReadThroughRgba(tif, p);
    // Each step runs only if the one before succeeded: the palette needs the image that Create
    // made, and the strips need both.
    return CreateIndexed(p) && ReadPalette(tif, p) && ReadStrips(tif, p);
}

// The page of the frame number and its fields.
bool CImageTIFF::ReadPageFields(TIFF* tif, Page& p)
{
    // Set before the page check, so frameCount_ holds the page count even when the requested page
    // is missing.
    frameCount_ = int32_t(TIFFNumberOfDirectories(tif));
    if (frameNumber_ < 0 || frameNumber_ >= frameCount_ || !TIFFSetDirectory(tif, tdir_t(frameNumber_))) {
        SetErrorText("Error: page not present in TIFF file");
        return false;
    }
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    // LZW pages are refused before any other field is read.
    if (compression == COMPRESSION_LZW) {
        SetErrorText("LZW compression is no longer supported due to Unisys patent enforcement");
        return false;
    }
    // Width and height use plain TIFFGetField, so a page without them keeps 0.
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &p.spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &p.bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &p.rowsPerStrip);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &p.photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &p.planar);
    // TIFF reads never set a transparent index.
    transparentIndex_ = -1;
    // Create takes int32 sizes, so anything larger is refused here.
    if (p.width > 0x7FFFFFFF || p.height > 0x7FFFFFFF) {
        SetErrorText("TIFF image too large");
        return false;
    }
    return true;
}

// A 24-bit image from the library's RGBA reader, bottom line first.
bool CImageTIFF::ReadThroughRgba(TIFF* tif, const Page& p)
{
    const uint32_t width = p.width, height = p.height;
    const uint64_t words = uint64_t(width) * uint64_t(height);
    // Checked before Create and before the raster allocation, at 4 bytes per pixel: a 10000 by
    // 10000 page needs 400,000,000 bytes.
    if (words * 4 > BlockLimit()) {
        SetErrorText("No space for raster buffer");
        return false;
    }
    if (!Create(int32_t(width), int32_t(height), 24)) {
        SetErrorText("TIFF image too large");
        return false;
    }
    // At least one element, so a zero-size page still gets a buffer; nothrow turns an allocation
    // failure into the message below.
    std::unique_ptr<uint32_t[]> raster(new (std::nothrow) uint32_t[std::max<uint64_t>(words, 1)]);
    if (!raster) {
        SetErrorText("No space for raster buffer");
        return false;
    }
    // The RGBA raster starts at the bottom line, as the image's lines do, so raster row r is
    // copied to line r without reversal.
    if (!TIFFReadRGBAImage(tif, width, height, raster.get(), 0)) {
        SetErrorText("Corrupted TIFF file!");
        return false;
    }
    for (uint32_t r = 0; r < height; ++r) {
        const uint32_t* in = raster.get() + size_t(r) * width;
        uint8_t* out = bits_ + size_t(r) * size_t(rowWidth_);
        for (uint32_t x = 0; x < width; ++x) {
            // Each word packs red in the low byte, then green, blue and alpha, and alpha is
            // dropped. Red 0x11, green 0x22 and blue 0x33 at full alpha give 0xFF332211, written
            // as 0x33, 0x22, 0x11, blue first.
            const uint32_t v = in[x];
            out[3 * x] = uint8_t(v >> 16);
            out[3 * x + 1] = uint8_t(v >> 8);
            out[3 * x + 2] = uint8_t(v);
        }
    }
    return true;
}

// A grey or palette image of the depth the samples ask for.
bool CImageTIFF::CreateIndexed(Page& p)
{
    const uint16_t bps = p.bps;
    // Only 1, 2, 4, 8 and 16-bit samples are read, palette indices of at most 8 bits, and at least
    // one sample per pixel.
    if ((bps != 1 && bps != 2 && bps != 4 && bps != 8 && bps != 16) ||
        (p.photometric == PHOTOMETRIC_PALETTE && bps > 8) || p.spp == 0) {
        SetErrorText("Unsupported TIFF sample format");
        return false;
    }
    // A packed depth is kept only where one sample fits it: a 1-bit single-sample page gives a
    // 1-bit image, and a 4-bit single-sample palette page a 4-bit one. 2-bit, 4-bit grey, 16-bit
    // and multi-sample pages become 8 bits.
    p.bits = 8;
    if (bps == 1 && p.spp == 1)
        p.bits = 1;
    else if (p.photometric == PHOTOMETRIC_PALETTE && bps == 4 && p.spp == 1)
        p.bits = 4;  // packed depths only with one sample per pixel
    // With separate planes a line holds one sample per pixel, and only the strips of the first
    // plane are read.
    p.lineSpp = p.planar == PLANARCONFIG_SEPARATE ? 1 : p.spp;
    if (!Create(int32_t(p.width), int32_t(p.height), p.bits)) {
        SetErrorText("TIFF image too large");
        return false;
    }
    return true;
}

// The palette: the page's colour map (16-bit entries scaled when any exceeds 255),
// or the grey ramp (inverted for white-is-zero pages).
bool CImageTIFF::ReadPalette(TIFF* tif, const Page& p)
{
    uint8_t* pal = GetPalette();
    if (p.photometric == PHOTOMETRIC_PALETTE) {
        uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue) {
            SetErrorText("Corrupted TIFF file!");
            return false;
        }
        // A 2-bit palette in an 8-bit image sets only its 4 entries; a 4-bit palette in a 4-bit
        // image sets 16.
        const uint32_t entries = std::min<uint32_t>(1u << p.bps, GetNumColors());
        bool wide = false;
        for (uint32_t i = 0; i < entries; ++i)
            wide = wide || red[i] > 255 || green[i] > 255 || blue[i] > 255;
        for (uint32_t i = 0; i < entries; ++i) {
            auto scale = [wide](uint16_t v) { return uint8_t(wide ? uint32_t(v) * 255 / 65535 : v); };
            // Each palette entry takes 4 bytes: blue, green, red, and a fourth byte not written
            // here.
            pal[4 * i] = scale(blue[i]);
            pal[4 * i + 1] = scale(green[i]);
            pal[4 * i + 2] = scale(red[i]);
        }
        return true;
    }
    const uint32_t colors = GetNumColors();
    for (uint32_t i = 0; i < colors; ++i) {
        // A 1-bit image gets black and white; an 8-bit one gets the ramp 0 to 255, matching the
        // widening in ReadStrips.
        uint8_t v = p.bits == 1 ? uint8_t(i ? 255 : 0) : uint8_t(i);
        // White-is-zero pages invert the ramp, so index 0 shows white.
        if (p.photometric == PHOTOMETRIC_MINISWHITE)
            v = uint8_t(255 - v);
        pal[4 * i] = pal[4 * i + 1] = pal[4 * i + 2] = v;
    }
    return true;
}

// The pixels, strip by strip: rows whose layout is the image's are copied, others
// widened sample by sample; a short strip leaves its missing rows as they are.
bool CImageTIFF::ReadStrips(TIFF* tif, const Page& p)
{
    const uint32_t width = p.width, height = p.height, bps = p.bps;
    // Rows are copied whole only when the sample size equals the image depth and a line holds one
    // sample per pixel: 1-bit grey, 4-bit palette and 8-bit single-sample pages.
    const bool copyRows = bps == p.bits && p.lineSpp == 1;
    // Line bytes round up to a whole byte: 10 pixels of 1 bit need 2 bytes.
    const uint64_t lineBytes = (uint64_t(bps) * width * p.lineSpp + 7) / 8;
    // A RowsPerStrip of 0 or beyond the height means one strip for the whole page.
    const uint32_t stripRows = (p.rowsPerStrip == 0 || p.rowsPerStrip > height) ? height : p.rowsPerStrip;
    const uint64_t stripBytes = lineBytes * stripRows;
    // An empty page needs no strips and succeeds with the image as created.
    if (height == 0 || lineBytes == 0)
        return true;
    // The strip buffer is held to the same limit as an image block.
    if (stripBytes > BlockLimit()) {
        SetErrorText("TIFF image too large");
        return false;
    }
    std::vector<uint8_t> strip;
    try {
        strip.resize(size_t(stripBytes));
    } catch (const std::bad_alloc&) {
        SetErrorText("No space for raster buffer");
        return false;
    }
    const uint32_t sampleMax = bps == 16 ? 0xFFFF : (1u << bps) - 1;
    // A copied row never runs past the image's row width.
    const size_t copyBytes = size_t(std::min<uint64_t>(lineBytes, uint64_t(rowWidth_)));
    for (uint32_t row = 0; row < height; row += stripRows) {
        const uint32_t rows = std::min(stripRows, height - row);
        const tmsize_t got =
            TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, row, 0), strip.data(), tmsize_t(lineBytes * rows));
        if (got < 0) {
            SetErrorText("Corrupted TIFF file!");
            return false;
        }
        // Only complete lines are placed: 250 bytes read with 100-byte lines place 2 rows, and the
        // rest keep what Create left.
        const uint32_t whole = uint32_t(std::min<uint64_t>(rows, uint64_t(got) / lineBytes));
        for (uint32_t k = 0; k < whole; ++k) {
            const uint8_t* in = strip.data() + size_t(k) * size_t(lineBytes);
            // Strip rows run top down, while image lines run bottom up.
            uint8_t* out = bits_ + size_t(height - 1 - (row + k)) * size_t(rowWidth_);
            if (copyRows) {
                std::memcpy(out, in, copyBytes);
                continue;
            }
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t v = SampleOf(in, x, bps, p.lineSpp);
                // Palette indices are kept as they are, and grey samples are stretched to 0..255:
                // a 4-bit 10 gives 10*255/15 = 170, and a 16-bit 65535 gives 255.
                out[x] = p.photometric == PHOTOMETRIC_PALETTE ? uint8_t(v) : uint8_t(v * 255 / sampleMax);
            }
        }
    }
    return true;
}

bool CImageTIFF::WriteImage(ImageStream& file)
{
    if (block_ == nullptr) {
        SetErrorText("No image to write");
        return false;
    }
    const uint16_t bits = GetBitsPerPixel();
    const uint32_t width = GetWidth();
    const uint32_t height = GetHeight();
    // ok stays false when the handle does not open, which gives the same write error text as a
    // failed write.
    bool ok = false;
    {
        // The inner scope closes the handle, and with it writes out the file, before the stream's
        // error and flush are checked below.
        TiffHandle handle(file, "wb");
        TIFF* tif = handle.get();
        if (tif != nullptr) {
            const bool rgb = bits == 24;
            TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(rgb ? 3 : 1));
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(rgb ? 8 : bits));
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(rgb ? PHOTOMETRIC_RGB : PHOTOMETRIC_PALETTE));
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
            TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT));
            // One row per strip lets TIFFWriteScanline write each line on its own.
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(1));
            TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
            TIFFSetField(tif, TIFFTAG_XRESOLUTION, 72.0);
            TIFFSetField(tif, TIFFTAG_YRESOLUTION, 72.0);
            TIFFSetField(tif, TIFFTAG_SUBFILETYPE, uint32_t(0));
            uint16_t compression = COMPRESSION_NONE;
            // Fax group 4 for 1-bit images, PackBits for 8 and 24 bits, and no compression for any
            // other depth.
            if (bits == 1)
                compression = COMPRESSION_CCITTFAX4;
            else if (bits == 8 || bits == 24)
                compression = COMPRESSION_PACKBITS;
            TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
            if (!rgb) {
                // The colour map has 2^bits entries, each 8-bit component widened to 16 bits: 255
                // becomes 65535 and 128 becomes 32896.
                std::vector<uint16_t> red(size_t(1) << bits), green(red.size()), blue(red.size());
                for (size_t i = 0; i < red.size(); ++i) {
                    const uint32_t e = GetPaletteEntry(int32_t(i));
                    red[i] = uint16_t((e >> 16 & 0xFF) * 65535 / 255);
                    green[i] = uint16_t((e >> 8 & 0xFF) * 65535 / 255);
                    blue[i] = uint16_t((e & 0xFF) * 65535 / 255);
                }
                TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
            }
            // Each line is copied into a buffer one byte longer than a row, so the swap to
            // red-first changes the copy, never the image.
            std::vector<uint8_t> line(size_t(rowWidth_) + 1);
            ok = true;
            for (uint32_t r = 0; r < height && ok; ++r) {
                // Lines go out top first, taken from the bottom-up image in reverse.
                std::memcpy(line.data(), bits_ + size_t(height - 1 - r) * size_t(rowWidth_), size_t(rowWidth_));
                if (rgb)
                    SwapRedBlue(line.data(), size_t(width) * 3);
                ok = TIFFWriteScanline(tif, line.data(), r, 0) >= 0;
            }
            ok = ok && TIFFFlush(tif) != 0;
        }
    }
    // A stream error the library did not report, or a failed flush, still fails the write.
    ok = ok && !file.HasError() && file.Flush();
    if (!ok) {
        SetErrorText("Write Error in TIFF file");
        return false;
    }
    return true;
}
