#include "base/compress/inflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// Where each symbol's length of the code-length code lies in the lengths taken as one
// word (three bits each, in kCodeLengthOrder).
constexpr std::array<uint8_t, 19> kCodeLengthShift = [] {
    std::array<uint8_t, 19> shift{};
    for (unsigned i = 0; i < 19; ++i)
        shift[kCodeLengthOrder[i]] = uint8_t(3 * i);
    return shift;
}();

constexpr unsigned kLitRootBits = 9;
constexpr unsigned kDistRootBits = 6;
constexpr unsigned kMaxCodeBits = 15;

// The entries of every symbol of the three alphabets, without their bit counts.
struct SymbolEntries {
    InflateEntry lit[288];
    InflateEntry dist[32];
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
    return s;
}();

// The longest code length of a complete code given by how many symbols have each
// length, or 0 when the code is over-subscribed, incomplete or empty (deflate writes
// only complete codes; the rest is left to zlib). Once more codes are used than the
// lengths so far leave room for, the room left stays negative.
unsigned CompleteCodeMaxLength(const uint16_t* count)
{
    unsigned maxLen = kMaxCodeBits;
    while (maxLen > 0 && count[maxLen] == 0)
        --maxLen;
    int left = 1;
    for (unsigned len = 1; len <= maxLen; ++len)
        left = 2 * left - count[len];
    return left == 0 ? maxLen : 0;
}

constexpr unsigned kReverseBits = 9;  // the longest primary table's bits
static_assert(kLitRootBits <= kReverseBits && kDistRootBits <= kReverseBits);

constexpr std::array<uint16_t, 1u << kReverseBits> kReverse9 = [] {
    std::array<uint16_t, 1u << kReverseBits> r{};
    for (unsigned i = 0; i < r.size(); ++i) {
        unsigned v = 0;
        for (unsigned b = 0; b < kReverseBits; ++b)
            v |= ((i >> b) & 1u) << (kReverseBits - 1 - b);
        r[i] = uint16_t(v);
    }
    return r;
}();

// The `len` bits of a code in reverse order (deflate sends a code from its highest
// bit, the bit buffer gives the first bit lowest), for codes of up to 9 bits and of
// up to twice that.
inline unsigned ReverseShort(unsigned code, unsigned len) { return kReverse9[code << (kReverseBits - len)]; }
inline unsigned ReverseBits(unsigned code, unsigned len)
{
    const unsigned x = code << (2 * kReverseBits - len);
    return unsigned(kReverse9[x & ((1u << kReverseBits) - 1)]) << kReverseBits | kReverse9[x >> kReverseBits];
}

// Doubles the filled start of the table from 1 << filled entries up to 1 << to: the
// entries of codes up to `filled` bits repeat every 1 << filled entries (filled 0:
// no entry written yet).
inline void GrowTable(InflateEntry* table, unsigned& filled, unsigned to)
{
    if (filled == 0) {  // nothing written yet: nothing to repeat below `to` bits
        filled = to;
        return;
    }
    for (; filled < to; ++filled) {
        const unsigned n = 1u << filled;
        if (n < 8) {
            for (unsigned i = 0; i < n; ++i)
                table[n + i] = table[i];
            continue;
        }
        for (unsigned i = 0; i < n; i += 8)
            std::memcpy(table + n + i, table + i, 8 * sizeof(InflateEntry));  // two 16-byte moves
    }
}

