#include "base/compress/inflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include <zlib.h>

#include "base/compress/compress.h"

namespace {

using base::InflateEntry;

// What a table entry is.
enum InflateOp : uint8_t {
    kOpLiteral = 0x00,  // a literal byte (or a code length) in value
    kOpBase = 0x10,     // | the count of extra bits: a length or distance base in value
    kOpEnd = 0x20,      // the end of the block
    kOpInvalid = 0x40,  // a code the format does not allow (lengths 286, 287, distances 30, 31)
    kOpLink = 0x80,     // | the sub-table's bits: the sub-table starts at value
};

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block gives the lengths of the code-length code.
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

constexpr unsigned kLitRootBits = 9;
constexpr unsigned kDistRootBits = 6;
constexpr unsigned kMaxCodeBits = 15;

// The entries of every symbol of the three alphabets, without their bit counts.
struct SymbolEntries {
    InflateEntry lit[288];
    InflateEntry dist[32];
    InflateEntry codeLengths[19];
};

constexpr SymbolEntries kSymbols = [] {
    SymbolEntries s{};
    for (unsigned sym = 0; sym < 288; ++sym) {
        if (sym < 256)
            s.lit[sym] = {uint16_t(sym), 0, kOpLiteral};
        else if (sym == 256)
            s.lit[sym] = {0, 0, kOpEnd};
        else if (sym <= 285)
            s.lit[sym] = {kLengthBase[sym - 257], 0, uint8_t(kOpBase | kLengthExtra[sym - 257])};
        else
            s.lit[sym] = {0, 0, kOpInvalid};
    }
    for (unsigned sym = 0; sym < 32; ++sym)
        s.dist[sym] = sym < 30 ? InflateEntry{kDistBase[sym], 0, uint8_t(kOpBase | kDistExtra[sym])}
                               : InflateEntry{0, 0, kOpInvalid};
    for (unsigned sym = 0; sym < 19; ++sym)
        s.codeLengths[sym] = {uint16_t(sym), 0, kOpLiteral};
    return s;
}();

constexpr std::array<uint8_t, 256> kReverse8 = [] {
    std::array<uint8_t, 256> r{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned v = 0;
        for (unsigned b = 0; b < 8; ++b)
            v |= ((i >> b) & 1u) << (7 - b);
        r[i] = uint8_t(v);
    }
    return r;
}();

// The low `bits` bits of code in reverse order (deflate sends codes from their
// highest bit, the bit buffer gives the first bit lowest).
inline unsigned Reverse(unsigned code, unsigned bits)
{
    const unsigned r = unsigned(kReverse8[code & 0xFF]) << 8 | kReverse8[(code >> 8) & 0xFF];
    return r >> (16 - bits);
}

// The code lengths of one code: the length of every symbol, how many symbols have
// each length, and the symbols with a length in increasing order (gathered while
// the lengths are read, so that the table is built without a pass over the unused
// symbols).
struct CodeLengths {
    const uint8_t* lens = nullptr;
    uint16_t count[kMaxCodeBits + 1] = {};
    uint16_t used = 0;
    uint16_t symbols[288];

    void Add(unsigned sym, unsigned len)
    {
        ++count[len];
        symbols[used++] = uint16_t(sym);
    }
    void Gather(const uint8_t* lengths, unsigned n)
    {
        lens = lengths;
        for (unsigned i = 0; i < n; ++i) {
            if (lengths[i])
                Add(i, lengths[i]);
        }
    }
};

// Builds the decoding table of a canonical code into table[0, capacity): a primary
// table of up to maxRoot bits and, behind it, one sub-table for each primary entry
// whose codes are longer. Returns the primary table's bits, or 0 when the code is
// not complete (over-subscribed, incomplete or empty: deflate writes only complete
// codes, the rest is left to zlib) or its tables would pass the capacity.
unsigned BuildTable(const CodeLengths& code, const InflateEntry* entries, unsigned maxRoot, InflateEntry* table,
                    unsigned capacity)
{
    const uint16_t* count = code.count;
    unsigned maxLen = kMaxCodeBits;
    while (maxLen > 0 && count[maxLen] == 0)
        --maxLen;
    if (maxLen == 0)
        return 0;
    int left = 1;
    uint16_t next[kMaxCodeBits + 2];
    next[1] = 0;
    for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
        left = (left << 1) - count[len];
        if (left < 0)
            return 0;
        next[len + 1] = uint16_t(next[len] + count[len]);
    }
    if (left != 0)
        return 0;

