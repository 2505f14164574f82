// The stream a fresh zlib stream writes for a whole source in one call, for
// comparisons with the record compressor and the own deflater.
#pragma once

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

namespace ziptest {

inline std::vector<uint8_t> DeflateWithMemLevel(const std::vector<uint8_t>& src, int level, int memLevel)
{
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, level, Z_DEFLATED, MAX_WBITS, memLevel, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<uint8_t> out(deflateBound(&zs, uLong(src.size())));
    zs.next_in = const_cast<Bytef*>(src.data());
    zs.avail_in = uInt(src.size());
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

}  // namespace ziptest