// Builds the decoding table of a complete canonical code whose longest code has
// maxLen bits into table[0, capacity): a primary table of up to maxRoot bits and,
// behind it, one sub-table for each primary entry whose codes are longer. The code
// is given by its symbols of each length: count[len] of them at
// symbols[len * stride], in increasing order (the canonical order). The primary
// table is filled from the short codes up, each code written once and the filled
// part doubled before the next length. Returns the primary table's bits, or 0 when
// the tables would pass the capacity.
unsigned FillTable(const uint16_t* count, const uint16_t* symbols, unsigned stride, unsigned maxLen,
                   const InflateEntry* entries, unsigned maxRoot, InflateEntry* table, unsigned capacity)
{
    const unsigned root = std::min(maxRoot, maxLen);
    if ((1u << root) > capacity)
        return 0;
    unsigned code = 0;  // the next code (canonical: one more than the last, doubled with every bit)
    unsigned filled = 0;
    for (unsigned len = 1; len <= root; ++len, code <<= 1) {
        const unsigned n = count[len];
        if (n == 0)
            continue;
        GrowTable(table, filled, len);
        // The symbols' entries have no bits: the length goes in as a word of its own.
        const uint32_t bits = std::bit_cast<uint32_t>(InflateEntry{0, uint8_t(len), 0});
        const uint16_t* syms = symbols + len * stride;
        // The codes' places in the table: code, code + 1, ... reversed.
        const unsigned step = 1u << (kReverseBits - len);
        const uint16_t* place = kReverse9.data() + (code << (kReverseBits - len));
        const auto put = [&](unsigned j, unsigned at) {
            table[at] = std::bit_cast<InflateEntry>(std::bit_cast<uint32_t>(entries[syms[j]]) | bits);
        };
        unsigned j = 0;
        for (; j + 2 <= n; j += 2, place += 2 * step) {
            put(j, place[0]);
            put(j + 1, place[step]);
        }
        if (j < n)
            put(j, place[0]);
        code += n;
    }
    GrowTable(table, filled, root);
    if (maxLen == root)
        return root;

    // Longer codes: those sharing their first `root` bits follow one another in
    // canonical order and fill that prefix's share of the code; the sub-table has
    // the bits it takes the codes left to fill it.
    uint16_t left[kMaxCodeBits + 1];
    std::copy(count, count + kMaxCodeBits + 1, left);
    unsigned used = 1u << root;
    unsigned prefix = ~0u, subBase = 0, subBits = 0;
    for (unsigned len = root + 1; len <= maxLen; ++len, code <<= 1) {
        const unsigned rest = len - root;
        const uint16_t* syms = symbols + len * stride;
        for (unsigned j = 0; j < count[len]; ++j, ++code) {
            if ((code >> rest) != prefix) {
                prefix = code >> rest;
                subBits = rest;
                int room = 1 << subBits;
                while (subBits + root < maxLen) {
                    room -= left[subBits + root];
                    if (room <= 0)
                        break;
                    ++subBits;
                    room <<= 1;
                }
                if (used + (1u << subBits) > capacity)
                    return 0;
                subBase = used;
                used += 1u << subBits;
                table[ReverseShort(prefix, root)] = {uint16_t(subBase), uint8_t(root), uint8_t(kOpLink | subBits)};
            }
            InflateEntry e = entries[syms[j]];
            e.bits = uint8_t(rest);
            for (unsigned i = ReverseBits(code & ((1u << rest) - 1), rest); i < (1u << subBits); i += 1u << rest)
                table[subBase + i] = e;
            --left[len];
        }
    }
    return root;
}

