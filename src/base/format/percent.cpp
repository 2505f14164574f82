#include "base/format/percent.h"

#include <cstring>

#include "base/format/numtext.h"
#include "base/strings/digits.h"

namespace {

using base::IsDigit;

const char* EmitPercent(const char* t, int len)
{
    char* buf = base::NextNumberTextBuffer(0);
    if (!buf)
        return "";
    if (len > base::kNumberTextMax)
        len = base::kNumberTextMax;
    std::memcpy(buf, t, static_cast<size_t>(len));
    buf[len] = 0;
    base::SetLastNumberTextLength(0, len);
    return buf;
}

// Hundredths as text: sign, the integer part (all digits), the decimal
// character, tenths, and hundredths when not 0.
const char* HundredthsText(int64_t v)
{
    char t[32];
    int len = 0;
    if (v < 0)
        t[len++] = '-';
    const uint64_t mag = static_cast<uint64_t>(v < 0 ? -v : v);
    uint64_t whole = mag / 100;
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole);
    while (n > 0)
        t[len++] = digits[--n];
    const char dc = base::GetDecimalChar();
    if (dc)
        t[len++] = dc;
    t[len++] = static_cast<char>('0' + mag / 10 % 10);
    if (mag % 10)
        t[len++] = static_cast<char>('0' + mag % 10);
    return EmitPercent(t, len);
}

// Integer part of at most three digits up to ',' or '.', fraction of at most
// two digits; every '-' flips the sign. A further whole digit is left out and
// sets `beyond` when given.
int64_t ParseHundredths(const char* p, bool* beyond)
{
    int sign = 1;
    int64_t whole = 0;
    int digits = 0;
    for (; *p && *p != ',' && *p != '.'; ++p) {
        if (*p == '-')
            sign = -sign;
        else if (IsDigit(*p) && digits < 3) {
            whole = whole * 10 + (*p - '0');
            ++digits;
        } else if (IsDigit(*p) && beyond) {
            *beyond = true;
        }
    }
    int64_t frac = 0;
    if (*p) {
        int fd = 0;
        for (++p; *p; ++p) {
            if (*p == '-')
                sign = -sign;
            else if (IsDigit(*p) && fd < 2) {
                frac += (*p - '0') * (fd == 0 ? 10 : 1);
                ++fd;
            }
        }
    }
    return sign * (whole * 100 + frac);
}

}  // namespace

const char* PercentByte::ToText(uint8_t p)
{
    if (p >= 200 && p <= 252)
        return EmitPercent("100", 3);
    if (p == 253)
        return EmitPercent("3.6", 3);
    if (p == 254)
        return EmitPercent("2.4", 3);
    if (p == 255)
        return EmitPercent("7.6", 3);
    char t[5];
    int len = 0;
    const int whole = p / 2;
    if (whole >= 10)
        t[len++] = static_cast<char>('0' + whole / 10);
    t[len++] = static_cast<char>('0' + whole % 10);
    t[len++] = '.';
    t[len++] = (p & 1) ? '5' : '0';
    return EmitPercent(t, len);
}

uint8_t PercentByte::Parse(const char* text, bool* beyond)
{
    const char* p = text ? text : "";
    while (*p == ' ')
        ++p;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    int whole = 0;
    for (; IsDigit(*p); ++p)
        if (whole <= 100)
            whole = whole * 10 + (*p - '0');
    int f = 0;
    // The whole part ends at its first character that is no digit: unless that
    // is the decimal mark, every digit after it is left out. Behind the mark
    // the place is the first character: a digit behind one that is no digit
    // would be left out too.
    const bool mark = *p == '.' || *p == ',';
    if (mark)
        f = IsDigit(p[1]) ? p[1] - '0' : 0;
    const char* rest = mark ? p + 1 : p;
    const bool leftOut = base::DigitBehindOther(rest, rest + std::strlen(rest));
    if (beyond && ((negative && (whole != 0 || f != 0)) || whole > 100 || (whole == 100 && f != 0) || leftOut))
        *beyond = true;
    if (negative)
        whole = 0;
    if (whole == 7 && f == 6)
        return 255;
    if (whole == 2 && f == 4)
        return 254;
    if (whole == 3 && f == 6)
        return 253;
    if (whole >= 100)
        return 200;
    return static_cast<uint8_t>(2 * whole + (f >= 1 ? 1 : 0));
}

const char* PercentValue::ToText(int16_t v)
{
    if (v == kOneCent)
        return EmitPercent("0,01 \x80", 6);
    return HundredthsText(v);
}

void PercentValue::Parse(int16_t& v, const char* text, uint8_t allowOneCent, bool* beyond)
{
    const char* p = text ? text : "";
    if (allowOneCent) {
        for (const char* s = p; *s; ++s) {
            if ((*s >= '2' && *s <= '9') || *s == '%')
                break;
            if (*s != '1')
                continue;
            for (const char* r = s + 1; *r; ++r) {
                if (IsDigit(*r) || *r == '%')
                    break;
                if (*r == 'C' || *r == 'E' || *r == 'c' || *r == 'e' || *r == '\x80') {
                    v = kOneCent;
                    return;
                }
            }
        }
    }
    const int64_t h = ParseHundredths(p, beyond);
    if (beyond && (h > 32767 || h < -32767))
        *beyond = true;
    v = static_cast<int16_t>(h > 32767 ? 32767 : h < -32767 ? -32767 : h);
}

const char* Hundredths32::ToText(int32_t v) { return HundredthsText(v); }

void Hundredths32::Parse(int32_t& v, const char* text, bool* beyond)
{
    v = static_cast<int32_t>(ParseHundredths(text ? text : "", beyond));
}
