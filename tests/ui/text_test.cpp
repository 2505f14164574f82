/*
 * Tests ui::ToQString and ui::FromQString, which convert between byte strings of a single-byte
 * code page and QString, one byte to one character. Every byte value maps to exactly one character
 * and back again, so any byte string round trips. Characters the code page lacks become a
 * replacement byte on the way back.
 */
#include "ui/app/text.h"

#include <gtest/gtest.h>

TEST(UiText, EveryByteRoundTripsThroughQString)
{
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        const QString q = ui::ToQString(one);
        // Each byte, control bytes and zero included, must give exactly one character.
        ASSERT_EQ(q.size(), 1) << b;
        EXPECT_EQ(ui::FromQString(q), one) << b;
    }
    // All bytes in one text, so that nothing depends on the text's length.
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    EXPECT_EQ(ui::FromQString(ui::ToQString(all)), all);
}

TEST(UiText, CharactersOfTheUpperHalf)
{
    // Bytes with no character in the code page map to the control character of the same number,
    // which keeps the round trip intact; the sampled bytes from 0xA0 up keep their number.
    struct Case {
        unsigned char byte;
        char16_t unicode;
    } cases[] = {
        {0x80, u'\u20AC'},                                                                         // euro sign
        {0x81, 0x81},      {0x8D, 0x8D},      {0x8F, 0x8F},      {0x90, 0x90},      {0x9D, 0x9D},  // no character: same control
        {0x84, u'\u201E'}, {0x8A, u'\u0160'}, {0x96, u'\u2013'}, {0x9F, u'\u0178'}, {0xA0, 0xA0}, {0xA7, 0xA7},
        {0xC4, 0xC4},      {0xDF, 0xDF},      {0xFC, 0xFC},
    };
    for (const Case& c : cases) {
        const QString q = ui::ToQString(std::string(1, static_cast<char>(c.byte)));
        ASSERT_EQ(q.size(), 1);
        EXPECT_EQ(q.at(0).unicode(), c.unicode) << int(c.byte);
    }
    EXPECT_EQ(ui::ToQString("Größe 5 €"), QString::fromUtf8("Gr\xC3\xB6\xC3\x9F"
                                                            "e 5 \xE2\x82\xAC"));
}

TEST(UiText, CharactersOutsideTheCodePageBecomeTheReplacement)
{
    // The replacement is '?' unless one is given; a character above U+FFFF, two UTF-16 units,
    // still yields a single replacement byte, and an empty QString gives an empty string.
    EXPECT_EQ(ui::FromQString(QString::fromUtf16(u"a\u4E2Db")), "a?b");
    EXPECT_EQ(ui::FromQString(QString::fromUtf16(u"a\u4E2Db"), '_'), "a_b");
    EXPECT_EQ(ui::FromQString(QString::fromUtf16(u"x\U0001F600y")), "x?y");
    EXPECT_EQ(ui::FromQString(QString()), "");
}
