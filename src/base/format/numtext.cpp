/*
 * Turns integers, fixed-point numbers and thousandths into text, parses decimal, hexadecimal and
 * thousandth texts with saturation, and reads enumeration items and tokens. Every formatter builds
 * its text in a local buffer and passes it to Emit. Emit takes the slot's next ring buffer from
 * NextNumberTextBuffer, cuts the text to kNumberTextMax characters, terminates it and records its
 * length. IntToTextAppend later extends slot 0's current buffer from that recorded length. The
 * rings, the decimal character and the enumeration text are process-wide state shared by all
 * calls, and SetCurrentEnumText must run before CountEnumItems or GetEnumItemText read the list.
 */
#include "base/format/numtext.h"

#include <charconv>
#include <cstring>

#include "base/callcode/callcode.h"
#include "base/strings/digits.h"

namespace {

// One ring of buffers per slot. The counter starts at the last index so that the first
// NextNumberTextBuffer call wraps to buffer 0. lastLength is written by Emit and
// SetLastNumberTextLength and read by IntToTextAppend.
struct NumberTextRing {
    char buffers[base::kNumberTextBuffers][base::kNumberTextSize];
    int counter = base::kNumberTextBuffers - 1;  // the buffer written last
    int32_t lastLength = 0;
};

NumberTextRing g_rings[base::kScratchSlots];
// Read by MilliText, FixedToText and IsDecimalMark. Set to 0, the number texts join whole and
// decimal digits with no mark between them, while IsDecimalMark still accepts ',' and '.'.
char g_decimalChar = ',';
// Only the pointer is kept, so the list it points to must stay alive as long as CountEnumItems and
// GetEnumItemText may read it.
const char* g_enumText = nullptr;

bool ValidSlot(int32_t slot) { return slot >= 0 && slot < base::kScratchSlots; }

// The sign of a width selects alignment or fill, so only its magnitude counts here, capped at 35:
// -40 gives 35 and -4 gives 4.
int ClampWidth(int w)
{
    if (w < 0)
        w = -w;
    return w > base::kNumberTextMax ? base::kNumberTextMax : w;
}

// Writes a text (cut to a buffer's 35 characters) into the slot's next buffer.
const char* Emit(int32_t slot, const char* text, int len)
{
    // For a refused slot the answer is a string literal, not a ring buffer, and no length is
    // recorded.
    char* out = base::NextNumberTextBuffer(slot);
    if (!out)
        return "";
    if (len > base::kNumberTextMax)
        len = base::kNumberTextMax;
    std::memcpy(out, text, static_cast<size_t>(len));
    out[len] = 0;
    g_rings[slot].lastLength = len;
    return out;
}

// Decimal digits of a magnitude into buf; returns the count.
int Digits(uint64_t v, char* buf)
{
    // 24 bytes hold the at most 20 digits of any uint64_t; the digits are not terminated.
    const auto r = std::to_chars(buf, buf + 24, v);
    return static_cast<int>(r.ptr - buf);
}

// Negating after adding 1 keeps INT64_MIN from overflowing: -5 gives 4 + 1 = 5, and INT64_MIN
// gives INT64_MAX + 1.
uint64_t Magnitude(int64_t v) { return v < 0 ? static_cast<uint64_t>(-(v + 1)) + 1 : static_cast<uint64_t>(v); }

// Sign and digits, the digits zero-filled so that the whole has `minTotal`
// characters.
int SignedText(int64_t v, int minTotal, char* out)
{
    int len = 0;
    if (v < 0)
        out[len++] = '-';
    char digits[24];
    const int n = Digits(Magnitude(v), digits);
    // Zeros go between sign and digits: v = -7 with minTotal = 3 gives len 1 and n 1, so one zero
    // and "-07". The output is not terminated; Emit does that.
    for (int i = len + n; i < minTotal && i < base::kNumberTextMax; ++i)
        out[len++] = '0';
    std::memcpy(out + len, digits, static_cast<size_t>(n));
    return len + n;
}

// Pads a text in place with `fill` to `width` (at most 35): on the left when
// `left`, else on the right. A longer text stays whole.
int Pad(char* text, int len, int width, char fill, bool left)
{
    width = ClampWidth(width);
    // The caller's buffer must have room for width characters, which the clamp keeps at 35 or
    // fewer.
    if (len >= width)
        return len;
    const int pad = width - len;
    if (left) {
        // The regions overlap, so memmove is needed: "42" padded to width 5 becomes "   42", while
        // the right branch gives "42   ".
        std::memmove(text + pad, text, static_cast<size_t>(len));
        std::memset(text, fill, static_cast<size_t>(pad));
    } else {
        std::memset(text + len, fill, static_cast<size_t>(pad));
    }
    return width;
}

// Saturating accumulation of a decimal digit.
void AddDigit(int64_t& acc, char c)
{
    constexpr int64_t kCap = int64_t{1} << 40;  // far beyond any 32-bit result
    // Once acc reaches the cap, further digits are ignored, so long digit runs cannot overflow
    // int64_t and the value stays above every 32-bit range for Saturate and ParseInt to clamp.
    if (acc < kCap)
        acc = acc * 10 + (c - '0');
}

int32_t Saturate(int64_t v, bool* beyond)
{
    // Clamping to kMinParsed rather than INT32_MIN keeps parsed values off both reserved codes.
    // beyond is only ever set to true, never cleared.
    if (v > MilliValue::kMaxParsed || v < MilliValue::kMinParsed) {
        if (beyond)
            *beyond = true;
        return v > 0 ? MilliValue::kMaxParsed : MilliValue::kMinParsed;
    }
    return static_cast<int32_t>(v);
}

using base::IsDigit;

bool IsDecimalMark(char c) { return c == ',' || c == '.' || (g_decimalChar && c == g_decimalChar); }

// The milli-value text without the reserved codes.
int MilliText(int32_t m, int minDecimals, char* out)
{
    const int32_t whole = m / 1000;
    const int32_t rest = m % 1000;
    int len = 0;
    // With no requested decimals and no remainder the text is the bare integer: 2000 with
    // minDecimals 0 gives "2".
    if (minDecimals > 0 || rest != 0) {
        // Division truncates toward zero, so -500 gives whole 0 and rest -500. SignedText(0) has
        // no sign, so the minus is written here, giving "-0,5". For -1500 the whole part -1
        // carries the sign: "-1,5".
        if (m < 0 && whole == 0)
            out[len++] = '-';
        len += SignedText(whole, 0, out + len);
        if (g_decimalChar)
            out[len++] = g_decimalChar;
        const int r = rest < 0 ? -rest : rest;
        out[len++] = static_cast<char>('0' + r / 100);
        out[len++] = static_cast<char>('0' + r / 10 % 10);
        out[len++] = static_cast<char>('0' + r % 10);
        int decimals = 3;
        // Trailing zeros go until minDecimals are left: 2000 with minDecimals 2 gives "2,000",
        // then "2,00". A minDecimals above 3 strips nothing.
        while (decimals > minDecimals && out[len - 1] == '0') {
            --len;
            --decimals;
        }
    } else {
        len = SignedText(whole, 0, out);
    }
    return len;
}

// Reads one field. Leading blanks are skipped, the field ends at the separator or the end of text,
// and trailing blanks are trimmed. A null cursor gives an empty field.
int TokenTo(const char*& cursor, char separator, base::cstr_core::Buf& b)
{
    b.len = 0;
    b.t[0] = 0;
    if (!cursor)
        return 0;
    while (*cursor == ' ')
        ++cursor;
    const char* start = cursor;
    while (*cursor && *cursor != separator)
        ++cursor;
    base::cstr_core::AppendBytes(b, start, static_cast<int>(cursor - start));
    // Stepping past the separator leaves the cursor on the next field. At the end of text the
    // cursor stays on the terminator, so later calls give empty fields. Two adjacent separators
    // give one empty field.
    if (*cursor == separator)
        ++cursor;
    base::cstr_core::TrimRight(b);
    return b.len;
}

bool IsEnumSeparator(char c) { return c == '|' || static_cast<unsigned char>(c) == 0xA6; }

}  // namespace

