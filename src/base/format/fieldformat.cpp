#include "base/format/fieldformat.h"

#include <cstring>

#include "base/format/date.h"
#include "base/format/decimal.h"
#include "base/format/money.h"
#include "base/format/numtext.h"
#include "base/format/percent.h"
#include "base/language/language.h"

namespace {

constexpr uint8_t kTypeDateUmlaut = 0xC4;  // 'Ä'

template <typename T>
T Load(const void* data)
{
    T v;
    std::memcpy(&v, data, sizeof v);
    return v;
}

void AppendText(base::cstr_core::Buf& b, const char* s) { base::cstr_core::Append(b, s); }

void AppendUnsigned(base::cstr_core::Buf& b, uint64_t v) { base::cstr_core::AppendUInt64(b, v); }

// Inserts n fill characters at pos.
void InsertFill(base::cstr_core::Buf& b, int pos, char fill, int n)
{
    char chunk[64];
    std::memset(chunk, fill, sizeof chunk);
    while (n > 0) {
        const int k = n < 64 ? n : 64;
        if (base::cstr_core::Insert(b, pos, chunk, k) == 0)
            return;
        n -= k;
    }
}

bool ZeroAligned(uint8_t type)
{
    switch (type) {
        case 'H':
        case 'I':
        case 'L':
        case 'N':
        case 'U':
        case 'V':
        case 'W':
        case 'Y':
            return true;
        default:
            return false;
    }
}

// The three money switches of the fixed amount form (J), set for one call.
class FixedMoneyForm {
public:
    FixedMoneyForm() : dc_(base::GetDecimalChar()), th_(base::GetThousandsSwitch()), zero_(base::GetZeroCentsSwitch())
    {
        base::SetDecimalChar(',');
        base::SetThousandsSwitch(0);
        base::SetZeroCentsSwitch(1);
    }
    ~FixedMoneyForm()
    {
        base::SetDecimalChar(dc_);
        base::SetThousandsSwitch(th_);
        base::SetZeroCentsSwitch(zero_);
    }
    FixedMoneyForm(const FixedMoneyForm&) = delete;
    FixedMoneyForm& operator=(const FixedMoneyForm&) = delete;

private:
    char dc_;
    uint8_t th_;
    uint8_t zero_;
};

void FormatInto(base::cstr_core::Buf& b, const void* data, uint16_t length, uint8_t type, int16_t w, uint16_t decimals,
                uint16_t shown, int32_t slot, bool longForm)
{
    const int start = b.len;
    const int size = base::FieldValueSize(type);
    if (!data || (size > 0 && length < size))
        return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    const int aw = w < 0 ? -static_cast<int>(w) : w;
    const auto lowByte = static_cast<int8_t>(static_cast<uint16_t>(w) & 0xFF);

    switch (type) {
        case 'A':
        case 'M': {
            const void* z = std::memchr(data, 0, length);
            int n = z ? static_cast<int>(static_cast<const uint8_t*>(z) - bytes) : length;
            if (longForm) {
                base::cstr_core::AppendBytes(b, static_cast<const char*>(data), n);
            } else {
                if (aw != 0 && n > aw)
                    n = aw;
                for (int i = 0; i < n; ++i)
                    base::cstr_core::AppendChar(b, bytes[i] < 0x20 ? '?' : static_cast<char>(bytes[i]));
            }
            break;
        }
        case 'B': {
            const char* t = GetLanguageText(bytes[0] ? 35 : 36);
            if (aw < 4)
                base::cstr_core::AppendBytes(b, t, t[0] ? 1 : 0);
            else
                AppendText(b, t);
            break;
        }
        case 'C':
            if (bytes[0])
                base::cstr_core::AppendChar(b, static_cast<char>(bytes[0]));
            break;
        case 'D':
        case 'E':
        case kTypeDateUmlaut: {
            const PackedDate d = Load<PackedDate>(data);
            if (!d.IsEmpty())
                AppendText(b, PackedDate::ToTextSlot(slot, w != 0 && aw < 10 ? 2 : 3, d));
            break;
        }
        case 'F': {
            int n = w > 0 ? w : 0;
            if (n > length)
                n = length;
            base::cstr_core::AppendHexBytes(b, data, n);
            break;
        }
        case 'G':
            base::values_detail::AppendCents(b, Load<int32_t>(data));
            break;
        case 'J': {
            const FixedMoneyForm fixed;
            base::values_detail::AppendCents(b, Load<int32_t>(data));
            break;
        }
        case 'H':
            AppendUnsigned(b, Load<uint64_t>(data));
            break;
        case 'I':
            base::cstr_core::AppendInt(b, Load<int16_t>(data));
            break;
        case 'K':
        case 'V':
            AppendText(b, MilliValue::FormatKA(Load<int32_t>(data), shown));
            break;
        case 'L':
            AppendText(b, FixedToText(Load<int32_t>(data), static_cast<uint8_t>(decimals > 255 ? 255 : decimals),
                                      static_cast<uint8_t>(shown > 255 ? 255 : shown)));
            break;
        case 'N':
            AppendText(b, MilliValue::Format(Load<int32_t>(data), shown));
            break;
        case 'O':
        case 'R': {
            const double x = Load<double>(data);
            if (decimals != 0)
                base::values_detail::AppendDoubleDecimals(b, static_cast<int8_t>(decimals > 127 ? 127 : decimals), x,
                                                          lowByte);
            else
                base::values_detail::AppendDouble(b, 0, lowByte, x);
            break;
        }
        case 'P':
            AppendText(b, PercentByte::ToText(bytes[0]));
            break;
        case 'Q':
            AppendText(b, PercentValue::ToText(Load<int16_t>(data)));
            break;
        case 'S': {
            if (length < 1)
                break;
            int n = bytes[0];
            if (n > length - 1)
                n = length - 1;
            const void* z = std::memchr(bytes + 1, 0, static_cast<size_t>(n));
            if (z)
                n = static_cast<int>(static_cast<const uint8_t*>(z) - bytes - 1);
            base::cstr_core::AppendBytes(b, reinterpret_cast<const char*>(bytes + 1), n);
            break;
        }
        case 'T': {
            CStr200 t;
            PackedTimeHM::ToText(t, Load<PackedTimeHM>(data));
            base::cstr_core::AppendBytes(b, t.GetText(), t.Length());
            break;
        }
        case 'U':
            AppendUnsigned(b, Load<uint32_t>(data));
            break;
        case 'W':
            AppendUnsigned(b, Load<uint16_t>(data));
            break;
        case 'X':
            AppendText(b, Money48::FormatWidth(Load<Money48>(data), lowByte));
            break;
        case 'Y':
            AppendUnsigned(b, bytes[0]);
            break;
        case 'Z':
            AppendText(b, PackedTime::ToTextSlot(slot, 3, Load<PackedTime>(data)));
            break;
        default:
            // An unknown letter appends nothing; the alignment below still holds.
            break;
    }

    if (w >= 0)
        return;
    if (ZeroAligned(type)) {
        const int appended = b.len - start;
        if (appended >= aw)
            return;
        const char first = appended > 0 ? b.t[start] : 0;
        if (first >= '0' && first <= '9') {
            InsertFill(b, start, '0', aw - appended);
        } else if (first == '-' && appended > 1 && b.t[start + 1] >= '0' && b.t[start + 1] <= '9') {
            InsertFill(b, start + 1, '0', aw - appended);  // zeros after the sign
        } else {
            InsertFill(b, start, ' ', aw - appended);  // "N.A.", "k.A.", "-": blanks
        }
    } else if (b.len < aw) {
        InsertFill(b, start, ' ', aw - b.len);
    }
}

}  // namespace