    // The symbols in canonical order (by length, then by value).
    uint16_t sorted[288];
    for (unsigned i = 0; i < code.used; ++i) {
        const unsigned sym = code.symbols[i];
        sorted[next[code.lens[sym]]++] = uint16_t(sym);
    }

    const unsigned root = std::min(maxRoot, maxLen);
    const unsigned rootSize = 1u << root;
    if (rootSize > capacity)
        return 0;
    unsigned canonical = 0;  // the code of the next symbol, highest bit first
    unsigned k = 0;
    for (unsigned len = 1; len <= root; ++len) {
        for (unsigned c = count[len]; c > 0; --c, ++k, ++canonical) {
            InflateEntry e = entries[sorted[k]];
            e.bits = uint8_t(len);
            for (unsigned i = Reverse(canonical, len); i < rootSize; i += 1u << len)
                table[i] = e;
        }
        canonical <<= 1;
    }
    // Longer codes: those sharing their first `root` bits follow one another in
    // canonical order and fill that prefix's share of the code; the sub-table has
    // the bits it takes the codes left to fill it.
    uint16_t left16[kMaxCodeBits + 1];
    std::copy(count, count + kMaxCodeBits + 1, left16);
    unsigned used = rootSize;
    unsigned prefix = ~0u, subBase = 0, subBits = 0;
    for (unsigned len = root + 1; len <= maxLen; ++len) {
        const unsigned rest = len - root;
        for (unsigned c = count[len]; c > 0; --c, ++k, ++canonical) {
            if ((canonical >> rest) != prefix) {
                prefix = canonical >> rest;
                subBits = rest;
                int room = 1 << subBits;
                while (subBits + root < maxLen) {
                    room -= left16[subBits + root];
                    if (room <= 0)
                        break;
                    ++subBits;
                    room <<= 1;
                }
                if (used + (1u << subBits) > capacity)
                    return 0;
                subBase = used;
                used += 1u << subBits;
                table[Reverse(prefix, root)] = {uint16_t(subBase), uint8_t(root), uint8_t(kOpLink | subBits)};
            }
            InflateEntry e = entries[sorted[k]];
            e.bits = uint8_t(rest);
            for (unsigned i = Reverse(canonical & ((1u << rest) - 1), rest); i < (1u << subBits); i += 1u << rest)
                table[subBase + i] = e;
            --left16[len];
        }
        canonical <<= 1;
    }
    return root;
}

// The tables of the fixed code, built once per process.
struct FixedTables {
    InflateEntry lit[1u << 9];
    InflateEntry dist[1u << 5];
    unsigned litBits = 0, distBits = 0;
};

const FixedTables& Fixed()
{
    static const FixedTables fixed = [] {
        FixedTables t{};
        uint8_t lens[288];
        std::fill(lens, lens + 144, uint8_t(8));
        std::fill(lens + 144, lens + 256, uint8_t(9));
        std::fill(lens + 256, lens + 280, uint8_t(7));
        std::fill(lens + 280, lens + 288, uint8_t(8));
        CodeLengths lit;
        lit.Gather(lens, 288);
        t.litBits = BuildTable(lit, kSymbols.lit, 9, t.lit, 1u << 9);
        uint8_t distLens[32];
        std::fill(distLens, distLens + 32, uint8_t(5));
        CodeLengths dist;
        dist.Gather(distLens, 32);
        t.distBits = BuildTable(dist, kSymbols.dist, 5, t.dist, 1u << 5);
        return t;
    }();
    return fixed;
}

// The input as a stream of bits, lowest first, through a 64-bit buffer. Past the
// input's end the buffer is filled with zero bytes that are counted: once the
// stream has taken any of their bits it ran past its input (Overrun).
struct BitReader {
    const uint8_t* in;
    const uint8_t* end;
    uint64_t buf = 0;
    unsigned count = 0;    // valid bits in buf (the bits above are zero or the next input's)
    unsigned padding = 0;  // zero bytes put in past the end

    // At least 56 bits in the buffer.
    void Refill()
    {
        if (end - in >= 8) {
            uint64_t w;
            std::memcpy(&w, in, 8);
            if constexpr (std::endian::native == std::endian::big)
                w = __builtin_bswap64(w);
            buf |= w << count;
            in += (63 - count) >> 3;
            count |= 56;
            return;
        }
        buf &= count ? ~uint64_t(0) >> (64 - count) : 0;
        while (count <= 56) {
            if (in < end)
                buf |= uint64_t(*in++) << count;
            else
                ++padding;
            count += 8;
        }
    }
    unsigned Peek(unsigned bits) const { return unsigned(buf & ((uint64_t(1) << bits) - 1)); }
    void Drop(unsigned bits)
    {
        buf >>= bits;
        count -= bits;
    }
    unsigned Take(unsigned bits)
    {
        const unsigned v = Peek(bits);
        Drop(bits);
        return v;
    }
    bool Overrun() const { return padding * 8 > count; }

