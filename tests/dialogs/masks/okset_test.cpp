// The input classes of OkSet: what each accepts, the upper-case flag, and that a
// class loaded already is not built again.
#include <gtest/gtest.h>

#include <string>

#include "dialogs/masks/services/maskglobals.h"
#include "dialogs/masks/services/okset.h"

namespace {

// Keeps only the bytes that Allows lets through and maps each kept byte through Convert, so one
// string shows both which characters a class takes and how it converts them; iterating as unsigned
// char keeps bytes above 127 non-negative when they are passed on.
std::string Accepted(OkSet& set, const std::string& text)
{
    std::string out;
    for (unsigned char c : text)
        if (set.Allows(c))
            out += static_cast<char>(set.Convert(c));
    return out;
}

// Each case builds one class and compares the filtered sample with the expected string;
// SCOPED_TRACE attaches the reason, and the class number is streamed on failure, so a broken case
// names itself.
TEST(OkSet, EachClassAcceptsItsCharacters)
{
    const std::string sample = "aZ9 .,-()*/:?xNAnaäÄßé$";
    struct Case {
        int cls;
        std::string accepted;
        const char* reason;
    } cases[] = {
        {0, sample, "everything from 32 up"},
        {1, "AZ9 .,-()*/:?XNANAÄÄßÉ$", "everything, upper case (ß has no single upper case)"},
        {2, "aZ9 xNAnaäÄß", "letters, digits, umlauts and the blank"},
        {3, "AZ9 XNANAÄÄß", "as 2, upper case"},
        {12, "aZ9xNAnaäÄß", "as 2 without the blank"},
        {4, "aZ9 xNAna", "letters and digits"},
        {15, "AZ9XNANA", "letters and digits, upper case, no blank"},
        {6, "aZ xNAnaäÄß", "letters and umlauts"},
        {8, "aZ xNAna", "letters"},
        {19, "AZXNANA", "letters, upper case, no blank"},
        {10, "9 ", "digits and the blank"},
        {20, "9", "digits"},
        {21, "9 .,-()*/", "digits and the signs of class 21"},
        {22, "9 .,-", "number signs"},
        {27, "9 .,-", "number signs"},
        {25, "9 .,-:?", "number signs, ':' and '?'"},
        {26, "9-", "digits and '-'"},
        {28, "a9Aa", "hexadecimal digits"},
        {29, "a9 .,-NAna", "not available may be typed"},
        {30, sample, "classes above 29 take everything"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // A fresh set per case, because Build skips a class that is already loaded and a reused
        // set could keep the table of an earlier case.
        OkSet set;
        set.Build(static_cast<uint8_t>(c.cls));
        EXPECT_EQ(Accepted(set, sample), c.accepted) << c.cls;
    }
}

TEST(OkSet, ControlCharactersExceptTabEnterAndEscape)
{
    // For four classes, codes 1..31 are all allowed except 9, 13 and 27, and byte 0 is never
    // allowed.
    for (int cls : {0, 10, 20, 29}) {
        OkSet set;
        set.Build(static_cast<uint8_t>(cls));
        for (int ch = 1; ch < 32; ++ch)
            EXPECT_EQ(set.Allows(static_cast<unsigned char>(ch)), ch != 9 && ch != 13 && ch != 27) << cls << " " << ch;
        EXPECT_FALSE(set.Allows(0));
    }
}

TEST(OkSet, ClassTwentyNineTakesNotAvailableAndDecimalsButNoOtherLetters)
{
    OkSet set;
    set.Build(29);
    // Every character of these strings must pass unchanged: Convert leaves them as they are, and
    // class 29 takes both cases of the not-available letters.
    for (const char* ok : {"N.A.", "12,5", "n.a.", "-1.000,50"})
        EXPECT_EQ(Accepted(set, ok), ok);
    EXPECT_FALSE(set.Allows('x'));
    EXPECT_FALSE(set.Allows('B'));
}

// Build does nothing when the requested class equals loadedClass: a mark written straight into
// table survives a second Build(10), while Build(20) rebuilds the table, drops the mark and
// records the new class.
TEST(OkSet, TheLoadedClassIsNotBuiltAgain)
{
    OkSet set;
    set.Build(10);
    // A nonzero entry is read by Allows as allowed.
    set.table[static_cast<unsigned char>('x')] = 1;  // marks the table
    set.Build(10);
    EXPECT_TRUE(set.Allows('x')) << "a second build of the same class cleared the table";
    set.Build(20);
    EXPECT_FALSE(set.Allows('x'));
    EXPECT_EQ(set.loadedClass, 20);
}

// ResetMaskGlobals returns the process-wide set to kNoClass with upperCase false and nothing
// allowed; class 1 is the one that sets upperCase.
TEST(OkSet, TheProcessSetStartsEmptyAndComesBackEmptyAfterAReset)
{
    dialogs::ResetMaskGlobals();
    OkSet& set = dialogs::Masks().okSet;
    EXPECT_EQ(set.loadedClass, OkSet::kNoClass);
    EXPECT_FALSE(set.Allows('a'));
    set.Build(1);
    EXPECT_TRUE(set.upperCase);
    dialogs::ResetMaskGlobals();
    EXPECT_EQ(dialogs::Masks().okSet.loadedClass, OkSet::kNoClass);
    EXPECT_FALSE(dialogs::Masks().okSet.upperCase);
    EXPECT_FALSE(dialogs::Masks().okSet.Allows('a'));
}

}  // namespace
