#include "base/compress/deflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/compress/compress.h"
#include "base/compress/inflate.h"

namespace {

constexpr int kLiterals = 256;
constexpr int kEndBlock = 256;
constexpr int kLCodes = 286;  // literals, the end code and 29 length codes
constexpr int kDCodes = 30;
constexpr int kBLCodes = 19;
constexpr int kHeapSize = 2 * kLCodes + 1;
constexpr int kMaxBits = 15;
constexpr int kMaxBLBits = 7;
constexpr int kRep3To6 = 16;      // repeat the previous length 3-6 times (2 bits)
constexpr int kRepZ3To10 = 17;    // a run of 3-10 zero lengths (3 bits)
constexpr int kRepZ11To138 = 18;  // a run of 11-138 zero lengths (7 bits)
constexpr uint32_t kMinMatch = 3;
constexpr uint32_t kMaxMatch = 258;
constexpr uint32_t kTooFar = 4096;  // a match of 3 bytes farther back than this is not taken
constexpr uint32_t kWindowSize = 32768;
constexpr uint32_t kMaxDist = kWindowSize - (kMaxMatch + kMinMatch + 1);

constexpr uint8_t kExtraLengthBits[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                          2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint8_t kExtraDistBits[kDCodes] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t kExtraBLBits[kBLCodes] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};
// The order in which the code-length code's lengths are sent.
constexpr uint8_t kBLOrder[kBLCodes] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The lazy-matching settings of a level.
struct LevelConfig {
    uint16_t goodLength;  // the chain is cut to a quarter behind a match this long
    uint16_t maxLazy;     // no better match is looked for behind one this long
    uint16_t niceLength;  // a match this long ends the search
    uint16_t maxChain;    // chain entries looked at
};
constexpr LevelConfig kLevels[10] = {{0, 0, 0, 0},         {0, 0, 0, 0},        {0, 0, 0, 0},      {0, 0, 0, 0},
                                     {4, 4, 16, 16},       {8, 16, 32, 32},     {8, 16, 128, 128}, {8, 32, 128, 256},
                                     {32, 128, 258, 1024}, {32, 258, 258, 4096}};

// The bytes with their bits in reverse order.
constexpr std::array<uint8_t, 256> kReversedBytes = [] {
    std::array<uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
        int r = 0;
        for (int i = 0; i < 8; ++i)
            r |= ((b >> i) & 1) << (7 - i);
        t[size_t(b)] = uint8_t(r);
    }
    return t;
}();

// The low `length` bits of code (0 to 16) in reverse order.
uint16_t Reverse(uint32_t code, int length)
{
    const uint32_t r = uint32_t(kReversedBytes[code & 0xFF]) << 8 | kReversedBytes[(code >> 8) & 0xFF];
    return uint16_t(r >> (16 - length));
}

// The fixed tables of the format, built once.
struct Static {
    uint8_t lengthCode[256];                     // match length - 3 -> length code (0..28)
    uint8_t distCode[base::kDeflateShortLimit];  // distance - 1 -> distance code
    uint16_t baseLength[29];
    uint16_t baseDist[kDCodes];
    uint16_t litCode[288];
    uint8_t litLen[288];
    uint16_t distCodeBits[kDCodes];  // the fixed distance codes (5 bits each)

    Static()
    {
        uint32_t length = 0;
        for (int code = 0; code < 28; ++code) {
            baseLength[code] = uint16_t(length);
            for (uint32_t k = 0; k < (1u << kExtraLengthBits[code]); ++k)
                lengthCode[length++] = uint8_t(code);
        }
        // A length of 258 has a code of its own; 257 stays with code 27.
        lengthCode[255] = 28;
        baseLength[28] = 0;
        uint32_t dist = 0;
        for (int code = 0; code < kDCodes; ++code) {
            baseDist[code] = uint16_t(dist);
            for (uint32_t k = 0; k < (1u << kExtraDistBits[code]); ++k, ++dist)
                if (dist < base::kDeflateShortLimit)
                    distCode[dist] = uint8_t(code);
        }
        uint16_t count[kMaxBits + 1] = {};
        for (int n = 0; n < 288; ++n) {
            litLen[n] = n < 144 ? 8 : n < 256 ? 9 : n < 280 ? 7 : 8;
            ++count[litLen[n]];
        }
        uint16_t next[kMaxBits + 1] = {};
        uint32_t code = 0;
        for (int bits = 1; bits <= kMaxBits; ++bits) {
            code = (code + count[bits - 1]) << 1;
            next[bits] = uint16_t(code);
        }
        for (int n = 0; n < 288; ++n)
            litCode[n] = Reverse(next[litLen[n]]++, litLen[n]);
        for (int n = 0; n < kDCodes; ++n)
            distCodeBits[n] = Reverse(uint32_t(n), 5);
    }
};

