// The digit parsers of the mask data exchange (they live with the field types)
// and the test of a lock condition.
#pragma once

#include <cstdint>

#include "base/format/digits.h"

// Whether a lock holds for the value a with the numbers b and c (unsigned
// 16-bit comparisons):
//   mode  c == 0    c != 0, range          c != 0, list flag
//   0     a == b    b <= a <= c            a == b or a == c
//   1     a != b    a < b or a > c         a != b and a != c
//   2     a < b     a < b or a > c         a < b or a > c
//   3     a > b     b < a < c              b < a < c
// A mode above 3 never holds.
bool TestLockCondition(uint8_t compareMode, bool listFlag, uint16_t a, uint16_t b, uint16_t c);
