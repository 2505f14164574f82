// Shared helpers of the label module's sources.
#pragma once

#include <cstdint>

namespace printing::labels {

// Language texts of the module.
inline constexpr int kTextZuVieleEtiketten = 844;
inline constexpr int kTextAbstandZuKlein = 845;
inline constexpr int kTextDatenFehlen = 846;  // %1: the record that is missing
inline constexpr int kTextPfadZuLang = 847;   // %1: the longest path, %2: the path

// True (after an error box naming the record) when a global record pointer is
// null.
bool Fehlt(const void* pointer, const char* name, uint16_t code);
// A terminated text into a length-byte field of `size` bytes, cut and zero-filled.
void PascalText(const char* text, uint8_t* field, uint16_t size);

}  // namespace printing::labels
