#include "base/format/money.h"

#include <cstring>

#include "base/format/numtext.h"
#include "base/strings/digits.h"

namespace {

struct MoneySwitches {
    uint8_t thousands = 0;
    uint8_t zeroCents = 0;
};
MoneySwitches g_money;

using base::IsDigit;

// The text of an amount in cents, at most 14 characters; returns its length.
int CentsText(int32_t cents, char* out)
{
    const bool negative = cents < 0;
    uint64_t mag = negative ? static_cast<uint64_t>(-static_cast<int64_t>(cents)) : static_cast<uint64_t>(cents);
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + mag % 10);
        mag /= 10;
    } while (mag);
    while (n < 3)
        digits[n++] = '0';
    // digits hold the number least significant first; the whole part is
    // digits[2..n-1], the cents digits[0..1].
    const char dc = base::GetDecimalChar();
    const bool zeroAsDashes = g_money.zeroCents == 0 && digits[0] == '0' && digits[1] == '0';
    int len = 0;
    if (negative)
        out[len++] = '-';
    for (int i = n - 1; i >= 2; --i) {
        out[len++] = digits[i];
        // Marks after the millions and thousands digits of the whole part.
        if (g_money.thousands && (i == 5 || i == 8) && n > i)
            out[len++] = '.';
    }
    if (dc)
        out[len++] = dc;
    out[len++] = zeroAsDashes ? '-' : digits[1];
    out[len++] = zeroAsDashes ? '-' : digits[0];
    out[len] = 0;
    return len;
}

// A text without ',' whose two or more '.' stand as thousands marks do: one
// to three digits (behind blanks and signs) before the first, three between
// two, at most three behind the last ("1.234.5" on its way to "1.234.567").
// A single '.' is the decimal mark ("12.5"), and so is the first of marks that
// stand otherwise ("1.2.3", "12.34.5", "1..2").
bool ThousandsMarksOnly(const char* text)
{
    const char* p = text;
    while (*p == ' ' || *p == '-')
        ++p;
    int marks = 0;
    for (;;) {
        int digits = 0;
        while (IsDigit(*p)) {
            ++p;
            ++digits;
        }
        if (*p != '.')
            return marks >= 2 && digits <= 3;
        if (marks == 0 ? digits < 1 || digits > 3 : digits != 3)
            return false;
        ++marks;
        ++p;
    }
}

}  // namespace

void base::SetThousandsSwitch(uint8_t on) { g_money.thousands = on; }
uint8_t base::GetThousandsSwitch() { return g_money.thousands; }
void base::SetZeroCentsSwitch(uint8_t v) { g_money.zeroCents = v; }
uint8_t base::GetZeroCentsSwitch() { return g_money.zeroCents; }
void base::ResetMoneySwitches()
{
    g_money = MoneySwitches{};
    base::SetDecimalChar(',');
}

namespace base::values_detail {

void AppendCents(base::cstr_core::Buf& b, int32_t cents)
{
    char text[20];
    const int len = CentsText(cents, text);
    base::cstr_core::AppendBytes(b, text, len);
}

}  // namespace base::values_detail

void AppendCents(CStr200& out, int32_t cents)
{
    out.EditWith([&](base::cstr_core::Buf& b) {
        base::values_detail::AppendCents(b, cents);
        return 0;
    });
}

const char* CentsToText(int32_t cents)
{
    static char buffers[4][15];
    static int counter = 0;
    counter = (counter + 1) % 4;
    CentsText(cents, buffers[counter]);
    return buffers[counter];
}

int32_t ParseCents(const char* text, bool* beyond)
{
    char buf[201];
    int len = 0;
    for (const char* p = text ? text : ""; *p && len < 200; ++p)
        buf[len++] = *p;
    buf[len] = 0;
    // '.' before the first ',' are thousands marks, and so are two or more
    // '.' without a ',' where they stand as thousands marks do.
    const char* firstComma = std::strchr(buf, ',');
    const char* firstDot = std::strchr(buf, '.');
    if ((firstComma && firstDot && firstDot < firstComma) || (!firstComma && ThousandsMarksOnly(buf))) {
        int k = 0;
        for (int i = 0; i < len; ++i)
            if (buf[i] != '.')
                buf[k++] = buf[i];
        len = k;
        buf[len] = 0;
    }
    for (int i = 0; i < len; ++i)
        if (buf[i] == ',')
            buf[i] = '.';

    int64_t cents = 0;
    const char* point = std::strchr(buf, '.');
    if (point) {
        // Two places: a digit counts as itself, anything else ('-' of '12,--',
        // a missing place) as 0.
        const char c1 = point[1];
        const char c2 = c1 ? point[2] : 0;
        cents = (IsDigit(c1) ? c1 - '0' : 0) * 10 + (IsDigit(c2) ? c2 - '0' : 0);
    }
    const char* p = buf;
    const char* end = point ? point : buf + len;
    int sign = 1;
    while (p < end && (*p == ' ' || *p == '-')) {
        if (*p == '-')
            sign = -sign;
        ++p;
    }
    int64_t whole = 0;
    for (; p < end && IsDigit(*p); ++p)
        if (whole < INT64_C(100000000000))
            whole = whole * 10 + (*p - '0');
    // The whole part ends at its first character that is no digit: a digit
    // after it, before the decimal mark, is left out. The places behind the
    // mark are read one by one: a digit behind one that is no digit would be
    // read as a later place or left out.
    const bool leftOut = base::DigitBehindOther(p, end) || (point && base::DigitBehindOther(point + 1, buf + len));
    int64_t v = sign * (cents + 100 * whole);
    if ((v > INT32_MAX || v < INT32_MIN || leftOut) && beyond)
        *beyond = true;
    if (v > INT32_MAX)
        v = INT32_MAX;
    if (v < INT32_MIN)
        v = INT32_MIN;
    return static_cast<int32_t>(v);
}

