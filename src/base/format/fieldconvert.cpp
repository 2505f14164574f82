/*
 * Converts a field's stored bytes from one type code to another. Each field_convert entry point
 * takes the old bytes and their length, the new type code, the destination and its length, and a
 * decimals count and slot that only some of them use. It wraps the old bytes in OldValue and the
 * destination in NewValue, then calls the From step for the old type, which picks a branch by the
 * new type code. Every write through NewValue first zero-fills the whole destination. A type pair
 * with no branch writes nothing and leaves the destination as it was, and most out-of-range values
 * become 0.
 */
#include "base/format/fieldconvert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "base/format/date.h"
#include "base/format/decimal.h"
#include "base/format/fieldtypes.h"
#include "base/format/money.h"
#include "base/format/numtext.h"
#include "base/strings/cstr.h"
#include "base/strings/lengthbyte.h"
#include "platform/byteorder.h"

namespace base {
namespace {

// The old value as read: at most 8 bytes, zero-extended.
struct OldValue {
    uint8_t b[8] = {};
    // Copies at most eight bytes, so a shorter old field reads with zero high bytes and a longer
    // one is cut. The accessors read little-endian from the start, and O takes all eight bytes as
    // a double.
    OldValue(const uint8_t* p, uint16_t n) { std::memcpy(b, p, std::min<size_t>(n, sizeof b)); }
    int16_t I() const { return platform::LoadLE16s(b); }
    uint16_t W() const { return platform::LoadLE16(b); }
    int32_t L() const { return platform::LoadLE32s(b); }
    uint32_t U() const { return platform::LoadLE32(b); }
    uint8_t Y() const { return b[0]; }
    double O() const
    {
        double d = 0;
        std::memcpy(&d, b, sizeof d);
        return d;
    }
};

class NewValue {
public:
    NewValue(uint8_t* p, uint16_t n) : p_(p), n_(n) {}
    void Put(const void* v, uint32_t size)
    {
        // Clearing all n_ bytes first leaves no old bytes behind. Copying min(size, n_) bytes puts
        // only the low-order bytes of a little-endian value into a narrower field, so a Long into
        // a 2-byte field keeps its low 16 bits.
        std::memset(p_, 0, n_);
        std::memcpy(p_, v, std::min<uint32_t>(size, n_));
    }
    void Byte(uint8_t v) { Put(&v, 1); }
    void Word(uint16_t v)
    {
        uint8_t b[2];
        platform::StoreLE16(b, v);
        Put(b, 2);
    }
    void Long(uint32_t v)
    {
        uint8_t b[4];
        platform::StoreLE32(b, v);
        Put(b, 4);
    }
    void Double(double v) { Put(&v, sizeof v); }
    // A text into an A or M field (zero-filled) or an S field (length byte, cut).
    void Text(uint8_t type, const std::string& text)
    {
        if (type == 'S') {
            std::memset(p_, 0, n_);
            // A zero-length S field takes nothing. Otherwise byte 0 holds the length, which is
            // capped by the n_ - 1 bytes after it and by 255.
            if (n_ == 0)
                return;
            const size_t len = std::min<size_t>(text.size(), n_ - 1u);
            p_[0] = uint8_t(std::min<size_t>(len, 255));
            std::memcpy(p_ + 1, text.data(), p_[0]);
        } else {
            CopyTextToField(text.c_str(), uint16_t(std::min<size_t>(text.size(), 0xFFFF)), reinterpret_cast<char*>(p_),
                            n_);
        }
    }

private:
    uint8_t* p_;
    uint16_t n_;
};

bool IsText(uint8_t t) { return t == 'A' || t == 'M' || t == 'S'; }
bool IsAM(uint8_t t) { return t == 'A' || t == 'M'; }
bool IsCents(uint8_t t) { return t == 'G' || t == 'J'; }

// A 64-bit result stored as 32 bits when it fits the signed range, else 0.
uint32_t Signed32OrZero(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX ? uint32_t(int32_t(v)) : 0; }

std::string OldText(const uint8_t* p, uint16_t n)
{
    // The text ends at the first zero byte or after n bytes, whichever comes first.
    return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), n));
}

