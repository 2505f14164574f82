// Numbers to text through the scratch-text rings, number parsers, milli values,
// enumeration texts and the small tokenizers.
//
// A conversion writes into the next of the 16 buffers of its slot's ring (slots
// 0..8, the slot field of the caller's CallCodeRec; the short forms use slot 0)
// and returns a pointer to it. The text stays valid until 16 further texts were
// made in the same slot; callers copy what they keep. A slot outside 0..8 is
// refused: nothing is written and the answer is an empty text. No text is longer
// than the 35 characters of a buffer: widths are clamped to it.
#pragma once

#include <cstdint>
#include <string>

#include "base/strings/cstr.h"

namespace base {

inline constexpr int kNumberTextBuffers = 16;
inline constexpr int kNumberTextSize = 36;  // 35 characters and the terminator
inline constexpr int kNumberTextMax = kNumberTextSize - 1;

// The next buffer of a slot's ring (advancing its counter), or null for a slot
// outside 0..8. For the date, time and amount texts that share the rings.
char* NextNumberTextBuffer(int32_t slot);
// Records the length of the text written last in a slot (IntToTextAppend goes on
// from there).
void SetLastNumberTextLength(int32_t slot, int32_t length);
int32_t GetLastNumberTextLength(int32_t slot);

// The decimal character of number texts (',' by default; 0 leaves it out).
char GetDecimalChar();
void SetDecimalChar(char c);

}  // namespace base

// Small numeric helpers.
inline int16_t ChooseShort(uint8_t flag, int16_t a, int16_t b) { return flag ? a : b; }
inline int32_t ChooseInt(uint8_t flag, int32_t a, int32_t b) { return flag ? a : b; }
inline int16_t MinShort(int16_t a, int16_t b) { return a < b ? a : b; }
inline int16_t MaxShort(int16_t a, int16_t b) { return a > b ? a : b; }
inline uint16_t MinUShort(uint16_t a, uint16_t b) { return a < b ? a : b; }
inline uint32_t MinUInt(uint32_t a, uint32_t b) { return a < b ? a : b; }
inline uint32_t MaxUInt(uint32_t a, uint32_t b) { return a > b ? a : b; }
// After the storage layer reported a damaged block chain the process goes on.
inline bool WantExitAfterBlockError() { return false; }

// Integer texts.
const char* ShortToTextSlot(int32_t slot, int16_t v);
const char* ShortToText(int16_t v);
const char* IntToTextSlot(int32_t slot, int32_t v);
const char* IntToText(int32_t v);
const char* IntToTextSigned(int32_t v);                 // '+5', '-5', '0'
const char* IntToTextZeroFilled(int32_t v, int16_t w);  // w < 0: zeros after the sign to |w| in all
const char* IntToTextPadded(int32_t v, int16_t w);      // blanks to |w|: left for w < 0, right for w > 0
const char* IntToTextMin3(int32_t v);                   // zero-filled after the sign to 3 in all
const char* UIntToTextSlot(int32_t slot, uint32_t v);
const char* UIntToText(uint32_t v);
const char* UIntToTextWidthSlot(int32_t slot, uint32_t v, int16_t w);  // right-aligned; '0' fill for w < 0
const char* UIntToTextWidth(uint32_t v, int16_t w);
const char* UInt64ToTextSlot(int32_t slot, uint64_t v);
const char* UInt64ToText(uint64_t v);
const char* UInt64ToText5Slot(int32_t slot, uint64_t v);  // exactly five digits (the last five)
// Appends the text of v to the text written last in slot 0.
const char* IntToTextAppend(int32_t v);
// v with d implied decimals, shown with s decimals (see numtext.cpp).
const char* FixedToText(int32_t v, uint8_t d, uint8_t s);
// Exactly n upper-case hexadecimal digits of the low n nibbles of v.
std::string UIntToHexCString(uint32_t v, uint8_t n);

// Plain parsers.
uint32_t ParseUInt(const char* text);
uint64_t ParseUInt64(const char* text);
int32_t ParseInt(const char* text);
int HexPairToInt(const char* text);

// Thousandths as signed 32-bit, with two reserved codes.
struct MilliValue {
    static constexpr int32_t kNotAvailable = INT32_MIN;       // 0x80000000: "N.A.", "k.A."
    static constexpr int32_t kNotApplicable = INT32_MIN + 1;  // 0x80000001: "-"
    // Parsed values are kept within these, clear of the reserved codes.
    static constexpr int32_t kMaxParsed = INT32_MAX;
    static constexpr int32_t kMinParsed = INT32_MIN + 2;

    static const char* Format(int32_t m, int minDecimals);
    static const char* FormatWidth(int32_t m, int minDecimals, int16_t width);
    static const char* FormatKA(int32_t m, int minDecimals);
    // Given `beyond`, a number beyond the parsed range (held at its end), and a
    // negative one where no minus is allowed, set it to true.
    static void Parse(int32_t& m, const char* text, uint8_t maxDecimals, bool* beyond = nullptr);
    static void ParseKA(int32_t& m, const char* text, uint8_t allowMinus, bool* beyond = nullptr);
    static void SetNA(int32_t& m) { m = kNotAvailable; }
    static void SetInt(int32_t& m, uint16_t n) { m = static_cast<int32_t>(n) * 1000; }
    static bool DiffersFrom(int32_t m, int32_t v) { return m != v; }
    static bool IsZero(int32_t m) { return m == 0; }
};

namespace base {

// The '|'-separated value list of the enumeration field being formatted; set by
// the field formatters around one field. '¦' (0xA6) counts as '|' as well.
void SetCurrentEnumText(const char* text);
const char* GetCurrentEnumText();

}  // namespace base

// count := number of separators; longest := length of the longest item, at least 1.
void CountEnumItems(uint16_t& count, uint16_t& longest);
// Item n with '_' as blanks; past the list a row of '#' as long as the longest item.
void GetEnumItemText(CStr200& out, uint16_t n);

// Tokenizers: the cursor points into a terminated text and is advanced.
void NextTabToken(CStr1000& out, const char*& cursor);
void NextSemicolonToken(CStr1000& out, const char*& cursor);

namespace base {

namespace numtext_detail {
int NextToken(cstr_core::Buf& b, const char*& cursor, int32_t a, int32_t b2, bool definition);
}

}  // namespace base

// A word of a definition string: blanks skipped; '...' runs to the closing
// apostrophe (copied unchanged); else up to a blank or the end, with '~' as the
// number a (a > 0) and '§' as the number b (b > 0). Returns the length.
template <int N>
int NextWordToken(base::CStrN<N>& out, const char*& cursor, int32_t a, int32_t b)
{
    return out.EditWith(
        [&](base::cstr_core::Buf& buf) { return base::numtext_detail::NextToken(buf, cursor, a, b, false); });
}
// As NextWordToken, with '~' / '§' replaced for a, b >= 0 and dropped for
// negative ones, also inside quotes.
template <int N>
int NextDefinitionToken(base::CStrN<N>& out, const char*& cursor, int32_t a, int32_t b)
{
    return out.EditWith(
        [&](base::cstr_core::Buf& buf) { return base::numtext_detail::NextToken(buf, cursor, a, b, true); });
}
