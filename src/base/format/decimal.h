// Floating-point numbers as text: a width, a number of decimals, sign and
// thousands options, and rounding of exact halves to the even neighbour.
//
// The switches below are process-wide; masks set them for a display and put
// them back. Nothing here uses the C library's locale.
#pragma once

#include <cstdint>

#include "base/strings/cstr.h"

namespace base {

// Flags of DoubleToText.
inline constexpr uint32_t kDblSignAfter = 0x01;       // sign (or a blank) after the number
inline constexpr uint32_t kDblPlus = 0x02;            // '+' before positive numbers
inline constexpr uint32_t kDblZeroFill = 0x04;        // '0' fill to the width
inline constexpr uint32_t kDblAccounting = 0x08;      // 'H' positive, 'S' negative
inline constexpr uint32_t kDblThousands = 0x10;       // thousands marks
inline constexpr uint32_t kDblFillDecimals = 0x20;    // decimals filled with '0' to D
inline constexpr uint32_t kDblSwapSeparators = 0x40;  // decimal and thousands characters swapped
inline constexpr uint32_t kDblDashes = 0x80;          // a whole number as '12,--'
inline constexpr uint32_t kDblNoDecimals = 0x100;     // a whole number without decimals
inline constexpr uint32_t kDblZeroBlank = 0x200;      // zero as blanks

// The decimals D of DoubleToText (default 2, at most 14: a larger value is
// lowered to 14).
void SetDoubleDecimals(int d);
int GetDoubleDecimals();
// The thousands mark (default '.') and decimal character (default ',').
void SetDoubleThousandsChar(char c);
char GetDoubleThousandsChar();
void SetDoubleDecimalChar(char c);
char GetDoubleDecimalChar();
// Flags ORed into every DoubleToText call (default 0).
void SetDoubleDefaultFlags(uint16_t flags);
uint16_t GetDoubleDefaultFlags();
// All of the above back to their defaults.
void ResetDoubleSwitches();

}  // namespace base

// x rounded to d decimals: halves to the even neighbour (2.5 -> 2, 3.5 -> 4),
// everything else to the nearest.
double RoundDouble(double x, int d);

// Appends x as text (cut at the capacity). width < 0: exactly |width|
// characters (cut, or blanks on the left). The slot is the caller's ring slot.
// NaN and infinities give "NaN", "INF" and "-INF"; integer parts of any size
// are written in full.
void DoubleToText(CStr200& out, uint32_t flags, int8_t width, int32_t slot, double x);
// DoubleToText with the decimals given for the call: the smaller non-zero of p
// and q is the number of decimals (filled with zeros), the other the width;
// q = 0: no decimals rounding, width p.
void DoubleToTextDecimals(CStr200& out, int8_t p, double x, int8_t q);
// Typed numbers: '.' dropped, ',' as the decimal point. Text that is no number
// gives 0. Always true.
bool ParseDouble(const char* text, double& out);

namespace base {

namespace values_detail {
void AppendDouble(cstr_core::Buf& b, uint32_t flags, int8_t width, double x);
void AppendDoubleDecimals(cstr_core::Buf& b, int8_t p, double x, int8_t q);
}  // namespace values_detail

}  // namespace base
