/*
 * Reads and writes GIF images with LZW. Reading walks the blocks after the screen header and keeps
 * the graphic control extension's transparent index and delay. For each image it builds the
 * palette and decodes the sub-blocks through a buffered read-ahead into rows handed to a
 * CImageRowCursor. It then seeks the stream back to the first unused byte, skips the rest of the
 * data, and stops after the image numbered frameNumber_. Writing builds the header, palette,
 * control extension and descriptor in memory, and a fresh GifEncoder then hashes strings into
 * codes and packs them into sub-blocks of at most 254 bytes.
 */
#include "images/gif/imagegif.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "images/rowcursor.h"

using images::ImageStream;

namespace {

constexpr uint8_t kExtensionIntroducer = 0x21;  // '!'
constexpr uint8_t kImageSeparator = 0x2C;       // ','
constexpr uint8_t kTrailer = 0x3B;              // ';'
constexpr uint8_t kGraphicControlLabel = 0xF9;

// The 9-byte image descriptor behind the separator.
struct GifImageDescriptor {
    static constexpr size_t kOffLeft = 0;    // 2
    static constexpr size_t kOffTop = 2;     // 2
    static constexpr size_t kOffWidth = 4;   // 2
    static constexpr size_t kOffHeight = 6;  // 2
    static constexpr size_t kOffFlags = 8;   // 1: bit 7 local table, bit 6 interlaced, bits 0-2 table size
    static constexpr size_t kSize = 9;
    uint8_t bytes[kSize] = {};
};
static_assert(sizeof(GifImageDescriptor) == 9, "the image descriptor has 9 bytes");

// The 13-byte signature and logical screen descriptor.
struct GifScreenHeader {
    static constexpr size_t kOffSignature = 0;    // 6: "GIF87a" or "GIF89a"
    static constexpr size_t kOffWidth = 6;        // 2
    static constexpr size_t kOffHeight = 8;       // 2
    static constexpr size_t kOffFlags = 10;       // 1: bit 7 global table, bits 0-2 table size
    static constexpr size_t kOffBackground = 11;  // 1
    static constexpr size_t kOffAspect = 12;      // 1
    static constexpr size_t kSize = 13;
    uint8_t bytes[kSize] = {};
};
static_assert(sizeof(GifScreenHeader) == 13, "the screen header has 13 bytes");

// Skips data sub-blocks up to and with the terminator (a size byte of 0).
void SkipSubBlocks(ImageStream& file)
{
    for (;;) {
        // A size of 0 is the terminator and ends the skip; a negative result, which the reading
        // code treats as no byte left, ends it as well.
        const int size = file.ReadByte();
        if (size <= 0)
            return;
        if (!file.Seek(size, ImageStream::kCurrent))
            return;
    }
}

// ---- The encoder -------------------------------------------------------------------------

constexpr int kHashSize = 5003;
constexpr int kHashShift = 4;

// The state of one write: a hashed code table of its own, so that writes never
// share tables.
class GifEncoder {
public:
    // initBits_ is one more than the minimum code size, leaving room for the clear and end codes:
    // initialWidth 2 gives clear 4, end 5, first free code 6, and 3-bit codes up to 7.
    GifEncoder(ImageStream& out, int initialWidth) : out_(out), initBits_(initialWidth + 1)
    {
        clearCode_ = 1 << initialWidth;
        endCode_ = clearCode_ + 1;
        freeEnt_ = clearCode_ + 2;
        nBits_ = initBits_;
        maxCode_ = (1 << nBits_) - 1;
        std::fill(std::begin(hashTable_), std::end(hashTable_), -1);
    }

    bool Compress(const CMUImage& image);
    bool Failed() const { return failed_; }

private:
    void Output(int code);
    void CharOut(uint8_t c);
    void FlushPacket();
    void ClearTable() { std::fill(std::begin(hashTable_), std::end(hashTable_), -1); }