std::string OldLengthByteText(const uint8_t* p, uint16_t n)
{
    if (n == 0)
        return std::string();
    // The stored length byte is trusted only up to the n - 1 bytes that follow it.
    const size_t len = std::min<size_t>(p[0], n - 1u);
    return std::string(reinterpret_cast<const char*>(p + 1), len);
}

std::string ConvertDoubleText(double x, int width)
{
    CStr200 out;
    // Uses flags 0 and a non-negative width, so the process-wide decimals, separators and default
    // flags of the decimal formatter decide the text. Callers pass at most 30, which fits int8_t.
    DoubleToText(out, 0, int8_t(std::max(0, width)), 0, x);
    return out.GetText();
}

// The conversions from a double; true when the pair is one of them.
bool FromDouble(double v, uint8_t nt, uint16_t nl, NewValue& out)
{
    const double f = std::floor(v);  // NaN stays NaN and fails every range below
    switch (nt) {
        case 'A':
        case 'M':
            // The width is the field length, capped at 30. An S field is one shorter because its
            // length byte takes one position.
            out.Text(nt, ConvertDoubleText(v, std::min<int>(30, nl)));
            return true;
        case 'S':
            out.Text(nt, ConvertDoubleText(v, std::min<int>(30, int(nl) - 1)));
            return true;
        case 'B':
            out.Byte(v != 0 || std::isnan(v) ? 1 : 0);
            return true;
        case 'G':
        case 'J': {
            // Cents are floored, not rounded: -0.005 gives floor(-0.5) = -1.
            const double c = std::floor(v * 100);
            out.Long(std::fabs(c) <= 2147483647.0 ? uint32_t(int32_t(c)) : 0);
            return true;
        }
        case 'I':
            // Accepts -32767 to 32767, so -32768 becomes 0.
            out.Word(std::fabs(f) <= 32767.0 ? uint16_t(int16_t(f)) : 0);
            return true;
        case 'L':
            out.Long(std::fabs(f) <= 2147483647.0 ? uint32_t(int32_t(f)) : 0);
            return true;
        case 'P':
            // Stores halves: 37.3 gives floor(74.6) = 74, and 100 gives 200.
            out.Byte(v >= 0 && v <= 100 ? uint8_t(std::floor(2 * v)) : 0);
            return true;
        case 'Q':
            // Stores hundredths: 100 gives 10000.
            out.Word(v >= 0 && v <= 100 ? uint16_t(std::floor(v * 100)) : 0);
            return true;
        case 'U':
            out.Long(v >= 0 && v <= 4294967295.0 ? uint32_t(f) : 0);
            return true;
        case 'W':
            out.Word(v >= 0 && v <= 65535.0 ? uint16_t(f) : 0);
            return true;
        case 'Y':
            out.Byte(v >= 0 && v < 256.0 ? uint8_t(f) : 0);
            return true;
        default:
            return false;
    }
}

// ---- One step per type of the old field -------------------------------------------

void FromBoolean(const OldValue& v, uint8_t nt, NewValue& out)
{
    if (IsText(nt))
        out.Text(nt, v.Y() ? "Ja" : "Nein");
    else if (nt == 'C')
        out.Byte(v.Y() ? 'J' : 'N');
    else if (nt == 'I' || nt == 'W')
        out.Word(v.Y() ? 1 : 0);
    else if (nt == 'L' || nt == 'U')
        out.Long(v.Y() ? 1 : 0);
    else if (nt == 'Y')
        out.Byte(v.Y() ? 1 : 0);
}

void FromCharacter(const OldValue& v, uint8_t nt, NewValue& out)
{
    if (IsText(nt))
        out.Text(nt, v.Y() ? std::string(1, char(v.Y())) : std::string());
    else if (nt == 'B')
        out.Byte(v.Y() == 'J' || v.Y() == 'j' || v.Y() == 'Y' || v.Y() == 'y' ? 1 : 0);
}

