// Converting one field value between type letters, as the conversion of a data
// file to a new layout needs it (umkopieren.h).
//
// The new value starts zero-filled with the first min(old length, new length)
// bytes of the old one; the pairs below compute it from the old value instead,
// every other pair keeps the copied bytes. Numbers are little-endian: I and W 16
// bits (signed, unsigned), L and U 32 bits, G and J whole cents (32 bits), K and V
// thousandths (32 bits), N thousandths (32 bits), Ü 32 bits, Q 16 bits, O a
// double, X six-byte money, P, Y, B and C one byte, D and E dates.
//
// Ranges: a value outside the target's range becomes 0, for the pairs with a
// named range as for the products (L, U to G or J; L to N) and the quotients (K,
// V to W) that would not fit. An S result's length byte never exceeds the new
// field (new length - 1), also where the bytes were only copied; an old S length
// byte is read no further than its field. Values are read no further than the
// old length and written no further than the new one.
#pragma once

#include <cstdint>

#include "base/format/fieldtypes.h"

namespace tables {

// The 'Ü' type letter of the Windows code page.
inline constexpr uint8_t kTypeLetterUe = base::kFieldTypeUe;

}  // namespace tables

void Dat_FeldKonvert(const uint8_t* oldValue, uint8_t* newValue, uint8_t oldType, uint8_t newType, uint16_t oldLength,
                     uint16_t newLength, uint8_t newDecimals, int32_t slot);