char* base::NextNumberTextBuffer(int32_t slot)
{
    if (!ValidSlot(slot))
        return nullptr;
    NumberTextRing& ring = g_rings[slot];
    // Wraps modulo 16, so it hands out the buffer that held the text made 16 calls earlier. A
    // refused slot leaves every counter unchanged.
    ring.counter = (ring.counter + 1) % base::kNumberTextBuffers;
    return ring.buffers[ring.counter];
}

void base::SetLastNumberTextLength(int32_t slot, int32_t length)
{
    // Clamped to 0..35 so that IntToTextAppend never starts writing past the end of the buffer.
    if (ValidSlot(slot))
        g_rings[slot].lastLength = length < 0 ? 0 : (length > base::kNumberTextMax ? base::kNumberTextMax : length);
}

int32_t base::GetLastNumberTextLength(int32_t slot) { return ValidSlot(slot) ? g_rings[slot].lastLength : 0; }

char base::GetDecimalChar() { return g_decimalChar; }
void base::SetDecimalChar(char c) { g_decimalChar = c; }

const char* ShortToTextSlot(int32_t slot, int16_t v) { return IntToTextSlot(slot, v); }
const char* ShortToText(int16_t v) { return IntToTextSlot(0, v); }

const char* IntToTextSlot(int32_t slot, int32_t v)
{
    char buf[40];
    return Emit(slot, buf, SignedText(v, 0, buf));
}
const char* IntToText(int32_t v) { return IntToTextSlot(0, v); }