void FromDate(const OldValue& v, uint8_t nt, int32_t slot, NewValue& out)
{
    // Only an S target is written.
    if (nt != 'S')
        return;
    // PackedDate receives byte 3, byte 2, and the 16-bit little-endian value of bytes 0 and 1, in
    // that order. Its text, or an empty text when the call returns null, is cut to 10 characters.
    PackedDate d(v.b[3], v.b[2], int16_t(platform::LoadLE16(v.b)));
    const char* t = PackedDate::ToTextSlot(slot, 2, d);
    out.Text(nt, std::string(t ? t : "").substr(0, 10));
}

void FromCents(const OldValue& v, uint8_t nt, NewValue& out)
{
    // A zero amount writes nothing, so the destination keeps its old content.
    if (nt == 'X' && v.L() != 0) {
        Money48 m;
        Money48::SetCents(m, v.L());
        out.Put(m.bytes, sizeof m.bytes);
    }
}

void FromInteger(const OldValue& v, uint8_t nt, NewValue& out)
{
    const int16_t i = v.I();
    if (IsText(nt))
        out.Text(nt, std::to_string(i));
    else if (nt == 'B')
        out.Byte(i != 0);
    else if (nt == 'C' || nt == 'Y')
        out.Byte(uint8_t(i));
    else if (IsCents(nt))
        out.Long(uint32_t(int32_t(i) * 100));
    else if (nt == 'L')
        out.Long(uint32_t(int32_t(i)));
    else if (nt == 'O')
        out.Double(i);
    else if (nt == 'U')
        out.Long(i < 0 ? 0 : uint32_t(i));
}

void FromThousandths(const OldValue& v, uint8_t nt, NewValue& out)
{
    if (nt == 'W') {
        // Division truncates toward zero: -999 gives 0, which is stored, and 65535999 gives 65535.
        const int32_t q = v.L() / 1000;
        out.Word(q >= 0 && q <= 65535 ? uint16_t(q) : 0);
    }
}

void FromLong(const OldValue& v, uint8_t nt, NewValue& out)
{
    const int32_t l = v.L();
    if (IsText(nt))
        out.Text(nt, std::to_string(l));
    else if (nt == 'B')
        out.Byte(l != 0);
    else if (IsCents(nt))
        out.Long(Signed32OrZero(int64_t(l) * 100));
    else if (nt == 'I')
        out.Word(l >= -32767 && l <= 32767 ? uint16_t(int16_t(l)) : 0);
    else if (nt == 'N')
        out.Long(Signed32OrZero(int64_t(l) * 1000));
    else if (nt == 'O')
        out.Double(l);
    else if (nt == 'U')
        out.Long(l < 0 ? 0 : uint32_t(l));
    else if (nt == 'W')
        out.Word(uint32_t(l) > 65535 ? 0 : uint16_t(l));
    else if (nt == 'Y')
        out.Byte(uint8_t(l));
}

void FromHalves(const OldValue& v, uint8_t nt, NewValue& out)
{
    if (nt == 'I' || nt == 'W')
        out.Word(uint16_t(v.Y() * 5));
    else if (nt == 'O')
        out.Double(v.Y() * 0.5);
    else if (nt == 'Q')
        out.Word(v.Y() == 0xFF ? 760 : v.Y() == 0xFE ? 240 : v.Y() == 0xFD ? 360 : uint16_t(v.Y() * 50));
}

