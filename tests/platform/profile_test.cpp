/*
 * Tests for the INI functions, which must follow the Windows rules for reading, listing and
 * writing profile files. Section and key names compare without case and are trimmed, values lose
 * trailing blanks and one pair of surrounding quotes, and the first match wins. A null key lists
 * the keys of a section and a null section lists the sections; each name ends in a NUL and the
 * list ends in a second NUL, cut so that it stays inside the buffer. Writes rewrite the whole file
 * with CRLF line ends and keep the other lines. ProfileTest gives each test a fresh temporary
 * folder holding "Test.Ini".
 */
#include "platform/files/profile.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/settings.h"
#include "support/tempdir.h"

using namespace platform;

namespace {

class ProfileTest : public ::testing::Test {
protected:
    kvtest::TempDir dir;
    std::string file = dir / "Test.Ini";

    // Reads through a 256-byte buffer; the returned count must point at the closing NUL, so the
    // string is built from exactly n bytes.
    std::string Get(const char* section, const char* key, const char* def = "")
    {
        char buf[256];
        uint32_t n = GetPrivateProfileString(section, key, def, buf, sizeof buf, file.c_str());
        EXPECT_EQ(buf[n], '\0');
        return std::string(buf, n);
    }
};

}  // namespace

TEST_F(ProfileTest, ReadsByTheWindowsRules)
{
    // The Umlaut line ends in LF alone, so both line ends must be accepted.
    kvtest::WriteFile(file,
                      "top=before any section\r\n"
                      "[Korvandi]\r\n"
                      "ServerOrdner = \\\\srv\\kv  \r\n"
                      "Quoted=\"  x  \"\r\n"
                      "Single='a'\r\n"
                      "Half=\"a\r\n"
                      ";Comment=1\r\n"
                      "Twice=first\r\n"
                      "TWICE=second\r\n"
                      "Empty=\r\n"
                      "Umlaut=Müller\n"
                      "[korvandi]\r\n"
                      "Late=ignored\r\n"
                      "[  Other Section ] trailing\r\n"
                      "Key=v\r\n");
    struct Case {
        const char* section;
        const char* key;
        const char* def;
        const char* want;
    };
    // Trailing blanks are cut but quoted blanks stay; an unmatched quote is kept; a ';' line is a
    // comment; an empty value returns "" and not the default; a key before the first header
    // belongs to no section; text after a header's ']' is ignored.
    const Case cases[] = {
        {"Korvandi", "ServerOrdner", "", "\\\\srv\\kv"},
        {"KORVANDI", "serverordner", "", "\\\\srv\\kv"},
        {"Korvandi", "Quoted", "", "  x  "},
        {"Korvandi", "Single", "", "a"},
        {"Korvandi", "Half", "", "\"a"},
        {"Korvandi", ";Comment", "d", "d"},
        {"Korvandi", "twice", "", "first"},
        {"Korvandi", "Empty", "d", ""},
        {"Korvandi", "UMLAUT", "", "Müller"},
        {"Korvandi", "Late", "none  ", "none"},  // the second header of the same name is not searched
        {"Other Section", "key", "", "v"},
        {"Korvandi", "top", "-", "-"},
        {"Missing", "Key", "default", "default"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Get(c.section, c.key, c.def), c.want) << c.section << "/" << c.key;
}

TEST_F(ProfileTest, MissingFileGivesDefaultAndCode2)
{
    // A missing file still gives the trimmed default, and sets kErrFileNotFound.
    EXPECT_EQ(Get("S", "K", "dflt "), "dflt");
    EXPECT_EQ(GetLastError(), kErrFileNotFound);
    EXPECT_EQ(GetPrivateProfileInt("S", "K", 42, file.c_str()), 42u);
}

TEST_F(ProfileTest, ResultsThatDoNotFitAreCut)
{
    kvtest::WriteFile(file, "[A]\r\nK=abcdef\r\nL=1\r\n[B]\r\n");
    char buf[4];
    // A value that does not fit is cut to size - 1 characters plus a NUL, here 3.
    EXPECT_EQ(GetPrivateProfileString("A", "K", "", buf, sizeof buf, file.c_str()), 3u);
    EXPECT_STREQ(buf, "abc");
    char list[64];
    uint32_t n = GetPrivateProfileString("A", nullptr, "", list, sizeof list, file.c_str());
    // The count leaves out the final NUL, so n + 1 bytes hold the whole list: n = 4 for
    // "K\0L\0\0".
    EXPECT_EQ(std::string(list, n + 1), std::string("K\0L\0\0", 5));
    n = GetPrivateProfileString(nullptr, nullptr, "", list, sizeof list, file.c_str());
    EXPECT_EQ(std::string(list, n + 1), std::string("A\0B\0\0", 5));
    char small[4];
    n = GetPrivateProfileString(nullptr, nullptr, "", small, sizeof small, file.c_str());
    // "A\0" fits but "B" with its two NULs does not, so the list is cut and the count is size - 2,
    // as on Windows.
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(std::string(small, 4), std::string("A\0\0\0", 4));  // the last name is cut
}

// Names that fill the buffer but for its last byte leave no room for the
// next name: the list is cut within the buffer (it is followed here by guard
// bytes that must stay as they are), section names and key names alike.
TEST_F(ProfileTest, ListsWhoseNamesFillTheBufferStayInsideIt)
{
    struct Case {
        const char* text;
        const char* section;
        uint32_t size;
        std::string want;  // the buffer's bytes
    };
    // Size 14 holds a 12-letter name and two NULs exactly. An 11-letter name leaves one byte, too
    // few for "x" and its NULs, so "x" is dropped. A 13-letter name is cut to 12. A size of 2
    // holds only the two NULs.
    const Case cases[] = {
        {"[abcdefghijkl]\r\n[x]\r\n", nullptr, 14, std::string("abcdefghijkl\0\0", 14)},
        {"[abcdefghijk]\r\n[x]\r\n", nullptr, 14, std::string("abcdefghijk\0\0\0", 14)},
        {"[abcdefghijklm]\r\n[x]\r\n", nullptr, 14, std::string("abcdefghijkl\0\0", 14)},
        {"[S]\r\nabcdefghijkl=1\r\nx=2\r\n", "S", 14, std::string("abcdefghijkl\0\0", 14)},
        {"[S]\r\nab=1\r\nx=2\r\n", "S", 3, std::string("a\0\0", 3)},
        {"[S]\r\nab=1\r\nx=2\r\n", "S", 2, std::string("\0\0", 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        kvtest::WriteFile(file, c.text);
        // The 64 bytes of '#' behind the stated size show any write past the buffer.
        std::vector<char> buf(c.size + 64, '#');
        const uint32_t n = GetPrivateProfileString(c.section, nullptr, "", buf.data(), c.size, file.c_str());
        EXPECT_LE(n, c.size - 2);
        EXPECT_EQ(std::string(buf.data(), c.size), c.want);
        EXPECT_EQ(std::string(buf.data() + c.size, 64), std::string(64, '#')) << "written past the buffer";
    }
}

TEST_F(ProfileTest, IntegersAsWindowsReadsThem)
{
    // Leading blanks are skipped and reading stops at the first non-digit, so " 42x" gives 42.
    // "-5" gives 0 here, "x" has no digits and gives the default, and a value too large for 32
    // bits gives 0xFFFFFFFF.
    kvtest::WriteFile(file, "[S]\r\na= 42x\r\nb=-5\r\nc=x\r\nd=99999999999\r\n");
    EXPECT_EQ(GetPrivateProfileInt("S", "a", 7, file.c_str()), 42u);
    EXPECT_EQ(GetPrivateProfileInt("S", "b", 7, file.c_str()), 0u);
    EXPECT_EQ(GetPrivateProfileInt("S", "c", 7, file.c_str()), 7u);
    EXPECT_EQ(GetPrivateProfileInt("S", "d", 7, file.c_str()), 0xFFFFFFFFu);
}

TEST_F(ProfileTest, WritesKeepOtherLinesAndUseCrLf)
{
    // The LF file is written back with CRLF. A changed key keeps its place and its spelling "A",
    // and a new key goes after the section's last key, ahead of the blank line. A new section is
    // appended behind a blank line.
    kvtest::WriteFile(file, "; header comment\n[Korvandi]\nA=1\n\n[Other]\nX=y\n");
    ASSERT_TRUE(WritePrivateProfileString("korvandi", "B", "2", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileString("Korvandi", "a", "one", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileString("New", "K", "v", file.c_str()));
    EXPECT_EQ(kvtest::ReadFile(file),
              "; header comment\r\n[Korvandi]\r\nA=one\r\nB=2\r\n\r\n[Other]\r\nX=y\r\n"
              "\r\n[New]\r\nK=v\r\n");
    // A null value deletes the key, and a null key deletes the section with all its lines.
    // Deleting from a missing section still succeeds.
    ASSERT_TRUE(WritePrivateProfileString("Korvandi", "A", nullptr, file.c_str()));
    ASSERT_TRUE(WritePrivateProfileString("Other", nullptr, nullptr, file.c_str()));
    ASSERT_TRUE(WritePrivateProfileString("Other", "Gone", nullptr, file.c_str()));
    EXPECT_EQ(kvtest::ReadFile(file), "; header comment\r\n[Korvandi]\r\nB=2\r\n\r\n[New]\r\nK=v\r\n");
}

// Names are trimmed in the file; asked with blanks around them they find the
// same section and key, and a value written under such a name reads back
// (the section was written once, without the blanks).
TEST_F(ProfileTest, NamesAskedWithBlanksAroundThemFindTheTrimmedOnes)
{
    // Brackets hold trailing blanks and a ';', which here is part of the name and not a comment.
    kvtest::WriteFile(file, "[abcdefg ;  ]\r\nn=1\r\n");
    EXPECT_EQ(Get("abcdefg ; ", " n ", "d"), "1");
    ASSERT_TRUE(WritePrivateProfileString("Neu ", " Schl ", "Wert 1", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileString(" Neu", "Schl", "Wert 2", file.c_str()));
    EXPECT_EQ(Get("Neu ", "Schl ", "d"), "Wert 2");
    ASSERT_TRUE(WritePrivateProfileString("abcdefg ; ", "k", "v", file.c_str()));
    // " Neu" and "Neu " are one section, written once without blanks, and the second value
    // replaced the first.
    EXPECT_EQ(kvtest::ReadFile(file), "[abcdefg ;  ]\r\nn=1\r\nk=v\r\n\r\n[Neu]\r\nSchl=Wert 2\r\n");
    ASSERT_TRUE(WritePrivateProfileString(" Neu ", " Schl ", nullptr, file.c_str()));
    EXPECT_EQ(Get("Neu", "Schl", "d"), "d");
}

TEST_F(ProfileTest, WriteCreatesFileKeepsModeAndLeavesNoTemporary)
{
    ASSERT_TRUE(WritePrivateProfileString("S", "K", "v", file.c_str()));
    EXPECT_EQ(kvtest::ReadFile(file), "[S]\r\nK=v\r\n");
    ::chmod(file.c_str(), 0600);
    ASSERT_TRUE(WritePrivateProfileString("S", "K", "w", file.c_str()));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Rewriting kept the 0600 mode that was set after the file was created.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++entries;
    }
    // The folder holds only the INI file, so nothing made during the write is left behind.
    EXPECT_EQ(entries, 1);
}

TEST_F(ProfileTest, BadWritesFailWithACode)
{
    EXPECT_FALSE(WritePrivateProfileString(nullptr, "K", "v", file.c_str()));
    EXPECT_EQ(GetLastError(), kErrInvalidParameter);
    // A section name of blanks alone trims to nothing and is refused.
    EXPECT_FALSE(WritePrivateProfileString("  ", "K", "v", file.c_str()));
    std::string inMissingFolder = dir / "no/such/folder.ini";
    EXPECT_FALSE(WritePrivateProfileString("S", "K", "v", inMissingFolder.c_str()));
    EXPECT_NE(GetLastError(), 0u);
}

TEST_F(ProfileTest, WindowsProfileLivesInTheConfigurationFolder)
{
    // The WIN_INI setting decides which file the plain profile functions use; it is unset at the
    // end so that later tests do not see it.
    SetSetting("WIN_INI", file);
    ASSERT_TRUE(WriteProfileString("QUN", "Lokalpfad", "C:\\KV"));
    char buf[64];
    // Names compare without case, and the count 5 is the length of "C:\KV".
    EXPECT_EQ(GetProfileString("qun", "lokalpfad", "", buf, sizeof buf), 5u);
    EXPECT_STREQ(buf, "C:\\KV");
    UnsetSetting("WIN_INI");
}
