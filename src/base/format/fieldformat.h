// The typed-field formatter: the raw bytes of a record field and its type
// letter give the field's display text, appended to a fixed-capacity string.
//
// `length` is the number of bytes of the field that may be read. A text (A, M)
// ends at its first NUL or at the length, a length-byte string (S) at its count
// or the length, whichever comes first; a numeric field shorter than its type
// needs shows nothing.
//
// Width w: negative asks for right alignment to |w| characters ('0' fill for
// the integer letters H, I, L, N, U, V, W, Y; blanks for the others, up to |w|
// characters of the whole output). A positive width only limits A and M, picks
// the date style (D, E, Ä), the byte count of F, and is handed to O, R and X.
#pragma once

#include <cstdint>

#include "base/strings/cstr.h"

// `decimals`: implied decimals of L, decimals of O and R; `shown`: the decimals
// shown at least (K, L, N, V); `slot`: the ring slot of doubles without fixed
// decimals.
void FormatFieldValue(CStr200& out, const void* data, uint16_t length, uint8_t type, int16_t w, uint16_t decimals,
                      uint16_t shown, int32_t slot);
// The same into a long text; A and M keep their control characters.
void FormatFieldValue20000(CStr20000& out, const void* data, uint16_t length, uint8_t type, int16_t w,
                           uint16_t decimals, uint16_t shown);

namespace base {

// The storage size of a type letter's value (0 for A, F, M and S, which take
// the field's length, and for letters that are no types); see fieldtypes.h.
int FieldValueSize(uint8_t type);

}  // namespace base