void FromUnsigned(const OldValue& v, uint8_t nt, uint8_t decimals, NewValue& out)
{
    const uint32_t u = v.U();
    if (IsAM(nt)) {
        std::string t;
        if (u != 0) {
            t = std::to_string(u);
            // Zero gives an empty text. Other values are padded on the left with zeros to decimals
            // digits: 5 with decimals 3 gives "005".
            if (decimals != 0 && t.size() < decimals)
                t.insert(0, decimals - t.size(), '0');
        }
        out.Text(nt, t);
    } else if (nt == 'S') {
        // An S target always gets the digits, so zero gives "0" there.
        out.Text(nt, std::to_string(u));
    } else if (nt == 'B') {
        out.Byte(u != 0);
    } else if (IsCents(nt)) {
        out.Long(Signed32OrZero(int64_t(u) * 100));
    } else if (nt == 'I') {
        // The 32 bits are compared as a signed value, which limits the accepted range to -32767 to
        // 32767.
        const int32_t s = int32_t(u);
        out.Word(s >= -32767 && s <= 32767 ? uint16_t(int16_t(s)) : 0);
    } else if (nt == 'L') {
        out.Long(u <= 2147483647u ? u : 0);
    } else if (nt == 'O') {
        out.Double(double(u));
    } else if (nt == 'W') {
        out.Word(u <= 65535u ? uint16_t(u) : 0);
    } else if (nt == 'Y') {
        out.Byte(uint8_t(u));
    }
}

void FromWord(const OldValue& v, uint8_t nt, NewValue& out)
{
    const uint16_t w = v.W();
    if (IsText(nt))
        out.Text(nt, std::to_string(w));
    else if (nt == 'B' || nt == 'Y')
        out.Byte(uint8_t(w));
    else if (IsCents(nt))
        out.Long(uint32_t(w) * 100);
    else if (nt == 'K' || nt == 'V') {
        int32_t m = 0;
        MilliValue::SetInt(m, w);
        out.Long(uint32_t(m));
    } else if (nt == 'L' || nt == 'U')
        out.Long(w);
    else if (nt == 'N')
        out.Long(uint32_t(w) * 1000);
    else if (nt == 'O')
        out.Double(w);
}

void FromMoney48(const OldValue& v, uint8_t nt, NewValue& out)
{
    if (!IsCents(nt))
        return;
    Money48 m;
    std::memcpy(m.bytes, v.b, sizeof m.bytes);
    // Whole cents, halves away from zero; a sum beyond 32 bits becomes 0.
    const int64_t units = m.Get();
    // Rounds thousandths to whole units with halves away from zero: 1500 gives 2, 1499 gives 1,
    // and -1500 gives -2.
    const int64_t cents = (units >= 0 ? units + 500 : units - 500) / 1000;
    out.Long(Signed32OrZero(cents));
}

void FromByte(const OldValue& v, uint8_t nt, NewValue& out)
{
    const uint8_t y = v.Y();
    if (IsText(nt))
        out.Text(nt, std::to_string(y));
    else if (nt == 'B')
        out.Byte(y != 0);
    else if (IsCents(nt))
        out.Long(uint32_t(y) * 100);
    else if (nt == 'I' || nt == 'W')
        out.Word(y);
    else if (nt == 'L' || nt == 'U')
        out.Long(y);
    else if (nt == 'O')
        out.Double(y);
}

}  // namespace

