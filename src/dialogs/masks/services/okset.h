// The set of characters the field being edited accepts, by input class.
//
// One object per process (the mask context, maskglobals.h). The owner-drawn field
// control builds it for the field's input class before each typed character and
// accepts the character when the table allows it, converting it to upper case
// (code page 1252) when the upper-case flag is set.
//
// Every class allows the control characters 1..31 except Tab (9), Enter (13)
// and Escape (27); classes 0..10 also allow the blank:
//   0, 11, 30..255  every character from 32 up
//   1               the same, upper case
//   2, 12 (3, 13)   letters, digits and the umlauts ä ö ü ß Ä Ö Ü (upper case)
//   4, 14 (5, 15)   letters and digits (upper case)
//   6, 16 (7, 17)   letters and the umlauts (upper case)
//   8, 18 (9, 19)   letters (upper case)
//   10, 20          digits
//   21              digits and  . , - ( ) * /  and the blank
//   22, 23, 24, 27  digits and  . , -  and the blank
//   25              digits and  . , - : ?  and the blank
//   26              digits and '-'
//   28              hexadecimal digits
//   29              digits,  . , -  the blank and N A n a ("N.A." for not
//                   available; class 27 becomes 29 with the field option NAUFW)
#pragma once

#include <cstdint>
#include <memory>

class OkSet {
public:
    static constexpr uint8_t kNoClass = 255;

    OkSet();
    ~OkSet();
    OkSet(const OkSet&) = delete;
    OkSet& operator=(const OkSet&) = delete;

    // Loads the table for an input class. The class loaded already is left as it
    // is. Without a table: the error box "OkSet ist NULL!" and nothing else.
    void Build(uint8_t inputClass);

    // The character is allowed by the loaded class (false before any Build).
    bool Allows(unsigned char c) const { return table && table[c] != 0; }
    // The character as the field takes it: upper case when the flag is set.
    unsigned char Convert(unsigned char c) const;

    uint32_t upperCase = 0;
    std::unique_ptr<uint8_t[]> table;  // 256 entries, 1 = allowed
    uint8_t loadedClass = kNoClass;
};