const Static& Tables()
{
    static const Static tables;
    return tables;
}

constexpr uint32_t kPastTheHeap = ~uint32_t(0);  // larger than every key

// One Huffman tree: frequencies, code lengths and codes of its symbols, and the
// inner nodes built on them (numbered from the symbol count on).
struct Tree {
    uint32_t freq[kHeapSize];
    uint32_t key[kHeapSize];  // frequency << 16 | depth: the heap's order in one compare
    uint16_t len[kHeapSize];
    uint16_t code[kHeapSize];
    uint16_t dad[kHeapSize];
    int maxCode;
    uint16_t used[kLCodes];  // the symbols in the tree, in increasing order
    int usedCount;
    uint16_t blCount[kMaxBits + 1];  // the symbols of each code length
};

// A run of equal code lengths of neighbouring symbols.
struct LengthRun {
    uint16_t length;
    uint16_t count;
};

// Counts `count` more of symbol n in the tree.
void Count(Tree& t, int n, uint32_t count = 1) { t.freq[n] += count; }

// Clears the tree's counts of symbols [0, elems).
void ClearCounts(Tree& t, int elems) { std::fill(t.freq, t.freq + elems, 0u); }

constexpr int kUsedWords = (kLCodes + 63) / 64;

// Sets bit n of used[n / 64] (cleared by the caller) for each symbol n below elems
// counted at least once (sixteen frequencies to a compare where the processor has
// the instructions).
void UsedSymbols(const Tree& t, int elems, uint64_t (&used)[kUsedWords])
{
    int n = 0;
#if defined(__SSE2__)
    static_assert(kHeapSize >= kUsedWords * 64, "the last group reads inner nodes' frequencies, masked off");
    const __m128i zero = _mm_setzero_si128();
    for (; n < elems; n += 16) {
        auto zeros = [&](int at) {
            return _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t.freq + n + at)), zero);
        };
        const __m128i bytes =
            _mm_packs_epi16(_mm_packs_epi32(zeros(0), zeros(4)), _mm_packs_epi32(zeros(8), zeros(12)));
        const uint64_t counted = uint64_t(~uint32_t(_mm_movemask_epi8(bytes)) & 0xFFFFu);
        used[n >> 6] |= counted << (n & 63);
    }
    if (elems & 63)
        used[elems >> 6] &= (uint64_t(1) << (elems & 63)) - 1;
#else
    for (; n < elems; ++n)
        used[n >> 6] |= uint64_t(t.freq[n] != 0) << (n & 63);
#endif
}

// The description of a tree's symbols.
struct TreeKind {
    int elems;
    int maxLength;
    const uint8_t* extra;  // extra bits of the symbols from extraBase on
    int extraBase;
    const uint8_t* fixedLen;  // the lengths of the fixed code, or null
    int fixedDistLen;         // with no fixedLen: the one length of the fixed code (0: none)
};

}  // namespace

struct base::DeflateWork {
    uint8_t window[kDeflateShortLimit + kMaxMatch + 16];  // the source, zeros behind it
    uint16_t head[1 << 16];                               // the last position of each hash
    uint16_t prev[kDeflateShortLimit];                    // the position before, of the same hash
    uint16_t hashes[kDeflateShortLimit];                  // the hash of the three bytes at each position
    uint16_t symDist[kDeflateShortLimit];                 // 0 for a literal
    uint8_t symLc[kDeflateShortLimit];                    // the literal, or the match length - 3
    uint32_t symCount;

    Tree lit, dist, bl;
    int heap[kHeapSize];
    uint32_t heapKey[kHeapSize + 1];  // the keys of heap[1, heapLen], kPastTheHeap behind them
    int heapLen, heapMax;
    uint64_t optLen, staticLen;
    LengthRun litRuns[kLCodes], distRuns[kDCodes];
    int litRunCount, distRunCount;

