#include "base/compress/inflate.h"

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "base/compress/compress.h"
#include "base/compress/inflate_fuzz_entry.h"
#include "base/compress/zerorun_test_codec.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes a deflate stream bit by bit, lowest bit first, as the format packs it.
class BitWriter {
public:
    BitWriter() { bytes_ = {0x78, 0x9C}; }
    void Put(uint32_t value, unsigned bits)
    {
        for (unsigned i = 0; i < bits; ++i) {
            if (used_ == 0)
                bytes_.push_back(0);
            bytes_.back() |= uint8_t(((value >> i) & 1u) << used_);
            used_ = (used_ + 1) & 7;
        }
    }
    // A Huffman code goes out from its highest bit.
    void Code(uint32_t code, unsigned bits)
    {
        for (unsigned i = bits; i-- > 0;)
            Put((code >> i) & 1u, 1);
    }
    void FixedBlock(bool last)
    {
        Put(last ? 1 : 0, 1);
        Put(1, 2);
    }
    void Literal(uint8_t v) { v < 144 ? Code(0x30u + v, 8) : Code(0x190u + (v - 144u), 9); }
    void Symbol(unsigned sym) { sym < 280 ? Code(sym - 256, 7) : Code(0xC0 + (sym - 280), 8); }
    void Distance(unsigned sym) { Code(sym, 5); }
    void Align() { used_ = 0; }
    void Bytes8(const Bytes& b)
    {
        Align();
        bytes_.insert(bytes_.end(), b.begin(), b.end());
    }
    // The check value of `content`, after the last block.
    void Trailer(const Bytes& content)
    {
        const uint32_t a = uint32_t(adler32(1, content.data(), uInt(content.size())));
        Bytes8({uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a)});
    }
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
    unsigned used_ = 0;
};

// "a" and then three more by a match one byte back: "aaaa".
BitWriter FourAs()
{
    BitWriter w;
    w.FixedBlock(true);
    w.Literal('a');
    w.Symbol(257);  // length 3
    w.Distance(0);  // distance 1
    w.Symbol(256);
    return w;
}

// A last dynamic block holding "ababa" ("ab", then three bytes from two back): the
// literal/length code gives 'a', 'b', the end and length 3 two bits each; the
// distances' code lengths are given (distance symbol 1, two back, goes out as the
// one-bit code distanceCode); the code-length code gives the lengths 0 to 15 four
// bits each, so each length goes out as its value.
BitWriter Ababa(const std::vector<unsigned>& distanceLengths, unsigned distanceCode = 1, bool endCode = true)
{
    std::vector<unsigned> lengths(258, 0);
    lengths['a'] = lengths['b'] = lengths[257] = 2;
    lengths[256] = endCode ? 2 : 0;
    lengths.insert(lengths.end(), distanceLengths.begin(), distanceLengths.end());
    BitWriter w;
    w.Put(1, 1);
    w.Put(2, 2);
    w.Put(258 - 257, 5);
    w.Put(unsigned(distanceLengths.size()) - 1, 5);
    w.Put(19 - 4, 4);
    for (const unsigned sym : {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15})
        w.Put(sym < 16 ? 4 : 0, 3);
    for (const unsigned len : lengths)
        w.Code(len, 4);
    w.Code(0, 2);                // 'a'
    w.Code(1, 2);                // 'b'
    w.Code(endCode ? 3 : 2, 2);  // length 3
    w.Code(distanceCode, 1);     // distance 2
    w.Code(endCode ? 2 : 0, 2);
    return w;
}

// The own expander's outcome is zlib's: result, length and every destination byte.
void ExpectSame(const fuzz_inflate::Outcome& own, const fuzz_inflate::Outcome& zlib)
{
    EXPECT_EQ(own.result, zlib.result);
    EXPECT_EQ(own.length, zlib.length);
    EXPECT_EQ(own.dest, zlib.dest);
}

struct HandCase {
    const char* name;
    Bytes stream;
    uint32_t capacity;
    int result;
    std::string decoded;  // the bytes the destination holds
};

