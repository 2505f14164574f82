// Converting one value between type letters: one table over the pairs, with the
// boundaries of each ranged pair and the products that would not fit.
#include "tables/convert/feldkonvert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/format/money.h"
#include "base/strings/cp850.h"

namespace {

using FieldBytes = std::vector<uint8_t>;

// Le writes the low n bytes of v, lowest first, and drops any higher bytes; for example Le(0x1234,
// 2) gives {0x34, 0x12}.
FieldBytes Le(uint64_t v, size_t n)
{
    FieldBytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(v >> (8 * i));
    return b;
}
// The signed helpers cast to their own unsigned width, so a negative value gives its
// two's-complement bytes: I16(-2) gives {0xFE, 0xFF}, and I32(-1) gives four 0xFF bytes.
FieldBytes I16(int16_t v) { return Le(uint16_t(v), 2); }
FieldBytes U16(uint16_t v) { return Le(v, 2); }
FieldBytes I32(int32_t v) { return Le(uint32_t(v), 4); }
FieldBytes U32(uint32_t v) { return Le(v, 4); }
// A one-byte field, used here for the B, C, P and Y letters.
FieldBytes Y(uint8_t v) { return FieldBytes{v}; }
// Dbl copies the double's bytes as the host stores them, so an expected O field matches whatever
// the conversion stores through the same representation.
FieldBytes Dbl(double d)
{
    FieldBytes b(8);
    std::memcpy(b.data(), &d, 8);
    return b;
}
// The six bytes of a Money48 set to the given units. The table pairs G 1234 with 1,234,000 units
// and J -5 with -5,000 units.
FieldBytes Money(int64_t units)
{
    Money48 m;
    m.Set(units);
    return FieldBytes(m.bytes, m.bytes + 6);
}
// A text field of n bytes, zero-filled.
FieldBytes Txt(const std::string& s, size_t n)
{
    FieldBytes b(n, 0);
    // A string of n or more bytes fills the whole field with no zero after it, so Txt("Meierhof",
    // 8) has no terminator.
    std::memcpy(b.data(), s.data(), std::min(s.size(), n));
    return b;
}
// A length-byte field of n bytes.
FieldBytes Lbs(const std::string& s, size_t n)
{
    FieldBytes b(n, 0);
    // The length byte holds the full string size even when the text is cut to n - 1 bytes. That is
    // why the clamped S-to-S case spells its bytes out instead of using Lbs.
    b[0] = uint8_t(s.size());
    std::memcpy(b.data() + 1, s.data(), std::min(s.size(), n - 1));
    return b;
}
// Four bytes are stored: year low byte, year high byte, month, day. Date(7, 3, 2024) gives {0xE8,
// 0x07, 3, 7}.
FieldBytes Date(uint8_t d, uint8_t m, uint16_t y) { return FieldBytes{uint8_t(y), uint8_t(y >> 8), m, d}; }

// Each case runs one conversion. Old bytes of type ot go in, and the bytes of type nt that should
// come out are compared; why names the case in a failure.
struct Case {
    const char* why;
    uint8_t ot;
    FieldBytes old;
    uint8_t nt;
    FieldBytes want;  // its size is the new length
    // Only the U-to-A cases set decimals. With 5, the value 42 becomes "00042", and with 6, the
    // value 0 leaves the field empty.
    uint8_t decimals = 0;
};

TEST(FeldKonvertTest, TypePairs)
{
    // The NaN cases expect 1 for B (a nonzero value) and 0 for L.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // In the ranged pairs a result outside the new type's range is written as 0 instead of
    // wrapping. For example, K to W divides by 1000 with truncation, so 7999 gives 7 and 65535999
    // gives 65535, but 65536000 gives 0. Pairs like U to Y or L to Y keep the low byte instead.
    const std::vector<Case> cases = {
        {"A to S", 'A', Txt("Meier", 8), 'S', Lbs("Meier", 10)},
        {"A to M cut", 'A', Txt("Meierhof", 8), 'M', Txt("Meie", 4)},
        {"A to S cut to the field", 'A', Txt("Meierhof", 8), 'S', Lbs("Mei", 4)},
        {"B to A yes", 'B', Y(3), 'A', Txt("Ja", 6)},
        {"B to S no", 'B', Y(0), 'S', Lbs("Nein", 6)},
        {"B to C", 'B', Y(1), 'C', Y('J')},
        {"B to W", 'B', Y(9), 'W', U16(1)},
        {"B to L", 'B', Y(0), 'L', I32(0)},
        {"B to Y", 'B', Y(2), 'Y', Y(1)},
        {"C to A", 'C', Y('x'), 'A', Txt("x", 3)},
        {"C to B y", 'C', Y('y'), 'B', Y(1)},
        {"C to B other", 'C', Y('n'), 'B', Y(0)},
        {"D to S", 'D', Date(7, 3, 2024), 'S', Lbs("07.03.24", 12)},
        {"E to S cut", 'E', Date(7, 3, 2024), 'S', Lbs("07.03", 6)},
        {"G to X", 'G', I32(1234), 'X', Money(1234000)},
        {"J to X negative", 'J', I32(-5), 'X', Money(-5000)},
        {"I to A", 'I', I16(-123), 'A', Txt("-123", 6)},
        {"I to B", 'I', I16(-1), 'B', Y(1)},
        {"I to C low byte", 'I', I16(0x141), 'C', Y(0x41)},
        {"I to G", 'I', I16(-32768), 'G', I32(-3276800)},
        {"I to L sign-extended", 'I', I16(-2), 'L', I32(-2)},
        {"I to O", 'I', I16(-7), 'O', Dbl(-7)},
        {"I to U negative", 'I', I16(-7), 'U', U32(0)},
        {"I to U", 'I', I16(7), 'U', U32(7)},
        {"K to W truncated", 'K', I32(7999), 'W', U16(7)},
        {"V to W negative truncates to 0", 'V', I32(-999), 'W', U16(0)},
        {"K to W beyond 16 bits gives 0", 'K', I32(65536000), 'W', U16(0)},
        {"K to W top", 'K', I32(65535999), 'W', U16(65535)},
        {"L to S", 'L', I32(-2147483647 - 1), 'S', Lbs("-2147483648", 12)},
        {"L to B", 'L', I32(256), 'B', Y(1)},
        {"L to G", 'L', I32(21474836), 'G', I32(2147483600)},
        {"L to G beyond 32 bits gives 0", 'L', I32(21474837), 'J', I32(0)},
        {"L to I top", 'L', I32(32767), 'I', I16(32767)},
        {"L to I beyond", 'L', I32(32768), 'I', I16(0)},
        {"L to I bottom", 'L', I32(-32767), 'I', I16(-32767)},
        {"L to I -32768 has a magnitude above 32767", 'L', I32(-32768), 'I', I16(0)},
        {"L to N", 'L', I32(-2147483), 'N', I32(-2147483000)},
        {"L to N beyond 32 bits gives 0", 'L', I32(2147484), 'N', I32(0)},
        {"L to O", 'L', I32(-5), 'O', Dbl(-5)},
        {"L to U negative", 'L', I32(-1), 'U', U32(0)},
        {"L to W top", 'L', I32(65535), 'W', U16(65535)},
        {"L to W beyond", 'L', I32(65536), 'W', U16(0)},
        {"L to W negative", 'L', I32(-1), 'W', U16(0)},
        {"L to Y low byte", 'L', I32(0x1FF), 'Y', Y(0xFF)},
        {"O to G", 'O', Dbl(12.345), 'G', I32(1234)},
        {"O to G negative floors", 'O', Dbl(-0.001), 'G', I32(-1)},
        {"O to G beyond", 'O', Dbl(21474836.48), 'G', I32(0)},
        {"O to L floors", 'O', Dbl(-0.5), 'L', I32(-1)},
        {"O to L beyond", 'O', Dbl(2147483648.0), 'L', I32(0)},
        {"O to I", 'O', Dbl(32767.9), 'I', I16(32767)},
        {"O to I beyond", 'O', Dbl(70000.0), 'I', I16(0)},
        {"O to B NaN", 'O', Dbl(nan), 'B', Y(1)},
        {"O to B zero", 'O', Dbl(0.0), 'B', Y(0)},
        {"O to L NaN", 'O', Dbl(nan), 'L', I32(0)},
        {"O to P", 'O', Dbl(100.0), 'P', Y(200)},
        {"O to P beyond", 'O', Dbl(100.5), 'P', Y(0)},
        {"O to Q", 'O', Dbl(12.5), 'Q', U16(1250)},
        {"O to Q negative", 'O', Dbl(-0.1), 'Q', U16(0)},
        {"O to U top", 'O', Dbl(4294967295.0), 'U', U32(4294967295u)},
        {"O to U negative", 'O', Dbl(-1.0), 'U', U32(0)},
        {"O to W", 'O', Dbl(65535.0), 'W', U16(65535)},
        {"O to W above 65,535 before the floor", 'O', Dbl(65535.5), 'W', U16(0)},
        {"O to W beyond", 'O', Dbl(65536.0), 'W', U16(0)},
        {"O to Y below 256", 'O', Dbl(255.9), 'Y', Y(255)},
        {"O to Y 256", 'O', Dbl(256.0), 'Y', Y(0)},
        {"P to I", 'P', Y(200), 'I', I16(1000)},
        {"P to O", 'P', Y(5), 'O', Dbl(2.5)},
        {"P to Q FF", 'P', Y(0xFF), 'Q', U16(760)},
        {"P to Q FE", 'P', Y(0xFE), 'Q', U16(240)},
        {"P to Q FD", 'P', Y(0xFD), 'Q', U16(360)},
        {"P to Q", 'P', Y(3), 'Q', U16(150)},
        {"Q to Ue", 'Q', U16(0xFFFF), tables::kTypeLetterUe, U32(0xFFFF)},
        {"S to A", 'S', Lbs("Ort", 6), 'A', Txt("Ort", 6)},
        {"S to M with a damaged length byte", 'S', FieldBytes{200, 'a', 'b', 'c'}, 'M', Txt("abc", 5)},
        {"S to S longer", 'S', Lbs("Ort", 4), 'S', Lbs("Ort", 8)},
        {"S to S shorter keeps the bytes, length byte clamped", 'S', Lbs("Ortsname", 9), 'S',
         FieldBytes{3, 'O', 'r', 't'}},
        {"U to A empty for 0", 'U', U32(0), 'A', Txt("", 5), 6},
        {"U to A zero-filled to the decimals", 'U', U32(42), 'A', Txt("00042", 6), 5},
        {"U to M without decimals", 'U', U32(42), 'M', Txt("42", 6)},
        {"U to S", 'U', U32(4294967295u), 'S', Lbs("4294967295", 11)},
        {"U to B", 'U', U32(2), 'B', Y(1)},
        {"U to G", 'U', U32(21474836), 'G', I32(2147483600)},
        {"U to G beyond gives 0", 'U', U32(4294967295u), 'G', I32(0)},
        {"U to I", 'U', U32(32767), 'I', I16(32767)},
        {"U to I taken signed", 'U', U32(0xFFFFFFFF), 'I', I16(-1)},
        {"U to I beyond", 'U', U32(32768), 'I', I16(0)},
        {"U to L beyond", 'U', U32(2147483648u), 'L', I32(0)},
        {"U to O", 'U', U32(4294967295u), 'O', Dbl(4294967295.0)},
        {"U to W beyond", 'U', U32(65536), 'W', U16(0)},
        {"U to Y", 'U', U32(0x1234), 'Y', Y(0x34)},
        {"W to S", 'W', U16(65535), 'S', Lbs("65535", 6)},
        {"W to B low byte", 'W', U16(0x100), 'B', Y(0)},
        {"W to J", 'W', U16(65535), 'J', I32(6553500)},
        {"W to K", 'W', U16(7), 'K', I32(7000)},
        {"W to V", 'W', U16(65535), 'V', I32(65535000)},
        {"W to U", 'W', U16(65535), 'U', U32(65535)},
        {"W to N", 'W', U16(3), 'N', I32(3000)},
        {"W to O", 'W', U16(3), 'O', Dbl(3)},
        {"W to Y", 'W', U16(0x1FF), 'Y', Y(0xFF)},
        {"X to G rounds half away from zero", 'X', Money(1500), 'G', I32(2)},
        {"X to J negative half", 'X', Money(-1500), 'J', I32(-2)},
        {"X to G beyond 32 bits gives 0", 'X', Money(int64_t(1) << 45), 'G', I32(0)},
        {"Y to A", 'Y', Y(255), 'A', Txt("255", 4)},
        {"Y to B", 'Y', Y(0), 'B', Y(0)},
        {"Y to G", 'Y', Y(255), 'G', I32(25500)},
        {"Y to W", 'Y', Y(255), 'W', U16(255)},
        {"Y to L", 'Y', Y(255), 'L', I32(255)},
        {"Y to O", 'Y', Y(255), 'O', Dbl(255)},
        {"another pair keeps the copied bytes", 'L', I32(0x01020304), 'F', FieldBytes{4, 3, 2}},
        {"a pair into a shorter field is cut", 'W', U16(0x1234), 'L', FieldBytes{0x34, 0x12}},
        {"unknown pair copied into a longer field, zero-filled", 'F', FieldBytes{1, 2}, 'F', FieldBytes{1, 2, 0, 0}},
    };
    for (const Case& c : cases) {
        // The trace attaches the case's why to any failure inside this iteration.
        SCOPED_TRACE(c.why);
        // The 0xEE fill makes any byte the conversion leaves unwritten show as a mismatch. This is
        // how the zero-filled tail of the last case is checked.
        FieldBytes out(c.want.size(), 0xEE);
        // The old length comes from the old bytes and the new length from the expected bytes, so a
        // case sets both lengths by the sizes of its helpers.
        Dat_FeldKonvert(c.old.data(), out.data(), c.ot, c.nt, uint16_t(c.old.size()), uint16_t(out.size()), c.decimals,
                        0);
        EXPECT_EQ(out, c.want);
    }
}

TEST(FeldKonvertTest, ODisplaysAsText)
{
    // DoubleToText without flags, at most 30 characters (29 in an S field).
    FieldBytes a(12, 0xEE), s(12, 0xEE);
    // The same double goes into a 12-byte A field and a 12-byte S field, so the two texts can be
    // compared.
    Dat_FeldKonvert(Dbl(12.5).data(), a.data(), 'O', 'A', 8, 12, 0, 0);
    Dat_FeldKonvert(Dbl(12.5).data(), s.data(), 'O', 'S', 8, 12, 0, 0);
    // The text is read up to the first zero byte in the A field.
    const std::string text(reinterpret_cast<const char*>(a.data()));
    // The decimal separator in the displayed text is a comma, so 12.5 appears as "12,5".
    EXPECT_NE(text.find("12,5"), std::string::npos) << text;
    // The S field's length byte can count at most 11 characters, the 12 bytes minus the length
    // byte itself.
    ASSERT_LE(s[0], 11);
    // The S field holds the same characters as the start of the A text, as many as its length byte
    // says.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.data() + 1), s[0]), text.substr(0, s[0]));
}

TEST(FeldKonvertTest, CodePage850Letters)
{
    // Each pair is one input byte and the byte Cp850ToWindows must return for it.
    const struct {
        uint8_t from, to;
    } cases[] = {{0x81, 0xFC}, {0x84, 0xE4}, {0x94, 0xF6}, {0x8E, 0xC4}, {0x99, 0xD6}, {0x9A, 0xDC}, {0xE1, 0xDF},
                 {0x9F, 0x83}, {0xF8, 0xB0}, {0xC4, '-'},  {0xB3, '|'},  {0x41, 0x41}, {0xFF, 0xA0}};
    // The input byte is printed as a number so that a failure names the case.
    for (const auto& c : cases)
        EXPECT_EQ(base::Cp850ToWindows(c.from), c.to) << int(c.from);
}

}  // namespace
