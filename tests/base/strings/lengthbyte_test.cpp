/*
 * Tests the conversions between length-byte strings (a count byte followed by the characters),
 * fixed text fields that may have no terminator, and C strings. Each test first fills the
 * destination with 0xEE or 'x', so a byte written beyond the expected length shows up in the
 * comparison. The temporary-view tests check two cases: the returned pointer either points into
 * the source or is a copy. Successive copies come from a ring of eight, so the ninth call gets the
 * first pointer back. The random-tail test installs a platform hook and resets it at its end.
 */
#include "base/strings/lengthbyte.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace {

// Builds `size` zero bytes with the count at [0] and the characters after it. Pascal("Hallo", 10)
// gives {5,'H','a','l','l','o',0,0,0,0}. The caller must give a size of at least strlen(s) + 1,
// and strlen(s) must fit in one byte.
std::vector<uint8_t> Pascal(const char* s, size_t size)
{
    std::vector<uint8_t> b(size, 0);
    b[0] = static_cast<uint8_t>(std::strlen(s));
    std::memcpy(b.data() + 1, s, std::strlen(s));
    return b;
}

// A size of 0 measures up to the terminator. Any other size caps the length: "abc" with 2 gives 2,
// and with 10 the terminator still stops it at 3. A full field with no terminator gives its size,
// 4.
TEST(LengthByteTest, FieldTextLength)
{
    EXPECT_EQ(FieldTextLength("abc", 0), 3);
    EXPECT_EQ(FieldTextLength("abc", 2), 2);
    EXPECT_EQ(FieldTextLength("abc", 10), 3);
    const char full[4] = {'w', 'x', 'y', 'z'};
    EXPECT_EQ(FieldTextLength(full, 4), 4);
}

TEST(LengthByteTest, IntoLengthByteBuffers)
{
    uint8_t buf[8];
    std::memset(buf, 0xEE, sizeof buf);
    // A 3-byte field holds the count plus two characters, so "abc" is cut to "ab" with a count of
    // 2.
    CStrToPascalField("abc", buf, 3);
    EXPECT_EQ(buf[0], 2);
    EXPECT_EQ(std::memcmp(buf + 1, "ab", 2), 0);
    EXPECT_EQ(buf[3], 0xEE);  // nothing beyond the three bytes

    std::memset(buf, 0xEE, sizeof buf);
    // A null source gives an empty string, and the count and padding of all four bytes are zeroed.
    CStrToPascalField(nullptr, buf, 4);
    const uint8_t emptyPascal[4] = {0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(buf, emptyPascal, 4), 0);

    // A full fixed field (no terminator) into buffers with and without room.
    const char field[5] = {'A', 'B', 'C', 'D', 'E'};
    uint8_t six[7];
    std::memset(six, 0xEE, sizeof six);
    // The field size passed is 6 of the 7 bytes, so six[6] shows nothing is written past the
    // field.
    TextToPascalField(field, 5, six, 6);
    EXPECT_EQ(six[0], 5);
    EXPECT_EQ(std::memcmp(six + 1, "ABCDE", 5), 0);
    EXPECT_EQ(six[6], 0xEE);
    // Four bytes hold the count and three characters, so the five are cut to "ABC".
    TextToPascalField(field, 5, six, 4);
    EXPECT_EQ(six[0], 3);
    EXPECT_EQ(std::memcmp(six + 1, "ABC", 3), 0);
    // A text length of 0 measures "abcdef" up to its terminator; it is then cut to 3 as above.
    TextToPascalField("abcdef", 0, six, 4);
    EXPECT_EQ(six[0], 3);

    const std::vector<uint8_t> src = Pascal("Hallo", 10);
    std::memset(buf, 0xEE, sizeof buf);
    // The count 5 is lowered to 3, because the field's 4 bytes leave room for only three
    // characters.
    CopyPascalField(src.data(), buf, 4);
    const uint8_t cut[4] = {3, 'H', 'a', 'l'};
    EXPECT_EQ(std::memcmp(buf, cut, 4), 0);
    std::memset(buf, 0xEE, sizeof buf);
    // An 8-byte field takes all five characters and zero-fills the last two bytes.
    CopyPascalField(src.data(), buf, 8);
    const uint8_t filled[8] = {5, 'H', 'a', 'l', 'l', 'o', 0, 0};
    EXPECT_EQ(std::memcmp(buf, filled, 8), 0);
    std::memset(buf, 0xEE, sizeof buf);
    // With no field size, only the count byte and its characters are copied: six bytes, and buf[6]
    // is untouched.
    CopyPascal(src.data(), buf);
    EXPECT_EQ(std::memcmp(buf, filled, 6), 0);
    EXPECT_EQ(buf[6], 0xEE);
}

