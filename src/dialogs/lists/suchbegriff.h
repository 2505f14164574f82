// The terms of the full-text filter of a record list. The user types one or
// more terms separated by '|' into the list's search edit; leading '*' widen
// the count to similar records (their number is the count's initial level).
// Each term is kept folded for matching and in the two forms the number-plate
// and telephone fields are compared with.
#pragma once

#include <cstdint>

#include "base/strings/cstr.h"

struct VL_Suchbegriff {
    VL_Suchbegriff() = default;

    // Prepares the other forms from `text` (which holds the term as typed):
    // the text is folded for matching (CStr200::MakeSearchKey); mostly digits
    // when it is at most 4 characters long or at least a quarter of its
    // characters are digits; the hyphenated form joins its letter and digit
    // groups with '-'; the digits form keeps only its digits ("00" in front for
    // a '+'); has letters when an ASCII letter remains.
    void Prepare();

    CStr200 text;        // the term folded for matching
    CStr200 hyphenated;  // the folded term, letter and digit groups joined by '-'
    CStr200 digits;      // the folded term's digits, "00" in front when it held a '+'
    uint8_t hasLetters = 0;
    uint8_t mostlyDigits = 0;
};

// The terms of one filter.
struct VL_Suchbegriffe {
    static constexpr int kMaxTerms = 5;
    static constexpr int kMaxTermLength = 200;

    // Fills the set from a search text of `length` bytes: the leading '*' are
    // counted and skipped, the rest is split at '|', and every non-empty part
    // becomes the next term (at most five; further parts are ignored), cut at
    // 200 characters and prepared. A text without terms leaves the set empty.
    void ParseTerms(const char* text, int length);

    VL_Suchbegriff terms[kMaxTerms];
    int32_t count = 0;
    int32_t leadingStars = 0;
};
