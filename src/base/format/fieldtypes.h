// The field types: one entry per type letter says what a value of that letter
// is, for every place that handles field values by their letter (the record
// layout, the typed-field formatter, the mask's data exchange and key filter,
// the limit of a field's control). A new type is one entry in fieldtypes.cpp.
//
//     const base::FieldType* t = base::FindFieldType(d.type);
//     if (t && t->read) ...
#pragma once

#include <cstdint>
#include <string>

#include "base/strings/cstr.h"

namespace base {

inline constexpr uint8_t kFieldTypeDateAe = 0xC4;  // 'Ä': a date
inline constexpr uint8_t kFieldTypeUe = 0xDC;      // 'Ü': a 4-byte signed value in hundredths

// FieldType::impliedDecimals: the field's own decimals.
inline constexpr uint8_t kFieldTypeOwnDecimals = 255;

// How many characters a field's edit control takes.
enum class FieldTextLimit : uint8_t {
    None,             // no limit
    Length,           // the field's length
    LengthLessOne,    // the field's length less its length byte
    Width,            // the width's magnitude
    WidthUnlessList,  // the width's magnitude, unless the field is a list or an enumeration
};

// How the edit of a read-only field shows that.
enum class FieldReadOnlyForm : uint8_t {
    ByLimit,   // read-only when its characters are limited, else left as it is
    ReadOnly,  // read-only
    Disabled,  // disabled
};

// What the typed-field formatter is given beside the bytes (see fieldformat.h).
struct FieldFormatArgs {
    int16_t w = 0;          // the width as given
    int aw = 0;             // its magnitude
    int8_t lowByte = 0;     // its low byte, as O, R and X take it
    uint16_t decimals = 0;  // implied decimals of L, decimals of O and R
    uint16_t shown = 0;     // decimals shown at least (K, L, N, V)
    int32_t slot = 0;       // the ring slot of dates and times
    bool longForm = false;  // A and M keep their control characters
};

// What the data exchange of a mask field knows beside the bytes.
struct FieldExchangeArgs {
    uint16_t length = 0;                // the bytes of the field
    int8_t width = 0;                   // the field's width (negative: zero-filled)
    uint8_t decimals = 0;               // the field's decimals; for letters with kVariableDecimals the implied ones
    uint8_t shown = 0;                  // the decimals shown (letters with kVariableDecimals)
    uint8_t dateMode = 0;               // the typed-date reader's mode
    bool hex = false;                   // shown and read as hexadecimal digits
    bool alphaDate = false;             // a text of digits and points is read as a date
    bool notAvailable = false;          // '.' and "N.A." read as not available
    bool emptyWhenZero = false;         // zero shows as an empty text
    bool roundMoney = true;             // money is rounded to cents
    bool centPercent = false;           // a percent value of one-cent steps
    bool refuseLonger = false;          // a text longer than its room is refused, not cut
    uint8_t shift = 0;                  // a byte is shown this much higher than stored
    const uint8_t* valueMap = nullptr;  // a byte's shown value by its stored one (256 entries)
};

// A stored value as the exchange shows it.
struct FieldShown {
    std::string text;
    bool present = false;    // the value counts as given
    uint16_t lockValue = 0;  // the value the lock conditions test
};

// What reading a typed text did.
enum class FieldReadResult : uint8_t {
    Stored,   // the value was written; `normal` holds the text's normal form
    Kept,     // the letter takes no typed text: the value stays as it is
    TooLong,  // a text longer than its room (refused only when asked); nothing was written
};

struct FieldRead {
    std::string normal;     // the typed text's normal form
    bool writeBack = true;  // the control shows the normal form
    size_t room = 0;        // a text's room in the field
    bool beyond = false;    // a number beyond the letter's range (brought back into it, or the value
                            // kept), or a digit of the whole number left out
};

struct FieldType {
    static constexpr uint8_t kZeroAligned = 0x01;       // right alignment fills with '0'
    static constexpr uint8_t kDayName = 0x02;           // a second control shows the day's name
    static constexpr uint8_t kText = 0x04;              // the value is a text
    static constexpr uint8_t kLengthByte = 0x08;        // the value starts with its length byte
    static constexpr uint8_t kVariableDecimals = 0x10;  // the decimals come from the field's settings
    static constexpr uint8_t kBounded = 0x20;           // a number of a bounded range (TypedValueFits)

    uint8_t letter;
    uint8_t size;                // the bytes of a value; 0: the field's length decides
    int8_t defaultWidth;         // the width a field definition gets (0: none)
    uint8_t defaultPicture;      // the picture a field definition gets (0: none)
    uint8_t inputClass;          // the key filter's class of a typed value
    uint8_t hexInputClass;       // ... of one shown as hexadecimal digits
    FieldTextLimit limit;        // the characters its edit takes
    FieldReadOnlyForm readOnly;  // the edit of a read-only field
    uint8_t flags;               // FieldType::k...
    uint8_t impliedDecimals;     // with kVariableDecimals: the decimals before the settings
    bool Has(uint8_t flag) const { return (flags & flag) != 0; }

    // The bytes a field of the type takes for the definition's length n (A, F, M, S).
    uint32_t (*storageLength)(uint32_t n);
    // Appends the display text of the value (the typed-field formatter).
    void (*format)(cstr_core::Buf& b, const uint8_t* value, uint16_t length, const FieldFormatArgs& a);
    // The text the exchange shows for the value; null: the letter is not exchanged.
    FieldShown (*show)(const uint8_t* value, const FieldExchangeArgs& a);
    // Reads a typed text into the value; null: the letter is not exchanged.
    FieldReadResult (*read)(const std::string& typed, uint8_t* value, const FieldExchangeArgs& a, FieldRead& out);
    // Converts an old value of this letter to the letter nt (fieldconvert.h); null: the copied bytes stay.
    void (*convert)(const uint8_t* oldValue, uint16_t ol, uint8_t nt, uint8_t* newValue, uint16_t nl, uint8_t decimals,
                    int32_t slot);
};

// The entry of a type letter, or null for a byte that is no type.
const FieldType* FindFieldType(uint8_t letter);

// Whether a typed text, complete or still being typed, gives a value that the
// letter holds as typed: false when the letter's reader, reading it as it does
// when the field is stored, would have to bring a number beyond the type's
// range back into it, would leave out a digit of the whole number, or would
// keep the old value for a text with a digit.
// True for every letter without FieldType::kBounded.
bool TypedValueFits(const FieldType& t, const std::string& typed, const FieldExchangeArgs& a);

}  // namespace base