namespace field_convert {

void ConvertText(const uint8_t* oldValue, uint16_t ol, uint8_t nt, uint8_t* newValue, uint16_t nl, uint8_t, int32_t)
{
    NewValue out(newValue, nl);
    // Only M and S targets are written; an A target keeps its content.
    if (nt == 'M' || nt == 'S')
        out.Text(nt, OldText(oldValue, ol));
}

void ConvertBoolean(const uint8_t* oldValue, uint16_t ol, uint8_t nt, uint8_t* newValue, uint16_t nl, uint8_t, int32_t)
{
    const OldValue v(oldValue, ol);
    NewValue out(newValue, nl);
    FromBoolean(v, nt, out);
}

void ConvertCharacter(const uint8_t* oldValue, uint16_t ol, uint8_t nt, uint8_t* newValue, uint16_t nl, uint8_t,
                      int32_t)
{
    const OldValue v(oldValue, ol);
    NewValue out(newValue, nl);
    FromCharacter(v, nt, out);
}

void ConvertDate(const uint8_t* oldValue, uint16_t ol, uint8_t nt, uint8_t* newValue, uint16_t nl, uint8_t,
                 int32_t slot)
{
    const OldValue v(oldValue, ol);
    NewValue out(newValue, nl);
    FromDate(v, nt, slot, out);
}

void ConvertCents(const uint8_t* oldValue, uint16_t ol, uint8_t nt, uint8_t* newValue, uint16_t nl, uint8_t, int32_t)
{
    const OldValue v(oldValue, ol);
    NewValue out(newValue, nl);
    FromCents(v, nt, out);
}

void ConvertInteger(const uint8_t* oldValue, uint16_t ol, uint8_t nt, uint8_t* newValue, uint16_t nl, uint8_t, int32_t)
{
    const OldValue v(oldValue, ol);
    NewValue out(newValue, nl);
    FromInteger(v, nt, out);
}

void ConvertThousandths(const uint8_t* oldValue, uint16_t ol, uint8_t nt, uint8_t* newValue, uint16_t nl, uint8_t,
                        int32_t)
{
    const OldValue v(oldValue, ol);
    NewValue out(newValue, nl);
    FromThousandths(v, nt, out);
}

void ConvertLong(const uint8_t* oldValue, uint16_t ol, uint8_t nt, uint8_t* newValue, uint16_t nl, uint8_t, int32_t)
{
    const OldValue v(oldValue, ol);
    NewValue out(newValue, nl);
    FromLong(v, nt, out);
}

void ConvertDouble(const uint8_t* oldValue, uint16_t ol, uint8_t nt, uint8_t* newValue, uint16_t nl, uint8_t, int32_t)
{
    const OldValue v(oldValue, ol);
    NewValue out(newValue, nl);
    FromDouble(v.O(), nt, nl, out);
}

void ConvertHalves(const uint8_t* oldValue, uint16_t ol, uint8_t nt, uint8_t* newValue, uint16_t nl, uint8_t, int32_t)
{
    const OldValue v(oldValue, ol);
    NewValue out(newValue, nl);
    FromHalves(v, nt, out);
}

void ConvertPercent(const uint8_t* oldValue, uint16_t ol, uint8_t nt, uint8_t* newValue, uint16_t nl, uint8_t, int32_t)
{
    const OldValue v(oldValue, ol);
    NewValue out(newValue, nl);
    if (nt == kFieldTypeUe)
        out.Long(v.W());
}

void ConvertCounted(const uint8_t* oldValue, uint16_t ol, uint8_t nt, uint8_t* newValue, uint16_t nl, uint8_t, int32_t)
{
    NewValue out(newValue, nl);
    // Only an S field longer than the old field takes the text. A and M targets always do.
    if (IsAM(nt) || (nt == 'S' && nl > ol))
        out.Text(nt, OldLengthByteText(oldValue, ol));
}

void ConvertUnsigned(const uint8_t* oldValue, uint16_t ol, uint8_t nt, uint8_t* newValue, uint16_t nl, uint8_t decimals,
                     int32_t)
{
    const OldValue v(oldValue, ol);
    NewValue out(newValue, nl);
    // Of all the entry points, only this one passes decimals on.
    FromUnsigned(v, nt, decimals, out);
}

void ConvertWord(const uint8_t* oldValue, uint16_t ol, uint8_t nt, uint8_t* newValue, uint16_t nl, uint8_t, int32_t)
{
    const OldValue v(oldValue, ol);
    NewValue out(newValue, nl);
    FromWord(v, nt, out);
}

void ConvertMoney48(const uint8_t* oldValue, uint16_t ol, uint8_t nt, uint8_t* newValue, uint16_t nl, uint8_t, int32_t)
{
    const OldValue v(oldValue, ol);
    NewValue out(newValue, nl);
    FromMoney48(v, nt, out);
}

void ConvertByte(const uint8_t* oldValue, uint16_t ol, uint8_t nt, uint8_t* newValue, uint16_t nl, uint8_t, int32_t)
{
    const OldValue v(oldValue, ol);
    NewValue out(newValue, nl);
    FromByte(v, nt, out);
}

}  // namespace field_convert
}  // namespace base
