// The digit parsers of typed field values.
//
// Each parser reads the digits of its base and skips every other character, so
// "12 3" and "1.2.3" both read as 123. None of them overflows: the value is
// gathered in a wide type and saturates at the limit of the result's type.
// Given `beyond`, a parser sets it to true when the number lay beyond that
// limit (the value saturated) and leaves it alone otherwise.
#pragma once

#include <cstdint>

uint8_t ParseDecByte(const char* text, bool* beyond = nullptr);    // above 255: 255; empty: 0
uint8_t ParseHexByte(const char* text, bool* beyond = nullptr);    // above 0xFF: 0xFF
uint16_t ParseHexWord(const char* text, bool* beyond = nullptr);   // above 0xFFFF: 0xFFFF
uint32_t ParseHexInt(const char* text, bool* beyond = nullptr);    // above 0xFFFFFFFF: 0xFFFFFFFF
uint16_t ParseDecShort(const char* text, bool* beyond = nullptr);  // above 65535: 65535
uint32_t ParseDecInt(const char* text, bool* beyond = nullptr);    // above 4294967295: 4294967295
uint64_t ParseDecInt64(const char* text, bool* beyond = nullptr);  // above 2^64 - 1: 2^64 - 1

// A decimal number scaled by 10^decimals. The decimal separator is the first
// ',' when the text holds one (points before it are thousands marks, so
// "1.234,56" reads as 1234.56); without a ',' a single '.' is the separator and
// several points are thousands marks. Each '-' before the separator toggles the
// sign. The fraction is cut to `decimals` digits (not rounded) or filled with
// zeros. The result saturates at the limits of a signed 32-bit value; decimals
// above 9 count as 9.
int32_t ParseFixedPoint(const char* text, uint8_t decimals, bool* beyond = nullptr);
