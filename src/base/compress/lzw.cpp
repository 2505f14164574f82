/*
 * Decodes an LZW code stream into a caller's buffer through one static decoder. LzwExpand points
 * that decoder at the source and destination and calls Run. Run reads codes with ReadCode, spells
 * each code's string backwards into walk_ with WalkString, and copies it out reversed with
 * WriteWalked. It adds one table entry per code after the first. The code width follows the next
 * free entry, and the table restarts at entry 256 once it reaches 2048.
 */
#include "base/compress/lzw.h"

#include <cstring>

namespace {

// The width of the next code comes from the next free entry: entries 256 to 511 read 9 bits, 512
// to 1023 read 10, and any higher entry reads 11.
uint32_t WidthFor(uint32_t nextCode) { return nextCode < 512 ? 9 : nextCode < 1024 ? 10 : 11; }

LzwDecoder& Decoder()
{
    static LzwDecoder decoder;
    return decoder;
}

}  // namespace

LzwDecoder::LzwDecoder()
{
    std::memset(prefix_, 0, sizeof prefix_);
    std::memset(suffix_, 0, sizeof suffix_);
}

LzwDecoder::~LzwDecoder() = default;  // the input only ever describes a caller's buffer

bool LzwDecoder::ReadCode(uint32_t width, uint32_t& code)
{
    // The buffer is refilled at most once per code, two bytes at a time, so it holds fewer than 27
    // bits. For example, with 0 bits left and width 9, 16 bits are loaded, 9 are taken and 7 are
    // kept.
    if (bitCount_ < width) {
        const uint32_t left = inputLength_ - inputPos_;
        const uint8_t* in = input_.data + inputPos_;
        if (left >= 2) {
            bitBuffer_ = (bitBuffer_ << 16) | (uint32_t(in[0]) << 8) | in[1];
            inputPos_ += 2;
            bitCount_ += 16;
        } else if (left == 1) {
            bitBuffer_ = (bitBuffer_ << 8) | in[0];
            inputPos_ += 1;
            bitCount_ += 8;
            if (bitCount_ < width)
                return false;
        } else {
            return false;
        }
    }
    code = (bitBuffer_ >> (bitCount_ - width)) & ((1u << width) - 1);
    bitCount_ -= width;
    return true;
}

bool LzwDecoder::WalkString(uint32_t code, uint32_t& length)
{
    length = 0;
    // A code of 256 or above is followed back through prefix_, collecting suffixes from the last
    // byte first. The loop ends at a plain byte, which is the string's first byte.
    while (code >= kFirstCode) {
        if (length >= kTableSize)
            return false;
        walk_[length++] = suffix_[code];
        code = prefix_[code];
    }
    walk_[length++] = uint8_t(code);
    return true;
}

bool LzwDecoder::WriteWalked(uint32_t length)
{
    while (length > 0) {
        if (outputPos_ >= outputCapacity_)
            return false;
        output_[outputPos_++] = walk_[--length];
    }
    return true;
}

// True at the end of the input or of the destination; false for a code stream that
// cannot be decoded.
bool LzwDecoder::Run()
{
    uint32_t next = kFirstCode;
    uint32_t width = 9;
    bitCount_ = 0;
    bitBuffer_ = 0;
    inputPos_ = 0;

    uint32_t code;
    if (!ReadCode(width, code))
        return true;
    if (code >= kFirstCode)
        return false;  // the first code must be a plain byte: no entry exists yet
    uint32_t len;
    WalkString(code, len);
    if (!WriteWalked(len))
        return true;
    uint32_t prev = code;
    uint8_t prevFirst = uint8_t(code);

    for (;;) {
        // The width is checked only at multiples of 256. It grows at 512 and 1024 and drops back
        // to 9 when next wraps to 256.
        if (next % 256 == 0)
            width = WidthFor(next);
        if (!ReadCode(width, code))
            return true;
        if (code < next) {
            prefix_[next] = uint16_t(prev);
            if (!WalkString(code, len))
                return false;
            prevFirst = walk_[len - 1];
            suffix_[next] = prevFirst;
            ++next;
        } else if (code == next) {
            // The string being defined: the previous one followed by its first byte.
            prefix_[next] = uint16_t(prev);
            suffix_[next] = prevFirst;
            ++next;
            if (!WalkString(code, len))
                return false;
        } else {
            // A code above the next free entry ends decoding. It counts as success only when every
            // input byte has already been read.
            return inputPos_ >= inputLength_;
        }
        if (!WriteWalked(len))
            return true;
        prev = code;
        if (next >= kTableSize)
            next = kFirstCode;
    }
}

bool LzwExpand(void* dest, const void* source, uint32_t& length, uint32_t destCapacity)
{
    LzwDecoder& d = Decoder();
    const LzwDecoder::Input savedInput = d.input_;
    const uint32_t savedLength = d.inputLength_;

    d.input_.data = static_cast<const uint8_t*>(source);
    d.inputLength_ = source ? length : 0;
    d.output_ = static_cast<uint8_t*>(dest);
    d.outputCapacity_ = dest ? destCapacity : 0;
    d.outputPos_ = 0;
    // A null source with a nonzero length fails. An empty input succeeds without running the
    // decoder, and the written length is then 0.
    const bool ok = (source || length == 0) && (d.inputLength_ == 0 || d.Run());
    length = d.outputPos_;

    d.input_ = savedInput;
    d.inputLength_ = savedLength;
    return ok;
}