std::vector<HandCase> HandCases()
{
    std::vector<HandCase> cases;
    BitWriter good = FourAs();
    good.Trailer({'a', 'a', 'a', 'a'});
    cases.push_back({"sound", good.bytes(), 4, base::kZipOk, "aaaa"});
    cases.push_back({"destination one short", good.bytes(), 3, base::kZipDestinationFull, "aaa"});
    cases.push_back({"destination one more", good.bytes(), 5, base::kZipOk, "aaaa"});
    cases.push_back({"no destination", good.bytes(), 0, base::kZipDestinationFull, ""});

    BitWriter badTrailer = FourAs();
    badTrailer.Trailer({'a', 'a', 'a', 'b'});
    cases.push_back({"bad trailer", badTrailer.bytes(), 4, base::kZipErrData, "aaaa"});
    // One byte past the destination and then the end: the check decides, as zlib's
    // does; two bytes past it the destination is full before the check.
    cases.push_back({"bad trailer, destination one short", badTrailer.bytes(), 3, base::kZipErrData, "aaa"});
    cases.push_back({"bad trailer, destination two short", badTrailer.bytes(), 2, base::kZipDestinationFull, "aa"});

    Bytes cut = good.bytes();
    cut.resize(cut.size() - 2);
    cases.push_back({"cut in the trailer", cut, 4, base::kZipInputEnded, "aaaa"});
    cases.push_back({"header only", Bytes{0x78, 0x9C}, 4, base::kZipNoOutput, ""});
    cases.push_back({"empty", Bytes{}, 4, base::kZipNoOutput, ""});

    BitWriter tooFar;
    tooFar.FixedBlock(true);
    tooFar.Literal('a');
    tooFar.Symbol(257);
    tooFar.Distance(1);  // distance 2, one byte written
    tooFar.Symbol(256);
    tooFar.Trailer({'a'});
    cases.push_back({"too far back", tooFar.bytes(), 10, base::kZipErrData, "a"});

    BitWriter dist30;
    dist30.FixedBlock(true);
    dist30.Literal('x');
    dist30.Symbol(257);
    dist30.Distance(30);
    cases.push_back({"distance code 30", dist30.bytes(), 10, base::kZipErrData, "x"});

    BitWriter len286;
    len286.FixedBlock(true);
    len286.Literal('x');
    len286.Literal(200);
    len286.Symbol(286);
    cases.push_back({"length code 286", len286.bytes(), 10, base::kZipErrData, "x\xC8"});

    BitWriter type3;
    type3.Put(1, 1);
    type3.Put(3, 2);
    cases.push_back({"block type 3", type3.bytes(), 10, base::kZipErrData, ""});

    BitWriter stored;
    stored.Put(1, 1);
    stored.Put(0, 2);
    stored.Bytes8({3, 0, 0xFC, 0xFE, 'x', 'y', 'z'});  // the length's complement is wrong
    cases.push_back({"stored length check", stored.bytes(), 10, base::kZipErrData, ""});

    BitWriter storedGood;
    storedGood.Put(0, 1);
    storedGood.Put(0, 2);
    storedGood.Bytes8({3, 0, 0xFC, 0xFF, 'x', 'y', 'z'});
    storedGood.Put(1, 1);
    storedGood.Put(0, 2);
    storedGood.Bytes8({0, 0, 0xFF, 0xFF});
    storedGood.Trailer({'x', 'y', 'z'});
    cases.push_back({"stored, then an empty stored block", storedGood.bytes(), 3, base::kZipOk, "xyz"});
    cases.push_back({"stored, one short", storedGood.bytes(), 2, base::kZipDestinationFull, "xy"});
    Bytes storedCut = storedGood.bytes();
    storedCut.resize(8);  // within the stored bytes
    cases.push_back({"stored, cut", storedCut, 3, base::kZipInputEnded, "x"});

    // Dynamic blocks: the distance table is built at the first match, but a
    // distance code zlib refuses ends the expansion before anything is written, also
    // where the destination is full before the first match.
    BitWriter ababa = Ababa({1, 1});
    ababa.Trailer({'a', 'b', 'a', 'b', 'a'});
    cases.push_back({"dynamic", ababa.bytes(), 5, base::kZipOk, "ababa"});
    cases.push_back({"dynamic, full before the first match", ababa.bytes(), 1, base::kZipDestinationFull, "a"});
    for (const auto& [name, lengths] : std::vector<std::pair<const char*, std::vector<unsigned>>>{
             {"distance code over-subscribed", {1, 1, 1}}, {"distance code incomplete", {2, 2}}}) {
        BitWriter bad = Ababa(lengths);
        bad.Trailer({'a', 'b', 'a', 'b', 'a'});
        cases.push_back({name, bad.bytes(), 5, base::kZipErrData, ""});
        cases.push_back({name, bad.bytes(), 1, base::kZipErrData, ""});
    }
    // No distance code at all is taken; the first match is the error.
    BitWriter noDistances = Ababa({0});
    noDistances.Trailer({'a', 'b', 'a', 'b', 'a'});
    cases.push_back({"no distance code", noDistances.bytes(), 5, base::kZipErrData, "ab"});
    cases.push_back(
        {"no distance code, destination one short of the match", noDistances.bytes(), 1, base::kZipErrData, "a"});
    // One distance code of one bit is taken (a single distance needs no second code).
    BitWriter single = Ababa({0, 1}, 0);
    single.Trailer({'a', 'b', 'a', 'b', 'a'});
    cases.push_back({"one distance code of one bit", single.bytes(), 5, base::kZipOk, "ababa"});
    BitWriter noEnd = Ababa({1, 1}, 1, false);
    noEnd.Trailer({'a', 'b', 'a', 'b', 'a'});
    cases.push_back({"no end-of-block code", noEnd.bytes(), 1, base::kZipErrData, ""});

    Bytes dictionary = good.bytes();
    dictionary[1] = 0xBB;  // a preset dictionary asked for (header check still sound)
    cases.push_back({"preset dictionary", dictionary, 4, base::kZipErrData, ""});
    Bytes window = good.bytes();
    window[0] = 0x88;  // a 64 KiB window
    window[1] = 0x1C;
    cases.push_back({"window too large", window, 4, base::kZipErrData, ""});
    return cases;
}