    uint8_t out[kDeflateShortLimit + 64];
    uint32_t outLen;
    uint64_t bits;
    int bitCount;

    // ---- The bit writer ----
    void Send(uint32_t value, int length)
    {
        bits |= uint64_t(value) << bitCount;
        bitCount += length;
        if (bitCount >= 32) {
            for (int k = 0; k < 4; ++k)
                out[outLen++] = uint8_t(bits >> (8 * k));
            bits >>= 32;
            bitCount -= 32;
        }
    }
    void Windup()
    {
        while (bitCount > 0) {
            out[outLen++] = uint8_t(bits);
            bits >>= 8;
            bitCount -= 8;
        }
        bits = 0;
        bitCount = 0;
    }
    void SendCode(int symbol, const Tree& t) { Send(t.code[symbol], t.len[symbol]); }

    // ---- Tree building ----
    void DownHeap(int k)
    {
        const int v = heap[k];
        const uint32_t vk = heapKey[k];
        int j = k << 1;
        while (j <= heapLen) {
            // The right child when it is no larger (the key past the end is the
            // largest): chosen without a jump.
            j += heapKey[j + 1] <= heapKey[j];
            if (vk <= heapKey[j])
                break;
            heap[k] = heap[j];
            heapKey[k] = heapKey[j];
            k = j;
            j <<= 1;
        }
        heap[k] = v;
        heapKey[k] = vk;
    }

    void BuildTree(Tree& t, const TreeKind& kind)
    {
        heapLen = 0;
        heapMax = kHeapSize;
        int maxCode = -1;
        std::fill(t.len, t.len + kind.elems, uint16_t(0));
        uint64_t usedBits[kUsedWords] = {};
        UsedSymbols(t, kind.elems, usedBits);
        for (int word = 0; word * 64 < kind.elems; ++word) {
            for (uint64_t bits = usedBits[word]; bits != 0; bits &= bits - 1) {
                const int n = word * 64 + std::countr_zero(bits);
                heap[++heapLen] = maxCode = n;
                t.key[n] = t.freq[n] << 16;
            }
        }
        const int usedCount = heapLen;
        // At least two codes, so that a code of one symbol has a bit.
        while (heapLen < 2) {
            const int node = maxCode < 2 ? ++maxCode : 0;
            heap[++heapLen] = node;
            t.freq[node] = 1;
            t.key[node] = 1u << 16;
            --optLen;
            if (kind.fixedLen)
                staticLen -= kind.fixedLen[node];
            else
                staticLen -= uint64_t(kind.fixedDistLen);
        }
        t.maxCode = maxCode;
        t.usedCount = heapLen;
        for (int k = 1; k <= heapLen; ++k) {
            t.used[k - 1] = uint16_t(heap[k]);
            heapKey[k] = t.key[heap[k]];
        }
        if (heapLen != usedCount)
            std::sort(t.used, t.used + t.usedCount);  // a symbol added above comes last
        heapKey[heapLen + 1] = kPastTheHeap;
        for (int k = heapLen / 2; k >= 1; --k)
            DownHeap(k);
        int node = kind.elems;
        do {
            const int n = heap[1];
            heap[1] = heap[heapLen];
            heapKey[1] = heapKey[heapLen];
            heapKey[heapLen--] = kPastTheHeap;
            DownHeap(1);
            const int m = heap[1];
            heap[--heapMax] = n;
            heap[--heapMax] = m;
            t.freq[node] = t.freq[n] + t.freq[m];
            const uint32_t depth = (std::max(t.key[n] & 0xFFFF, t.key[m] & 0xFFFF) + 1) & 0xFF;
            t.key[node] = (t.freq[node] << 16) | depth;
            t.dad[n] = t.dad[m] = uint16_t(node);
            heap[1] = node;
            heapKey[1] = t.key[node];
            ++node;
            DownHeap(1);
        } while (heapLen >= 2);
        heap[--heapMax] = heap[1];
        BitLengths(t, kind);
    }

