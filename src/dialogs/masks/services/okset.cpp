/*
 * Builds the table of allowed input characters for one input class and converts typed characters
 * to upper case for the upper-case classes. Build fills the 256-entry table only when the class
 * differs from the one already loaded, so repeated calls for the same class are cheap. Convert
 * uses the upper-case flag that the last Build set.
 */
#include "dialogs/masks/services/okset.h"

#include "base/callcode/callcode.h"
#include "base/messages/message.h"
#include "base/strings/fold.h"
#include "dialogs/masks/callcodes_masks.h"

namespace {

// The seven umlaut letters of code page 1252: ä ö ü ß Ä Ö Ü.
constexpr unsigned char kUmlauts[] = {0xE4, 0xF6, 0xFC, 0xDF, 0xC4, 0xD6, 0xDC};

void AllowRange(uint8_t* t, int from, int to)
{
    for (int c = from; c <= to; ++c)
        t[c] = 1;
}
void AllowChars(uint8_t* t, const char* chars)
{
    for (; *chars; ++chars)
        t[static_cast<unsigned char>(*chars)] = 1;
}
void AllowLetters(uint8_t* t)
{
    AllowRange(t, 'A', 'Z');
    AllowRange(t, 'a', 'z');
}
void AllowUmlauts(uint8_t* t)
{
    for (unsigned char c : kUmlauts)
        t[c] = 1;
}

}  // namespace

// The trailing () zero-fills all 256 entries, so until the first Build no character is allowed.
OkSet::OkSet() : table(new uint8_t[256]()) {}

OkSet::~OkSet() = default;

// The upper-case flag comes from the last Build; before any Build the character is returned as it
// is.
unsigned char OkSet::Convert(unsigned char c) const { return upperCase ? ToUpperAnsi(c) : c; }

void OkSet::Build(uint8_t inputClass)
{
    if (!table) {
        ShowErrorBox("OkSet ist NULL!", CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(dialogs::kCC_OkSetMissing)), 0,
                     0);
        return;
    }
    // The class is cached: calling again with the loaded class keeps the table and the upper-case
    // flag unchanged.
    if (inputClass == loadedClass)
        return;
    uint8_t* t = table.get();
    for (int c = 0; c < 256; ++c)
        t[c] = 0;
    upperCase = 0;
    // Control characters 1..31 are allowed in every class except 9, 13 and 27; byte 0 is never
    // allowed.
    AllowRange(t, 1, 31);
    t[9] = t[13] = t[27] = 0;
    // Classes up to 10 add the space. Classes 12..20 allow the same letters and digits as 2..10
    // but without the space. Classes 0 and 11 allow every byte from 32 anyway.
    if (inputClass <= 10)
        t[' '] = 1;
    switch (inputClass) {
        case 1:
            // Class 1 allows every character and upper-cases it; class 11 allows the same set
            // without upper case.
            upperCase = 1;
            [[fallthrough]];
        case 0:
        case 11:
            AllowRange(t, 32, 255);
            break;
        case 3:
        case 13:
            upperCase = 1;
            [[fallthrough]];
        case 2:
        case 12:
            AllowLetters(t);
            AllowRange(t, '0', '9');
            AllowUmlauts(t);
            break;
        case 5:
        case 15:
            upperCase = 1;
            [[fallthrough]];
        case 4:
        case 14:
            AllowLetters(t);
            AllowRange(t, '0', '9');
            break;
        case 7:
        case 17:
            upperCase = 1;
            [[fallthrough]];
        case 6:
        case 16:
            AllowLetters(t);
            AllowUmlauts(t);
            break;
        case 9:
        case 19:
            upperCase = 1;
            [[fallthrough]];
        case 8:
        case 18:
            AllowLetters(t);
            break;
        case 10:
        case 20:
            AllowRange(t, '0', '9');
            break;
        // Classes 21..29 are fixed digit sets; each allows the space only where its list names it.
        case 21:
            AllowRange(t, '0', '9');
            AllowChars(t, " .,-()*/");
            break;
        case 22:
        case 23:
        case 24:
        case 27:
            AllowRange(t, '0', '9');
            AllowChars(t, " .,-");
            break;
        case 25:
            AllowRange(t, '0', '9');
            AllowChars(t, " .,-:?");
            break;
        case 26:
            AllowRange(t, '0', '9');
            AllowChars(t, "-");
            break;
        case 28:
            AllowRange(t, '0', '9');
            AllowRange(t, 'A', 'F');
            AllowRange(t, 'a', 'f');
            break;
        case 29:
            AllowRange(t, '0', '9');
            AllowChars(t, " .,-NAna");
            break;
        // Every class from 30 up allows all characters from 32, without upper case.
        default:  // 30..255
            AllowRange(t, 32, 255);
            break;
    }
    loadedClass = inputClass;
}