TEST(OwnExpander, HandWrittenStreamsGiveZlibsResults)
{
    for (const HandCase& c : HandCases()) {
        SCOPED_TRACE(c.name);
        const fuzz_inflate::Outcome own =
            fuzz_inflate::Expand(false, true, c.stream.data(), c.stream.size(), c.capacity);
        EXPECT_EQ(own.result, c.result);
        ASSERT_EQ(own.length, c.decoded.size());
        EXPECT_EQ(std::string(own.dest.begin(), own.dest.begin() + own.length), c.decoded);
        const fuzz_inflate::Outcome zlib =
            fuzz_inflate::Expand(false, false, c.stream.data(), c.stream.size(), c.capacity);
        ExpectSame(own, zlib);
    }
}

struct StreamCase {
    const char* name;
    Bytes stream;
    Bytes content;  // what the stream holds
};

Bytes Repeated(const char* piece, size_t n)
{
    Bytes b;
    while (b.size() < n)
        for (const char* c = piece; *c && b.size() < n; ++c)
            b.push_back(uint8_t(*c));
    return b;
}

// Streams of every block kind as zlib writes them.
std::vector<StreamCase> StreamCases()
{
    const Bytes record = fuzz_inflate::Record(7, 250);
    const Bytes text = Repeated("Kunde Auftrag Chur Basel Bern ", 2000);
    const Bytes run(1000, 'a');
    Bytes all = record;
    all.insert(all.end(), text.begin(), text.end());
    all.insert(all.end(), run.begin(), run.end());
    return {
        {"dynamic (a record)", fuzz_decoders::Deflated(record), record},
        {"fixed", fuzz_inflate::Blocks({text}, {{8, Z_FIXED}}), text},
        {"stored", fuzz_inflate::Blocks({record}, {{0, Z_DEFAULT_STRATEGY}}), record},
        {"long overlapping matches", fuzz_decoders::Deflated(run), run},
        {"stored, fixed and dynamic blocks",
         fuzz_inflate::Blocks({record, text, run}, {{0, Z_DEFAULT_STRATEGY}, {8, Z_FIXED}, {8, Z_DEFAULT_STRATEGY}}),
         all},
        {"empty", fuzz_decoders::Deflated(Bytes()), Bytes()},
    };
}

TEST(OwnExpander, TakesEveryBlockKindAndDecodesItExactly)
{
    base::InflateTables tables;
    for (const StreamCase& c : StreamCases()) {
        SCOPED_TRACE(c.name);
        Bytes out(c.content.size() + 1, 0x5A);
        uint32_t produced = 0;
        EXPECT_EQ(base::InflateInto(tables, c.stream.data(), uint32_t(c.stream.size()), out.data(),
                                    uint32_t(c.content.size()), produced),
                  base::kZipOk);
        ASSERT_EQ(produced, c.content.size());
        EXPECT_TRUE(std::equal(c.content.begin(), c.content.end(), out.begin()));
        EXPECT_EQ(out.back(), 0x5A);
    }
}