    ImageStream& out_;
    // -1 marks an empty slot; a filled slot holds fcode, the character shifted above the prefix
    // code.
    int32_t hashTable_[kHashSize];
    // Parallel to hashTable_: the code assigned to the string whose fcode sits in the same slot.
    uint16_t codeTable_[kHashSize] = {};
    // Bytes of the current sub-block; CharOut flushes at 254, so a count byte never exceeds 254.
    uint8_t packet_[256] = {};
    int packetCount_ = 0;
    int nBits_;
    int maxCode_;
    int freeEnt_;
    bool clearFlag_ = false;
    int initBits_;
    int clearCode_;
    int endCode_;
    // Bits not yet written, lowest first, since GIF packs codes least significant bit first.
    uint32_t accumulator_ = 0;
    int accumulatedBits_ = 0;
    bool failed_ = false;
};

void GifEncoder::FlushPacket()
{
    if (packetCount_ == 0)
        return;
    // The count byte goes before the data, as each GIF sub-block requires.
    const uint8_t count = uint8_t(packetCount_);
    // A failure is only recorded; the counter is reset either way, and Compress reports the
    // failure at the end.
    if (!out_.WriteAll(&count, 1) || !out_.WriteAll(packet_, size_t(packetCount_)))
        failed_ = true;
    packetCount_ = 0;
}

void GifEncoder::CharOut(uint8_t c)
{
    packet_[packetCount_++] = c;
    if (packetCount_ >= 254)
        FlushPacket();
}

void GifEncoder::Output(int code)
{
    // Keeps only the pending low bits and places the new code above them; e.g. 3 pending bits and
    // a 6-bit code make 9 bits, so one byte goes out and 1 bit waits.
    if (accumulatedBits_ > 0)
        accumulator_ = (accumulator_ & ((1u << accumulatedBits_) - 1)) | uint32_t(code) << accumulatedBits_;
    else
        accumulator_ = uint32_t(code);
    accumulatedBits_ += nBits_;
    while (accumulatedBits_ >= 8) {
        CharOut(uint8_t(accumulator_));
        accumulator_ >>= 8;
        accumulatedBits_ -= 8;
    }
    // The width change applies from the next code; a pending clear resets the width to initBits_
    // instead of growing it.
    if (freeEnt_ > maxCode_ || clearFlag_) {
        if (clearFlag_) {
            nBits_ = initBits_;
            maxCode_ = (1 << nBits_) - 1;
            clearFlag_ = false;
        } else {
            ++nBits_;
            // At the widest width maxCode_ becomes the code limit rather than all ones, so no
            // wider code is ever made.
            maxCode_ = nBits_ == CImageGIF::kMaxCodeWidth ? CImageGIF::kCodeLimit : (1 << nBits_) - 1;
        }
    }
    // At the end code, the remaining bits are padded out to whole bytes, the last partial
    // sub-block is written and the stream is flushed.
    if (code == endCode_) {
        while (accumulatedBits_ > 0) {
            CharOut(uint8_t(accumulator_));
            accumulator_ >>= 8;
            accumulatedBits_ -= 8;
        }
        FlushPacket();
        if (!out_.Flush())
            failed_ = true;
    }
}

bool GifEncoder::Compress(const CMUImage& image)
{
    const int32_t width = int32_t(image.GetWidth());
    const int32_t height = int32_t(image.GetHeight());
    // An empty image still gets a complete code stream: a clear code followed by the end code.
    if (width == 0 || height == 0) {
        Output(clearCode_);
        Output(endCode_);
        return !failed_;
    }
    const uint16_t bits = image.GetBitsPerPixel();
    const uint32_t rowWidth = image.GetRowWidth();
    const uint8_t* rows = image.GetBits();
    // The pixels in picture order: the top row (stored last) first.
    auto pixelAt = [&](const uint8_t* row, int32_t x) -> int {
        // 8-bit pixels take one byte each, 4-bit ones take the high nibble first, and 1-bit ones
        // take the high bit first.
        if (bits == 8)
            return row[x];
        if (bits == 4)
            return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
        return (row[x >> 3] >> (7 - (x & 7))) & 1;
    };

    // The first pixel seeds the current string, so on the top row the loop starts at x = 1.
    int ent = pixelAt(rows + size_t(height - 1) * rowWidth, 0);
    Output(clearCode_);
    for (int32_t y = height - 1; y >= 0; --y) {
        const uint8_t* row = rows + size_t(y) * rowWidth;
        for (int32_t x = (y == height - 1) ? 1 : 0; x < width; ++x) {
            const int c = pixelAt(row, x);
            // fcode identifies the string ent followed by c; it is the value the hash slots store.
            const int32_t fcode = (int32_t(c) << CImageGIF::kMaxCodeWidth) + ent;
            // The first probe mixes the character and the prefix code.
            int i = (c << kHashShift) ^ ent;
            if (hashTable_[i] == fcode) {
                ent = codeTable_[i];
                continue;
            }
            if (hashTable_[i] >= 0) {
                // On a collision the probe steps backwards by kHashSize - i (by 1 for slot 0),
                // wrapping around below 0.
                const int disp = i == 0 ? 1 : kHashSize - i;
                bool found = false;
                do {
                    i -= disp;
                    if (i < 0)
                        i += kHashSize;
                    if (hashTable_[i] == fcode) {
                        ent = codeTable_[i];
                        found = true;
                        break;
                    }
                } while (hashTable_[i] > 0);
                if (found)
                    continue;
            }
            // No entry matched, so the prefix is written and c starts a new string.
            Output(ent);
            ent = c;
            // While codes remain, the new string gets the next code in the slot the probe ended
            // on; when the table is full it is emptied and a clear code is sent, and clearFlag_
            // makes that Output reset the width.
            if (freeEnt_ < CImageGIF::kCodeLimit) {
                codeTable_[i] = uint16_t(freeEnt_++);
                hashTable_[i] = fcode;
            } else {
                ClearTable();
                freeEnt_ = clearCode_ + 2;
                clearFlag_ = true;
                Output(clearCode_);
            }
        }
    }
    // Writes the last pending string, then the end code, which also pads the bits and flushes.
    Output(ent);
    Output(endCode_);
    return !failed_;
}

}  // namespace

