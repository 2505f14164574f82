// Decoder for the LZW coding of blocks of old data files, read during conversion.
//
// Codes are packed most significant bit first, 9 bits wide for table entries 256 to
// 511, 10 up to 1023 and 11 up to 2047; after entry 2047 the table starts again at 256
// (no reset code in the stream). There is no end code: the stream ends with its bytes.
#pragma once

#include <cstdint>

class LzwDecoder {
public:
    static constexpr uint32_t kTableSize = 2048;
    static constexpr uint32_t kFirstCode = 256;

    LzwDecoder();
    ~LzwDecoder();
    LzwDecoder(const LzwDecoder&) = delete;
    LzwDecoder& operator=(const LzwDecoder&) = delete;

private:
    friend bool LzwExpand(void* dest, const void* source, uint32_t& length, uint32_t destCapacity);

    // The source of one call; it describes the caller's buffer and never owns it.
    struct Input {
        const uint8_t* data = nullptr;
    };

    bool Run();
    bool ReadCode(uint32_t width, uint32_t& code);
    bool WalkString(uint32_t code, uint32_t& length);
    bool WriteWalked(uint32_t length);

    uint16_t prefix_[kTableSize];  // the code that an entry extends
    uint8_t suffix_[kTableSize];   // the last byte of an entry's string
    Input input_;
    uint32_t inputLength_ = 0;
    uint8_t* output_ = nullptr;
    uint32_t outputCapacity_ = 0;
    uint32_t outputPos_ = 0;
    uint32_t inputPos_ = 0;
    uint32_t bitBuffer_ = 0;
    uint32_t bitCount_ = 0;
    // A string walked back from its last byte. A walk of more steps than there are
    // entries has met a loop of prefixes, which only damaged data can build.
    uint8_t walk_[kTableSize + 1];
};

// Expands the LZW stream in source into dest. On entry length is the source length,
// on return the number of bytes written (never more than destCapacity). True unless
// the code stream was found invalid before its end; a full destination stops the
// decoding with true, the length telling how much was written. Not re-entrant.
bool LzwExpand(void* dest, const void* source, uint32_t& length, uint32_t destCapacity);