TEST(LengthByteTest, IntoFixedFields)
{
    char field[6];
    const std::vector<uint8_t> src = Pascal("Hallo", 10);
    PascalToField(src.data(), field, 5);
    EXPECT_EQ(std::memcmp(field, "Hallo", 5), 0);  // full: no terminator
    std::memset(field, 'x', sizeof field);
    // With a sixth byte free, a terminator follows the characters.
    PascalToField(src.data(), field, 6);
    EXPECT_EQ(std::memcmp(field, "Hallo\0", 6), 0);

    std::memset(field, 'x', sizeof field);
    // At most 4 characters are copied, with no terminator and no padding, so 'x' remains at bytes
    // 4 and 5.
    CopyStrToField("abcdefgh", field, 4);
    EXPECT_EQ(std::memcmp(field, "abcdxx", 6), 0);
    // This overload takes the size before the source and zero-fills the rest of the field.
    CopyStrToField(field, 6, "ab");
    EXPECT_EQ(std::memcmp(field, "ab\0\0\0\0", 6), 0);
    std::memset(field, 'x', sizeof field);
    CopyStrToField(nullptr, field, 6);
    EXPECT_EQ(std::memcmp(field, "\0\0\0\0\0\0", 6), 0);

    std::memset(field, 'x', sizeof field);
    // Three characters, then zeros up to the field size of 5; byte 5 keeps its 'x'.
    CopyTextToField("abcdef", 3, field, 5);
    EXPECT_EQ(std::memcmp(field, "abc\0\0x", 6), 0);
    std::memset(field, 'x', sizeof field);
    CopyTextToField("", 0, field, 5);
    EXPECT_EQ(std::memcmp(field, "\0\0\0\0\0x", 6), 0);
    // A length of 0 measures up to the terminator; 8 characters are cut to the field's 5, with no
    // terminator.
    CopyTextToField("abcdefgh", 0, field, 5);
    EXPECT_EQ(std::memcmp(field, "abcdex", 6), 0);

    std::string s;
    // A size of 0 trusts the count. A size of 4 limits "Hallo" to the 3 characters after the count
    // byte.
    PascalToCString(s, src.data(), 0);
    EXPECT_EQ(s, "Hallo");
    PascalToCString(s, src.data(), 4);
    EXPECT_EQ(s, "Hal");
}

TEST(LengthByteTest, TemporaryViewsOfLengthByteStrings)
{
    std::vector<uint8_t> withNul = Pascal("abc", 8);
    // A zero byte after the characters lies inside the buffer, so the view points into the source
    // at data + 1.
    EXPECT_EQ(PascalToTempCStr(withNul.data(), 8), reinterpret_cast<const char*>(withNul.data() + 1));

    // A full buffer: the byte after the characters is not the string's to read.
    std::vector<uint8_t> full = Pascal("abc", 4);
    const char* first = PascalToTempCStr(full.data(), 4);
    EXPECT_NE(first, reinterpret_cast<const char*>(full.data() + 1));
    EXPECT_STREQ(first, "abc");
    for (int i = 0; i < 7; ++i)
        EXPECT_NE(PascalToTempCStr(full.data(), 4), first);
    EXPECT_EQ(PascalToTempCStr(full.data(), 4), first);  // the ninth reuses the first

    // A damaged count is held to the buffer.
    std::vector<uint8_t> damaged = Pascal("abcde", 6);
    damaged[0] = 250;
    // The count 250 is held to the 5 bytes after the count byte in a 6-byte buffer.
    EXPECT_STREQ(PascalToTempCStr(damaged.data(), 6), "abcde");
    EXPECT_STREQ(PascalToTempCStr(withNul.data(), 0), "abc");  // unknown size: a copy
}

TEST(LengthByteTest, TemporaryViewsOfFixedFields)
{
    const char terminated[6] = "abc";
    // A terminated field is returned as is. A full one is copied; copies are cut to 200
    // characters, as the 300-byte field shows.
    EXPECT_EQ(FieldToTempCStr(terminated, 6), terminated);
    const char full[4] = {'w', 'x', 'y', 'z'};
    const char* first = FieldToTempCStr(full, 4);
    EXPECT_STREQ(first, "wxyz");
    for (int i = 0; i < 7; ++i)
        FieldToTempCStr(full, 4);
    EXPECT_EQ(FieldToTempCStr(full, 4), first);
    const std::string big(300, 'q');
    EXPECT_EQ(std::strlen(FieldToTempCStr(big.data(), 300)), 200u);
}

// The hook fills with 0xAA. Only the bytes after the terminator change, and a full field with no
// terminator keeps all three of its bytes. EXPECT failures do not return early, so the reset at
// the end always runs.
TEST(LengthByteTest, FieldTailGetsPlatformRandomBytes)
{
    platform::SystemHooks hooks = platform::DefaultSystemHooks();
    hooks.randomBytes = [](void* buffer, size_t size) { std::memset(buffer, 0xAA, size); };
    platform::SetSystemHooks(hooks);
    char field[8] = {'a', 'b', 0, 0, 0, 0, 0, 0};
    FillFieldTailRandom(field, 8);
    const char expected[8] = {'a', 'b', 0, '\xAA', '\xAA', '\xAA', '\xAA', '\xAA'};
    EXPECT_EQ(std::memcmp(field, expected, 8), 0);
    char fullField[3] = {'x', 'y', 'z'};
    FillFieldTailRandom(fullField, 3);
    EXPECT_EQ(std::memcmp(fullField, "xyz", 3), 0);
    platform::ResetSystemHooks();
}

TEST(LengthByteTest, ByteToBool)
{
    // Any nonzero byte is true.
    EXPECT_FALSE(ByteToBool(0));
    EXPECT_TRUE(ByteToBool(1));
    EXPECT_TRUE(ByteToBool(0xFF));
}

}  // namespace