int64_t Money48::Get() const
{
    uint64_t v = 0;
    for (int i = 5; i >= 0; --i)
        v = v << 8 | bytes[i];
    if (v & (uint64_t{1} << 47))
        v |= UINT64_C(0xFFFF000000000000);
    return static_cast<int64_t>(v);
}

bool Money48::Set(int64_t v)
{
    if (v < kMin || v > kMax)
        return false;
    auto u = static_cast<uint64_t>(v);
    for (int i = 0; i < 6; ++i) {
        bytes[i] = static_cast<uint8_t>(u & 0xFF);
        u >>= 8;
    }
    return true;
}

void Money48::SetCents(Money48& m, int32_t cents) { m.Set(static_cast<int64_t>(cents) * 1000); }

namespace {

// m rounded to a multiple of 1000, halves away from zero.
int64_t RoundedThousands(int64_t m)
{
    int64_t q = m / 1000;
    const int64_t r = m % 1000;
    if (m > 0 && r >= 500)
        ++q;
    else if (m <= 0 && r <= -500)
        --q;
    return q;
}

}  // namespace

int32_t Money48::GetCents(const Money48& m)
{
    const int64_t q = RoundedThousands(m.Get());
    return static_cast<int32_t>(q > INT32_MAX ? INT32_MAX : q < INT32_MIN ? INT32_MIN : q);
}

void Money48::RoundToCents(Money48& m)
{
    const int64_t q = RoundedThousands(m.Get()) * 1000;
    // Rounding up at the very ends of the range stays inside it.
    m.Set(q > kMax ? q - 1000 : q < kMin ? q + 1000 : q);
}

const char* Money48::FormatWidth(const Money48& m, int8_t width)
{
    static char buffer[30];
    const int64_t v = m.Get();
    uint64_t mag = v < 0 ? static_cast<uint64_t>(-v) : static_cast<uint64_t>(v);
    const char dc = base::GetDecimalChar();
    // Built from the right.
    char t[40];
    int pos = sizeof t;
    auto put = [&t, &pos](char c) { t[--pos] = c; };
    int sub = static_cast<int>(mag % 1000);
    mag /= 1000;
    const int cents = static_cast<int>(mag % 100);
    mag /= 100;
    if (sub) {
        int digits = 3;
        while (sub % 10 == 0) {
            sub /= 10;
            --digits;
        }
        for (int i = 0; i < digits; ++i) {
            put(static_cast<char>('0' + sub % 10));
            sub /= 10;
        }
        put(dc == '.' ? ',' : '.');
        put(static_cast<char>('0' + cents % 10));
        put(static_cast<char>('0' + cents / 10));
    } else if (cents == 0 && g_money.zeroCents == 0) {
        put('-');
        put('-');
    } else {
        put(static_cast<char>('0' + cents % 10));
        put(static_cast<char>('0' + cents / 10));
    }
    if (dc)
        put(dc);
    int n = 0;
    do {
        if (n > 0 && n % 3 == 0 && g_money.thousands)
            put('.');
        put(static_cast<char>('0' + mag % 10));
        mag /= 10;
        ++n;
    } while (mag);
    if (v < 0)
        put('-');
    int len = static_cast<int>(sizeof t) - pos;
    const int w = width < 0 ? -width : width;
    const int target = w > 20 ? 20 : w;
    int out = 0;
    if (width < 0)
        for (int i = len; i < target; ++i)
            buffer[out++] = ' ';
    std::memcpy(buffer + out, t + pos, static_cast<size_t>(len));
    out += len;
    if (width > 0)
        while (out < target)
            buffer[out++] = ' ';
    buffer[out] = 0;
    return buffer;
}

bool Money48::Parse(Money48& m, const char* text)
{
    if (!text)
        text = "";
    auto countOf = [text](char c) {
        int n = 0;
        for (const char* p = text; *p; ++p)
            n += *p == c;
        return n;
    };
    const char dc = base::GetDecimalChar();
    const char* point = nullptr;
    char sep = 0;
    if (dc && countOf(dc) == 1)
        sep = dc;
    else if (countOf(',') == 1)
        sep = ',';
    else if (countOf('.') == 1)
        sep = '.';
    if (sep)
        point = std::strchr(text, sep);
    const char* end = point ? point : text + std::strlen(text);

    bool negative = false;
    int64_t mag = 0;
    constexpr int64_t kLimit = int64_t{1} << 47;  // the magnitude of kMin
    bool tooLarge = false;
    auto addDigit = [&mag, &tooLarge](int d) {
        mag = mag * 10 + d;
        if (mag > kLimit) {
            tooLarge = true;
            mag = kLimit;
        }
    };
    for (const char* p = text; p < end; ++p) {
        if (IsDigit(*p))
            addDigit(*p - '0');
        else if (*p == '-')
            negative = true;
    }
    int k = 0;
    if (point) {
        for (const char* p = point + 1; *p && k < 5; ++p) {
            if (IsDigit(*p)) {
                addDigit(*p - '0');
                ++k;
            } else if (p[0] == '-' && p[1] == '-') {
                addDigit(0);
                ++k;
                if (k < 5) {
                    addDigit(0);
                    ++k;
                }
                ++p;
            }
        }
    }
    for (int i = k; i < 5; ++i)
        addDigit(0);
    if (tooLarge || (!negative && mag > kMax))
        return false;
    return m.Set(negative ? -mag : mag);
}