// The decoding table of the code with the lengths lengths[0, N) (0: the symbol is
// not used); the primary table's bits, or 0 when the code is not complete or does
// not fit.
template <unsigned N>
unsigned BuildTable(const uint8_t* lengths, const InflateEntry* entries, unsigned maxRoot, InflateEntry* table,
                    unsigned capacity)
{
    uint16_t count[kMaxCodeBits + 1] = {};
    uint16_t symbols[kMaxCodeBits + 1][N];
    for (unsigned sym = 0; sym < N; ++sym) {
        const unsigned len = lengths[sym];
        symbols[len][count[len]++] = uint16_t(sym);
    }
    const unsigned maxLen = CompleteCodeMaxLength(count);
    return maxLen ? FillTable(count, &symbols[0][0], N, maxLen, entries, maxRoot, table, capacity) : 0;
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
        t.litBits = BuildTable<288>(lens, kSymbols.lit, 9, t.lit, 1u << 9);
        uint8_t distLens[32];
        std::fill(distLens, distLens + 32, uint8_t(5));
        t.distBits = BuildTable<32>(distLens, kSymbols.dist, 5, t.dist, 1u << 5);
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
        if (WordAhead()) {
            RefillWord();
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
    // Whole input words ahead: a refill takes no padding.
    bool WordAhead() const { return end - in >= 8; }
    void RefillWord()
    {
        uint64_t w;
        std::memcpy(&w, in, 8);
        if constexpr (std::endian::native == std::endian::big)
            w = __builtin_bswap64(w);
        buf |= w << count;
        in += (63 - count) >> 3;
        count |= 56;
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
        const uint32_t sum = base::Adler32(1, base, size_t(out - base));
        return extra ? base::Adler32(sum, &probe, 1) : sum;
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
    uint32_t Check(const uint8_t* out) const { return base::Adler32(1, base, size_t(out - base)); }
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
// most 5 + 15 + 13). The distance table of a dynamic block (distBits 0) is built
// at the first match: a read that stops before one never needs it.
template <class Sink>
int DecodeBlock(BitReader& reader, Sink& sink, uint8_t*& outRef, uint8_t*& pauseRef, const InflateEntry* lit,
                unsigned litBits, const InflateEntry* dist, unsigned distBits, base::InflateTables* dynamic,
                unsigned distMaxLen)
{
    BitReader b = reader;
    uint8_t* out = outRef;
    uint8_t* pause = pauseRef;
    int result = 0;
    const unsigned litMask = (1u << litBits) - 1;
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
            // The literals that follow, in a loop of their own kept small (its values
            // stay in registers) while the bits are all input and whole input words
            // are ahead; anything else is left in the bits for the loop above.
            while (!b.padding) {
                if (b.count < kMaxCodeBits) {
                    if (!b.WordAhead())
                        break;
                    b.RefillWord();
                }
                const InflateEntry next = lit[b.buf & litMask];
                if (next.op != kOpLiteral || out == pause)
                    break;
                b.Drop(next.bits);
                *out++ = uint8_t(next.value);
            }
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
        if (distBits == 0) {
            distBits = FillTable(dynamic->distCount, &dynamic->distSymbols[0][0], base::kInflateDistListSize,
                                 distMaxLen, kSymbols.dist, kDistRootBits, dynamic->dist, base::kInflateDistTableSize);
            if (distBits == 0) {
                result = base::kInflateNotTaken;
                break;
            }
        }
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

// Whether symbol `sym` has a code among the lists by length of InflateTables (each in
// increasing order, so only the ends of the lists are looked at).
bool HasCode(const uint16_t* count, const uint16_t (*symbols)[base::kInflateLitListSize], unsigned sym)
{
    for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
        for (unsigned k = count[len]; k > 0 && symbols[len][k - 1] >= sym; --k) {
            if (symbols[len][k - 1] == sym)
                return true;
        }
    }
    return false;
}

// An entry of the code-length code's table: everything a symbol of that code gives,
// so that a length is read without a branch on what it is. A length of 1 to 15 or
// 0 is one symbol of that length; 16 repeats the length before 3 to 6 times, 17 and
// 18 repeat 0 3 to 10 and 11 to 138 times. The symbol takes codeBits bits and its
// repeat count's bits after them (allBits in all); the count is repeatBase plus
// those bits (repeatMask their mask); the length is `length`, or for 16 the length
// before (previousMask 15).
struct LengthCodeEntry {
    uint8_t codeBits;
    uint8_t allBits;
    uint8_t repeatMask;
    uint8_t repeatBase;
    uint8_t length;
    uint8_t previousMask;
    uint8_t unused[2];
};

constexpr std::array<LengthCodeEntry, 19> kLengthCodeSymbols = [] {
    std::array<LengthCodeEntry, 19> s{};
    for (unsigned sym = 0; sym < 16; ++sym)
        s[sym] = {0, 0, 0, 1, uint8_t(sym), 0, {}};
    s[16] = {0, 2, 3, 3, 0, 15, {}};
    s[17] = {0, 3, 7, 3, 0, 0, {}};
    s[18] = {0, 7, 127, 11, 0, 0, {}};
    return s;
}();

// The symbol numbers 0, 1, 2, ... : the eight symbols from any one on are one
// 16-byte load. Long enough for the reading of lengths to stay within it wherever
// a repeat takes it (up to 285 + 138).
constexpr std::array<uint16_t, 432> kSymbolNumbers = [] {
    std::array<uint16_t, 432> s{};
    for (unsigned i = 0; i < s.size(); ++i)
        s[i] = uint16_t(i);
    return s;
}();

// Doubles the filled start of the code-length code's table as GrowTable does.
inline void GrowLengthCodeTable(LengthCodeEntry* table, unsigned& filled, unsigned to)
{
    if (filled == 0) {
        filled = to;
        return;
    }
    for (; filled < to; ++filled) {
        const unsigned n = 1u << filled;
        if (n == 1) {
            table[1] = table[0];
            continue;
        }
        for (unsigned i = 0; i < n; i += 2)
            std::memcpy(table + n + i, table + i, 2 * sizeof(LengthCodeEntry));
    }
}

// Builds the code-length code's table (a complete code of at most 7 bits, all in
// one table of 1 << maxLen entries) from its symbols by length.
void FillLengthCodeTable(const uint16_t* count, const uint16_t (*symbols)[32], unsigned maxLen, LengthCodeEntry* table)
{
    unsigned code = 0, filled = 0;
    for (unsigned len = 1; len <= maxLen; ++len, code <<= 1) {
        if (count[len] == 0)
            continue;
        GrowLengthCodeTable(table, filled, len);
        for (unsigned j = 0; j < count[len]; ++j, ++code) {
            LengthCodeEntry e = kLengthCodeSymbols[symbols[len][j]];
            e.codeBits = uint8_t(len);
            e.allBits = uint8_t(e.allBits + len);
            table[ReverseShort(code, len)] = e;
        }
    }
    GrowLengthCodeTable(table, filled, maxLen);
}

// Reads the code lengths of a dynamic block's header from symbol i on while i is
// before stop, into the lists by length (`lists`, list len at[len] on, symbols
// numbered from `first`): each step takes one code-length symbol, writes the eight
// symbol numbers from i on to the end of its length's list and moves that end on by
// the symbols the step gave. Unused symbols go to list 0 (never more of them than
// the symbols read, so the list's room holds them). A repeat may run past stop; i
// and prev (the last length) are where the reading ended. A code-length symbol takes
// at most 7 + 7 bits: four of them fit in one refill.
void ReadLengths(BitReader& reader, const LengthCodeEntry* table, unsigned mask, uint16_t* lists, uint16_t* at,
                 unsigned first, unsigned stop, unsigned& iRef, unsigned& prevRef)
{
    BitReader b = reader;
    unsigned prev = prevRef;
    const uint16_t* const numbers = kSymbolNumbers.data();
    const uint16_t* number = numbers + (iRef - first);
    const uint16_t* const end = numbers + (stop - first);
    const auto step = [&] {
        const LengthCodeEntry& e = table[b.buf & mask];
        const unsigned repeat = e.repeatBase + (unsigned(b.buf >> e.codeBits) & e.repeatMask);
        b.Drop(e.allBits);
        const unsigned len = e.length | (prev & e.previousMask);
        std::memcpy(lists + at[len], number, 16);
        at[len] = uint16_t(at[len] + repeat);
        number += repeat;
        prev = len;
        return number < end;
    };
    while (number < end) {
        b.Refill();
        if (!step() || !step() || !step())
            break;
        step();
    }
    reader = b;
    iRef = first + unsigned(number - numbers);
    prevRef = prev;
}

// Where each list by length starts in a code's lists taken as one array.
struct ListStarts {
    uint16_t lit[kMaxCodeBits + 1];
    uint16_t dist[kMaxCodeBits + 1];
};

constexpr ListStarts kListStarts = [] {
    ListStarts s{};
    for (unsigned len = 0; len <= kMaxCodeBits; ++len) {
        s.lit[len] = uint16_t(len * base::kInflateLitListSize);
        s.dist[len] = uint16_t(len * base::kInflateDistListSize);
    }
    return s;
}();

// Reads a dynamic block's header and builds its literal/length table; the distance
// code is checked and its table left to be built when the first match needs it
// (distMaxLen its longest code). False when the header is not one this expander
// takes.
bool ReadDynamicHeader(BitReader& reader, base::InflateTables& t, unsigned& litBits, unsigned& distMaxLen)
{
    BitReader b = reader;  // kept in registers while the lengths are read
    b.Refill();
    const unsigned nlen = 257 + b.Take(5);
    const unsigned ndist = 1 + b.Take(5);
    const unsigned ncode = 4 + b.Take(4);
    if (nlen > 286 || ndist > 30)
        return false;
    // The code-length code's lengths, three bits each in kCodeLengthOrder, taken as
    // one word (a refill gives 48 of their at most 57 bits).
    b.Refill();
    const unsigned firstBits = 3 * std::min(ncode, 16u);
    uint64_t raw = b.buf & ((uint64_t(1) << firstBits) - 1);
    b.Drop(firstBits);
    if (ncode > 16) {
        b.Refill();
        raw |= uint64_t(b.Take(3 * (ncode - 16))) << firstBits;
    }
    uint16_t codeCount[kMaxCodeBits + 1] = {};
    uint16_t codeSymbols[8][32];  // 19 used: rows of a power of two
    [&]<size_t... kSym>(std::index_sequence<kSym...>)
    {  // each symbol's place in raw a constant
        const auto add = [&](unsigned sym, unsigned len) { codeSymbols[len][codeCount[len]++] = uint16_t(sym); };
        (add(unsigned(kSym), unsigned(raw >> kCodeLengthShift[kSym]) & 7), ...);  // 0 past the lengths given
    }
    (std::make_index_sequence<19>{});
    const unsigned codeMaxLen = CompleteCodeMaxLength(codeCount);
    if (!codeMaxLen)
        return false;
    LengthCodeEntry codeTable[1u << 7];
    FillLengthCodeTable(codeCount, codeSymbols, codeMaxLen, codeTable);
    const unsigned codeMask = (1u << codeMaxLen) - 1;
    b.Refill();
    if (codeTable[b.buf & codeMask].previousMask)  // a repeat of the length before the first
        return false;
    // The lengths of both codes come in one sequence (a repeat may run from one into
    // the other); each symbol with a length goes to its code's list of that length,
    // so the symbols are in canonical order without a sort and unused ones cost
    // nothing.
    ListStarts at = kListStarts;
    const unsigned total = nlen + ndist;
    unsigned i = 0, prev = 0;
    ReadLengths(b, codeTable, codeMask, &t.litSymbols[0][0], at.lit, 0, nlen, i, prev);
    if (i > nlen && prev) {  // the last repeat ran on into the distance code's lengths
        const unsigned over = std::min(i, total) - nlen;
        at.lit[prev] = uint16_t(at.lit[prev] - (i - nlen));
        for (unsigned k = 0; k < over; ++k)
            (&t.distSymbols[0][0])[at.dist[prev]++] = uint16_t(k);
    }
    ReadLengths(b, codeTable, codeMask, &t.distSymbols[0][0], at.dist, nlen, total, i, prev);
    if (i != total)  // a repeat ran past the last length
        return false;
    reader = b;
    for (unsigned len = 0; len <= kMaxCodeBits; ++len) {
        t.litCount[len] = uint16_t(at.lit[len] - kListStarts.lit[len]);
        t.distCount[len] = uint16_t(at.dist[len] - kListStarts.dist[len]);
    }
    const unsigned litMaxLen = CompleteCodeMaxLength(t.litCount);
    distMaxLen = CompleteCodeMaxLength(t.distCount);
    if (!litMaxLen || !distMaxLen || !HasCode(t.litCount, t.litSymbols, 256))
        return false;
    litBits = FillTable(t.litCount, &t.litSymbols[0][0], base::kInflateLitListSize, litMaxLen, kSymbols.lit,
                        kLitRootBits, t.lit, base::kInflateLitTableSize);
    return litBits != 0;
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
            result = DecodeBlock(b, sink, out, pause, f.lit, f.litBits, f.dist, f.distBits, nullptr, 0);
        } else if (type == 2) {
            unsigned litBits = 0, distMaxLen = 0;
            if (!ReadDynamicHeader(b, t, litBits, distMaxLen))
                return base::kInflateNotTaken;
            result = DecodeBlock(b, sink, out, pause, t.lit, litBits, t.dist, 0, &t, distMaxLen);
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

unsigned char g_inflateNoRoom;  // a valid output address for a zero-length destination

}  // namespace

uint32_t base::Adler32(uint32_t adler, const uint8_t* data, size_t length)
{
    constexpr uint32_t kModulus = 65521;
    constexpr size_t kMaxRun = 5552;  // the most bytes the sums take before they must be reduced
    uint32_t a = adler & 0xFFFF, b = adler >> 16;
    while (length) {
        size_t n = std::min(length, kMaxRun);
        length -= n;
#if defined(__SSE2__)
        // Sixteen bytes x0..x15 at a time: a grows by their sum, b by 16 a and
        // the sum of (16 - i) xi; the sums of the a's before each piece are kept
        // apart (before) and weighed by 16 at the end.
        if (const size_t pieces = n / 16) {
            const __m128i zero = _mm_setzero_si128();
            const __m128i weightsLow = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
            const __m128i weightsHigh = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
            __m128i sums = zero, before = zero, weighted = zero;
            for (size_t i = 0; i < pieces; ++i, data += 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
                before = _mm_add_epi32(before, sums);
                sums = _mm_add_epi32(sums, _mm_sad_epu8(v, zero));
                weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), weightsLow));
                weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), weightsHigh));
            }
            const auto total = [](__m128i v) {
                v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
                v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1));
                return uint32_t(_mm_cvtsi128_si32(v));
            };
            b += uint32_t(16 * pieces) * a + 16 * total(before) + total(weighted);
            a += total(sums);
            n -= 16 * pieces;
        }
#endif
        for (; n > 0; --n) {
            a += *data++;
            b += a;
        }
        a %= kModulus;
        b %= kModulus;
    }
    return b << 16 | a;
}

int base::InflateInto(InflateTables& tables, const uint8_t* source, uint32_t sourceLen, uint8_t* dest,
                      uint32_t capacity, uint32_t& produced)
{
    uint8_t* start = dest ? dest : &g_inflateNoRoom;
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
    uint8_t* out = dest ? dest : &g_inflateNoRoom;
    ZeroRunSink sink{coded, coded + codedCapacity, coded, &zeroRun, out, dest ? capacity : 0};
    uint8_t* end = coded;
    const int r = Expand(tables, source, sourceLen, sink, sink.NextPause(coded), end);
    produced = uint32_t(sink.pos);
    return r;
}