TEST(OwnExpander, DestinationsAroundTheLengthGiveZlibsResults)
{
    for (const StreamCase& c : StreamCases()) {
        SCOPED_TRACE(c.name);
        const uint32_t n = uint32_t(c.content.size());
        for (const uint32_t cap : {0u, 1u, n / 2, n > 0 ? n - 1 : 0u, n, n + 1}) {
            SCOPED_TRACE(cap);
            const auto own = fuzz_inflate::Expand(false, true, c.stream.data(), c.stream.size(), cap);
            const auto zlib = fuzz_inflate::Expand(false, false, c.stream.data(), c.stream.size(), cap);
            EXPECT_EQ(own.result, cap >= n ? base::kZipOk : base::kZipDestinationFull);
            ExpectSame(own, zlib);
        }
    }
}

TEST(OwnExpander, EveryCutGivesZlibsResult)
{
    for (const StreamCase& c : StreamCases()) {
        SCOPED_TRACE(c.name);
        for (size_t cut = 0; cut<c.stream.size(); cut += c.stream.size()> 600 ? 7 : 1) {
            SCOPED_TRACE(cut);
            const uint32_t cap = uint32_t(c.content.size());
            const auto own = fuzz_inflate::Expand(false, true, c.stream.data(), cut, cap);
            const auto zlib = fuzz_inflate::Expand(false, false, c.stream.data(), cut, cap);
            EXPECT_TRUE(base::ZipResultIncomplete(own.result) || own.result == base::kZipErrData);
            ExpectSame(own, zlib);
        }
    }
}

// A dynamic block written from the code lengths it gives: the literal/length
// code's lengths (as many as given: nlen), the distance code's (ndist), sent as
// code-length symbols (with their repeat bits) through a code-length code of the
// given lengths (all 19 sent), then the content's symbols.
struct LengthStep {
    unsigned symbol;
    unsigned repeatBits = 0;  // the value of a repeat's bits
};

using CodeLengths = std::vector<unsigned>;

// The canonical codes of a set of code lengths (0: no code).
std::vector<unsigned> CanonicalCodes(const CodeLengths& lengths)
{
    unsigned count[16] = {}, next[16] = {};
    for (const unsigned len : lengths)
        ++count[len];
    count[0] = 0;
    for (unsigned len = 1, code = 0; len < 16; ++len) {
        code = (code + count[len - 1]) << 1;
        next[len] = code;
    }
    std::vector<unsigned> codes(lengths.size(), 0);
    for (size_t sym = 0; sym < lengths.size(); ++sym)
        if (lengths[sym])
            codes[sym] = next[lengths[sym]]++;
    return codes;
}

// The steps that give the lengths one by one, or with repeats as a writer would
// choose them: 16 for 3 to 6 more of the length before, 17 and 18 for runs of 0.
std::vector<LengthStep> Steps(const CodeLengths& lengths, bool repeats)
{
    std::vector<LengthStep> steps;
    for (size_t i = 0; i < lengths.size();) {
        const unsigned len = lengths[i];
        size_t run = 1;
        while (i + run < lengths.size() && lengths[i + run] == len)
            ++run;
        if (repeats && len == 0 && run >= 11) {
            run = std::min<size_t>(run, 138);
            steps.push_back({18, unsigned(run - 11)});
        } else if (repeats && len == 0 && run >= 3) {
            steps.push_back({17, unsigned(run - 3)});
        } else if (repeats && i > 0 && len == lengths[i - 1] && run >= 3) {
            run = std::min<size_t>(run, 6);
            steps.push_back({16, unsigned(run - 3)});
        } else {
            run = 1;
            steps.push_back({len});
        }
        i += run;
    }
    return steps;
}

// A code-length code with a code for each of its symbols: 0 to 12 four bits, 13 to
// 18 five bits.
CodeLengths EveryCodeLengthSymbol()
{
    CodeLengths lens(19, 4);
    std::fill(lens.begin() + 13, lens.end(), 5u);
    return lens;
}

// The distances of distance symbols 0 to 15 with their extra bits 0.
constexpr unsigned kDistanceBase[16] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193};