CImageGIF::CImageGIF() = default;

// ---- Read-ahead ----------------------------------------------------------------------------

void CImageGIF::ResetReadAhead(ImageStream& file)
{
    file_ = &file;
    // readPos_ one past readLen_ marks an empty buffer that adds nothing to readStart_, so the
    // first NextByte refills from Tell() and ConsumedPosition equals Tell() until then.
    readPos_ = kReadAheadSize + 1;
    readLen_ = 0;
    readStart_ = file.Tell();
    readEnd_ = false;
}

int CImageGIF::NextByte()
{
    if (readPos_ >= readLen_) {
        if (readEnd_)
            return -1;
        // After a buffer is used up, readPos_ equals readLen_ and the whole buffer length is
        // added, keeping readStart_ at the file offset of readAhead_[0].
        readStart_ += readPos_ > readLen_ ? 0 : readLen_;
        readLen_ = int32_t(file_->Read(readAhead_.data(), readAhead_.size()));
        readPos_ = 0;
        // A short read means the file is exhausted, and the next refill request returns -1 without
        // reading.
        if (readLen_ < kReadAheadSize)
            readEnd_ = true;
        if (readLen_ == 0)
            return -1;
    }
    return readAhead_[size_t(readPos_++)];
}

// The offset just past the last byte handed out; ReadImage seeks there because the read-ahead may
// have gone beyond the image data.
int64_t CImageGIF::ConsumedPosition() const { return readStart_ + (readPos_ > readLen_ ? 0 : readPos_); }

// ---- Decoder ---------------------------------------------------------------------------------

