// Texts of the old DOS code page (850) in the Windows code page (1252), as old
// data files need when their records are brought to the current layout. Bytes
// below 0x80 are the same in both.
#pragma once

#include <cstdint>

namespace base {

// One byte of code page 850 as the Windows code page shows it.
uint8_t Cp850ToWindows(uint8_t c);
// Converts `length` bytes in place.
void Cp850ToWindowsInPlace(uint8_t* text, uint32_t length);

}  // namespace base