const char* IntToTextSigned(int32_t v)
{
    char buf[40];
    int len = 0;
    if (v > 0)
        buf[len++] = '+';
    len += SignedText(v, 0, buf + len);
    return Emit(0, buf, len);
}

const char* IntToTextZeroFilled(int32_t v, int16_t w)
{
    char buf[40];
    // A positive w is ignored: w = 4 turns 5 into "5", while w = -4 gives "0005", and for -5 it
    // gives "-005".
    return Emit(0, buf, SignedText(v, w < 0 ? ClampWidth(w) : 0, buf));
}

const char* IntToTextPadded(int32_t v, int16_t w)
{
    char buf[40];
    const int len = SignedText(v, 0, buf);
    // w = 0 skips padding. For 42, w = -5 gives "   42" and w = 5 gives "42   ".
    return Emit(0, buf, w ? Pad(buf, len, w, ' ', w < 0) : len);
}

const char* IntToTextMin3(int32_t v)
{
    char buf[40];
    return Emit(0, buf, SignedText(v, 3, buf));
}

const char* UIntToTextSlot(int32_t slot, uint32_t v) { return UInt64ToTextSlot(slot, v); }
const char* UIntToText(uint32_t v) { return UInt64ToTextSlot(0, v); }

const char* UIntToTextWidthSlot(int32_t slot, uint32_t v, int16_t w)
{
    char buf[40];
    const int len = Digits(v, buf);
    // The text is always right-aligned; only the fill changes. For 7, w = -3 gives "007", w = 3
    // gives "  7", and w = 0 leaves "7".
    return Emit(slot, buf, Pad(buf, len, w, w < 0 ? '0' : ' ', true));
}
const char* UIntToTextWidth(uint32_t v, int16_t w) { return UIntToTextWidthSlot(0, v, w); }

const char* UInt64ToTextSlot(int32_t slot, uint64_t v)
{
    char buf[40];
    return Emit(slot, buf, Digits(v, buf));
}
const char* UInt64ToText(uint64_t v) { return UInt64ToTextSlot(0, v); }

