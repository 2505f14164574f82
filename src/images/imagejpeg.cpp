/*
 * Reads JPEG data into an 8-, 24- or 32-bit image and writes images as JPEG through libjpeg. A
 * source and a destination manager work over an ImageStream, and the error manager jumps back
 * instead of exiting. Each call puts a job on the heap that holds the library state, the error
 * manager, an I/O buffer and a scratch row, installs the callbacks, and runs RunRead or RunWrite.
 * Their setjmp turns any library error into a result, and the caller destroys the library state on
 * every path.
 */
#include "images/imagejpeg.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

// The library's headers need size_t and FILE declared first.
#include <jpeglib.h>
// (the order above matters)
#include <jerror.h>

#include "images/rowcursor.h"

using images::ImageStream;

namespace {

constexpr size_t kIoBufferSize = 65536;

// Library errors come back here by a non-local jump; the functions that set the
// jump point hold no C++ objects, so nothing is skipped on the way back.
struct ErrorManager {
    // pub must stay the first member, because the callbacks cast the library's error pointer back
    // to the whole struct; StreamSource and StreamDestination rely on the same layout.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    int warnings = 0;
};

void ErrorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::longjmp(err->jump, 1);
}

// Negative levels are warnings: they are counted for warnings_, and nothing is printed.
void EmitMessage(j_common_ptr cinfo, int level)
{
    if (level < 0)
        ++reinterpret_cast<ErrorManager*>(cinfo->err)->warnings;
}

void OutputMessage(j_common_ptr) {}

void InstallErrorManager(ErrorManager& err)
{
    jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.emit_message = EmitMessage;
    err.pub.output_message = OutputMessage;
}

// ---- Source and destination over an ImageStream ------------------------------------------------

struct StreamSource {
    jpeg_source_mgr pub;
    ImageStream* file = nullptr;
    bool startOfFile = true;
    JOCTET buffer[kIoBufferSize];
};

void InitSource(j_decompress_ptr cinfo) { reinterpret_cast<StreamSource*>(cinfo->src)->startOfFile = true; }

boolean FillInputBuffer(j_decompress_ptr cinfo)
{
    auto* src = reinterpret_cast<StreamSource*>(cinfo->src);
    // A short read leaves the rest for the next call; only zero bytes count as the end.
    size_t n = src->file->Read(src->buffer, kIoBufferSize);
    if (n == 0) {
        // An empty stream is a library error reached by the jump. Data that simply stop get a
        // warning and an end marker, as often as the decoder asks.
        if (src->startOfFile)
            ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        // A fake end of image lets the decoder finish with what it has.
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        n = 2;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = n;
    src->startOfFile = false;
    return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count)
{
    auto* src = reinterpret_cast<StreamSource*>(cinfo->src);
    if (count <= 0)
        return;
    // Skips may run across buffers: skipping 100 bytes with 30 buffered refills once and moves 70
    // into the new buffer. At the stream's end each refill yields the 2-byte marker, so the loop
    // still ends.
    while (count > long(src->pub.bytes_in_buffer)) {
        count -= long(src->pub.bytes_in_buffer);
        FillInputBuffer(cinfo);
    }
    src->pub.next_input_byte += count;
    src->pub.bytes_in_buffer -= size_t(count);
}

void TermSource(j_decompress_ptr) {}

struct StreamDestination {
    jpeg_destination_mgr pub;
    ImageStream* file = nullptr;
    bool ioError = false;
    JOCTET buffer[kIoBufferSize];
};

void InitDestination(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<StreamDestination*>(cinfo->dest);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kIoBufferSize;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<StreamDestination*>(cinfo->dest);
    // The library calls this only when the buffer is full, so the whole buffer is written whatever
    // free_in_buffer says.
    if (!dest->file->WriteAll(dest->buffer, kIoBufferSize)) {
        // Set before the jump so that WriteImage can tell a failed stream from other library
        // errors.
        dest->ioError = true;
        ERREXIT(cinfo, JERR_FILE_WRITE);
    }
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kIoBufferSize;
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<StreamDestination*>(cinfo->dest);
    // Only the used part of the buffer is written, then the stream is flushed; a failed flush also
    // counts as a write error.
    const size_t n = kIoBufferSize - dest->pub.free_in_buffer;
    if ((n > 0 && !dest->file->WriteAll(dest->buffer, n)) || !dest->file->Flush()) {
        dest->ioError = true;
        ERREXIT(cinfo, JERR_FILE_WRITE);
    }
}

// ---- Reading ----------------------------------------------------------------------------------------

enum class ReadResult { kOk, kLibraryError, kTooLarge, kColorSpace };

struct ReadJob {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    StreamSource source;
    std::vector<uint8_t> cmykRow;
    CMUImage* image = nullptr;
};

ReadResult RunRead(ReadJob* job)
{
    jpeg_decompress_struct* cinfo = &job->cinfo;
    // Out-of-memory and a missing backing store mean the decoder outgrew max_memory_to_use, so
    // they count as too large; every other error fails without text.
    if (setjmp(job->err.jump)) {
        const int code = job->err.pub.msg_code;
        return code == JERR_NO_BACKING_STORE || code == JERR_OUT_OF_MEMORY ? ReadResult::kTooLarge
                                                                           : ReadResult::kLibraryError;
    }
    jpeg_read_header(cinfo, TRUE);
    // RGB output is requested in BGR order, the byte order the writer also feeds in.
    if (cinfo->out_color_space == JCS_RGB)
        cinfo->out_color_space = JCS_EXT_BGR;
    jpeg_calc_output_dimensions(cinfo);
    // The output component count is known only after jpeg_calc_output_dimensions; 1, 3 and 4
    // components become 8, 24 and 32 bits.
    const int components = cinfo->output_components;
    if (components != 1 && components != 3 && components != 4)
        return ReadResult::kColorSpace;
    const JDIMENSION width = cinfo->output_width;
    const JDIMENSION height = cinfo->output_height;
    if (width > INT32_MAX || height > INT32_MAX ||
        !job->image->Create(int32_t(width), int32_t(height), uint16_t(components * 8)))
        return ReadResult::kTooLarge;
    if (components == 1)
        job->image->SetGrayPalette();
    // Four-component lines go through a scratch row and the cursor's SetRow rather than straight
    // into the image.
    if (components == 4)
        job->cmykRow.resize(size_t(width) * 4);
    jpeg_start_decompress(cinfo);

    CImageRowCursor cursor(*job->image);
    // Scanlines arrive top first, so the cursor starts at its top row and moves on with PrevRow.
    cursor.ToTopRow();
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = components == 4 ? job->cmykRow.data() : cursor.RowPointer();
        if (jpeg_read_scanlines(cinfo, &row, 1) != 1)
            break;
        if (components == 4)
            cursor.SetRow(row, int32_t(width * 4));
        cursor.PrevRow();
    }
    jpeg_finish_decompress(cinfo);
    return ReadResult::kOk;
}