class DynamicWriter {
public:
    DynamicWriter(const CodeLengths& lit, const CodeLengths& dist, const std::vector<LengthStep>& steps,
                  const CodeLengths& codeLengthLengths = EveryCodeLengthSymbol())
        : lit_(lit), dist_(dist), litCodes_(CanonicalCodes(lit)), distCodes_(CanonicalCodes(dist))
    {
        w_.Put(1, 1);
        w_.Put(2, 2);
        w_.Put(unsigned(lit.size()) - 257, 5);
        w_.Put(unsigned(dist.size()) - 1, 5);
        w_.Put(19 - 4, 4);
        for (const unsigned sym : {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15})
            w_.Put(codeLengthLengths[sym], 3);
        const std::vector<unsigned> codes = CanonicalCodes(codeLengthLengths);
        for (const LengthStep& step : steps) {
            EXPECT_NE(codeLengthLengths[step.symbol], 0u) << "no code for " << step.symbol;
            w_.Code(codes[step.symbol], codeLengthLengths[step.symbol]);
            if (step.symbol >= 16)
                w_.Put(step.repeatBits, step.symbol == 16 ? 2 : step.symbol == 17 ? 3 : 7);
        }
    }
    // A literal, or a match of length 3 (symbol 257) whose distance symbol is d (its
    // extra bits all 0).
    void Literal(uint8_t byte)
    {
        Symbol(byte);
        content_.push_back(byte);
    }
    void Match3(unsigned d)
    {
        static constexpr unsigned kExtra[16] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6};
        Symbol(257);
        EXPECT_NE(dist_[d], 0u);
        w_.Code(distCodes_[d], dist_[d]);
        w_.Put(0, kExtra[d]);
        for (int k = 0; k < 3; ++k)
            content_.push_back(content_[content_.size() - kDistanceBase[d]]);
    }
    Bytes Finish()
    {
        Symbol(256);
        w_.Trailer(content_);
        return w_.bytes();
    }
    const Bytes& content() const { return content_; }

private:
    void Symbol(unsigned sym)
    {
        EXPECT_NE(lit_[sym], 0u) << "no code for " << sym;
        w_.Code(litCodes_[sym], lit_[sym]);
    }
    CodeLengths lit_, dist_;
    std::vector<unsigned> litCodes_, distCodes_;
    BitWriter w_;
    Bytes content_;
};

struct HeaderCase {
    std::string name;
    Bytes stream;
    Bytes content;
    bool sound;  // zlib decodes it
    bool taken;  // the own expander decodes it itself
};

// "ababa": 'a', 'b' and a match two back, in the given code.
HeaderCase AbabaCase(std::string name, const CodeLengths& lit, const CodeLengths& dist,
                     const std::vector<LengthStep>& steps, bool sound,
                     const CodeLengths& codeLengthLengths = EveryCodeLengthSymbol())
{
    DynamicWriter w(lit, dist, steps, codeLengthLengths);
    w.Literal('a');
    w.Literal('b');
    w.Match3(1);
    const Bytes stream = w.Finish();
    return {std::move(name), stream, w.content(), sound, sound};
}

// Literal/length lengths: 'a', 'b', the end and length 3 (257) two bits each.
CodeLengths FourSymbols(unsigned nlen = 258)
{
    CodeLengths lit(nlen, 0);
    lit['a'] = lit['b'] = lit[256] = lit[257] = 2;
    return lit;
}