int base::FieldValueSize(uint8_t type)
{
    switch (type) {
        case 'B':
        case 'C':
        case 'P':
        case 'Y':
            return 1;
        case 'I':
        case 'Q':
        case 'T':
        case 'W':
            return 2;
        case 'Z':
            return 3;
        case 'D':
        case 'E':
        case kTypeDateUmlaut:
        case 'G':
        case 'J':
        case 'K':
        case 'L':
        case 'N':
        case 'U':
        case 'V':
            return 4;
        case 'X':
            return 6;
        case 'H':
        case 'O':
        case 'R':
            return 8;
        default:
            return 0;
    }
}

void FormatFieldValue(CStr200& out, const void* data, uint16_t length, uint8_t type, int16_t w, uint16_t decimals,
                      uint16_t shown, int32_t slot)
{
    out.EditWith([&](base::cstr_core::Buf& b) {
        FormatInto(b, data, length, type, w, decimals, shown, slot, false);
        return 0;
    });
}

void FormatFieldValue20000(CStr20000& out, const void* data, uint16_t length, uint8_t type, int16_t w,
                           uint16_t decimals, uint16_t shown)
{
    out.EditWith([&](base::cstr_core::Buf& b) {
        FormatInto(b, data, length, type, w, decimals, shown, 0, true);
        return 0;
    });
}
