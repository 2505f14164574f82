// The string pool.
#include <gtest/gtest.h>

#include <string>

#include "base/memory/memmanager_fixture.h"
#include "base/memory/stringpool.h"

using memtest::Ctx;
using memtest::MemFixture;

namespace {

// The fixture backs the pool with a growing arena, and its destructor frees the whole pool so each
// test starts from an empty string buffer.
class StringPoolTest : public MemFixture {
protected:
    StringPoolTest() : MemFixture(memtest::GrowingArena(64 << 20, 4 << 20, 1 << 20)) {}
    ~StringPoolTest() override { DBI_StringBufferFreeAll(); }
};

// A handle is the text's offset plus one. "X" sits at offset 0 and takes 2 bytes with its
// terminator, so it gets handle 1. "AB" then starts at offset 2 and gets handle 3. Empty and null
// texts add nothing and get handle 0.
TEST_F(StringPoolTest, HandlesAreOffsetsPlusOne)
{
    kvtest::TestMessageWatch watch;
    EXPECT_EQ(DBI_StringBufferAdd("X", Ctx()), 1u);
    EXPECT_EQ(DBI_StringBufferAdd("AB", Ctx()), 3u);
    EXPECT_EQ(DBI_StringBufferAdd("", Ctx()), 0u);
    EXPECT_EQ(DBI_StringBufferAdd(nullptr, Ctx()), 0u);
    // The fill is 2 bytes for "X\0" plus 3 for "AB\0", which makes 5.
    EXPECT_EQ(DBI_StringBufferFill, 5u);
    CStr200 t("old");
    // Get overwrites the previous content "old". Later, handle 0 reads back as an empty text.
    DBI_StringBufferGet(t, 3);
    EXPECT_STREQ(t.GetText(), "AB");
    DBI_StringBufferAppendTo(t, 1);
    EXPECT_STREQ(t.GetText(), "ABX");
    DBI_StringBufferGet(t, 0);
    EXPECT_STREQ(t.GetText(), "");
}

// Equals compares the whole text without regard to case, including Ä against ä. Equals16 also
// accepts a text that agrees over a leading part as long as "kundenstamm_ärge", whatever follows.
// A shorter text such as "kundenstamm_ä" still fails.
TEST_F(StringPoolTest, ComparisonsIgnoreCase)
{
    kvtest::TestMessageWatch watch;
    const uint32_t h = DBI_StringBufferAdd("Kundenstamm_Ärger_Tabelle", Ctx());
    const struct {
        const char* text;
        bool equals, equals16;
    } cases[] = {
        {"KUNDENSTAMM_äRGER_TABELLE", true, true},
        {"kundenstamm_ärgerXXX", false, true},
        {"kundenstamm_ärge", false, true},
        {"kundenstamm_ä", false, false},
        {"Lieferanten", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DBI_StringBufferEquals(h, c.text), c.equals) << c.text;
        EXPECT_EQ(DBI_StringBufferEquals16(h, c.text), c.equals16) << c.text;
    }
    // Handle 0 equals nothing, not even an empty text.
    EXPECT_FALSE(DBI_StringBufferEquals(0, ""));
}

TEST_F(StringPoolTest, ALongTextGrowsThePoolInSeveralSteps)
{
    kvtest::TestMessageWatch watch;
    ASSERT_EQ(DBI_StringBufferAdd("first", Ctx()), 1u);
    // Moving the fill to 10 bytes below capacity, without writing, makes the next add outgrow the
    // pool.
    DBI_StringBufferFill = DBI_StringBufferCapacity - 10;
    const std::string longText(120'000, 'q');
    const uint32_t h = DBI_StringBufferAdd(longText.c_str(), Ctx());
    // The handle is the old fill plus one: 1,499,990 + 1. So the capacity before the add was
    // 1,500,000. The add needs 1,499,990 + 120,001 bytes, which is 1,619,991, and the capacity
    // ends at 1,650,000.
    EXPECT_EQ(h, 1'500'000u - 10 + 1);
    EXPECT_EQ(DBI_StringBufferCapacity, 1'650'000u);
    EXPECT_EQ(DBI_StringBufferText(h), longText);
    // The text added before the growth must still read back, so growing keeps the existing
    // content.
    EXPECT_STREQ(DBI_StringBufferText(1), "first");
}

}  // namespace
