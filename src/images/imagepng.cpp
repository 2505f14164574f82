/*
 * Reads and writes PNG images through libpng, with callbacks onto an ImageStream. ReadImage and
 * WriteImage build a PngJob that holds the library's structures, the stream and the image, and
 * pass it to RunPngRead or RunPngWrite. Those functions set the jump point that every library
 * error returns to. The caller then destroys the structures, however the run ended. Flags in the
 * job tell the caller which error text to set; any other failure returns false with no text. The
 * image buffer keeps its bottom line first and blue before red, so both directions reverse the
 * rows and reorder the channels.
 */
#include "images/imagepng.h"

#include <png.h>

#include <memory>
#include <vector>

using images::ImageStream;

namespace {

// Library errors come back by the library's non-local jump; the functions that set
// the jump point hold no C++ objects, so nothing is skipped on the way back.
struct PngJob {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ImageStream* file = nullptr;
    CMUImage* image = nullptr;
    std::vector<png_bytep> rows;
    // Set only when the size does not fit int32 or Create fails; ReadImage turns it into "PNG
    // image too large".
    bool tooLarge = false;
    bool ioError = false;
};

// Every library error jumps back to the setjmp in RunPngRead or RunPngWrite, which then returns
// false; the message is dropped.
void ErrorFn(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Warnings are ignored, so damaged but decodable data still reads.
void WarningFn(png_structp, png_const_charp) {}

void ReadFn(png_structp png, png_bytep data, size_t n)
{
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    // libpng asks for exactly the bytes it needs, so a short read means the data ended early and
    // is raised as an error.
    if (job->file->Read(data, n) != n)
        png_error(png, "unexpected end of file");
}

void WriteFn(png_structp png, png_bytep data, size_t n)
{
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    // ioError separates a stream failure from a damaged image, so WriteImage can choose "Write
    // Error in PNG file".
    if (!job->file->WriteAll(data, n)) {
        job->ioError = true;
        png_error(png, "write error");
    }
}

void FlushFn(png_structp png)
{
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    if (!job->file->Flush()) {
        job->ioError = true;
        png_error(png, "write error");
    }
}

bool RunPngRead(PngJob* job)
{
    png_structp png = job->png;
    png_infop info = job->info;
    // A nonzero result means an error jumped back here; the image may then be partly filled.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, job, ReadFn);
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
    const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;

    if (bitDepth == 16)
        png_set_strip_16(png);
    // The transforms choose the image depth. Palette files keep 1, 4 or 8 bits, with 2-bit files
    // widened to a byte per pixel. Grey files without transparency keep 1 or 4 bits, or become 8
    // (2-bit and 16-bit ones). Everything else becomes 24-bit blue, green, red, with grey expanded
    // to three channels.
    int bits = 24;
    bool grayPalette = false;
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        if (bitDepth == 2)
            png_set_packing(png);
        bits = bitDepth == 2 ? 8 : bitDepth;
    } else if (colorType == PNG_COLOR_TYPE_GRAY && !hasTrns) {
        if (bitDepth == 2)
            png_set_expand_gray_1_2_4_to_8(png);
        bits = (bitDepth == 1 || bitDepth == 4) ? bitDepth : 8;
        grayPalette = true;
    } else {
        if ((colorType & PNG_COLOR_MASK_COLOR) == 0)
            png_set_gray_to_rgb(png);
        png_set_bgr(png);
    }
    if ((colorType & PNG_COLOR_MASK_ALPHA) != 0 || hasTrns) {
        png_color_16 background{};
        background.red = CImagePNG::kBackgroundRed;
        background.green = CImagePNG::kBackgroundGreen;
        background.blue = CImagePNG::kBackgroundBlue;
        png_set_background(png, &background, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
    }
    // This makes png_read_image run every pass of an interlaced file. png_read_update_info makes
    // the row size below reflect the transforms.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    // Create takes signed sizes, so larger values are refused first; a Create failure counts as
    // too large as well.
    if (width > 0x7FFFFFFF || height > 0x7FFFFFFF ||
        !job->image->Create(int32_t(width), int32_t(height), uint16_t(bits))) {
        job->tooLarge = true;
        return false;
    }
    // A library row longer than the image's row would overflow the buffer the library writes into.
    if (png_get_rowbytes(png, info) > job->image->GetRowWidth())
        return false;  // a layout this reader did not ask for
    if (grayPalette) {
        // A 4-bit grey file has 16 levels, with entry i set to i*255/15, so level 15 maps to 255.
        // Files that became 8 bits get the full 256-level ramp.
        const int levels = 1 << (bits == 8 ? 8 : bitDepth);
        uint8_t gray[256];
        for (int i = 0; i < levels; ++i)
            gray[i] = uint8_t(i * 255 / (levels - 1));
        job->image->SetPaletteChannels(levels, gray, nullptr, nullptr);
    } else if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp palette = nullptr;
        int count = 0;
        if (png_get_PLTE(png, info, &palette, &count) != 0) {
            uint8_t triples[3 * 256];
            // Only the first 256 entries are taken, the most an 8-bit index can reach.
            count = std::min(count, 256);
            for (int i = 0; i < count; ++i) {
                triples[3 * i] = palette[i].red;
                triples[3 * i + 1] = palette[i].green;
                triples[3 * i + 2] = palette[i].blue;
            }
            job->image->SetPaletteTriples(triples, count);
        }
    }

    // The library writes each row straight into the image, top line first; the
    // passes of an interlaced file fill in their pixels without touching others.
    uint8_t* bits0 = job->image->GetBits();
    const size_t rowWidth = job->image->GetRowWidth();
    job->rows.resize(height);
    for (png_uint_32 r = 0; r < height; ++r)
        job->rows[r] = bits0 + size_t(height - 1 - r) * rowWidth;
    png_read_image(png, job->rows.data());
    png_read_end(png, nullptr);
    return true;
}

bool RunPngWrite(PngJob* job)
{
    png_structp png = job->png;
    png_infop info = job->info;
    if (setjmp(png_jmpbuf(png)))
        return false;
    const CMUImage& image = *job->image;
    png_set_write_fn(png, job, WriteFn, FlushFn);
    const int bits = image.GetBitsPerPixel();
    const png_uint_32 width = image.GetWidth();
    const png_uint_32 height = image.GetHeight();
    if (bits == 24) {
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
    } else {
        // Any depth other than 24 is written as a palette file of that same depth, so it must be a
        // depth PNG allows for palettes (1, 2, 4 or 8).
        png_set_IHDR(png, info, width, height, bits, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_color palette[256];
        const int count = int(std::min<uint32_t>(image.GetNumColors(), 256));
        for (int i = 0; i < count; ++i) {
            // A palette entry holds red in bits 16-23, green in 8-15 and blue in 0-7: 0x00FF8000
            // gives red 255, green 128, blue 0.
            const uint32_t e = image.GetPaletteEntry(i);
            palette[i].red = uint8_t(e >> 16);
            palette[i].green = uint8_t(e >> 8);
            palette[i].blue = uint8_t(e);
        }
        png_set_PLTE(png, info, palette, count);
    }
    png_write_info(png, info);
    // Set after png_write_info: the image's pixels are blue, green, red, and the library swaps
    // them to RGB as each row is written.
    if (bits == 24)
        png_set_bgr(png);
    const uint8_t* bits0 = image.GetBits();
    const size_t rowWidth = image.GetRowWidth();
    // Rows go out top line first, taken from the bottom-up buffer in reverse.
    for (png_uint_32 r = 0; r < height; ++r)
        png_write_row(png, bits0 + size_t(height - 1 - r) * rowWidth);
    png_write_end(png, info);
    // The final flush goes through FlushFn, so a stream that fails to flush also fails the write.
    png_write_flush(png);
    return true;
}

}  // namespace

bool CImagePNG::ReadImage(ImageStream& file)
{
    // The job sits on the heap and is handed to the library as the error and I/O pointer; the
    // error jumps land in RunPngRead, not in this frame.
    auto job = std::make_unique<PngJob>();
    job->file = &file;
    job->image = this;
    job->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, job.get(), ErrorFn, WarningFn);
    if (job->png == nullptr)
        return false;
    job->info = png_create_info_struct(job->png);
    if (job->info == nullptr) {
        png_destroy_read_struct(&job->png, nullptr, nullptr);
        return false;
    }
    const bool ok = RunPngRead(job.get());
    png_destroy_read_struct(&job->png, &job->info, nullptr);
    // Only the size failure gets text; damaged data and layout mismatches return false without it.
    if (!ok && job->tooLarge)
        SetErrorText("PNG image too large");
    return ok;
}

bool CImagePNG::WriteImage(ImageStream& file)
{
    // block_ is null when no image has been created or read.
    if (block_ == nullptr) {
        SetErrorText("No image to write");
        return false;
    }
    auto job = std::make_unique<PngJob>();
    job->file = &file;
    job->image = this;
    job->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, job.get(), ErrorFn, WarningFn);
    if (job->png == nullptr)
        return false;
    job->info = png_create_info_struct(job->png);
    if (job->info == nullptr) {
        png_destroy_write_struct(&job->png, nullptr);
        return false;
    }
    const bool ok = RunPngWrite(job.get());
    png_destroy_write_struct(&job->png, &job->info);
    if (!ok && job->ioError)
        SetErrorText("Write Error in PNG file");
    return ok;
}