const char* UInt64ToText5Slot(int32_t slot, uint64_t v)
{
    char buf[5];
    // Fills from the right with exactly five digits: 1234567 gives "34567" and 12 gives "00012".
    for (int i = 4; i >= 0; --i) {
        buf[i] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    return Emit(slot, buf, 5);
}

const char* IntToTextAppend(int32_t v)
{
    NumberTextRing& ring = g_rings[0];
    // Uses the current counter without advancing it, so the digits go into the buffer handed out
    // last in slot 0, whichever conversion filled it. After IntToText(12), IntToTextAppend(-3)
    // gives "12-3" in that same buffer.
    char* text = ring.buffers[ring.counter];
    char digits[40];
    int n = SignedText(v, 0, digits);
    int len = ring.lastLength;
    if (n > base::kNumberTextMax - len)
        n = base::kNumberTextMax - len;
    std::memcpy(text + len, digits, static_cast<size_t>(n));
    len += n;
    text[len] = 0;
    ring.lastLength = len;
    return text;
}

// FixedToText(v, d, s): the integer part of v / 10^d, and when s > 0 or a
// remainder is left, the decimal character and the remainder as d digits. The
// text then gets zeros up to s decimals, or loses trailing zeros of its decimals
// down to s of them.
const char* FixedToText(int32_t v, uint8_t d, uint8_t s)
{
    if (d == 0)
        return IntToTextPadded(v, 0);
    char buf[600];
    int64_t whole = 0;
    int64_t rest = v;
    // Above 18 the power of ten would not fit int64_t, so whole stays 0 and all of v counts as the
    // remainder.
    if (d <= 18) {
        int64_t p = 1;
        for (int i = 0; i < d; ++i)
            p *= 10;
        whole = v / p;
        rest = v % p;
    }
    int len = 0;
    // As in MilliText, the sign of a value between -1 and 0 is written here: v = -5 with d = 2
    // gives "-0,05".
    if (v < 0 && whole == 0)
        buf[len++] = '-';
    len += SignedText(whole, 0, buf + len);
    if (s > 0 || rest != 0) {
        if (g_decimalChar)
            buf[len++] = g_decimalChar;
        char digits[24];
        const int n = Digits(Magnitude(rest), digits);
        // Leading zeros make the remainder exactly d digits: rest 5 with d = 3 gives "005".
        for (int i = n; i < d; ++i)
            buf[len++] = '0';
        std::memcpy(buf + len, digits, static_cast<size_t>(n));
        len += n;
        // v = -1234, d = 2, s = 3 gives whole -12 and rest -34, then "-12,34" plus one zero:
        // "-12,340".
        if (d < s) {
            for (int i = d; i < s; ++i)
                buf[len++] = '0';
        } else {
            // At most d - s zeros go: v = 1200, d = 3, s = 0 gives "1,200", then "1,2"; v = 1000,
            // d = 3, s = 1 gives "1,0".
            for (int i = 0; i < d - s && buf[len - 1] == '0'; ++i)
                --len;
        }
    }
    return Emit(0, buf, len);
}

std::string UIntToHexCString(uint32_t v, uint8_t n)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out(n, '0');
    // Positions beyond the eighth nibble keep their '0': v = 0x1F with n = 4 gives "001F", and n =
    // 0 gives an empty string.
    for (int i = 0; i < n && i < 8; ++i)
        out[n - 1 - i] = kHex[(v >> (4 * i)) & 0xF];
    return out;
}

namespace {

// ParseUInt and ParseUInt64: skip to the first digit (a capital, a NUL or a byte
// of 0x80 and above stops that), then digits with blanks between them.
uint64_t ParseUnsigned(const char* text, uint64_t limit)
{
    if (!text)
        return 0;
    const char* p = text;
    // Lower-case letters, punctuation and blanks before the number are skipped. If the scan stops
    // at a capital, no digit follows and the result is 0.
    while (*p && !IsDigit(*p) && !(*p >= 'A' && *p <= 'Z') && static_cast<unsigned char>(*p) < 0x80)
        ++p;
    uint64_t v = 0;
    for (; *p == ' ' || IsDigit(*p); ++p) {
        if (*p == ' ')
            continue;
        const unsigned d = static_cast<unsigned>(*p - '0');
        // The check comes before multiplying. With UINT32_MAX, v = 429496729 and d = 5 gives
        // exactly 4294967295, while d = 6 saturates. A saturated v stays at limit for every later
        // digit.
        v = v > (limit - d) / 10 ? limit : v * 10 + d;  // saturates
    }
    return v;
}

}  // namespace

uint32_t ParseUInt(const char* text) { return static_cast<uint32_t>(ParseUnsigned(text, UINT32_MAX)); }
uint64_t ParseUInt64(const char* text) { return ParseUnsigned(text, UINT64_MAX); }

