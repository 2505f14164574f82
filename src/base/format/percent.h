// Percentages: PercentByte (half-percent steps in one byte, type P),
// PercentValue (hundredths of a percent in signed 16-bit, type Q, with the
// one-cent code) and Hundredths32. Texts go to the number-text ring of slot 0.
#pragma once

#include <cstdint>

struct PercentByte {
    // 0..199: code / 2 percent; 200..252: 100; 253, 254, 255: 3.6, 2.4, 7.6.
    static const char* ToText(uint8_t p);
    // '7,5' -> 15, '7,6' -> 255, '' -> 0. Percentages above 100 are held at
    // 100 (code 200), negative ones count as 0. The whole number ends at its
    // first character that is no digit ('1 5' -> 2), the fraction at the
    // first behind the mark ('1, 5' -> 2). Given `beyond`, a percentage held
    // or counted as 0, or a digit left out, sets it to true.
    static uint8_t Parse(const char* text, bool* beyond = nullptr);
};

struct PercentValue {
    static constexpr int16_t kOneCent = -32768;  // shown as "0,01 €"

    static const char* ToText(int16_t v);  // '19,5', '7,25', '0,0'
    // allowOneCent: a '1' followed by 'C', 'E' or '€' before any further digit
    // ('1 Cent', '0,01 €') gives the one-cent code. Values beyond the 16-bit
    // range are held at +-327.67. Of the whole number the first three digits
    // count; given `beyond`, a value held or a digit left out sets it to true.
    static void Parse(int16_t& v, const char* text, uint8_t allowOneCent, bool* beyond = nullptr);
    static bool IsOneCentCode(int16_t v) { return v == kOneCent; }
};

struct Hundredths32 {
    static const char* ToText(int32_t v);
    // Of the whole number the first three digits count, of the fraction two;
    // given `beyond`, a whole digit left out sets it to true.
    static void Parse(int32_t& v, const char* text, bool* beyond = nullptr);
};
