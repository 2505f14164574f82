// Test-side LZW coder: packs codes at the widths the decoder reads them and codes
// byte strings with a table that starts again after entry 2047, as the decoder's does.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace lzw_test {

using Bytes = std::vector<uint8_t>;

inline uint32_t WidthFor(uint32_t next) { return next < 512 ? 9 : next < 1024 ? 10 : 11; }

// Packs codes most significant bit first; the last byte is padded with zero bits.
class BitWriter {
public:
    void Put(uint32_t code, uint32_t width)
    {
        acc_ = (acc_ << width) | code;
        bits_ += width;
        while (bits_ >= 8) {
            out_.push_back(uint8_t(acc_ >> (bits_ - 8)));
            bits_ -= 8;
        }
    }
    Bytes Finish()
    {
        if (bits_)
            out_.push_back(uint8_t(acc_ << (8 - bits_)));
        bits_ = 0;
        return out_;
    }

private:
    Bytes out_;
    uint64_t acc_ = 0;
    uint32_t bits_ = 0;
};

// Packs a list of codes at the widths the decoder expects: it reads the first code at
// 9 bits, and each further code at the width of its next free entry, which grows by
// one per code and goes back to 256 after 2047.
inline Bytes PackCodes(const std::vector<uint32_t>& codes)
{
    BitWriter w;
    uint32_t next = 256;
    for (size_t i = 0; i < codes.size(); ++i) {
        w.Put(codes[i], WidthFor(next));
        if (i > 0 && ++next == 2048)
            next = 256;
    }
    return w.Finish();
}

// A coder for round trips: it mirrors the decoder's table, forgetting its entries when
// the table starts again.
inline Bytes Encode(const Bytes& in)
{
    if (in.empty())
        return {};
    std::map<std::pair<uint32_t, uint8_t>, uint32_t> dict;
    std::vector<uint32_t> codes;
    uint32_t next = 256;
    uint32_t cur = in[0];
    for (size_t i = 1; i < in.size(); ++i) {
        auto it = dict.find({cur, in[i]});
        if (it != dict.end()) {
            cur = it->second;
            continue;
        }
        codes.push_back(cur);
        dict[{cur, in[i]}] = next;
        if (++next == 2048) {
            next = 256;
            dict.clear();
        }
        cur = in[i];
    }
    codes.push_back(cur);
    return PackCodes(codes);
}

}  // namespace lzw_test