CodeLengths Joined(CodeLengths a, const CodeLengths& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<HeaderCase> HeaderCases()
{
    std::vector<HeaderCase> cases;
    {
        // 'a' to 'n' one to fourteen bits, 'o' and the end fifteen.
        CodeLengths lit(257, 0);
        for (unsigned k = 0; k < 14; ++k)
            lit['a' + k] = k + 1;
        lit['o'] = lit[256] = 15;
        const CodeLengths dist = {1, 1};
        for (const bool repeats : {false, true}) {
            DynamicWriter w(lit, dist, Steps(Joined(lit, dist), repeats));
            for (unsigned k = 0; k < 15; ++k)
                w.Literal(uint8_t('a' + k));
            const Bytes stream = w.Finish();
            cases.push_back({std::string("literal codes of every length 1 to 15") + (repeats ? ", repeats" : ""),
                             stream, w.content(), true, true});
        }
        // Without 'o' the code is incomplete, with 'p' as well over-subscribed.
        for (const auto& [name, byte, len] : {std::tuple{"incomplete literal/length code", 'o', 0u},
                                              std::tuple{"over-subscribed literal/length code", 'p', 15u}}) {
            CodeLengths changed = lit;
            changed[uint8_t(byte)] = len;
            DynamicWriter w(changed, dist, Steps(Joined(changed, dist), true));
            w.Literal('a');
            const Bytes stream = w.Finish();
            cases.push_back({name, stream, w.content(), false, false});
        }
    }
    {
        // Distance symbols 0 to 13 one to fourteen bits, 14 and 15 fifteen; each
        // used once its distance is within the output.
        CodeLengths dist(16, 0);
        for (unsigned d = 0; d < 14; ++d)
            dist[d] = d + 1;
        dist[14] = dist[15] = 15;
        const CodeLengths lit = FourSymbols();
        DynamicWriter w(lit, dist, Steps(Joined(lit, dist), true));
        w.Literal('a');
        w.Literal('b');
        for (unsigned d = 0; d < 16; ++d) {
            while (w.content().size() < kDistanceBase[d])
                w.Match3(d % 2 ? 1 : 0);
            w.Match3(d);
        }
        const Bytes stream = w.Finish();
        cases.push_back({"distance codes of every length 1 to 15", stream, w.content(), true, true});
    }
    {
        // The last literal/length length repeated into the distance lengths: "2",
        // then 16 for five more (257 and the four distance codes).
        const CodeLengths lit = FourSymbols(), dist = {2, 2, 2, 2};
        const std::vector<LengthStep> steps = Steps(Joined(lit, dist), true);
        EXPECT_EQ(steps.back().symbol, 16u);
        EXPECT_EQ(steps.back().repeatBits, 2u);
        cases.push_back(AbabaCase("a repeat of a length runs into the distance code", lit, dist, steps, true));
        std::vector<LengthStep> past = steps;
        ++past.back().repeatBits;  // six: one past the last distance length
        cases.push_back(AbabaCase("a repeat runs past the last length", lit, dist, past, false));
        std::vector<LengthStep> short1 = steps;
        --short1.back().repeatBits;  // four: the last distance length follows alone
        short1.push_back({2});
        cases.push_back(AbabaCase("a repeat ends on the last length but one", lit, dist, short1, true));
        // 258 to 285 and distance symbol 0 unused: one run of 29 zeros (18) across.
        const CodeLengths lit286 = FourSymbols(286), dist5 = {0, 2, 2, 2, 2};
        const std::vector<LengthStep> zeros = Steps(Joined(lit286, dist5), true);
        cases.push_back(AbabaCase("a run of zeros runs into the distance code", lit286, dist5, zeros, true));
        std::vector<LengthStep> zerosPast = zeros;
        zerosPast.pop_back();
        zerosPast.pop_back();
        zerosPast.push_back({16, 2});  // five more zeros: one past the end
        cases.push_back(
            AbabaCase("a repeat of a zero length runs past the last length", lit286, dist5, zerosPast, false));
        std::vector<LengthStep> first = steps;
        // (three of the 97 zeros before 'a', so that the count is right)
        EXPECT_EQ(first.front().symbol, 18u);
        first.front().repeatBits -= 3;
        first.insert(first.begin(), {16, 0});
        cases.push_back(AbabaCase("a repeat before the first length", lit, dist, first, false));
    }
    {
        // Every length sent one by one: 286 literal/length lengths (0 to 225 eight
        // bits, 226 to 285 nine), 30 distance lengths (two four bits, 28 five).
        CodeLengths lit(286, 8);
        std::fill(lit.begin() + 226, lit.end(), 9u);
        CodeLengths dist(30, 5);
        dist[0] = dist[1] = 4;
        cases.push_back(AbabaCase("the longest header", lit, dist, Steps(Joined(lit, dist), false), true));
        // The same through a code-length code of every length 1 to 7 (only 8, 9, 1,
        // 16, 17, 18, 0 and 2 have codes).
        CodeLengths codeLengths(19, 0);
        codeLengths[8] = 1;
        codeLengths[9] = 2;
        codeLengths[1] = 3;
        codeLengths[16] = 4;
        codeLengths[17] = 5;
        codeLengths[18] = 6;
        codeLengths[0] = codeLengths[2] = 7;
        const CodeLengths dist2 = {1, 1};
        cases.push_back(AbabaCase("code-length codes of every length 1 to 7", lit, dist2,
                                  Steps(Joined(lit, dist2), true), true, codeLengths));
        CodeLengths incomplete = EveryCodeLengthSymbol();
        incomplete[18] = 0;
        cases.push_back(
            AbabaCase("incomplete code-length code", lit, dist, Steps(Joined(lit, dist), false), false, incomplete));
        CodeLengths over = EveryCodeLengthSymbol();
        over[18] = 4;
        cases.push_back(
            AbabaCase("over-subscribed code-length code", lit, dist, Steps(Joined(lit, dist), false), false, over));
        CodeLengths lit287(287, 0);
        std::copy(lit.begin(), lit.end(), lit287.begin());
        cases.push_back(
            AbabaCase("287 literal/length lengths", lit287, dist, Steps(Joined(lit287, dist), true), false));
        CodeLengths dist31(31, 0);
        std::copy(dist.begin(), dist.end(), dist31.begin());
        cases.push_back(AbabaCase("31 distance lengths", lit, dist31, Steps(Joined(lit, dist31), true), false));
    }
    {
        // No distance code (one length of 0) and no match: zlib decodes it.
        const CodeLengths lit = FourSymbols(), dist = {0};
        DynamicWriter w(lit, dist, Steps(Joined(lit, dist), true));
        for (const char c : std::string("abba"))
            w.Literal(uint8_t(c));
        const Bytes stream = w.Finish();
        cases.push_back({"empty distance code", stream, w.content(), true, false});
    }
    return cases;
}

// Dynamic headers of every kind: each gives zlib's result, code and bytes, at every
// destination size around its content and cut at every byte (the header's own bytes
// included), through ZipUncompress and uncompressRL; the sound ones the own
// expander decodes itself.
TEST(OwnExpander, DynamicHeadersOfEveryKindGiveZlibsResults)
{
    base::InflateTables tables;
    for (const HeaderCase& c : HeaderCases()) {
        SCOPED_TRACE(c.name);
        const uint32_t n = uint32_t(c.content.size());
        if (c.taken) {
            Bytes out(n);
            uint32_t produced = 0;
            EXPECT_EQ(base::InflateInto(tables, c.stream.data(), uint32_t(c.stream.size()), out.data(), n, produced),
                      base::kZipOk);
            EXPECT_EQ(out, c.content);
        }
        for (const bool zeroRun : {false, true}) {
            for (const uint32_t cap : {0u, 1u, n / 2, n - 1, n, n + 1}) {
                SCOPED_TRACE(cap);
                const auto own = fuzz_inflate::Expand(zeroRun, true, c.stream.data(), c.stream.size(), cap);
                const auto zlib = fuzz_inflate::Expand(zeroRun, false, c.stream.data(), c.stream.size(), cap);
                if (!zeroRun) {
                    EXPECT_EQ(own.result, !c.sound   ? base::kZipErrData
                                          : cap >= n ? base::kZipOk
                                                     : base::kZipDestinationFull);
                }
                ExpectSame(own, zlib);
            }
            for (size_t cut = 0; cut < c.stream.size(); ++cut) {
                SCOPED_TRACE(cut);
                const auto own = fuzz_inflate::Expand(zeroRun, true, c.stream.data(), cut, n);
                const auto zlib = fuzz_inflate::Expand(zeroRun, false, c.stream.data(), cut, n);
                ExpectSame(own, zlib);
            }
        }
    }
}

// Zero-run coded records through uncompressRL: every destination size (which moves
// the points where the expander stops inflating and hands its bytes to the zero-run
// decoder across escapes and runs) and every cut, beside zlib alone.
TEST(OwnExpander, ZeroRunRecordsAtEveryReachAndCut)
{
    Bytes sparse(400, 0);
    for (size_t i = 0; i < sparse.size(); i += 23)
        sparse[i] = i % 3 ? uint8_t('A' + i % 26) : 0xE7;
    const Bytes records[] = {fuzz_inflate::Record(3, 250), sparse, Bytes(700, 0)};
    for (const Bytes& record : records) {
        const Bytes coded = zerorun_test::Encode(record);
        const Bytes want = zerorun_test::Decode(coded);
        const Bytes streams[] = {fuzz_decoders::Deflated(coded), fuzz_inflate::Blocks({coded}, {{8, Z_FIXED}})};
        for (const Bytes& s : streams) {
            base::InflateTables tables;
            base::ZeroRunDecoder zeroRun;
            Bytes codedBuffer(base::kZipRLStretch);
            Bytes out(want.size());
            uint32_t produced = 0;
            ASSERT_EQ(base::InflateZeroRunInto(tables, s.data(), uint32_t(s.size()), codedBuffer.data(),
                                               uint32_t(codedBuffer.size()), zeroRun, out.data(), uint32_t(out.size()),
                                               produced),
                      base::kZipOk);
            EXPECT_EQ(out, want);
            for (uint32_t cap = 0; cap <= want.size() + 1; ++cap) {
                SCOPED_TRACE(cap);
                const auto own = fuzz_inflate::Expand(true, true, s.data(), s.size(), cap);
                const auto zlib = fuzz_inflate::Expand(true, false, s.data(), s.size(), cap);
                EXPECT_EQ(own.result, cap >= want.size() ? base::kZipOk : base::kZipDestinationFull);
                ExpectSame(own, zlib);
            }
            for (size_t cut = 0; cut < s.size(); ++cut) {
                SCOPED_TRACE(cut);
                const auto own = fuzz_inflate::Expand(true, true, s.data(), cut, uint32_t(want.size()));
                const auto zlib = fuzz_inflate::Expand(true, false, s.data(), cut, uint32_t(want.size()));
                ExpectSame(own, zlib);
            }
        }
    }
}

// Coded content longer than the stretch the expander keeps it in is left to zlib,
// with the same result.
TEST(OwnExpander, CodedContentPastItsBufferGoesToZlib)
{
    Bytes record;
    for (uint32_t i = 0; record.size() < 60000; ++i) {
        const Bytes r = fuzz_inflate::Record(i, 300);
        record.insert(record.end(), r.begin(), r.end());
    }
    const Bytes coded = zerorun_test::Encode(record);
    ASSERT_GT(coded.size(), base::kZipRLStretch);
    const Bytes s = fuzz_decoders::Deflated(coded);
    for (const uint32_t cap : {100u, 40000u, uint32_t(record.size())}) {
        const auto own = fuzz_inflate::Expand(true, true, s.data(), s.size(), cap);
        const auto zlib = fuzz_inflate::Expand(true, false, s.data(), s.size(), cap);
        EXPECT_EQ(own.result, cap >= record.size() ? base::kZipOk : base::kZipDestinationFull);
        ExpectSame(own, zlib);
    }
}

TEST(OwnExpander, DifferentialCorpusAndFixedStartMutations)
{
    // A broken property aborts the test program, naming the check.
    fuzz_inflate::RunMutations(20261215, 6000);
}

}  // namespace

