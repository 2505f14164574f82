/*
 * Parses unsigned integers in base 10 or 16, and signed fixed-point decimals, from typed text. All
 * parsers feed their digits through Step, which builds the value in 64 bits and stops at the
 * caller's limit, so the narrowing casts in the entry points keep a saturated value intact.
 * Characters that are not digits are skipped and do not end the scan.
 */
#include "base/format/digits.h"

#include <limits>

namespace {

// The value of a digit of the base, or -1.
int DigitValue(unsigned char c, unsigned base)
{
    // Only 0 to 9 count in base 10. Base 16 adds A to F in either case, so 'G' or a sign is
    // skipped like any other character.
    if (c >= '0' && c <= '9')
        return c - '0';
    if (base == 16) {
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
    }
    return -1;
}

// value * base + digit, saturated at limit (noted in `saturated`).
uint64_t Step(uint64_t value, unsigned base, unsigned digit, uint64_t limit, bool& saturated)
{
    // Testing before the multiply keeps value * base + digit from ever passing limit. With limit
    // 255 and base 10, value 25 and digit 6 give (255 - 6) / 10 = 24, so the value saturates;
    // digit 5 gives 25, which passes and yields exactly 255. Once at the limit, each further digit
    // saturates again.
    if (value > (limit - digit) / base) {
        saturated = true;
        return limit;
    }
    return value * base + digit;
}

uint64_t ParseDigits(const char* text, unsigned base, uint64_t limit, bool* beyond)
{
    uint64_t value = 0;
    // Null text gives 0 and leaves beyond untouched.
    if (!text)
        return 0;
    bool saturated = false;
    for (; *text; ++text) {
        const int d = DigitValue(static_cast<unsigned char>(*text), base);
        if (d >= 0)
            value = Step(value, base, static_cast<unsigned>(d), limit, saturated);
    }
    if (saturated && beyond)
        *beyond = true;
    return value;
}

}  // namespace

uint8_t ParseDecByte(const char* text, bool* beyond)
{
    return static_cast<uint8_t>(ParseDigits(text, 10, 0xFF, beyond));
}
uint8_t ParseHexByte(const char* text, bool* beyond)
{
    return static_cast<uint8_t>(ParseDigits(text, 16, 0xFF, beyond));
}
uint16_t ParseHexWord(const char* text, bool* beyond)
{
    return static_cast<uint16_t>(ParseDigits(text, 16, 0xFFFF, beyond));
}
uint32_t ParseHexInt(const char* text, bool* beyond)
{
    return static_cast<uint32_t>(ParseDigits(text, 16, 0xFFFFFFFFu, beyond));
}
uint16_t ParseDecShort(const char* text, bool* beyond)
{
    return static_cast<uint16_t>(ParseDigits(text, 10, 0xFFFF, beyond));
}
uint32_t ParseDecInt(const char* text, bool* beyond)
{
    return static_cast<uint32_t>(ParseDigits(text, 10, 0xFFFFFFFFu, beyond));
}
uint64_t ParseDecInt64(const char* text, bool* beyond)
{
    return ParseDigits(text, 10, std::numeric_limits<uint64_t>::max(), beyond);
}

int32_t ParseFixedPoint(const char* text, uint8_t decimals, bool* beyond)
{
    if (!text)
        return 0;
    // Capping at nine keeps scale at no more than 10^9.
    if (decimals > 9)
        decimals = 9;
    // Where the fraction starts: the first ',', else a single '.'.
    const char* separator = nullptr;
    const char* firstPoint = nullptr;
    int points = 0;
    for (const char* p = text; *p; ++p) {
        if (*p == ',') {
            separator = p;
            break;
        }
        if (*p == '.') {
            if (!firstPoint)
                firstPoint = p;
            ++points;
        }
    }
    // Without a ',', two or more points give no separator, so "1.2.3" reads all its digits as the
    // integer 123.
    if (!separator && points == 1)
        separator = firstPoint;

    // The magnitude may reach 2^31 (the most negative value).
    constexpr uint64_t kLimit = uint64_t(1) << 31;
    uint64_t scale = 1;
    for (uint8_t i = 0; i < decimals; ++i)
        scale *= 10;
    uint64_t integer = 0;
    bool negative = false;
    bool saturated = false;
    const char* p = text;
    // A '-' flips the sign wherever it stands before the separator, so "--5" and "5-" are read as
    // 5 and -5.
    for (; *p && p != separator; ++p) {
        if (*p == '-')
            negative = !negative;
        else if (*p >= '0' && *p <= '9')
            integer = Step(integer, 10, static_cast<unsigned>(*p - '0'), kLimit, saturated);
    }
    uint64_t fraction = 0;
    uint8_t taken = 0;
    if (p == separator && *p)
        for (++p; *p && taken < decimals; ++p)
            if (*p >= '0' && *p <= '9') {
                fraction = fraction * 10 + static_cast<unsigned>(*p - '0');
                ++taken;
            }
    // A short fraction is scaled up: "12.5" with 3 decimals keeps 5, then 50, then 500, giving 12
    // * 1000 + 500 = 12500.
    for (; taken < decimals; ++taken)
        fraction *= 10;
    // Comparing integer with kLimit / scale detects overflow without forming the product, and
    // kLimit + 1 then forces the saturation branch below.
    uint64_t magnitude = integer > kLimit / scale ? kLimit + 1 : integer * scale + fraction;
    // The most negative value reaches 2^31; a positive one stops below it.
    if (saturated || magnitude > kLimit || (!negative && magnitude == kLimit)) {
        if (beyond)
            *beyond = true;
        magnitude = kLimit;
    }
    if (negative)
        return static_cast<int32_t>(-static_cast<int64_t>(magnitude));
    // A negative magnitude of 2^31 returns INT32_MIN. A positive magnitude forced to kLimit by
    // saturation returns INT32_MAX.
    return magnitude >= kLimit ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(magnitude);
}
