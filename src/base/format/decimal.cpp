#include "base/format/decimal.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

constexpr int kMaxDecimals = 14;

struct DoubleSwitches {
    int decimals = 2;
    char thousandsChar = '.';
    char decimalChar = ',';
    uint16_t defaultFlags = 0;
};
DoubleSwitches g_double;

constexpr double kPow10[kMaxDecimals + 1] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6, 1e7,
                                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14};

// A text under construction, long enough for the integer digits of any double
// with thousands marks, a width fill and the decimals.
struct Txt {
    static constexpr int kCap = 600;
    char t[kCap];
    int len = 0;

    void Append(char c)
    {
        if (len < kCap)
            t[len++] = c;
    }
    void Append(const char* s, int n)
    {
        for (int i = 0; i < n; ++i)
            Append(s[i]);
    }
    void Insert(int pos, char c)
    {
        if (len >= kCap || pos < 0 || pos > len)
            return;
        std::memmove(t + pos + 1, t + pos, static_cast<size_t>(len - pos));
        t[pos] = c;
        ++len;
    }
    void Erase(int pos)
    {
        if (pos < 0 || pos >= len)
            return;
        std::memmove(t + pos, t + pos + 1, static_cast<size_t>(len - pos - 1));
        --len;
    }
    int Find(char c) const
    {
        for (int i = 0; i < len; ++i)
            if (t[i] == c)
                return i;
        return -1;
    }
};

// The text is finished: sized for a negative width and appended.
void Finish(base::cstr_core::Buf& b, Txt& n, int8_t width)
{
    if (width < 0) {
        const int w = -width;
        if (n.len > w)
            n.len = w;
        while (n.len < w)
            n.Insert(0, ' ');
    }
    base::cstr_core::AppendBytes(b, n.t, n.len);
}

