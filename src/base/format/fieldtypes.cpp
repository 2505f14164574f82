/*
 * Holds the field type table: one FieldType per letter, bundling storage size, widths, flags and
 * four steps. Format appends display text to a buffer, show builds the text and presence a mask
 * displays, read parses a typed text back into the value bytes and reports its normal form, and
 * convert changes the letter. Integers are read and written as little-endian, and other values are
 * copied with memcpy, so record bytes need no alignment. FindFieldType searches the table by
 * letter, and TypedValueFits runs a type's reader twice on scratch bytes to judge a typed number
 * before it is stored.
 */
#include "base/format/fieldtypes.h"

#include <algorithm>
#include <cstring>

#include "base/format/date.h"
#include "base/format/decimal.h"
#include "base/format/digits.h"
#include "base/format/fieldconvert.h"
#include "base/format/money.h"
#include "base/format/numtext.h"
#include "base/format/percent.h"
#include "base/language/language.h"
#include "platform/byteorder.h"

namespace base {
namespace {

using cstr_core::Buf;
using platform::LoadLE16;
using platform::LoadLE16s;
using platform::LoadLE32;
using platform::LoadLE32s;
using platform::LoadLE64;
using platform::StoreLE16;
using platform::StoreLE32;
using platform::StoreLE64;

// Copies through memcpy so a value may start at any byte of a record, aligned or not.
template <typename T>
T Load(const void* data)
{
    T v;
    std::memcpy(&v, data, sizeof v);
    return v;
}

template <typename T>
void Store(uint8_t* value, const T& v)
{
    std::memcpy(value, &v, sizeof v);
}

void AppendToBuf(Buf& b, const char* s) { cstr_core::Append(b, s); }

// Writes exactly `digits` uppercase digits, lowest last: Hex(0x1A, 4) gives "001A", and
// Hex(0x12345, 4) keeps only "2345".
std::string Hex(uint64_t v, int digits)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s(static_cast<size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, v >>= 4)
        s[static_cast<size_t>(i)] = kDigits[v & 0xF];
    return s;
}

// Non-hexadecimal characters are skipped, so "1A-2B" reads as 0x1A2B. When the next digit would
// push a set top nibble out, beyond is set and UINT64_MAX returned; beyond is never cleared here.
uint64_t ParseHex64(const char* text, bool& beyond)
{
    uint64_t v = 0;
    for (const char* p = text; *p; ++p) {
        const char c = *p;
        int d = -1;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        if (d < 0)
            continue;
        if (v >> 60) {
            beyond = true;
            return UINT64_MAX;
        }
        v = v << 4 | static_cast<uint64_t>(d);
    }
    return v;
}

// A text of digits and points only is read as a date (ALPHADAT).
bool LooksLikeDate(const std::string& s)
{
    // Any byte of 65 or above (letters and every non-ASCII byte), a blank, ':' or '-' rules the
    // text out, and an empty text never counts.
    for (unsigned char c : s)
        if (c >= 65 || c == ' ' || c == ':' || c == '-')
            return false;
    return !s.empty();
}

// The three money switches of the fixed amount form (J), set for one call:
// zero cents as "00", no thousands marks, ',' as the decimal.
class FixedMoneyForm {
public:
    // The old settings are taken before the new ones are set, and the destructor puts them back,
    // so the fixed form lasts exactly as long as the object; copying is deleted so they are
    // restored only once.
    FixedMoneyForm() : dc_(GetDecimalChar()), th_(GetThousandsSwitch()), zero_(GetZeroCentsSwitch())
    {
        SetDecimalChar(',');
        SetThousandsSwitch(0);
        SetZeroCentsSwitch(1);
    }
    ~FixedMoneyForm()
    {
        SetDecimalChar(dc_);
        SetThousandsSwitch(th_);
        SetZeroCentsSwitch(zero_);
    }
    FixedMoneyForm(const FixedMoneyForm&) = delete;
    FixedMoneyForm& operator=(const FixedMoneyForm&) = delete;

private:
    char dc_;
    uint8_t th_;
    uint8_t zero_;
};

// present and lockValue travel with the text; lockValue is a number, so bool arguments become 0 or
// 1.
FieldShown Shown(std::string text, bool present, uint16_t lockValue)
{
    FieldShown s;
    s.text = std::move(text);
    s.present = present;
    s.lockValue = lockValue;
    return s;
}

// ---- storage lengths ----------------------------------------------------------

uint32_t LengthAsGiven(uint32_t n) { return n; }
// A memo of length 0 takes 1024 bytes.
uint32_t LengthOrKilobyte(uint32_t n) { return n ? n : 1024u; }
// One byte more for the leading count of S.
uint32_t LengthAndCount(uint32_t n) { return n + 1u; }

// ---- display texts --------------------------------------------------------------

void FormatText(Buf& b, const uint8_t* bytes, uint16_t length, const FieldFormatArgs& a)
{
    // The text ends at the first NUL within length, or at length. The long form copies those bytes
    // unchanged; the short form cuts to |w| when a width is given and shows each byte below 0x20
    // as '?'.
    const void* z = std::memchr(bytes, 0, length);
    int n = z ? static_cast<int>(static_cast<const uint8_t*>(z) - bytes) : length;
    if (a.longForm) {
        cstr_core::AppendBytes(b, reinterpret_cast<const char*>(bytes), n);
        return;
    }
    if (a.aw != 0 && n > a.aw)
        n = a.aw;
    for (int i = 0; i < n; ++i)
        cstr_core::AppendChar(b, bytes[i] < 0x20 ? '?' : static_cast<char>(bytes[i]));
}

void FormatBoolean(Buf& b, const uint8_t* bytes, uint16_t, const FieldFormatArgs& a)
{
    // Text 35 is used for a nonzero byte and text 36 for zero; with a width under four in size, 0
    // included, only its first character is shown.
    const char* t = GetLanguageText(bytes[0] ? 35 : 36);
    if (a.aw < 4)
        cstr_core::AppendBytes(b, t, t[0] ? 1 : 0);
    else
        AppendToBuf(b, t);
}

void FormatChar(Buf& b, const uint8_t* bytes, uint16_t, const FieldFormatArgs&)
{
    // A NUL character shows nothing.
    if (bytes[0])
        cstr_core::AppendChar(b, static_cast<char>(bytes[0]));
}

void FormatDate(Buf& b, const uint8_t* bytes, uint16_t, const FieldFormatArgs& a)
{
    const PackedDate d = Load<PackedDate>(bytes);
    // An empty date shows nothing. A nonzero width under 10 in size picks style 2: w = 8 or -8
    // gives 2, while w = 0 or -12 gives 3.
    if (!d.IsEmpty())
        AppendToBuf(b, PackedDate::ToTextSlot(a.slot, a.w != 0 && a.aw < 10 ? 2 : 3, d));
}

void FormatHexBytes(Buf& b, const uint8_t* bytes, uint16_t length, const FieldFormatArgs& a)
{
    // Only a positive width gives a count, capped at length; w = 0 or negative shows no bytes.
    int n = a.w > 0 ? a.w : 0;
    if (n > length)
        n = length;
    cstr_core::AppendHexBytes(b, bytes, n);
}

void FormatCents(Buf& b, const uint8_t* bytes, uint16_t, const FieldFormatArgs&)
{
    // G reads its four bytes as signed little-endian cents.
    values_detail::AppendCents(b, LoadLE32s(bytes));
}

void FormatFixedCents(Buf& b, const uint8_t* bytes, uint16_t, const FieldFormatArgs&)
{
    // The guard lives to the end of the function, so AppendCents sees zero cents, no thousands
    // marks and ',' only for this call.
    const FixedMoneyForm fixed;
    values_detail::AppendCents(b, LoadLE32s(bytes));
}

void FormatU64(Buf& b, const uint8_t* bytes, uint16_t, const FieldFormatArgs&)
{
    cstr_core::AppendUInt64(b, LoadLE64(bytes));
}

void FormatI16(Buf& b, const uint8_t* bytes, uint16_t, const FieldFormatArgs&)
{
    cstr_core::AppendInt(b, LoadLE16s(bytes));
}

void FormatThousandthsKA(Buf& b, const uint8_t* bytes, uint16_t, const FieldFormatArgs& a)
{
    // K and V share this step; shown sets the least number of decimals.
    AppendToBuf(b, MilliValue::FormatKA(LoadLE32s(bytes), a.shown));
}

void FormatFixed(Buf& b, const uint8_t* bytes, uint16_t, const FieldFormatArgs& a)
{
    // The counts arrive as 16 bits but the formatter takes 8, so values above 255 are held at 255.
    AppendToBuf(b, FixedToText(LoadLE32s(bytes), static_cast<uint8_t>(a.decimals > 255 ? 255 : a.decimals),
                               static_cast<uint8_t>(a.shown > 255 ? 255 : a.shown)));
}

void FormatThousandths(Buf& b, const uint8_t* bytes, uint16_t, const FieldFormatArgs& a)
{
    AppendToBuf(b, MilliValue::Format(LoadLE32s(bytes), a.shown));
}

void FormatDouble(Buf& b, const uint8_t* bytes, uint16_t, const FieldFormatArgs& a)
{
    const double x = Load<double>(bytes);
    // Decimals are held at 127 to fit the signed byte; with no decimals the value goes the other
    // way, and both paths get the width's low byte.
    if (a.decimals != 0)
        values_detail::AppendDoubleDecimals(b, static_cast<int8_t>(a.decimals > 127 ? 127 : a.decimals), x, a.lowByte);
    else
        values_detail::AppendDouble(b, 0, a.lowByte, x);
}

void FormatHalfPercent(Buf& b, const uint8_t* bytes, uint16_t, const FieldFormatArgs&)
{
    AppendToBuf(b, PercentByte::ToText(bytes[0]));
}

void FormatPercent(Buf& b, const uint8_t* bytes, uint16_t, const FieldFormatArgs&)
{
    AppendToBuf(b, PercentValue::ToText(LoadLE16s(bytes)));
}

void FormatCounted(Buf& b, const uint8_t* bytes, uint16_t length, const FieldFormatArgs&)
{
    if (length < 1)
        return;
    // The count byte is capped to the bytes after it and then to the first NUL: {5,'a','b',0,…}
    // with length 10 gives "ab".
    int n = bytes[0];
    if (n > length - 1)
        n = length - 1;
    const void* z = std::memchr(bytes + 1, 0, static_cast<size_t>(n));
    if (z)
        n = static_cast<int>(static_cast<const uint8_t*>(z) - bytes - 1);
    cstr_core::AppendBytes(b, reinterpret_cast<const char*>(bytes + 1), n);
}

void FormatTimeHM(Buf& b, const uint8_t* bytes, uint16_t, const FieldFormatArgs&)
{
    CStr200 t;
    PackedTimeHM::ToText(t, Load<PackedTimeHM>(bytes));
    cstr_core::AppendBytes(b, t.GetText(), t.Length());
}

void FormatU32(Buf& b, const uint8_t* bytes, uint16_t, const FieldFormatArgs&)
{
    cstr_core::AppendUInt64(b, LoadLE32(bytes));
}

void FormatU16(Buf& b, const uint8_t* bytes, uint16_t, const FieldFormatArgs&)
{
    cstr_core::AppendUInt64(b, LoadLE16(bytes));
}

void FormatMoney48(Buf& b, const uint8_t* bytes, uint16_t, const FieldFormatArgs& a)
{
    AppendToBuf(b, Money48::FormatWidth(Load<Money48>(bytes), a.lowByte));
}

void FormatU8(Buf& b, const uint8_t* bytes, uint16_t, const FieldFormatArgs&) { cstr_core::AppendUInt64(b, bytes[0]); }

void FormatTime(Buf& b, const uint8_t* bytes, uint16_t, const FieldFormatArgs& a)
{
    AppendToBuf(b, PackedTime::ToTextSlot(a.slot, 3, Load<PackedTime>(bytes)));
}

// ---- the mask's exchange: texts shown ------------------------------------------

FieldShown ShowText(const uint8_t* value, const FieldExchangeArgs& a)
{
    // strnlen stops at length, so a full text without a NUL is read to its end; an empty text is
    // neither present nor locked.
    const size_t n = strnlen(reinterpret_cast<const char*>(value), a.length);
    return Shown(std::string(reinterpret_cast<const char*>(value), n), n > 0, n > 0);
}

FieldShown ShowCounted(const uint8_t* value, const FieldExchangeArgs& a)
{
    // The count is capped to length - 1, and a zero length shows nothing; unlike FormatCounted, no
    // NUL ends the text here.
    const size_t n = a.length ? std::min<size_t>(value[0], a.length - 1u) : 0;
    return Shown(std::string(reinterpret_cast<const char*>(value + 1), n), n > 0, n > 0);
}

FieldShown ShowDate(const uint8_t* value, const FieldExchangeArgs&)
{
    const PackedDate date = Load<PackedDate>(value);
    // The text is made even for an empty date; only present and lockValue mark it as empty.
    return Shown(PackedDate::ToText(3, date), !date.IsEmpty(), !date.IsEmpty());
}

FieldShown ShowCents(const uint8_t* value, const FieldExchangeArgs&)
{
    CStr200 out;
    AppendCents(out, LoadLE32s(value));
    // Present with lockValue 1 even for zero cents.
    return Shown(out.GetText(), true, 1);
}

FieldShown ShowFixedCents(const uint8_t* value, const FieldExchangeArgs& a)
{
    const FixedMoneyForm fixed;
    // ShowCents runs while the guard is alive, so J's text takes the fixed form.
    return ShowCents(value, a);
}

FieldShown ShowU64(const uint8_t* value, const FieldExchangeArgs& a)
{
    const uint64_t v = LoadLE64(value);
    std::string s;
    // A zero asked to stay empty keeps s empty. A negative width pads the decimal form with zeros
    // on the left, so 42 with width -5 gives "00042"; hex always has 16 digits.
    if (v == 0 && a.emptyWhenZero) {
    } else if (a.hex) {
        s = Hex(v, 16);
    } else {
        s = UInt64ToText(v);
        if (a.width < 0 && s.size() < static_cast<size_t>(-a.width))
            s.insert(0, static_cast<size_t>(-a.width) - s.size(), '0');
    }
    return Shown(s, v != 0, v != 0);
}

FieldShown ShowI16(const uint8_t* value, const FieldExchangeArgs& a)
{
    const int16_t v = LoadLE16s(value);
    // lockValue is the raw 16 bits: -1 gives 65535.
    return Shown(v == 0 && a.emptyWhenZero ? std::string() : std::string(IntToText(v)), v != 0,
                 static_cast<uint16_t>(v));
}

FieldShown ShowThousandthsKA(const uint8_t* value, const FieldExchangeArgs& a)
{
    const int32_t m = LoadLE32s(value);
    // In the exchange the least decimals come from decimals, not from shown as in
    // FormatThousandthsKA.
    return Shown(m == 0 && a.emptyWhenZero ? std::string() : std::string(MilliValue::FormatKA(m, a.decimals)), m != 0,
                 m != 0);
}

FieldShown ShowFixed(const uint8_t* value, const FieldExchangeArgs& a)
{
    const int32_t v = LoadLE32s(value);
    return Shown(v == 0 && a.emptyWhenZero ? std::string() : std::string(FixedToText(v, a.decimals, a.shown)), v != 0,
                 v != 0);
}

std::string ThousandthsText(int32_t m, const FieldExchangeArgs& a)
{
    // Only a negative width asks for the width-aware formatter.
    return a.width < 0 ? MilliValue::FormatWidth(m, a.shown, a.width) : MilliValue::Format(m, a.shown);
}

FieldShown ShowThousandths(const uint8_t* value, const FieldExchangeArgs& a)
{
    const int32_t m = LoadLE32s(value);
    return Shown(m == 0 && a.emptyWhenZero ? std::string() : ThousandthsText(m, a), m != 0, m != 0);
}

std::string DoubleText(double x, const FieldExchangeArgs& a)
{
    CStr200 out;
    // The width and the decimals both go to the formatter; decimals is cut to a signed byte.
    DoubleToTextDecimals(out, a.width, x, static_cast<int8_t>(a.decimals));
    return out.GetText();
}

FieldShown ShowDouble(const uint8_t* value, const FieldExchangeArgs& a)
{
    double x = 0;
    // A field shorter than eight bytes fills only the first bytes of x, the rest staying zero.
    std::memcpy(&x, value, std::min<size_t>(sizeof x, a.length));
    return Shown(DoubleText(x, a), x != 0, x != 0);
}

FieldShown ShowHalfPercent(const uint8_t* value, const FieldExchangeArgs&)
{
    // lockValue is the byte itself.
    return Shown(PercentByte::ToText(value[0]), value[0] != 0, value[0]);
}

FieldShown ShowPercent(const uint8_t* value, const FieldExchangeArgs&)
{
    const int16_t q = LoadLE16s(value);
    return Shown(PercentValue::ToText(q), q != 0, q != 0);
}

std::string TimeHMText(const PackedTimeHM& t)
{
    CStr200 out;
    PackedTimeHM::ToText(out, t);
    return out.GetText();
}

FieldShown ShowTimeHM(const uint8_t* value, const FieldExchangeArgs&)
{
    // Always present and locked, whatever the time.
    return Shown(TimeHMText(Load<PackedTimeHM>(value)), true, 1);
}

std::string UnsignedText(uint32_t v, int hexDigits, const FieldExchangeArgs& a)
{
    if (v == 0 && a.emptyWhenZero)
        return std::string();
    if (a.hex)
        return Hex(v, hexDigits);
    // hexDigits is 8 for U and 4 for W; a negative width goes to the width-aware formatter.
    return a.width < 0 ? UIntToTextWidth(v, a.width) : UIntToText(v);
}

FieldShown ShowU32(const uint8_t* value, const FieldExchangeArgs& a)
{
    const uint32_t v = LoadLE32(value);
    return Shown(UnsignedText(v, 8, a), v != 0, v != 0);
}

FieldShown ShowU16(const uint8_t* value, const FieldExchangeArgs& a)
{
    const uint32_t v = LoadLE16(value);
    // lockValue is the value itself.
    return Shown(UnsignedText(v, 4, a), v != 0, static_cast<uint16_t>(v));
}

FieldShown ShowMoney48(const uint8_t* value, const FieldExchangeArgs& a)
{
    Money48 m = Load<Money48>(value);
    if (a.roundMoney)
        Money48::RoundToCents(m);
    // The stored bytes are not changed: rounding works on the copy m.
    return Shown(Money48::FormatWidth(m, 0), true, 1);
}

FieldShown ShowU8(const uint8_t* value, const FieldExchangeArgs& a)
{
    uint32_t v = value[0];
    // present and lockValue come from the raw byte, before shift and map. The shifted value then
    // picks its entry in valueMap, where 255 stands for 0: raw 2 with shift 1 and valueMap[3] = 7
    // shows "7". A shifted value of 256 or more skips the map.
    FieldShown s = Shown(std::string(), v != 0, static_cast<uint16_t>(v));
    v += a.shift;
    if (a.valueMap && v < 256) {
        v = a.valueMap[v];
        if (v == 255)
            v = 0;
    }
    if (v == 0 && a.emptyWhenZero)
        s.text.clear();
    else if (a.hex)
        s.text = Hex(v & 0xFF, 2);
    else
        s.text = IntToTextZeroFilled(static_cast<int32_t>(v), a.width);
    return s;
}

FieldShown ShowTime(const uint8_t* value, const FieldExchangeArgs& a)
{
    // Width 8 picks style 1, and any other width style 3.
    return Shown(PackedTime::ToText(a.width == 8 ? 1 : 3, Load<PackedTime>(value)), true, 1);
}

FieldShown ShowHundredths(const uint8_t* value, const FieldExchangeArgs&)
{
    const int32_t v = LoadLE32s(value);
    return Shown(Hundredths32::ToText(v), v != 0, v != 0);
}

// ---- the mask's exchange: typed texts read -------------------------------------

// A, C, M and S: control characters go (not in M), the text is cut to its room
// or refused when the field asks for that (rich text cannot be cut).
FieldReadResult ReadTextInto(const std::string& typed, uint8_t* value, const FieldExchangeArgs& a, FieldRead& out,
                             bool keepControls, bool counted)
{
    // Order matters: control characters (1 to 31) are removed before the date test and the length
    // check, so they neither block a date nor count towards the room.
    std::string text = typed;
    if (!keepControls)
        text.erase(std::remove_if(text.begin(), text.end(),
                                  [](char ch) {
                                      const unsigned char u = static_cast<unsigned char>(ch);
                                      return u >= 1 && u <= 31;
                                  }),
                   text.end());
    // Only texts whose controls were removed can be read as a date; the date is parsed with the
    // field's date mode and stored as its style 3 text.
    if (a.alphaDate && !keepControls && LooksLikeDate(text)) {
        PackedDate date;
        PackedDate::Parse(text.c_str(), date, a.dateMode);
        text = PackedDate::ToText(3, date);
    }
    // S needs one byte for its count: length 10 leaves room 9, so "hello world" is cut to "hello
    // wor". Room is reported even when the text is refused.
    const size_t room = counted ? (a.length > 0 ? a.length - 1u : 0u) : a.length;
    out.room = room;
    // A refusal returns before the value is written, so the old text stays.
    if (a.refuseLonger && text.size() > room)
        return FieldReadResult::TooLong;
    if (text.size() > room)
        text.resize(room);
    // The whole field is cleared first, so a shorter text leaves NULs behind it and no old bytes.
    std::memset(value, 0, a.length);
    if (counted) {
        if (a.length > 0) {
            value[0] = static_cast<uint8_t>(text.size());
            std::memcpy(value + 1, text.data(), text.size());
        }
    } else {
        std::memcpy(value, text.data(), text.size());
    }
    out.normal = text;
    return FieldReadResult::Stored;
}

FieldReadResult ReadText(const std::string& typed, uint8_t* value, const FieldExchangeArgs& a, FieldRead& out)
{
    return ReadTextInto(typed, value, a, out, false, false);
}

FieldReadResult ReadMemo(const std::string& typed, uint8_t* value, const FieldExchangeArgs& a, FieldRead& out)
{
    return ReadTextInto(typed, value, a, out, true, false);
}

FieldReadResult ReadCounted(const std::string& typed, uint8_t* value, const FieldExchangeArgs& a, FieldRead& out)
{
    return ReadTextInto(typed, value, a, out, false, true);
}

FieldReadResult ReadDateInto(const std::string& typed, uint8_t* value, const FieldExchangeArgs& a, FieldRead& out,
                             bool todayWhenEmpty)
{
    PackedDate date;
    PackedDate::Parse(typed.c_str(), date, a.dateMode);
    // E fills in today's date when the typed text gives an empty date; D stores it empty.
    if (todayWhenEmpty && date.IsEmpty())
        PackedDate::SetToday(date);
    Store(value, date);
    // The normal form is style 3 for D and E alike.
    out.normal = PackedDate::ToText(3, date);
    return FieldReadResult::Stored;
}

FieldReadResult ReadDate(const std::string& typed, uint8_t* value, const FieldExchangeArgs& a, FieldRead& out)
{
    return ReadDateInto(typed, value, a, out, false);
}

FieldReadResult ReadDateOrToday(const std::string& typed, uint8_t* value, const FieldExchangeArgs& a, FieldRead& out)
{
    return ReadDateInto(typed, value, a, out, true);
}

FieldReadResult ReadCents(const std::string& typed, uint8_t* value, const FieldExchangeArgs& a, FieldRead& out)
{
    const int32_t cents = ParseCents(typed.c_str(), &out.beyond);
    StoreLE32(value, static_cast<uint32_t>(cents));
    // The normal form is the stored value shown again, so the mask sees what was kept.
    out.normal = ShowCents(value, a).text;
    return FieldReadResult::Stored;
}

FieldReadResult ReadFixedCents(const std::string& typed, uint8_t* value, const FieldExchangeArgs& a, FieldRead& out)
{
    const int32_t cents = ParseCents(typed.c_str(), &out.beyond);
    StoreLE32(value, static_cast<uint32_t>(cents));
    // Reads like G, but the normal form comes in the fixed form of J.
    out.normal = ShowFixedCents(value, a).text;
    return FieldReadResult::Stored;
}

FieldReadResult ReadU64(const std::string& typed, uint8_t* value, const FieldExchangeArgs& a, FieldRead& out)
{
    if (a.hex) {
        // Shown as 16 hexadecimal digits, read back the same way.
        const uint64_t v = ParseHex64(typed.c_str(), out.beyond);
        StoreLE64(value, v);
        out.normal = Hex(v, 16);
        return FieldReadResult::Stored;
    }
    const uint64_t v = ParseDecInt64(typed.c_str(), &out.beyond);
    StoreLE64(value, v);
    // Without a negative width, writeBack is cleared and normal is left unset.
    if (a.width < 0) {
        std::string s = UInt64ToText(v);
        const size_t w = static_cast<size_t>(-a.width);
        if (s.size() < w)
            s.insert(0, w - s.size(), '0');
        out.normal = s;
    } else {
        out.writeBack = false;
    }
    return FieldReadResult::Stored;
}

// A signed whole number; anything else leaves the value as it was.
FieldReadResult ReadI16(const std::string& typed, uint8_t* value, const FieldExchangeArgs&, FieldRead& out)
{
    // writeBack is cleared on every path. The value is stored only when the whole text is an
    // optional sign and digits within -32768 to 32767. Out of range, beyond is set; text that is
    // not a number, including "" or "-", leaves both value and beyond as they were.
    out.writeBack = false;
    const std::string& t = typed;
    bool ok = !t.empty();
    const size_t i0 = (ok && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
    if (i0 >= t.size())
        ok = false;
    int64_t v = 0;
    bool large = false;
    // Once v passes 2147483648, further digits only set large, so v cannot overflow int64.
    for (size_t i = i0; ok && i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9')
            ok = false;
        else if (v > 2147483648LL)
            large = true;
        else
            v = v * 10 + (t[i] - '0');
    }
    if (t.size() && t[0] == '-')
        v = -v;
    if (ok && !large && v >= INT16_MIN && v <= INT16_MAX)
        StoreLE16(value, static_cast<uint16_t>(static_cast<int16_t>(v)));
    else if (ok)
        out.beyond = true;
    return FieldReadResult::Stored;
}

FieldReadResult ReadThousandthsKAInto(const std::string& typed, uint8_t* value, const FieldExchangeArgs& a,
                                      FieldRead& out, uint8_t allowMinus)
{
    int32_t m = 0;
    // allowMinus is 1 for K and 0 for V.
    MilliValue::ParseKA(m, typed.c_str(), allowMinus, &out.beyond);
    StoreLE32(value, static_cast<uint32_t>(m));
    out.normal = MilliValue::FormatKA(m, a.decimals);
    return FieldReadResult::Stored;
}

FieldReadResult ReadSignedThousandthsKA(const std::string& typed, uint8_t* value, const FieldExchangeArgs& a,
                                        FieldRead& out)
{
    return ReadThousandthsKAInto(typed, value, a, out, 1);
}

FieldReadResult ReadThousandthsKA(const std::string& typed, uint8_t* value, const FieldExchangeArgs& a, FieldRead& out)
{
    return ReadThousandthsKAInto(typed, value, a, out, 0);
}

FieldReadResult ReadFixed(const std::string& typed, uint8_t* value, const FieldExchangeArgs& a, FieldRead& out)
{
    const int32_t v = ParseFixedPoint(typed.c_str(), a.decimals, &out.beyond);
    StoreLE32(value, static_cast<uint32_t>(v));
    out.normal = FixedToText(v, a.decimals, a.shown);
    return FieldReadResult::Stored;
}

FieldReadResult ReadThousandths(const std::string& typed, uint8_t* value, const FieldExchangeArgs& a, FieldRead& out)
{
    int32_t m = 0;
    // With notAvailable, "." or any text starting "N." or "n." stores the not-available mark
    // instead of a number.
    if (a.notAvailable &&
        (typed == "." || (typed.size() >= 2 && (typed[0] == 'N' || typed[0] == 'n') && typed[1] == '.')))
        MilliValue::SetNA(m);
    else
        MilliValue::Parse(m, typed.c_str(), a.decimals, &out.beyond);
    StoreLE32(value, static_cast<uint32_t>(m));
    out.normal = ThousandthsText(m, a);
    return FieldReadResult::Stored;
}

FieldReadResult ReadDouble(const std::string& typed, uint8_t* value, const FieldExchangeArgs& a, FieldRead& out)
{
    double x = 0;
    ParseDouble(typed.c_str(), x);
    // When the normal form differs from what was typed, it is parsed again, so the stored value is
    // the one the normal form shows; at most length bytes are written.
    out.normal = DoubleText(x, a);
    if (out.normal != typed)
        ParseDouble(out.normal.c_str(), x);
    std::memcpy(value, &x, std::min<size_t>(sizeof x, a.length));
    return FieldReadResult::Stored;
}

FieldReadResult ReadHalfPercent(const std::string& typed, uint8_t* value, const FieldExchangeArgs&, FieldRead& out)
{
    uint8_t p = PercentByte::Parse(typed.c_str(), &out.beyond);
    out.normal = PercentByte::ToText(p);
    // The second parse passes no beyond flag, so beyond tells only about the typed text.
    if (out.normal != typed)
        p = PercentByte::Parse(out.normal.c_str());
    value[0] = p;
    return FieldReadResult::Stored;
}

FieldReadResult ReadPercent(const std::string& typed, uint8_t* value, const FieldExchangeArgs& a, FieldRead& out)
{
    int16_t q = 0;
    // centPercent picks the parser's cent mode and is passed to both parses.
    const uint8_t cent = a.centPercent ? 1 : 0;
    PercentValue::Parse(q, typed.c_str(), cent, &out.beyond);
    out.normal = PercentValue::ToText(q);
    if (out.normal != typed)
        PercentValue::Parse(q, out.normal.c_str(), cent);
    StoreLE16(value, static_cast<uint16_t>(q));
    return FieldReadResult::Stored;
}

FieldReadResult ReadTimeHM(const std::string& typed, uint8_t* value, const FieldExchangeArgs&, FieldRead& out)
{
    PackedTimeHM t;
    PackedTimeHM::Parse(typed.c_str(), t);
    Store(value, t);
    out.normal = TimeHMText(t);
    return FieldReadResult::Stored;
}

FieldReadResult ReadU32(const std::string& typed, uint8_t* value, const FieldExchangeArgs& a, FieldRead& out)
{
    uint32_t v;
    if (a.hex) {
        v = ParseHexInt(typed.c_str(), &out.beyond);
        out.normal = Hex(v, 8);
    } else {
        v = ParseDecInt(typed.c_str(), &out.beyond);
        if (a.width < 0)
            out.normal = UIntToTextWidth(v, a.width);
        else
            out.writeBack = false;
    }
    // Stored in either case; in the hex path normal always has eight digits.
    StoreLE32(value, v);
    return FieldReadResult::Stored;
}

FieldReadResult ReadU16(const std::string& typed, uint8_t* value, const FieldExchangeArgs& a, FieldRead& out)
{
    uint16_t v;
    if (a.hex) {
        // Works as ReadU32 does, with 16 bits and four hex digits.
        v = ParseHexWord(typed.c_str(), &out.beyond);
        out.normal = Hex(v, 4);
    } else {
        v = ParseDecShort(typed.c_str(), &out.beyond);
        if (a.width < 0)
            out.normal = UIntToTextWidth(v, a.width);
        else
            out.writeBack = false;
    }
    StoreLE16(value, v);
    return FieldReadResult::Stored;
}

FieldReadResult ReadMoney48(const std::string& typed, uint8_t* value, const FieldExchangeArgs& a, FieldRead& out)
{
    Money48 parsed;
    if (!Money48::Parse(parsed, typed.c_str())) {
        parsed = Load<Money48>(value);  // beyond 48 bits: the stored amount stays
        out.beyond = true;
    }
    // Rounding, when asked, applies to a kept amount too, and the normal form shows the stored
    // value.
    if (a.roundMoney)
        Money48::RoundToCents(parsed);
    Store(value, parsed);
    out.normal = Money48::FormatWidth(parsed, 0);
    return FieldReadResult::Stored;
}

FieldReadResult ReadU8(const std::string& typed, uint8_t* value, const FieldExchangeArgs& a, FieldRead& out)
{
    uint32_t v = a.hex ? ParseHexByte(typed.c_str(), &out.beyond) : ParseDecByte(typed.c_str(), &out.beyond);
    out.normal = a.hex ? Hex(v, 2) : IntToTextZeroFilled(static_cast<int32_t>(v), a.width);
    if (out.normal != typed)
        v = a.hex ? ParseHexByte(out.normal.c_str()) : ParseDecByte(out.normal.c_str());
    // The reverse of ShowU8: the first index whose map entry equals v replaces it, a value not in
    // the map stays, and the shift is then taken off, stopping at 0. With shift 1 and valueMap[3]
    // = 7, typed "7" becomes 3 and stores 2.
    if (a.valueMap)
        for (uint32_t i = 0; i < 256; ++i)
            if (a.valueMap[i] == v) {
                v = i;
                break;
            }
    v = v > a.shift ? v - a.shift : 0;
    value[0] = static_cast<uint8_t>(v);
    return FieldReadResult::Stored;
}

FieldReadResult ReadTime(const std::string& typed, uint8_t* value, const FieldExchangeArgs& a, FieldRead& out)
{
    PackedTime t;
    PackedTime::Parse(typed.c_str(), t);
    Store(value, t);
    // Width 8 picks style 1, as in ShowTime.
    out.normal = PackedTime::ToText(a.width == 8 ? 1 : 3, t);
    return FieldReadResult::Stored;
}

FieldReadResult ReadHundredths(const std::string& typed, uint8_t* value, const FieldExchangeArgs&, FieldRead& out)
{
    int32_t v = 0;
    Hundredths32::Parse(v, typed.c_str(), &out.beyond);
    // Parsed, shown and, when the two differ, parsed again from the shown text, as the other
    // readers do.
    out.normal = Hundredths32::ToText(v);
    if (out.normal != typed)
        Hundredths32::Parse(v, out.normal.c_str());
    StoreLE32(value, static_cast<uint32_t>(v));
    return FieldReadResult::Stored;
}

// ---- the range of a typed number -------------------------------------------------

bool HasTypedDigit(const std::string& text)
{
    // A typed text with no digit 0 to 9 is taken by TypedValueFits as still being typed.
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ---- the table ------------------------------------------------------------------

using L = FieldTextLimit;
// The flags are bits of one byte and combine with |; kBounded marks the letters TypedValueFits
// checks.
constexpr uint8_t kZeroAligned = FieldType::kZeroAligned;
constexpr uint8_t kDayName = FieldType::kDayName;
constexpr uint8_t kText = FieldType::kText;
constexpr uint8_t kLengthByte = FieldType::kLengthByte;
constexpr uint8_t kVariableDecimals = FieldType::kVariableDecimals;
constexpr uint8_t kBounded = FieldType::kBounded;
using R = FieldReadOnlyForm;

// letter, size, width, picture, class, hex class, limit, read-only form, flags, implied decimals,
// storage length, format, show, read, conversion.
// The exchange of B, and the lists, enumerations and radio buttons of U, W and Y,
// are the dialog's own: they are about controls.
constexpr FieldType kTypes[] = {
    {'A', 0, 0, 0, 0, 0, L::Length, R::ByLimit, kText, 0, LengthAsGiven, FormatText, ShowText, ReadText,
     field_convert::ConvertText},
    {'B', 1, 4, 0, 0, 0, L::None, R::ByLimit, 0, 0, nullptr, FormatBoolean, nullptr, nullptr,
     field_convert::ConvertBoolean},
    {'C', 1, 1, 0, 0, 0, L::Width, R::Disabled, kText, 0, nullptr, FormatChar, ShowText, ReadText,
     field_convert::ConvertCharacter},
    {'D', 4, 10, 24, 25, 25, L::None, R::ReadOnly, kDayName, 0, nullptr, FormatDate, ShowDate, ReadDate,
     field_convert::ConvertDate},
    {'E', 4, 10, 24, 25, 25, L::None, R::ReadOnly, kDayName, 0, nullptr, FormatDate, ShowDate, ReadDateOrToday,
     field_convert::ConvertDate},
    {'F', 0, 0, 0, 0, 0, L::None, R::ByLimit, 0, 0, LengthAsGiven, FormatHexBytes, nullptr, nullptr, nullptr},
    {'G', 4, 8, 25, 22, 22, L::None, R::ReadOnly, kBounded, 0, nullptr, FormatCents, ShowCents, ReadCents,
     field_convert::ConvertCents},
    {'H', 8, 18, 10, 22, 28, L::None, R::ByLimit, kZeroAligned | kBounded, 0, nullptr, FormatU64, ShowU64, ReadU64,
     nullptr},
    {'I', 2, 6, 26, 22, 22, L::None, R::ReadOnly, kZeroAligned | kBounded, 0, nullptr, FormatI16, ShowI16, ReadI16,
     field_convert::ConvertInteger},
    {'J', 4, 8, 25, 22, 22, L::None, R::ByLimit, kBounded, 0, nullptr, FormatFixedCents, ShowFixedCents, ReadFixedCents,
     field_convert::ConvertCents},
    {'K', 4, 10, 0, 22, 22, L::None, R::ByLimit, kBounded, 0, nullptr, FormatThousandthsKA, ShowThousandthsKA,
     ReadSignedThousandthsKA, field_convert::ConvertThousandths},
    {'L', 4, 10, 27, 22, 22, L::None, R::ReadOnly, kZeroAligned | kVariableDecimals | kBounded, kFieldTypeOwnDecimals,
     nullptr, FormatFixed, ShowFixed, ReadFixed, field_convert::ConvertLong},
    {'M', 0, 0, 0, 0, 0, L::Length, R::ByLimit, kText, 0, LengthOrKilobyte, FormatText, ShowText, ReadMemo, nullptr},
    {'N', 4, 10, 27, 27, 27, L::None, R::ReadOnly, kZeroAligned | kVariableDecimals | kBounded, 3, nullptr,
     FormatThousandths, ShowThousandths, ReadThousandths, nullptr},
    {'O', 8, 10, 27, 22, 22, L::None, R::ByLimit, 0, 0, nullptr, FormatDouble, ShowDouble, ReadDouble,
     field_convert::ConvertDouble},
    {'P', 1, 4, 0, 22, 22, L::None, R::ByLimit, kBounded, 0, nullptr, FormatHalfPercent, ShowHalfPercent,
     ReadHalfPercent, field_convert::ConvertHalves},
    {'Q', 2, 4, 0, 22, 22, L::None, R::ReadOnly, kBounded, 0, nullptr, FormatPercent, ShowPercent, ReadPercent,
     field_convert::ConvertPercent},
    {'R', 8, 0, 0, 22, 22, L::None, R::ByLimit, 0, 0, nullptr, FormatDouble, ShowDouble, ReadDouble, nullptr},
    {'S', 0, 0, 0, 0, 0, L::LengthLessOne, R::ByLimit, kText | kLengthByte, 0, LengthAndCount, FormatCounted,
     ShowCounted, ReadCounted, field_convert::ConvertCounted},
    {'T', 2, 6, 25, 25, 25, L::None, R::ByLimit, 0, 0, nullptr, FormatTimeHM, ShowTimeHM, ReadTimeHM, nullptr},
    {'U', 4, 10, 10, 22, 28, L::WidthUnlessList, R::ByLimit, kZeroAligned | kBounded, 0, nullptr, FormatU32, ShowU32,
     ReadU32, field_convert::ConvertUnsigned},
    {'V', 4, 10, 0, 0, 0, L::None, R::ReadOnly, kZeroAligned | kBounded, 0, nullptr, FormatThousandthsKA,
     ShowThousandthsKA, ReadThousandthsKA, field_convert::ConvertThousandths},
    {'W', 2, 5, 10, 22, 28, L::WidthUnlessList, R::ByLimit, kZeroAligned | kBounded, 0, nullptr, FormatU16, ShowU16,
     ReadU16, field_convert::ConvertWord},
    {'X', 6, 12, 25, 22, 22, L::None, R::ReadOnly, kBounded, 0, nullptr, FormatMoney48, ShowMoney48, ReadMoney48,
     field_convert::ConvertMoney48},
    {'Y', 1, 3, 10, 22, 28, L::WidthUnlessList, R::ByLimit, kZeroAligned | kBounded, 0, nullptr, FormatU8, ShowU8,
     ReadU8, field_convert::ConvertByte},
    {'Z', 3, 8, 25, 25, 25, L::None, R::ReadOnly, 0, 0, nullptr, FormatTime, ShowTime, ReadTime, nullptr},
    {kFieldTypeDateAe, 4, 10, 24, 0, 0, L::None, R::ByLimit, 0, 0, nullptr, FormatDate, nullptr, nullptr, nullptr},
    {kFieldTypeUe, 4, 8, 25, 22, 22, L::None, R::ByLimit, kBounded, 0, nullptr, nullptr, ShowHundredths, ReadHundredths,
     nullptr},
};

}  // namespace

const FieldType* FindFieldType(uint8_t letter)
{
    // A linear search over the table: the first match wins, and a letter not in the table gives
    // nullptr.
    for (const FieldType& t : kTypes)
        if (t.letter == letter)
            return &t;
    return nullptr;
}

bool TypedValueFits(const FieldType& t, const std::string& typed, const FieldExchangeArgs& a)
{
    // Eight bytes cover the largest fixed size in the table (H, O, R).
    constexpr size_t kMost = 8;
    // Types without the flag, without a reader, with size 0 or with more than eight bytes always
    // fit.
    if (!t.Has(FieldType::kBounded) || !t.read || t.size == 0 || t.size > kMost)
        return true;
    // The text is read as the field reads it when it is stored: the reader
    // itself says whether it had to bring the number back into its range.
    auto readInto = [&t, &typed, &a](uint8_t* value, uint8_t fill) {
        // Each read starts from scratch bytes and a fresh FieldRead, so nothing of the real field
        // is touched.
        std::memset(value, fill, kMost);
        FieldRead read;
        t.read(typed, value, a, read);
        return read.beyond;
    };
    uint8_t value[kMost], again[kMost];
    // The scratch is filled with 0x00 once and 0xFF once. A reader that stores a value writes the
    // same bytes over both, while one that leaves the value gives two different buffers. Only the
    // first read's beyond is kept.
    const bool beyond = readInto(value, 0x00);
    readInto(again, 0xFF);
    // A reader that keeps the old value took nothing: a number beyond its range
    // or a text it cannot read (without digits it is still being typed).
    if (std::memcmp(value, again, t.size) != 0)
        return !HasTypedDigit(typed);
    return !beyond;
}

}  // namespace base
