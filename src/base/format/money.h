// Amounts: cents as signed 32-bit (field types G and J) and Money48, a signed
// 48-bit count of thousandths of a cent in six bytes (type X), with their texts.
//
// Texts follow process-wide switches: the decimal character (numtext.h,
// default ','), thousands marks (off at start) and how zero cents show ("--" at
// start, or "00").
#pragma once

#include <cstdint>

#include "base/strings/cstr.h"

namespace base {

// '.' thousands marks in amount texts (0: off).
void SetThousandsSwitch(uint8_t on);
uint8_t GetThousandsSwitch();
// 0: zero cents show as "--"; otherwise as "00".
void SetZeroCentsSwitch(uint8_t v);
uint8_t GetZeroCentsSwitch();
// The thousands and zero-cents switches and the decimal character back to
// their defaults.
void ResetMoneySwitches();

}  // namespace base

// Appends cents as text: '12,34', '0,--', '-0,05', '1.234.567,89'.
void AppendCents(CStr200& out, int32_t cents);
// The same text in the next of four shared buffers (valid for four calls).
const char* CentsToText(int32_t cents);
// Typed amounts: '1.234,56' -> 123456, '12.5' -> 1250, '-,50' -> -50,
// '12,--' -> 1200, '1.234.567' -> 123456700 (two or more '.' without ',' are
// thousands marks where they stand as such; '1.2.3' reads its first '.' as
// the decimal mark and leaves the 3 out). Amounts beyond the 32-bit range are
// held at its ends. The whole part ends at its first character that is no
// digit ('1 2' -> 100); behind the decimal mark a character that is no digit
// counts as a 0 place ('12,-5' -> 1205). Given `beyond`, an amount held at an end, or a digit
// left out or shifted into another place (of the whole part or the fraction),
// sets it to true.
int32_t ParseCents(const char* text, bool* beyond = nullptr);

// Six bytes, little-endian two's complement; one currency unit is 100,000.
#pragma pack(push, 1)
struct Money48 {
    static constexpr int64_t kMax = (int64_t{1} << 47) - 1;
    static constexpr int64_t kMin = -(int64_t{1} << 47);

    uint8_t bytes[6] = {};

    // The value sign-extended to 64 bits.
    int64_t Get() const;
    // Stores v; false (and nothing stored) when v lies outside 48 bits.
    bool Set(int64_t v);

    static void SetCents(Money48& m, int32_t cents);
    // Whole cents, halves away from zero.
    static int32_t GetCents(const Money48& m);
    static void RoundToCents(Money48& m);
    // The text in one shared buffer (valid until the next call): '12,34',
    // '12,34.5' (half a cent), '0,--'. width < 0: blanks on the left up to
    // |width|, width > 0: blanks on the right, at most 20 characters either way.
    static const char* FormatWidth(const Money48& m, int8_t width);
    // Typed amounts: '12,5' is 1,250,000. Decimals beyond the fifth are cut off.
    // A text whose value does not fit 48 bits is refused: false, m unchanged.
    static bool Parse(Money48& m, const char* text);
};
static_assert(sizeof(Money48) == 6);
#pragma pack(pop)

namespace base {

namespace values_detail {
void AppendCents(cstr_core::Buf& b, int32_t cents);
}  // namespace values_detail

}  // namespace base