    // Drops the bits up to the next byte boundary and gives the input position
    // there (null once the stream ran past its input); the buffer is then empty.
    const uint8_t* AlignedPosition()
    {
        Drop(count & 7);
        if (Overrun())
            return nullptr;
        const uint8_t* p = in - (count / 8 - padding);
        buf = 0;
        count = 0;
        padding = 0;
        in = p;
        return p;
    }
};

// Decodes one symbol with a table whose primary part has rootBits bits.
inline InflateEntry Decode(BitReader& b, const InflateEntry* table, unsigned rootBits)
{
    InflateEntry e = table[b.Peek(rootBits)];
    if (e.op & kOpLink) {
        b.Drop(rootBits);
        e = table[e.value + b.Peek(e.op & 0x0F)];
    }
    b.Drop(e.bits);
    return e;
}

// The output of the expansion: out moves on from base; a byte to be written at
// `pause` first goes to the sink's Pause, which moves pause on (0: the byte is then
// written as any other), takes the byte itself (kTaken) or ends the expansion with
// its result. `extra` counts bytes a sink took beyond its output.
constexpr int kTaken = 2;

// Straight into the destination, with zlib's way of telling a full destination: the
// byte after it is taken (kept aside, for the check value), and the destination is
// full once a second one follows or the stream ends soundly behind the first.
struct DirectSink {
    uint8_t* base;
    uint8_t* end;
    unsigned extra = 0;
    uint8_t probe = 0;
    int Pause(uint8_t*, uint8_t*&, uint8_t byte)
    {
        if (extra)
            return base::kZipDestinationFull;
        extra = 1;
        probe = byte;
        return kTaken;
    }
    int Finish(uint8_t*) { return 0; }
    uint32_t Check(const uint8_t* out) const
    {
        const uLong sum = adler32(1, base, uInt(out - base));
        return uint32_t(extra ? adler32(sum, &probe, 1) : sum);
    }
    int Ended() const { return extra ? base::kZipDestinationFull : base::kZipOk; }
};

// Into the coded buffer and from there through the zero-run decoder.
struct ZeroRunSink {
    uint8_t* base;  // the coded content
    uint8_t* end;
    uint8_t* flushed;  // coded bytes before this went through the zero-run decoder
    base::ZeroRunDecoder* zeroRun;
    uint8_t* dest;
    size_t capacity;
    size_t pos = 0;
    unsigned extra = 0;

    // A pause point no later than the one where the destination can be full: the
    // zero-run decoder never makes less than one byte of two coded bytes, and never
    // more is inflated than the destination's room and one byte.
    uint8_t* NextPause(uint8_t* out) const
    {
        const size_t room = capacity - pos;
        return size_t(end - out) > room ? out + room + 1 : end;
    }
    // Decodes the coded bytes up to out; kZipDestinationFull when they do not fit.
    int Flush(uint8_t* out)
    {
        const bool fit = zeroRun->Decode(flushed, size_t(out - flushed), dest, capacity, pos);
        flushed = out;
        return fit ? 0 : base::kZipDestinationFull;
    }
    int Pause(uint8_t* out, uint8_t*& pause, uint8_t)
    {
        if (const int r = Flush(out))
            return r;
        if (out == end)
            return base::kInflateNotTaken;  // the coded content is longer than its buffer
        pause = NextPause(out);
        return 0;
    }
    int Finish(uint8_t* out) { return Flush(out); }
    uint32_t Check(const uint8_t* out) const { return uint32_t(adler32(1, base, uInt(out - base))); }
    int Ended() const { return base::kZipOk; }
};

// Copies n bytes from dist bytes back (the areas may overlap: each byte may be one
// just written).
inline void CopyMatch(uint8_t* out, unsigned dist, unsigned n)
{
    const uint8_t* from = out - dist;
    if (dist >= n) {
        std::memcpy(out, from, n);
        return;
    }
    for (unsigned i = 0; i < n; ++i)
        out[i] = from[i];
}