int32_t ParseInt(const char* text)
{
    if (!text)
        return 0;
    const char* p = text;
    // Only a minus as the very first character counts: " -5" skips both the blank and the minus,
    // and gives 5.
    const bool negative = *p == '-';
    if (negative)
        ++p;
    while (*p && !IsDigit(*p) && !(*p >= 'A' && *p <= 'Z') && static_cast<unsigned char>(*p) < 0x80)
        ++p;
    int64_t v = 0;
    for (; IsDigit(*p); ++p)
        AddDigit(v, *p);
    if (negative)
        v = -v;
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

int HexPairToInt(const char* text)
{
    int v = 0;
    // Reads at most two characters and stops at a terminator or a null text. A character that is
    // no hex digit counts as 0 but still shifts: "1Z" gives 16 and "A" gives 10.
    for (int i = 0; i < 2 && text && text[i]; ++i) {
        const char c = text[i];
        int d = 0;
        if (IsDigit(c))
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        v = v * 16 + d;
    }
    return v;
}

const char* MilliValue::Format(int32_t m, int minDecimals)
{
    if (m == kNotAvailable)
        return Emit(0, "N.A.", 4);
    if (m == kNotApplicable)
        return Emit(0, "-", 1);
    char buf[40];
    return Emit(0, buf, MilliText(m, minDecimals, buf));
}

const char* MilliValue::FormatKA(int32_t m, int minDecimals)
{
    // Only kNotAvailable has a text here; kNotApplicable goes through MilliText like any number.
    if (m == kNotAvailable)
        return Emit(0, "k.A.", 4);
    char buf[40];
    return Emit(0, buf, MilliText(m, minDecimals, buf));
}

// A negative width fills with '0' on the left: after the sign of a negative
// number, and the reserved texts get blanks instead.
const char* MilliValue::FormatWidth(int32_t m, int minDecimals, int16_t width)
{
    char buf[80];
    int len = 0;
    bool reserved = true;
    if (m == kNotAvailable) {
        // Only widths beyond 6 in either direction leave room for the seven characters of
        // "N.Aufw.".
        const bool wide = width < -6 || width > 6;
        std::memcpy(buf, wide ? "N.Aufw." : "N.A.", wide ? 7 : 4);
        len = wide ? 7 : 4;
    } else if (m == kNotApplicable) {
        buf[0] = '-';
        len = 1;
    } else {
        reserved = false;
        len = MilliText(m, minDecimals, buf);
    }
    if (width > 0) {
        len = Pad(buf, len, width, ' ', false);
    } else if (width < 0) {
        if (reserved) {
            len = Pad(buf, len, width, ' ', true);
        } else if (buf[0] == '-') {
            // The sign stays first and the zeros go after it: -1500 with width -7 gives "-1,5",
            // then "0001,5" behind the minus, so "-0001,5".
            len = 1 + Pad(buf + 1, len - 1, ClampWidth(width) - 1, '0', true);
        } else {
            len = Pad(buf, len, width, '0', true);
        }
    }
    return Emit(0, buf, len);
}

void MilliValue::Parse(int32_t& m, const char* text, uint8_t maxDecimals, bool* beyond)
{
    int64_t whole = 0;
    int64_t fraction = 0;
    int fractionDigits = 0;
    bool negative = false;
    const char* p = text ? text : "";
    // Before the first decimal mark every '-' flips the sign and any other non-digit is skipped,
    // so "- 1 2" reads as -12.
    for (; *p && !IsDecimalMark(*p); ++p) {
        if (*p == '-')
            negative = !negative;
        else if (IsDigit(*p))
            AddDigit(whole, *p);
    }
    // Only the first min(maxDecimals, 3) fraction digits count: later ones are
    // cut by maxDecimals or by the scaling to thousandths.
    const int keep = maxDecimals < 3 ? maxDecimals : 3;
    // The scan runs to the end of text, so digits after a second mark count as well: "1.2.3" gives
    // fraction 23.
    for (; *p; ++p) {
        if (IsDigit(*p) && fractionDigits < keep) {
            fraction = fraction * 10 + (*p - '0');
            ++fractionDigits;
        }
    }
    // Scales to thousandths: "-12,3456" with maxDecimals 2 keeps 34, which becomes 340, and with
    // whole 12 the result is -12340.
    for (int i = fractionDigits; i < 3; ++i)
        fraction *= 10;
    // AddDigit holds whole near 2^40, so whole times 1000 still fits int64_t before Saturate
    // clamps it.
    const int64_t v = whole * 1000 + fraction;
    m = Saturate(negative ? -v : v, beyond);
}

void MilliValue::ParseKA(int32_t& m, const char* text, uint8_t allowMinus, bool* beyond)
{
    int64_t whole = 0;
    int64_t fraction = 0;
    int fractionDigits = 0;
    bool negative = false;
    bool anyDigit = false;
    const char* p = text ? text : "";
    for (; *p && !IsDecimalMark(*p); ++p) {
        // A k or K directly before a '.' marks the "k.A." text. It is found only before the first
        // decimal mark, since the loop stops there.
        if ((*p == 'k' || *p == 'K') && p[1] == '.') {
            m = kNotAvailable;
            return;
        }
        if (*p == '-') {
            if (!allowMinus) {
                // A negative number is none of this form's: with a digit
                // it is beyond the range, alone it is still being typed.
                if (beyond)
                    for (const char* d = text; *d; ++d)
                        if (IsDigit(*d))
                            *beyond = true;
                m = kNotAvailable;
                return;
            }
            negative = !negative;
        } else if (IsDigit(*p)) {
            AddDigit(whole, *p);
            anyDigit = true;
        }
    }
    for (; *p; ++p) {
        if (IsDigit(*p)) {
            anyDigit = true;
            if (fractionDigits < 3) {
                fraction = fraction * 10 + (*p - '0');
                ++fractionDigits;
            }
        }
    }
    // A text with no digit at all, empty or null, reads as not available rather than 0.
    if (!anyDigit) {
        m = kNotAvailable;
        return;
    }
    for (int i = fractionDigits; i < 3; ++i)
        fraction *= 10;
    const int64_t v = whole * 1000 + fraction;
    m = Saturate(negative ? -v : v, beyond);
}

void base::SetCurrentEnumText(const char* text) { g_enumText = text; }
const char* base::GetCurrentEnumText() { return g_enumText; }

void CountEnumItems(uint16_t& count, uint16_t& longest)
{
    count = 0;
    longest = 1;
    int item = 0;
    // Counts separators, so a list of k items gives count k - 1 and valid indices 0 to count.
    // "ab|cde|f" gives count 2 and longest 3; a null text gives 0 and 1.
    for (const char* p = g_enumText; p && *p; ++p) {
        if (IsEnumSeparator(*p)) {
            ++count;
            item = 0;
        } else if (++item > longest) {
            longest = static_cast<uint16_t>(item);
        }
    }
}

void GetEnumItemText(CStr200& out, uint16_t n)
{
    uint16_t count, longest;
    CountEnumItems(count, longest);
    out.Clear();
    // For "ab|cde|f", n = 3 gives "###", as wide as "cde".
    if (n > count) {
        out.AppendRepeat('#', longest);
        return;
    }
    const char* p = g_enumText ? g_enumText : "";
    for (uint16_t i = 0; i < n; ++i) {
        while (*p && !IsEnumSeparator(*p))
            ++p;
        ++p;  // n <= count: a separator is there
    }
    for (; *p && !IsEnumSeparator(*p); ++p)
        out.AppendChar(*p == '_' ? ' ' : *p);
}

void NextTabToken(CStr1000& out, const char*& cursor)
{
    out.EditWith([&](base::cstr_core::Buf& b) { return TokenTo(cursor, '\t', b); });
}

void NextSemicolonToken(CStr1000& out, const char*& cursor)
{
    out.EditWith([&](base::cstr_core::Buf& b) { return TokenTo(cursor, ';', b); });
}

namespace base::numtext_detail {

int NextToken(base::cstr_core::Buf& b, const char*& cursor, int32_t a, int32_t b2, bool definition)
{
    b.len = 0;
    b.t[0] = 0;
    if (!cursor)
        return 0;
    while (*cursor == ' ')
        ++cursor;
    // '~' stands for a and '§' for b: replaced by the number, dropped (definition
    // tokens with a negative number), or copied.
    auto put = [&](char c) {
        const bool tilde = c == '~';
        const bool para = c == '\xA7';
        if (!tilde && !para) {
            base::cstr_core::AppendChar(b, c);
            return;
        }
        const int32_t v = tilde ? a : b2;
        // Word tokens replace only positive numbers and otherwise keep the character; definition
        // tokens also replace 0 and drop the character for negatives. With a = 3, "x~y" gives
        // "x3y". With a = 0 it stays "x~y" as a word and becomes "x0y" as a definition. With a =
        // -1 a definition gives "xy".
        if (definition ? v >= 0 : v > 0) {
            char digits[24];
            const int n = SignedText(v, 0, digits);
            base::cstr_core::AppendBytes(b, digits, n);
        } else if (!definition) {
            base::cstr_core::AppendChar(b, c);
        }
    };
    // A quoted token ends at the closing apostrophe, which is consumed, or at the end of text.
    // Blanks inside are kept and the apostrophes are not.
    if (*cursor == '\'') {
        ++cursor;
        while (*cursor && *cursor != '\'') {
            if (definition)
                put(*cursor);
            else
                base::cstr_core::AppendChar(b, *cursor);
            ++cursor;
        }
        if (*cursor == '\'')
            ++cursor;
        return b.len;
    }
    // The ending blank stays under the cursor; the next call skips it as a leading blank.
    while (*cursor && *cursor != ' ')
        put(*cursor++);
    return b.len;
}

}  // namespace base::numtext_detail

// Formats in the ring of the record's own slot instead of slot 0.
const char* CallCodeRec::NumberText(uint32_t v) const { return UIntToTextSlot(slot, v); }