    // The code lengths from the tree, cut to the kind's longest length as zlib cuts
    // them, with the block's sizes in bits.
    void BitLengths(Tree& t, const TreeKind& kind)
    {
        t.len[heap[heapMax]] = 0;
        int overflow = 0;
        for (int h = heapMax + 1; h < kHeapSize; ++h) {
            const int n = heap[h];
            const int bits = t.len[t.dad[n]] + 1;
            overflow += bits > kind.maxLength;
            t.len[n] = uint16_t(std::min(bits, kind.maxLength));
        }
        uint16_t* blCount = t.blCount;
        std::fill(blCount, blCount + kMaxBits + 1, uint16_t(0));
        for (int u = 0; u < t.usedCount; ++u) {
            const int n = t.used[u];
            const uint32_t bits = t.len[n];
            ++blCount[bits];
            const uint32_t xbits = n >= kind.extraBase ? kind.extra[n - kind.extraBase] : 0;
            const uint64_t f = t.freq[n];
            optLen += f * (bits + xbits);
            if (kind.fixedLen)
                staticLen += f * (kind.fixedLen[n] + xbits);
            else if (kind.fixedDistLen)
                staticLen += f * (uint32_t(kind.fixedDistLen) + xbits);
        }
        int h = kHeapSize;
        if (overflow == 0)
            return;
        do {
            int bits = kind.maxLength - 1;
            while (blCount[bits] == 0)
                --bits;
            --blCount[bits];
            blCount[bits + 1] = uint16_t(blCount[bits + 1] + 2);
            --blCount[kind.maxLength];
            overflow -= 2;
        } while (overflow > 0);
        for (int bits = kind.maxLength; bits != 0; --bits) {
            int n = blCount[bits];
            while (n != 0) {
                const int m = heap[--h];
                if (m > t.maxCode)
                    continue;
                if (t.len[m] != bits) {
                    optLen += (uint64_t(bits) - t.len[m]) * t.freq[m];
                    t.len[m] = uint16_t(bits);
                }
                --n;
            }
        }
    }

    // The codes of the tree's symbols from its code lengths (wanted only when the
    // block is sent with its own trees).
    static void Codes(Tree& t)
    {
        uint16_t next[kMaxBits + 1];
        uint32_t code = 0;
        for (int bits = 1; bits <= kMaxBits; ++bits) {
            code = (code + t.blCount[bits - 1]) << 1;
            next[bits] = uint16_t(code);
        }
        for (int u = 0; u < t.usedCount; ++u) {
            const int n = t.used[u];
            t.code[n] = Reverse(next[t.len[n]]++, t.len[n]);
        }
    }

    // The runs of equal code lengths of symbols [0, maxCode], found from the
    // tree's symbols in increasing order: the symbols between two of them have no
    // code (length 0), and every symbol of the tree has a length of at least 1.
    static int FindRuns(const Tree& t, LengthRun* runs)
    {
        int count = 0;
        int next = 0;  // the symbol after the last one placed in a run
        for (int u = 0; u < t.usedCount; ++u) {
            const int n = t.used[u];
            const uint16_t length = t.len[n];
            if (n != next)
                runs[count++] = LengthRun{0, uint16_t(n - next)};
            else if (count != 0 && runs[count - 1].length == length) {
                ++runs[count - 1].count;
                next = n + 1;
                continue;
            }
            runs[count++] = LengthRun{length, 1};
            next = n + 1;
        }
        return count;
    }

    // Counts (send false) or writes (send true) the runs of code lengths in the
    // code-length code: a run of zeros in pieces of 138 (code 18) and a rest (18,
    // 17, or single zeros below 3); a run of another length as its first piece of
    // up to 7 (the length and a repeat, or single lengths below 4), then pieces of
    // up to 6 (a repeat, or single lengths below 3).
    template <bool send>
    void LengthRuns(const LengthRun* runs, int runCount)
    {
        auto code = [&](int symbol, uint32_t extra, int extraBits) {
            if (send) {
                SendCode(symbol, bl);
                if (extraBits)
                    Send(extra, extraBits);
            } else {
                Count(bl, symbol);
            }
        };
        auto singles = [&](int length, uint32_t count) {
            if (send)
                for (uint32_t k = 0; k < count; ++k)
                    SendCode(length, bl);
            else
                Count(bl, length, count);
        };
        for (int r = 0; r < runCount; ++r) {
            const uint16_t v = runs[r].length;
            uint32_t run = runs[r].count;
            if (v == 0) {
                for (; run >= 138; run -= 138)
                    code(kRepZ11To138, 138 - 11, 7);
                if (run >= 11)
                    code(kRepZ11To138, run - 11, 7);
                else if (run >= 3)
                    code(kRepZ3To10, run - 3, 3);
                else
                    singles(0, run);
                continue;
            }
            const uint32_t first = std::min<uint32_t>(run, 7);
            if (first >= 4) {
                singles(v, 1);
                code(kRep3To6, first - 1 - 3, 2);
            } else {
                singles(v, first);
            }
            for (run -= first; run >= 6; run -= 6)
                code(kRep3To6, 6 - 3, 2);
            if (run >= 3)
                code(kRep3To6, run - 3, 2);
            else
                singles(v, run);
        }
    }