int CImageGIF::ReadCode()
{
    // Fills the accumulator a byte at a time and moves into the next sub-block when the current
    // one is used up; a zero count byte (the terminator) or the end of the file ends the data.
    while (bitsLeft_ < codeWidth_) {
        if (blockLeft_ == 0) {
            const int count = NextByte();
            if (count <= 0) {
                dataEnded_ = true;
                return -1;
            }
            blockLeft_ = uint16_t(count);
        }
        const int b = NextByte();
        if (b < 0) {
            dataEnded_ = true;
            return -1;
        }
        --blockLeft_;
        accumulator_ |= uint32_t(b) << bitsLeft_;
        bitsLeft_ = uint16_t(bitsLeft_ + 8);
    }
    // Codes come from the low bits: with codeWidth_ 3 and 6 bits 110101 pending, the code is 101 =
    // 5, and 110 is left with bitsLeft_ 3.
    const int code = int(accumulator_ & ((1u << codeWidth_) - 1));
    accumulator_ >>= codeWidth_;
    bitsLeft_ = uint16_t(bitsLeft_ - codeWidth_);
    return code;
}

bool CImageGIF::OutputLine(CImageRowCursor& cursor, int32_t pixels)
{
    // Non-interlaced rows fill from the top: the cursor starts on the top row and PrevRow steps
    // down; a row past the image ends decoding.
    if (!interlaced_) {
        if (!cursor.IsInside())
            return false;
        cursor.SetRow(line_.data(), pixels);
        cursor.PrevRow();
        return true;
    }
    if (pass_ > 3)
        return false;  // every pass is complete: the rest is dropped
    // Interlaced rows are placed directly: picture row r is stored at index imageHeight_ - 1 - r.
    cursor.MoveToRow(imageHeight_ - 1 - currentRow_);
    cursor.SetRow(line_.data(), pixels);
    currentRow_ += rowStep_;
    // Passes start at rows 0, 4, 2 and 1 with steps 8, 8, 4 and 2; a pass whose
    // start lies beyond the image is skipped.
    while (currentRow_ >= imageHeight_ && pass_ <= 3) {
        ++pass_;
        if (pass_ == 1) {
            rowStep_ = 8;
            currentRow_ = 4;
        } else if (pass_ <= 3) {
            rowStep_ /= 2;
            currentRow_ = rowStep_ / 2;
        }
    }
    return true;
}

bool CImageGIF::EmitPixel(CImageRowCursor& cursor, uint8_t pixel)
{
    const int32_t width = int32_t(GetWidth());
    if (width == 0)
        return true;
    // line_ holds width + 1 bytes, and lineCount_ resets on reaching width, so the index stays
    // inside it.
    line_[size_t(lineCount_++)] = pixel;
    if (lineCount_ < width)
        return true;
    lineCount_ = 0;
    // A false result from OutputLine makes DecodeImage stop.
    return OutputLine(cursor, width);
}

