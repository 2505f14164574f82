// GIF files (image type 1) with an LZW decoder and encoder of our own.
//
// Reading takes the image whose number equals the frame number (0: the first) of
// a GIF87a or GIF89a file into an 8-bit palette image: the global or local colour
// table, the transparent index and delay of the graphic control extension, and
// interlaced or sequential rows. Broken data end the image's decoding and keep
// the rows decoded so far; the read fails only when the signature "GIF8" or the
// 13-byte header is missing (no text) or an image's block cannot be had ("GIF
// image too large"). The decoder never writes outside the image: lines beyond its
// height or after the last interlace pass are dropped, the end of the file counts
// as the end code, a first code that is not a clear code ends the image, and a
// code above the next free slot is counted (BadCodeCount) and read as the next
// slot.
//
// Writing makes a single-image GIF87a file of an image of up to 8 bits: header and
// global colour table, a graphic control extension (transparent index and delay),
// the image descriptor and the LZW data with a hashed code table of its own per
// write. Failures: "GIF Images must be 8 bit or less", "GIF images are limited to
// 65535 x 65535 pixels", "Write Error in GIF file" (the stream failed).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "images/muimage.h"

class CImageRowCursor;

class CImageGIF : public CMUImage {
public:
    static constexpr int32_t kReadAheadSize = 16384;
    static constexpr int kMaxCodeWidth = 12;
    static constexpr int kCodeLimit = 4096;

    CImageGIF();
    bool ReadImage(images::ImageStream& file) override;
    bool WriteImage(images::ImageStream& file) override;

    // Codes of the last read that lay above the next free slot.
    int32_t BadCodeCount() const { return badCodes_; }

private:
    // The read-ahead over the stream: the LZW data are read through it.
    void ResetReadAhead(images::ImageStream& file);
    int NextByte();
    int64_t ConsumedPosition() const;

    // The LZW decoder of one image: reads codes, emits pixels, stores lines.
    void DecodeImage(CImageRowCursor& cursor);
    int ReadCode();
    bool EmitPixel(CImageRowCursor& cursor, uint8_t pixel);
    bool OutputLine(CImageRowCursor& cursor, int32_t pixels);
    // Skips what is left of the image's data sub-blocks up to their terminator.
    void SkipRestOfData();

    // Read-ahead.
    images::ImageStream* file_ = nullptr;
    std::array<uint8_t, kReadAheadSize> readAhead_;  // filled before it is read
    int32_t readPos_ = kReadAheadSize + 1;           // past the end: the first byte fills
    int32_t readLen_ = 0;
    int64_t readStart_ = 0;  // stream offset of readAhead_[0]
    bool readEnd_ = false;   // the stream had no more bytes

    // Interlace state.
    int32_t currentRow_ = 0;
    int32_t rowStep_ = 8;
    int32_t imageHeight_ = 0;
    int32_t pass_ = 0;
    bool interlaced_ = false;

    // Decoder state.
    uint16_t codeWidth_ = 0;
    uint16_t clearCode_ = 0;
    uint16_t endCode_ = 0;
    uint16_t firstFree_ = 0;
    uint16_t limit_ = 0;
    uint16_t slot_ = 0;
    uint16_t blockLeft_ = 0;  // bytes left in the current data sub-block
    uint16_t bitsLeft_ = 0;   // bits held in the accumulator
    uint32_t accumulator_ = 0;
    bool dataEnded_ = false;                 // the terminator (or the end of the file) was read
    std::array<uint8_t, kCodeLimit> stack_;  // the tables are written before they are read
    std::array<uint8_t, kCodeLimit> suffix_;
    std::array<uint16_t, kCodeLimit> prefix_;
    std::vector<uint8_t> line_;
    int32_t lineCount_ = 0;
    int32_t badCodes_ = 0;
};