// Decodes the symbols of one Huffman block; 0 at its end, else the result. The bit
// reader is worked on in a local copy (kept in registers), refilled only when the
// bits left may not hold the next piece: a literal/length code (at most 15 bits),
// or after a length code its extra bits, the distance code and its extra bits (at
// most 5 + 15 + 13).
template <class Sink>
int DecodeBlock(BitReader& reader, Sink& sink, uint8_t*& outRef, uint8_t*& pauseRef, const InflateEntry* lit,
                unsigned litBits, const InflateEntry* dist, unsigned distBits)
{
    BitReader b = reader;
    uint8_t* out = outRef;
    uint8_t* pause = pauseRef;
    int result = 0;
    for (;;) {
        if (b.count < kMaxCodeBits)
            b.Refill();
        const InflateEntry e = Decode(b, lit, litBits);
        // Near the input's end: nothing decoded from bits past it is written.
        if (b.padding && b.Overrun()) {
            result = base::kInflateNotTaken;
            break;
        }
        if (e.op == kOpLiteral) {
            if (out == pause) {
                result = sink.Pause(out, pause, uint8_t(e.value));
                if (result == kTaken) {
                    result = 0;
                    continue;
                }
                if (result)
                    break;
            }
            *out++ = uint8_t(e.value);
            continue;
        }
        if (e.op == kOpEnd)
            break;
        if (!(e.op & kOpBase)) {
            result = base::kInflateNotTaken;
            break;
        }
        if (b.count < 5 + kMaxCodeBits + 13)
            b.Refill();
        unsigned length = e.value + b.Take(e.op & 0x0F);
        const InflateEntry d = Decode(b, dist, distBits);
        if (!(d.op & kOpBase)) {
            result = base::kInflateNotTaken;
            break;
        }
        const unsigned distance = d.value + b.Take(d.op & 0x0F);
        if (distance > size_t(out - sink.base) + sink.extra || (b.padding && b.Overrun())) {
            result = base::kInflateNotTaken;
            break;
        }
        while (length) {
            if (out == pause) {
                // (a byte the sink took is not in the output: a match reaching it is
                // one past the probe, which ends the expansion without its byte)
                const uint8_t next = distance <= size_t(out - sink.base) ? out[-int(distance)] : 0;
                result = sink.Pause(out, pause, next);
                if (result == kTaken) {
                    result = 0;
                    --length;
                    continue;
                }
                if (result)
                    break;
            }
            const unsigned n = unsigned(std::min<size_t>(length, size_t(pause - out)));
            CopyMatch(out, distance, n);
            out += n;
            length -= n;
        }
        if (result)
            break;
    }
    reader = b;
    outRef = out;
    pauseRef = pause;
    return result;
}

// Copies a stored block's bytes to the sink; 0 when all went in, else the result.
template <class Sink>
int CopyStored(Sink& sink, uint8_t*& out, uint8_t*& pause, const uint8_t* from, unsigned length)
{
    while (length) {
        if (out == pause) {
            const int r = sink.Pause(out, pause, *from);
            if (r == kTaken) {
                ++from;
                --length;
                continue;
            }
            if (r)
                return r;
        }
        const unsigned n = unsigned(std::min<size_t>(length, size_t(pause - out)));
        std::memcpy(out, from, n);
        out += n;
        from += n;
        length -= n;
    }
    return 0;
}

// Reads a dynamic block's header and builds its tables; false when the header is
// not one this expander takes.
bool ReadDynamicHeader(BitReader& reader, base::InflateTables& t, unsigned& litBits, unsigned& distBits)
{
    BitReader b = reader;  // kept in registers while the lengths are read
    b.Refill();
    const unsigned nlen = 257 + b.Take(5);
    const unsigned ndist = 1 + b.Take(5);
    const unsigned ncode = 4 + b.Take(4);
    if (nlen > 286 || ndist > 30)
        return false;
    uint8_t codeLens[19] = {};
    for (unsigned i = 0; i < ncode; ++i) {
        if (i == 14)
            b.Refill();
        codeLens[kCodeLengthOrder[i]] = uint8_t(b.Take(3));
    }
    CodeLengths codeCode;
    codeCode.Gather(codeLens, 19);
    InflateEntry codeTable[1u << 7];
    const unsigned codeBits = BuildTable(codeCode, kSymbols.codeLengths, 7, codeTable, 1u << 7);
    if (!codeBits)
        return false;
    // The lengths of both codes in one sequence; the symbols with a length are
    // gathered for each code on the way.
    uint8_t* lens = t.lengths;
    CodeLengths lit, dist;
    lit.lens = lens;
    dist.lens = lens + nlen;
    const unsigned total = nlen + ndist;
    unsigned i = 0;
    while (i < total) {
        if (b.count < 14)  // a code-length code and its repeat bits
            b.Refill();
        const InflateEntry e = Decode(b, codeTable, codeBits);
        unsigned len = e.value;
        unsigned repeat = 1;
        if (len >= 16) {
            if (len == 16) {
                if (i == 0)
                    return false;
                len = lens[i - 1];
                repeat = 3 + b.Take(2);
            } else {
                repeat = len == 17 ? 3 + b.Take(3) : 11 + b.Take(7);
                len = 0;
            }
            if (repeat > total - i)
                return false;
        }
        if (len == 0) {
            std::memset(lens + i, 0, repeat);
            i += repeat;
            continue;
        }
        for (; repeat > 0; --repeat, ++i) {
            lens[i] = uint8_t(len);
            if (i < nlen)
                lit.Add(i, len);
            else
                dist.Add(i - nlen, len);
        }
    }
    reader = b;
    if (lens[256] == 0)
        return false;
    litBits = BuildTable(lit, kSymbols.lit, kLitRootBits, t.lit, base::kInflateLitTableSize);
    distBits = BuildTable(dist, kSymbols.dist, kDistRootBits, t.dist, base::kInflateDistTableSize);
    return litBits && distBits;
}