void AppendDoubleD(base::cstr_core::Buf& b, uint32_t flags, int8_t width, double x, int d)
{
    flags |= g_double.defaultFlags;
    const int w = width < 0 ? -width : width;
    Txt n;
    // Two marker values of the callers stand for "beyond the range".
    if (x == -999999.999) {
        n.Append('\x2D');
        n.Append('\x9C');
        Finish(b, n, width);
        return;
    }
    if (x == 999999.999) {
        n.Append('\x9C');
        Finish(b, n, width);
        return;
    }
    if (std::isnan(x)) {
        n.Append("NaN", 3);
        Finish(b, n, width);
        return;
    }
    if (std::isinf(x)) {
        if (x < 0)
            n.Append('-');
        n.Append("INF", 3);
        Finish(b, n, width);
        return;
    }
    if (x == 0 && (flags & base::kDblZeroBlank)) {
        base::cstr_core::AppendRepeat(b, ' ', w);
        return;
    }
    char dc = g_double.decimalChar;
    char th = g_double.thousandsChar;
    if (flags & base::kDblSwapSeparators) {
        const char c = dc;
        dc = th;
        th = c;
    }
    if (d > kMaxDecimals)
        d = kMaxDecimals;
    if (d < 0)
        d = 0;

    char prefix = 0;  // 0: none
    if (flags & base::kDblAccounting)
        prefix = 'H';
    else if (flags & base::kDblPlus)
        prefix = '+';
    else if (flags & base::kDblZeroFill)
        prefix = 0;
    else if (flags & base::kDblSignAfter)
        prefix = ' ';

    if (d > 0)
        x = RoundDouble(x, d);
    const bool negative = x < 0;
    // The decimal digits of |x|, correctly rounded: to D decimals (x already is
    // the double nearest to such a value); where D is 0, the shortest text that
    // reads back as x, or nine decimals when that needs more. At most nine
    // decimals are shown.
    char digits[400];
    char* const dEnd = digits + sizeof digits;
    auto r = d > 0 ? std::to_chars(digits, dEnd, std::fabs(x), std::chars_format::fixed, d)
                   : std::to_chars(digits, dEnd, std::fabs(x), std::chars_format::fixed);
    if (d == 0) {
        const char* dot = static_cast<const char*>(std::memchr(digits, '.', static_cast<size_t>(r.ptr - digits)));
        if (dot && r.ptr - dot - 1 > 9)
            r = std::to_chars(digits, dEnd, std::fabs(x), std::chars_format::fixed, 9);
    }
    const int len = static_cast<int>(r.ptr - digits);
    const char* point = static_cast<const char*>(std::memchr(digits, '.', static_cast<size_t>(len)));
    const int wholeLen = point ? static_cast<int>(point - digits) : len;
    n.Append(digits, wholeLen);
    const int dcPos = n.len;
    n.Append(dc);
    const int fracLen = point ? len - wholeLen - 1 : 0;
    n.Append(digits + wholeLen + 1, fracLen < 9 ? fracLen : 9);

    if ((flags & base::kDblFillDecimals) && d > 0) {
        while (n.len - dcPos - 1 < d)
            n.Append('0');
    } else {
        while (n.len > dcPos + 1 && n.t[n.len - 1] == '0')
            --n.len;
        if (n.len == dcPos + 1)
            --n.len;
    }
    if (negative)
        prefix = (flags & base::kDblAccounting) ? 'S' : '-';
    const int plen = prefix ? 1 : 0;

    if ((flags & base::kDblZeroFill) && w > 0)
        while (n.len < w)
            n.Insert(0, '0');

    if (flags & base::kDblThousands) {
        const bool temp = n.Find(dc) < 0;
        if (temp)
            n.Append(dc);
        int pos = n.Find(dc);
        while (pos >= 4) {
            n.Insert(pos - 3, th);
            pos = n.Find(th);
        }
        if (temp)
            --n.len;
    }

    if (w > 0)
        while (plen + n.len > w && n.len > 0 && (n.t[0] == '0' || n.t[0] == th))
            n.Erase(0);
    if (n.len > 0 && n.t[0] == th)
        n.Erase(0);
    if (n.len > 0 && n.t[0] == dc)
        n.Insert(0, '0');

    // Whole numbers: dashes for the decimals, or no decimals at all.
    const bool isWhole = x == std::trunc(x);
    const int at = n.Find(dc);
    if (isWhole && at >= 0) {
        // The dashes come first and the cut at the decimal character second, so
        // with both flags the number stands alone ("+72706").
        if (flags & base::kDblDashes) {
            n.len = at + 1;
            n.Append("--", 2);
        }
        if (flags & base::kDblNoDecimals)
            n.len = at;
    }

    if (prefix) {
        if (flags & base::kDblSignAfter)
            n.Append(prefix);
        else
            n.Insert(0, prefix);
    }
    Finish(b, n, width);
}

}  // namespace

void base::SetDoubleDecimals(int d) { g_double.decimals = d < 0 ? 0 : d > kMaxDecimals ? kMaxDecimals : d; }
int base::GetDoubleDecimals() { return g_double.decimals; }
void base::SetDoubleThousandsChar(char c) { g_double.thousandsChar = c; }
char base::GetDoubleThousandsChar() { return g_double.thousandsChar; }
void base::SetDoubleDecimalChar(char c) { g_double.decimalChar = c; }
char base::GetDoubleDecimalChar() { return g_double.decimalChar; }
void base::SetDoubleDefaultFlags(uint16_t flags) { g_double.defaultFlags = flags; }
uint16_t base::GetDoubleDefaultFlags() { return g_double.defaultFlags; }
void base::ResetDoubleSwitches() { g_double = DoubleSwitches{}; }