    // ---- Matching ----
    uint32_t hashShift, hashMask;

    // The hashes of positions [0, n - 2).
    void Hashes(uint32_t n)
    {
        const uint32_t shift = hashShift, mask = hashMask;
        uint32_t p = 0;
#if defined(__SSE2__)
        // Eight at a time in 16-bit lanes: the mask keeps at most 16 bits, so the
        // bits shifted out of a lane are bits the mask drops.
        const __m128i zero = _mm_setzero_si128();
        const __m128i lanes = _mm_set1_epi16(short(mask));
        const __m128i one = _mm_cvtsi32_si128(int(shift)), two = _mm_cvtsi32_si128(int(2 * shift));
        for (; p + 8 + kMinMatch - 1 <= n; p += 8) {
            auto at = [&](uint32_t q) {
                return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(window + q)), zero);
            };
            const __m128i h =
                _mm_xor_si128(_mm_xor_si128(_mm_sll_epi16(at(p), two), _mm_sll_epi16(at(p + 1), one)), at(p + 2));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(hashes + p), _mm_and_si128(h, lanes));
        }
#endif
        for (; p + kMinMatch <= n; ++p)
            hashes[p] = uint16_t(
                ((uint32_t(window[p]) << (2 * shift)) ^ (uint32_t(window[p + 1]) << shift) ^ window[p + 2]) & mask);
    }
    // Puts position p in front of its hash chain; the position that was there.
    uint32_t Insert(uint32_t p)
    {
        const uint32_t h = hashes[p];
        const uint32_t before = head[h];
        prev[p] = uint16_t(before);
        head[h] = uint16_t(p);
        return before;
    }

    // The length of the common start of the bytes at a and b, at most kMaxMatch.
    uint32_t Common(uint32_t a, uint32_t b) const
    {
        uint32_t len = 0;
        while (len < kMaxMatch) {
            uint64_t x, y;
            std::memcpy(&x, window + a + len, 8);
            std::memcpy(&y, window + b + len, 8);
            if (x != y) {
                const uint64_t d = x ^ y;
                len +=
                    uint32_t(std::endian::native == std::endian::little ? std::countr_zero(d) : std::countl_zero(d)) /
                    8;
                break;
            }
            len += 8;
        }
        return std::min(len, kMaxMatch);
    }

    // ---- Symbols ----
    void Literal(uint8_t c)
    {
        symDist[symCount] = 0;
        symLc[symCount++] = c;
        Count(lit, c);
    }
    void Match(uint32_t distance, uint32_t lengthLess3)
    {
        const Static& s = Tables();
        symDist[symCount] = uint16_t(distance);
        symLc[symCount++] = uint8_t(lengthLess3);
        Count(lit, s.lengthCode[lengthLess3] + kLiterals + 1);
        Count(dist, s.distCode[distance - 1]);
    }

    void CompressBlock(const uint16_t* litCode, const uint8_t* litLen8, const uint16_t* litLen16,
                       const uint16_t* distCodes, const uint16_t* distLens, int fixedDistLen)
    {
        const Static& s = Tables();
        auto sendLit = [&](int symbol) { Send(litCode[symbol], litLen8 ? litLen8[symbol] : litLen16[symbol]); };
        for (uint32_t i = 0; i < symCount; ++i) {
            const uint32_t d = symDist[i];
            const uint32_t lc = symLc[i];
            if (d == 0) {
                sendLit(int(lc));
                continue;
            }
            const int code = s.lengthCode[lc];
            sendLit(code + kLiterals + 1);
            if (kExtraLengthBits[code])
                Send(lc - s.baseLength[code], kExtraLengthBits[code]);
            const int dcode = s.distCode[d - 1];
            Send(distCodes[dcode], distLens ? distLens[dcode] : fixedDistLen);
            if (kExtraDistBits[dcode])
                Send(d - 1 - s.baseDist[dcode], kExtraDistBits[dcode]);
        }
        sendLit(kEndBlock);
    }
};