// Expands the zlib stream through the sink; the result and the end of the output.
template <class Sink>
int Expand(base::InflateTables& t, const uint8_t* source, uint32_t sourceLen, Sink& sink, uint8_t* pause,
           uint8_t*& outEnd)
{
    if (sourceLen < 2)
        return base::kInflateNotTaken;
    const unsigned cmf = source[0], flg = source[1];
    // Method 8 with a window of at most 32 KiB, the header check, no preset dictionary.
    if ((cmf & 0x0F) != 8 || (cmf >> 4) > 7 || (cmf * 256 + flg) % 31 != 0 || (flg & 0x20))
        return base::kInflateNotTaken;
    BitReader b{source + 2, source + sourceLen};
    uint8_t* out = sink.base;
    int result = 0;
    bool last = false;
    while (!last) {
        b.Refill();
        last = b.Take(1) != 0;
        const unsigned type = b.Take(2);
        if (type == 0) {
            const uint8_t* p = b.AlignedPosition();
            if (!p || b.end - p < 4)
                return base::kInflateNotTaken;
            const unsigned length = unsigned(p[0]) | unsigned(p[1]) << 8;
            const unsigned check = unsigned(p[2]) | unsigned(p[3]) << 8;
            if (length != (~check & 0xFFFFu) || size_t(b.end - p - 4) < length)
                return base::kInflateNotTaken;
            result = CopyStored(sink, out, pause, p + 4, length);
            b.in = p + 4 + length;
        } else if (type == 1) {
            const FixedTables& f = Fixed();
            result = DecodeBlock(b, sink, out, pause, f.lit, f.litBits, f.dist, f.distBits);
        } else if (type == 2) {
            unsigned litBits = 0, distBits = 0;
            if (!ReadDynamicHeader(b, t, litBits, distBits))
                return base::kInflateNotTaken;
            result = DecodeBlock(b, sink, out, pause, t.lit, litBits, t.dist, distBits);
        } else {
            return base::kInflateNotTaken;
        }
        if (result)
            break;
    }
    // A result is ours only when the stream did not run past its input to get there.
    if (!result)
        result = sink.Finish(out);
    if (b.Overrun())
        return base::kInflateNotTaken;
    outEnd = out;
    if (result)
        return result;
    const uint8_t* p = b.AlignedPosition();
    if (!p || b.end - p < 4)
        return base::kInflateNotTaken;
    const uint32_t want = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    if (sink.Check(out) != want)
        return base::kInflateNotTaken;
    return sink.Ended();
}

unsigned char g_noRoom;  // a valid output address for a zero-length destination

}  // namespace

int base::InflateInto(InflateTables& tables, const uint8_t* source, uint32_t sourceLen, uint8_t* dest,
                      uint32_t capacity, uint32_t& produced)
{
    uint8_t* start = dest ? dest : &g_noRoom;
    DirectSink sink{start, start + (dest ? capacity : 0)};
    uint8_t* out = start;
    const int r = Expand(tables, source, sourceLen, sink, sink.end, out);
    produced = uint32_t(out - start);
    return r;
}

int base::InflateZeroRunInto(InflateTables& tables, const uint8_t* source, uint32_t sourceLen, uint8_t* coded,
                             uint32_t codedCapacity, ZeroRunDecoder& zeroRun, uint8_t* dest, uint32_t capacity,
                             uint32_t& produced)
{
    zeroRun.Reset();
    uint8_t* out = dest ? dest : &g_noRoom;
    ZeroRunSink sink{coded, coded + codedCapacity, coded, &zeroRun, out, dest ? capacity : 0};
    uint8_t* end = coded;
    const int r = Expand(tables, source, sourceLen, sink, sink.NextPause(coded), end);
    produced = uint32_t(sink.pos);
    return r;
}