namespace {

// The double nearest to the decimal half (2m + 1) / (2 * 10^d), m >= 0: the value
// a text such as "8699.115" reads as.
double DecimalHalf(double m, int d)
{
    char buf[48];
    const uint64_t v = (static_cast<uint64_t>(m) * 2 + 1) * 5;  // the digits of the half, d + 1 decimals
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, v);
    const int len = static_cast<int>(r.ptr - digits);
    const int decimals = d + 1;
    int n = 0;
    if (len <= decimals) {
        buf[n++] = '0';
        buf[n++] = '.';
        for (int k = len; k < decimals; ++k)
            buf[n++] = '0';
        std::memcpy(buf + n, digits, static_cast<size_t>(len));
        n += len;
    } else {
        std::memcpy(buf, digits, static_cast<size_t>(len - decimals));
        n = len - decimals;
        buf[n++] = '.';
        std::memcpy(buf + n, digits + len - decimals, static_cast<size_t>(decimals));
        n += decimals;
    }
    double h = 0;
    std::from_chars(buf, buf + n, h);
    return h;
}

}  // namespace

double RoundDouble(double x, int d)
{
    if (!std::isfinite(x))
        return x;
    d = d < 0 ? 0 : d > kMaxDecimals ? kMaxDecimals : d;
    const double s = kPow10[d];
    const double y = x >= 0 ? (x + 0.5 / s) * s : (x - 0.5 / s) * s;
    // At this magnitude a double has no digits left below the last decimal.
    if (!(std::fabs(y) < 4503599627370496.0))
        return x;
    // Rounding to nearest is the integer part of y, except where |x| * 10^d lies
    // within a few units in the last place of a half: there the binary error of
    // the scaling can put y on the wrong side. Such an x is settled exactly: it is
    // a half when it is the double that the decimal half reads as (8699.115 to 2
    // decimals), and otherwise lies on the side of the half that it lies on of
    // that double. Halves go to the even neighbour.
    const double ax = std::fabs(x);
    const double z = ax * s;
    const double m = std::floor(z);
    const double off = z - (m + 0.5);
    const double ulp = std::nextafter(z, HUGE_VAL) - z;
    double i;
    if (std::fabs(off) <= 8 * ulp) {
        const double h = DecimalHalf(m, d);
        if (ax == h)
            i = std::fmod(m, 2.0) == 0 ? m : m + 1;
        else
            i = ax > h ? m + 1 : m;
        if (x < 0)
            i = -i;
    } else {
        i = std::trunc(y);
    }
    return i / s;
}

namespace base::values_detail {

void AppendDouble(base::cstr_core::Buf& b, uint32_t flags, int8_t width, double x)
{
    AppendDoubleD(b, flags, width, x, g_double.decimals);
}

void AppendDoubleDecimals(base::cstr_core::Buf& b, int8_t p, double x, int8_t q)
{
    const int ap = p < 0 ? -p : p;
    const int aq = q < 0 ? -q : q;
    if (q == 0)
        AppendDoubleD(b, 0, p, x, 0);
    else if (p != 0 && ap < aq)
        AppendDoubleD(b, base::kDblFillDecimals, q, x, ap);
    else
        AppendDoubleD(b, base::kDblFillDecimals, p, x, aq);
}

}  // namespace base::values_detail

void DoubleToText(CStr200& out, uint32_t flags, int8_t width, int32_t /*slot*/, double x)
{
    out.EditWith([&](base::cstr_core::Buf& b) {
        base::values_detail::AppendDouble(b, flags, width, x);
        return 0;
    });
}

void DoubleToTextDecimals(CStr200& out, int8_t p, double x, int8_t q)
{
    out.EditWith([&](base::cstr_core::Buf& b) {
        base::values_detail::AppendDoubleDecimals(b, p, x, q);
        return 0;
    });
}

bool ParseDouble(const char* text, double& out)
{
    char buf[21];
    int n = 0;
    for (const char* p = text ? text : ""; *p && n < 20; ++p) {
        if (*p == '.')
            continue;
        buf[n++] = *p == ',' ? '.' : *p;
    }
    buf[n] = 0;
    const char* s = buf;
    while (*s == ' ' || *s == '\t')
        ++s;
    if (*s == '+')
        ++s;
    double v = 0;
    const auto r = std::from_chars(s, buf + n, v);
    out = r.ec == std::errc() ? v : 0;
    return true;
}