base::DeflateWork* base::NewDeflateWork()
{
    auto* w = new DeflateWork;
    std::memset(w->head, 0, sizeof w->head);
    for (Tree* t : {&w->lit, &w->dist, &w->bl})
        std::memset(t, 0, sizeof *t);  // the symbol scan reads a few inner nodes' frequencies too
    Tables();
    return w;
}

void base::DeleteDeflateWork(DeflateWork* work) { delete work; }

int base::DeflateShort(DeflateWork& w, int level, int memLevel, const uint8_t* source, uint32_t n, uint8_t* dest,
                       uint32_t capacity, uint32_t& produced)
{
    if (level == -1)
        level = 6;
    if (level < 4 || level > 9 || memLevel < 1 || memLevel > 9 || n == 0 || n > kDeflateShortLimit ||
        uint64_t(n) + 2 > (uint64_t(1) << (memLevel + 6)))
        return kDeflateNotTaken;
    const LevelConfig cfg = kLevels[level];
    const uint32_t hashBits = uint32_t(memLevel) + 7;
    w.hashShift = (hashBits + kMinMatch - 1) / kMinMatch;
    w.hashMask = (1u << hashBits) - 1;

    std::memcpy(w.window, source, n);
    std::memset(w.window + n, 0, kMaxMatch + 16);
    ClearCounts(w.lit, kLCodes);
    ClearCounts(w.dist, kDCodes);
    ClearCounts(w.bl, kBLCodes);
    Count(w.lit, kEndBlock);
    w.symCount = 0;
    w.Hashes(n);

    // Lazy matching: a match is taken only when the next position does not start
    // a longer one.
    uint32_t strstart = 0, lookahead = n;
    uint32_t matchLength = kMinMatch - 1, prevLength = kMinMatch - 1;
    uint32_t matchStart = 0, prevMatch = 0;
    bool matchAvailable = false;
    auto longestMatch = [&](uint32_t cur) {
        uint32_t chain = cfg.maxChain;
        uint32_t bestLen = prevLength;
        uint32_t nice = cfg.niceLength;
        const uint32_t limit = strstart > kMaxDist ? strstart - kMaxDist : 0;
        if (prevLength >= cfg.goodLength)
            chain >>= 2;
        if (nice > lookahead)
            nice = lookahead;
        const uint8_t* scan = w.window + strstart;
        do {
            const uint8_t* match = w.window + cur;
            if (match[bestLen] != scan[bestLen] || match[bestLen - 1] != scan[bestLen - 1] || match[0] != scan[0] ||
                match[1] != scan[1])
                continue;
            const uint32_t len = w.Common(cur, strstart);
            if (len > bestLen) {
                matchStart = cur;
                bestLen = len;
                if (len >= nice)
                    break;
            }
        } while ((cur = w.prev[cur]) > limit && --chain != 0);
        return bestLen <= lookahead ? bestLen : lookahead;
    };
    while (lookahead != 0) {
        uint32_t hashHead = 0;
        if (lookahead >= kMinMatch)
            hashHead = w.Insert(strstart);
        prevLength = matchLength;
        prevMatch = matchStart;
        matchLength = kMinMatch - 1;
        if (hashHead != 0 && prevLength < cfg.maxLazy && strstart - hashHead <= kMaxDist) {
            matchLength = longestMatch(hashHead);
            if (matchLength <= 5 && matchLength == kMinMatch && strstart - matchStart > kTooFar)
                matchLength = kMinMatch - 1;
        }
        if (prevLength >= kMinMatch && matchLength <= prevLength) {
            const uint32_t maxInsert = strstart + lookahead - kMinMatch;
            w.Match(strstart - 1 - prevMatch, prevLength - kMinMatch);
            lookahead -= prevLength - 1;
            prevLength -= 2;
            do {
                if (++strstart <= maxInsert)
                    w.Insert(strstart);
            } while (--prevLength != 0);
            matchAvailable = false;
            matchLength = kMinMatch - 1;
            ++strstart;
        } else if (matchAvailable) {
            w.Literal(w.window[strstart - 1]);
            ++strstart;
            --lookahead;
        } else {
            matchAvailable = true;
            ++strstart;
            --lookahead;
        }
    }
    if (matchAvailable)
        w.Literal(w.window[strstart - 1]);
    // The hash heads go back to empty for the next source: those of its
    // positions, or the whole table of this memLevel where that is fewer stores.
    if ((w.hashMask + 1) / 16 < n) {
        std::memset(w.head, 0, (size_t(w.hashMask) + 1) * sizeof w.head[0]);
    } else {
        for (uint32_t p = 0; p + kMinMatch <= n; ++p)
            w.head[w.hashes[p]] = 0;
    }

    // One block for the whole source: stored, fixed or dynamic, whichever is
    // shortest, as zlib weighs them.
    const Static& s = Tables();
    w.optLen = w.staticLen = 0;
    w.BuildTree(w.lit, TreeKind{kLCodes, kMaxBits, kExtraLengthBits, kLiterals + 1, s.litLen, 0});
    w.BuildTree(w.dist, TreeKind{kDCodes, kMaxBits, kExtraDistBits, 0, nullptr, 5});
    w.litRunCount = DeflateWork::FindRuns(w.lit, w.litRuns);
    w.distRunCount = DeflateWork::FindRuns(w.dist, w.distRuns);
    w.LengthRuns<false>(w.litRuns, w.litRunCount);
    w.LengthRuns<false>(w.distRuns, w.distRunCount);
    w.BuildTree(w.bl, TreeKind{kBLCodes, kMaxBLBits, kExtraBLBits, 0, nullptr, 0});
    int maxBLIndex = kBLCodes - 1;
    for (; maxBLIndex >= 3; --maxBLIndex)
        if (w.bl.len[kBLOrder[maxBLIndex]] != 0)
            break;
    w.optLen += 3 * (uint64_t(maxBLIndex) + 1) + 5 + 5 + 4;
    uint64_t optLenb = (w.optLen + 3 + 7) >> 3;
    const uint64_t staticLenb = (w.staticLen + 3 + 7) >> 3;
    if (staticLenb <= optLenb)
        optLenb = staticLenb;

    // The zlib header of the level (window 32 KiB, no dictionary).
    const uint32_t levelFlags = level < 6 ? 1 : level == 6 ? 2 : 3;
    uint32_t header = (8u + ((15u - 8u) << 4)) << 8 | (levelFlags << 6);
    header += 31 - header % 31;
    w.outLen = 0;
    w.bits = 0;
    w.bitCount = 0;
    w.out[w.outLen++] = uint8_t(header >> 8);
    w.out[w.outLen++] = uint8_t(header);
    if (uint64_t(n) + 4 <= optLenb) {
        w.Send(1, 3);  // stored, last
        w.Windup();
        w.out[w.outLen++] = uint8_t(n);
        w.out[w.outLen++] = uint8_t(n >> 8);
        w.out[w.outLen++] = uint8_t(~n);
        w.out[w.outLen++] = uint8_t(~n >> 8);
        std::memcpy(w.out + w.outLen, source, n);
        w.outLen += n;
    } else if (staticLenb == optLenb) {
        w.Send(3, 3);  // fixed, last
        w.CompressBlock(s.litCode, s.litLen, nullptr, s.distCodeBits, nullptr, 5);
    } else {
        w.Send(5, 3);  // dynamic, last
        DeflateWork::Codes(w.lit);
        DeflateWork::Codes(w.dist);
        DeflateWork::Codes(w.bl);
        const int lcodes = w.lit.maxCode + 1, dcodes = w.dist.maxCode + 1, blcodes = maxBLIndex + 1;
        w.Send(uint32_t(lcodes - 257), 5);
        w.Send(uint32_t(dcodes - 1), 5);
        w.Send(uint32_t(blcodes - 4), 4);
        for (int rank = 0; rank < blcodes; ++rank)
            w.Send(w.bl.len[kBLOrder[rank]], 3);
        w.LengthRuns<true>(w.litRuns, w.litRunCount);
        w.LengthRuns<true>(w.distRuns, w.distRunCount);
        w.CompressBlock(w.lit.code, nullptr, w.lit.len, w.dist.code, w.dist.len, 0);
    }
    w.Windup();
    const uint32_t adler = Adler32(1, source, n);
    for (int k = 3; k >= 0; --k)
        w.out[w.outLen++] = uint8_t(adler >> (8 * k));

    if (w.outLen > capacity || !dest)
        return kZipCompressShort;
    std::memcpy(dest, w.out, w.outLen);
    produced = w.outLen;
    return kZipOk;
}