namespace {

// Every length up to past two reductions' worth, at every alignment within sixteen
// bytes, from the start value and from one left by an earlier piece, over random
// bytes and over bytes of 0xFF (the largest sums); then in pieces of odd sizes.
TEST(Adler32, AgreesWithZlibAtEveryLengthAlignmentAndStart)
{
    Bytes random(12000 + 16);
    uint32_t x = 12345;
    for (uint8_t& byte : random) {
        x = x * 1103515245u + 12345u;
        byte = uint8_t(x >> 16);
    }
    const Bytes ones(random.size(), 0xFF);
    const Bytes* const inputs[] = {&random, &ones};
    for (const Bytes* data : inputs) {
        for (const uint32_t start : {1u, uint32_t(adler32(1, data->data(), 1000))}) {
            for (size_t align = 0; align < 16; ++align) {
                for (size_t n = 0; n + align <= data->size(); n += n < 300 ? 1 : 97) {
                    const uint8_t* p = data->data() + align;
                    ASSERT_EQ(base::Adler32(start, p, n), uint32_t(adler32(start, p, uInt(n))))
                        << "length " << n << ", alignment " << align;
                }
            }
        }
        uint32_t own = 1;
        uLong zl = 1;
        for (size_t at = 0, piece = 1; at < data->size(); at += piece, piece = piece * 3 % 1001 + 1) {
            const size_t n = std::min(piece, data->size() - at);
            own = base::Adler32(own, data->data() + at, n);
            zl = adler32(zl, data->data() + at, uInt(n));
            ASSERT_EQ(own, uint32_t(zl)) << "piece at " << at;
        }
    }
}

}  // namespace
