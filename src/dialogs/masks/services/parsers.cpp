/*
 * Evaluates a lock condition by compare mode: with c zero only b counts; otherwise c closes a
 * range or, with the list flag, names a second value.
 */
#include "dialogs/masks/services/parsers.h"

bool TestLockCondition(uint8_t compareMode, bool listFlag, uint16_t a, uint16_t b, uint16_t c)
{
    switch (compareMode) {
        case 0:
            if (c == 0)
                return a == b;
            return listFlag ? (a == b || a == c) : (b <= a && a <= c);
        case 1:
            if (c == 0)
                return a != b;
            return listFlag ? (a != b && a != c) : (a < b || a > c);
        case 2:
            return c == 0 ? a < b : (a < b || a > c);
        case 3:
            return c == 0 ? a > b : (b < a && a < c);
        default:
            return false;
    }
}