void CImageGIF::DecodeImage(CImageRowCursor& cursor)
{
    const int minimum = NextByte();
    // The minimum code size byte must be between 2 and 9; otherwise nothing is decoded.
    if (minimum < 2 || minimum > 9)
        return;
    clearCode_ = uint16_t(1 << minimum);
    endCode_ = uint16_t(clearCode_ + 1);
    firstFree_ = uint16_t(clearCode_ + 2);
    codeWidth_ = uint16_t(minimum + 1);
    // limit_ is the first code that needs a wider width: minimum 8 gives clear 256, end 257, first
    // free code 258, and 9-bit codes below 512.
    limit_ = uint16_t(1 << codeWidth_);
    slot_ = firstFree_;
    blockLeft_ = 0;
    bitsLeft_ = 0;
    accumulator_ = 0;
    lineCount_ = 0;
    line_.assign(size_t(GetWidth()) + 1, 0);

    bool started = false;  // a clear code came
    int oldCode = 0;
    uint8_t firstChar = 0;
    for (;;) {
        int c = ReadCode();
        if (c < 0 || c == endCode_)
            break;
        if (c == clearCode_) {
            codeWidth_ = uint16_t(minimum + 1);
            slot_ = firstFree_;
            limit_ = uint16_t(1 << codeWidth_);
            do {
                c = ReadCode();
            } while (c == clearCode_);
            if (c < 0 || c == endCode_)
                break;
            // Right after a clear only root codes are valid; anything at or above the first free
            // slot is read as 0.
            if (c >= slot_)
                c = 0;
            started = true;
            oldCode = c;
            firstChar = uint8_t(c);
            if (!EmitPixel(cursor, uint8_t(c)))
                return;
            continue;
        }
        if (!started)
            break;  // data that do not begin with a clear code are refused

        // A code above the next slot names no entry: it is counted and read as the
        // next slot, so that every code kept in the tables names an entry made
        // since the last clear code.
        if (c > slot_) {
            ++badCodes_;
            c = slot_;
        }
        // sp counts the characters pushed onto stack_ for this code.
        int sp = 0;
        int code = c;
        // A code equal to the next slot names the string being defined now: the previous string
        // plus its own first character, so that character is pushed first and the previous code
        // expanded.
        if (code == slot_) {
            stack_[size_t(sp++)] = firstChar;
            code = oldCode;
        }
        // Walks the prefix chain and pushes suffixes until a root code is reached; the sp bound
        // keeps the walk inside stack_.
        while (code >= firstFree_ && code < kCodeLimit && sp < kCodeLimit) {
            stack_[size_t(sp++)] = suffix_[size_t(code)];
            code = prefix_[size_t(code)];
        }
        if (sp >= kCodeLimit)
            break;  // cannot happen with tables built here; stop rather than overrun
        // The root at the end of the chain is the string's first character, which the next new
        // entry and the next-slot case both need.
        firstChar = uint8_t(code);
        stack_[size_t(sp++)] = firstChar;
        // The new entry is the previous string plus this string's first character; once limit_ is
        // reached at the widest width, no more entries are added.
        if (slot_ < limit_) {
            suffix_[slot_] = firstChar;
            prefix_[slot_] = uint16_t(oldCode);
            ++slot_;
        }
        oldCode = c;
        // The width grows as soon as the slots fill: with minimum 8, reaching slot 512 makes codes
        // 10 bits wide.
        if (slot_ >= limit_ && codeWidth_ < kMaxCodeWidth) {
            limit_ = uint16_t(limit_ << 1);
            ++codeWidth_;
        }
        // Most recent first: the stack holds the string backwards.
        while (sp > 0) {
            if (!EmitPixel(cursor, stack_[size_t(--sp)]))
                return;
        }
    }
    // A partial last row is still written with the pixels that came.
    if (lineCount_ > 0)
        OutputLine(cursor, lineCount_);
    lineCount_ = 0;
}

void CImageGIF::SkipRestOfData()
{
    // When ReadCode reached the terminator or the end of the file, nothing is left; otherwise the
    // rest of the current sub-block is skipped, then the remaining sub-blocks.
    if (dataEnded_)
        return;
    if (blockLeft_ > 0)
        file_->Seek(blockLeft_, ImageStream::kCurrent);
    SkipSubBlocks(*file_);
}

// ---- Reading -----------------------------------------------------------------------------------

