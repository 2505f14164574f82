/*
 * Checks the CP1252 conversions. Every byte survives a trip through UTF-16 and UTF-8, the
 * undefined bytes become control characters of the same value, and the source literals are
 * themselves CP1252. Characters the page lacks become '?', and comparison ignores case.
 */
#include "platform/text/cp1252.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Cp1252, EveryByteRoundTripsThroughUtf16AndUtf8)
{
    for (int b = 0; b < 256; ++b) {
        std::string one(1, static_cast<char>(b));
        EXPECT_EQ(Utf16ToCp1252(Cp1252ToUtf16(one)), one) << b;
        EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(one)), one) << b;
    }
}

TEST(Cp1252, UndefinedBytesMapToControlCharactersOfTheSameValue)
{
    for (unsigned char b : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
        EXPECT_EQ(Cp1252ToUnicode(b), char16_t(b));
}

TEST(Cp1252, LiteralsAreCompiledAsCp1252)
{
    // These pass only if this file's literals are compiled as CP1252 bytes.
    EXPECT_EQ(std::string("ü"), "\xFC");
    EXPECT_EQ(std::string("€"), "\x80");
    EXPECT_EQ(std::string("§"), "\xA7");
    EXPECT_EQ(Cp1252ToUnicode(0x80), u'\u20AC');
    EXPECT_EQ(Cp1252ToUtf8("€"), "\xE2\x82\xAC");
}

TEST(Cp1252, CharactersOutsideTheCodePageAreReplaced)
{
    EXPECT_EQ(Utf16ToCp1252(u"a\u4E2Db"), "a?b");
    EXPECT_EQ(Utf16ToCp1252(u"x\U0001F600y"), "x?y");  // surrogate pair -> one replacement
    EXPECT_EQ(Utf8ToCp1252("a\xFF"
                           "b"),
              "a?b");                             // malformed byte
    // Each leftover byte of the cut sequence gives its own '?', unlike the surrogate pair above.
    EXPECT_EQ(Utf8ToCp1252("a\xE2\x82"), "a??");  // cut sequence
    EXPECT_EQ(UnicodeToCp1252(0x4E2D), -1);
}

TEST(Cp1252, CaseFolding)
{
    EXPECT_TRUE(Cp1252EqualNoCase("Müller", "MÜLLER"));
    EXPECT_TRUE(Cp1252EqualNoCase("šœžÿ", "ŠŒŽŸ"));
    EXPECT_FALSE(Cp1252EqualNoCase("÷", "×"));
    // Folding maps byte to byte, so ß never equals SS.
    EXPECT_FALSE(Cp1252EqualNoCase("ß", "SS"));
    EXPECT_FALSE(Cp1252EqualNoCase("a", "ab"));
}