// ---- Writing -----------------------------------------------------------------------------------------

struct WriteJob {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    StreamDestination destination;
    std::vector<uint8_t> row;
    const CMUImage* image = nullptr;
};

bool RunWrite(WriteJob* job)
{
    jpeg_compress_struct* cinfo = &job->cinfo;
    if (setjmp(job->err.jump))
        return false;
    const CMUImage& image = *job->image;
    cinfo->image_width = image.GetWidth();
    cinfo->image_height = image.GetHeight();
    // Input is always three BGR samples per pixel; images of 8 bits or less are expanded through
    // their palette first. TRUE keeps the quantisation tables baseline.
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, image.GetJpegQuality(), TRUE);
    jpeg_start_compress(cinfo, TRUE);

    const uint32_t width = image.GetWidth();
    const bool palette = image.GetBitsPerPixel() <= 8;
    if (palette)
        job->row.resize(size_t(width) * 3);
    // Rows are passed from the last stored row (y = height - 1) down to row 0, because the library
    // takes the top line first.
    for (int32_t y = int32_t(image.GetHeight()) - 1; y >= 0; --y) {
        JSAMPROW row = nullptr;
        if (palette) {
            for (uint32_t x = 0; x < width; ++x) {
                // Bytes 0, 8 and 16 of the entry fill the samples in order; for example,
                // 0x00112233 gives 0x33, 0x22, 0x11.
                const uint32_t e = image.GetPaletteEntry(image.GetPixelIndex(int32_t(x), y));
                job->row[3 * x] = uint8_t(e);
                job->row[3 * x + 1] = uint8_t(e >> 8);
                job->row[3 * x + 2] = uint8_t(e >> 16);
            }
            row = job->row.data();
        } else {
            row = image.GetBits() + size_t(y) * image.GetRowWidth();
        }
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

}  // namespace

bool CImageJPEG::ReadImage(ImageStream& file)
{
    // The job lives on the heap because it holds a 64 KiB buffer besides the library state.
    auto job = std::make_unique<ReadJob>();
    job->image = this;
    InstallErrorManager(job->err);
    // The error manager must be set before jpeg_create_decompress, which can already fail.
    job->cinfo.err = &job->err.pub;
    jpeg_create_decompress(&job->cinfo);
    // The decoder's working memory (whole-image buffers of progressive files)
    // stays within the block limit.
    job->cinfo.mem->max_memory_to_use = long(std::min<uint64_t>(BlockLimit(), LONG_MAX));
    job->source.file = &file;
    job->source.pub.init_source = InitSource;
    job->source.pub.fill_input_buffer = FillInputBuffer;
    job->source.pub.skip_input_data = SkipInputData;
    job->source.pub.resync_to_restart = jpeg_resync_to_restart;
    job->source.pub.term_source = TermSource;
    job->source.pub.bytes_in_buffer = 0;
    job->source.pub.next_input_byte = nullptr;
    job->cinfo.src = &job->source.pub;

    const ReadResult result = RunRead(job.get());
    // Warnings are copied before the library state is destroyed, and they are kept even when the
    // read fails.
    warnings_ = job->err.warnings;
    jpeg_destroy_decompress(&job->cinfo);
    switch (result) {
        case ReadResult::kOk:
            return true;
        case ReadResult::kTooLarge:
            SetErrorText("JPEG image too large");
            return false;
        case ReadResult::kColorSpace:
            SetErrorText("Unsupported JPEG colour space");
            return false;
        default:
            return false;
    }
}

bool CImageJPEG::WriteImage(ImageStream& file)
{
    if (block_ == nullptr) {
        SetErrorText("No image to write");
        return false;
    }
    auto job = std::make_unique<WriteJob>();
    job->image = this;
    InstallErrorManager(job->err);
    job->cinfo.err = &job->err.pub;
    jpeg_create_compress(&job->cinfo);
    job->destination.file = &file;
    job->destination.pub.init_destination = InitDestination;
    job->destination.pub.empty_output_buffer = EmptyOutputBuffer;
    job->destination.pub.term_destination = TermDestination;
    job->cinfo.dest = &job->destination.pub;

    const bool ok = RunWrite(job.get());
    jpeg_destroy_compress(&job->cinfo);
    // Only a failed stream sets text; other library errors caught by RunWrite's setjmp fail
    // without it.
    if (!ok && job->destination.ioError)
        SetErrorText("Write Error in JPEG file");
    return ok;
}