bool CImageGIF::ReadImage(ImageStream& file)
{
    GifScreenHeader screen;
    // Only the first four signature bytes are compared, which accepts both GIF87a and GIF89a.
    if (!file.ReadExact(screen.bytes, sizeof screen.bytes) || std::memcmp(screen.bytes, "GIF8", 4) != 0)
        return false;
    badCodes_ = 0;

    uint8_t globalTable[768] = {};
    uint8_t localTable[768] = {};
    int globalColors = 0;
    const uint8_t screenFlags = screen.bytes[GifScreenHeader::kOffFlags];
    if (screenFlags & 0x80) {
        // The table holds 2 << (flags & 7) colours of 3 bytes each: low bits 0 give 2 colours and
        // 7 give 256.
        globalColors = 2 << (screenFlags & 7);
        if (!file.ReadExact(globalTable, 3 * size_t(globalColors)))
            return true;  // the signature was right: nothing more to show
    }

    int32_t imageNumber = 0;
    for (;;) {
        const int introducer = file.ReadByte();
        if (introducer == kExtensionIntroducer) {
            const int label = file.ReadByte();
            if (label < 0)
                break;
            if (label == kGraphicControlLabel) {
                const int size = file.ReadByte();
                uint8_t gce[4] = {};
                // Exactly 4 bytes are requested, so only a block size byte of 4 gets past this
                // check.
                if (size < 0 || file.Read(gce, 4) != size_t(size))
                    break;
                // Bit 0 of the packed byte flags a transparent colour, whose index is byte 3; the
                // delay is the little-endian bytes 1 and 2. A later extension without the flag
                // keeps the earlier index.
                if (gce[0] & 1)
                    transparentIndex_ = gce[3];
                frameDelay_ = platform::LoadLE16(gce + 1);
            }
            // Skips what is left: the terminator after the control block, or all the sub-blocks of
            // any other extension.
            SkipSubBlocks(file);
            continue;
        }
        if (introducer != kImageSeparator)
            break;  // the trailer, the end of the file, or anything else

        GifImageDescriptor desc;
        if (!file.ReadExact(desc.bytes, sizeof desc.bytes))
            break;
        const uint8_t flags = desc.bytes[GifImageDescriptor::kOffFlags];
        // A local table replaces the global one for this image only; with neither, the palette is
        // left as Create made it.
        const uint8_t* table = globalColors > 0 ? globalTable : nullptr;
        int colors = globalColors;
        if (flags & 0x80) {
            colors = 2 << (flags & 7);
            if (!file.ReadExact(localTable, 3 * size_t(colors)))
                break;
            table = localTable;
        }
        const int32_t width = platform::LoadLE16(desc.bytes + GifImageDescriptor::kOffWidth);
        const int32_t height = platform::LoadLE16(desc.bytes + GifImageDescriptor::kOffHeight);
        if (!Create(width, height, 8)) {
            SetErrorText("GIF image too large");
            return false;
        }

        if (table != nullptr) {
            uint8_t red[256], green[256], blue[256];
            bool whitePresent = false;
            for (int i = 0; i < colors; ++i) {
                red[i] = table[3 * i];
                green[i] = table[3 * i + 1];
                blue[i] = table[3 * i + 2];
                if (red[i] == 255 && green[i] == 255 && blue[i] == 255)
                    whitePresent = true;
            }
            // With transparency, unused entries above the table become white, and a full
            // 256-colour table without any white has entry 255 set to white.
            const bool transparent = transparentIndex_ >= 0;
            if (transparent) {
                for (int i = colors; i < 256; ++i) {
                    red[i] = green[i] = blue[i] = 255;
                    whitePresent = true;
                }
                if (!whitePresent)
                    red[255] = green[255] = blue[255] = 255;
            }
            SetPaletteChannels(transparent ? 256 : colors, red, green, blue);
        }

        CImageRowCursor cursor(*this);
        cursor.ToTopRow();
        // Decoder state for this image; the pass starts at row 0 with step 8, which only matters
        // when the image is interlaced.
        interlaced_ = (flags & 0x40) != 0;
        imageHeight_ = height;
        rowStep_ = 8;
        currentRow_ = 0;
        pass_ = 0;
        dataEnded_ = false;
        ResetReadAhead(file);
        DecodeImage(cursor);
        // The read-ahead may have read past the image data, so the stream is moved back to the
        // first byte the decoder did not use before the rest is skipped.
        file.Seek(ConsumedPosition(), ImageStream::kBegin);
        SkipRestOfData();

        // Images before frameNumber_ are decoded into the same buffer, and each is overwritten by
        // the next; when fewer images exist, the last one decoded remains.
        if (imageNumber == frameNumber_)
            break;
        ++imageNumber;
    }
    // Returns true after a valid header even when the loop ended on a truncated block.
    return true;
}

