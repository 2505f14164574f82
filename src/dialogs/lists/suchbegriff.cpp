/*
 * Splits a typed search text into at most five prepared terms. ParseTerms clears the set, counts
 * the leading '*', and cuts the rest at '|' or a NUL. Each non-empty piece goes to Prepare, which
 * folds it and sets the digit and letter flags and the hyphenated and digits-only forms.
 */
#include "dialogs/lists/suchbegriff.h"

#include "base/strings/fold.h"

namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

void VL_Suchbegriff::Prepare()
{
    text.MakeSearchKey();
    const int n = text.Length();
    int digitCount = 0;
    bool letters = false;
    for (int i = 0; i < n; ++i) {
        const char c = text.GetAt(i);
        if (c >= '0' && c <= '9')
            ++digitCount;
        if (IsAsciiLetter(c))
            letters = true;
    }
    // "Meyer" has 5 characters and no digits, and 0 < 5/4 = 1, so it is not mostly digits;
    // "AB12CD" has 2 >= 6/4 = 1 digits, so it is.
    mostlyDigits = n <= 4 || digitCount >= n / 4 ? 1 : 0;
    hyphenated.Copy(text);
    HyphenateAlnumGroups(hyphenated);
    digits.Copy(text);
    digits.KeepDigitsPlusAs00();
    hasLetters = letters ? 1 : 0;
}

void VL_Suchbegriffe::ParseTerms(const char* text, int length)
{
    count = 0;
    leadingStars = 0;
    for (VL_Suchbegriff& t : terms)
        t = VL_Suchbegriff();
    if (!text || length <= 0)
        return;
    int i = 0;
    while (i < length && text[i] == '*') {
        ++leadingStars;
        ++i;
    }
    while (i <= length && count < kMaxTerms) {
        int end = i;
        while (end < length && text[end] != '|' && text[end] != 0)
            ++end;
        if (end > i) {
            VL_Suchbegriff& t = terms[count++];
            t.text.AssignN(text + i, end - i < kMaxTermLength ? end - i : kMaxTermLength);
            t.Prepare();
        }
        // A NUL ends the text early, and bytes after it are never read.
        if (end >= length || text[end] == 0)
            break;
        i = end + 1;
    }
}