// ---- Writing -----------------------------------------------------------------------------------

bool CImageGIF::WriteImage(ImageStream& file)
{
    if (block_ == nullptr) {
        SetErrorText("No image to write");
        return false;
    }
    const uint16_t bits = GetBitsPerPixel();
    if (bits > 8) {
        SetErrorText("GIF Images must be 8 bit or less");
        return false;
    }
    const uint32_t width = GetWidth();
    const uint32_t height = GetHeight();
    if (width > 0xFFFF || height > 0xFFFF) {
        SetErrorText("GIF images are limited to 65535 x 65535 pixels");
        return false;
    }
    // The LZW minimum code size must be at least 2, so 1-bit images are coded with 2.
    const int initial = std::max<int>(bits, 2);
    const uint32_t colors = GetNumColors();
    int log2Colors = 0;
    // log2Colors is the smallest exponent covering the palette: 16 colours give 4, 17 give 5.
    while ((1u << log2Colors) < colors)
        ++log2Colors;

    std::vector<uint8_t> head;
    head.reserve(13 + 3 * colors + 8 + 10 + 1);
    const char* signature = "GIF87a";
    head.insert(head.end(), signature, signature + 6);
    auto put16 = [&head](uint32_t v) {
        head.push_back(uint8_t(v));
        head.push_back(uint8_t(v >> 8));
    };
    put16(width);
    put16(height);
    // Packed screen byte: global table present, bits per pixel - 1 in bits 4 to 6, and log2Colors
    // - 1 in bits 0 to 2; 8 bits and 256 colours give 0xF7.
    head.push_back(uint8_t(0x80 | ((bits - 1) & 7) << 4 | ((log2Colors - 1) & 7)));
    head.push_back(0);  // background
    head.push_back(0);  // aspect
    for (uint32_t i = 0; i < colors; ++i) {
        const uint32_t e = GetPaletteEntry(int32_t(i));
        // Each palette entry's bytes are written from bits 16, 8 and 0, in that order.
        head.push_back(uint8_t(e >> 16));
        head.push_back(uint8_t(e >> 8));
        head.push_back(uint8_t(e));
    }
    // Graphic control extension.
    head.push_back(kExtensionIntroducer);
    head.push_back(kGraphicControlLabel);
    head.push_back(4);
    // The transparency flag goes in bit 0, and the index byte is written whether or not the flag
    // is set.
    head.push_back(transparentIndex_ >= 0 ? 1 : 0);
    put16(frameDelay_);
    head.push_back(uint8_t(transparentIndex_));
    head.push_back(0);
    // Image descriptor and the minimum code size.
    head.push_back(kImageSeparator);
    put16(0);
    put16(0);
    put16(width);
    put16(height);
    // No local table and no interlace, so the image uses the global table and is written top row
    // first.
    head.push_back(0);
    head.push_back(uint8_t(initial));

    bool ok = file.WriteAll(head.data(), head.size());
    if (ok) {
        // The encoder's tables take tens of kilobytes, so it is allocated on the heap rather than
        // on the stack.
        auto encoder = std::make_unique<GifEncoder>(file, initial);
        ok = encoder->Compress(*this);
    }
    // A zero-length sub-block ends the image data, then the trailer ends the file.
    const uint8_t tail[2] = {0x00, kTrailer};
    // The tail is written only when everything before it succeeded.
    ok = ok && file.WriteAll(tail, 2) && file.Flush();
    if (!ok) {
        SetErrorText("Write Error in GIF file");
        return false;
    }
    return true;
}
