/*
 * Tests the wildcard matcher against Windows-style patterns, then FindFirstFile, FindNextFile and
 * FindClose over the fixture's T: folder. A search is opened with a pattern, and each call fills a
 * FindData with the name, size, attributes and three times. The end of a search is signalled by
 * kErrNoMoreFiles, and the handle is closed once. Failures to open a search are checked for their
 * codes.
 */
#include "platform/files/find.h"

#include "file_fixture.h"

#include <filesystem>

using namespace platform;
using kvtest::FileTest;

TEST(FindWildcard, MatchesAsWindowsDoes)
{
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // '?' never matches '.', but may match nothing at the end or before the extension. "*."
    // matches only names without a dot, and "*.exe" must match the whole last extension. CP1252
    // letters fold case, though ß doesn't expand to SS.
    const Case cases[] = {
        {"*.*", "noext", true},
        {"*.*", "a.b.c", true},
        {"*", ".hidden", true},
        {"*.exe", "Korvandi32.exe", true},
        {"*.exe", "KORVANDI32.EXE", true},
        {"*.EXE", "setup.exe", true},
        {"*.exe", "exe", false},
        {"*.exe", "a.exe.bak", false},
        {"*.exe", "a.b.exe", true},
        {"*.exe", ".exe", true},
        {"*.txt", "a.txtx", false},
        {"*.exe", "a.exe.", false},
        {"*.äxe", "A.ÄXE", true},  // the plain-extension form folds CP1252 letters too
        {"*.xe", "a.exe", false},
        {"self32.ini", "SELF32.INI", true},
        {"self32.ini", "self32.in", false},
        {"self32.ini", "xself32.ini", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"a?c", "a.c", false},
        {"a?", "a", true},  // '?' at the end may match nothing
        {"a??.txt", "a.txt", true},
        {"a??.txt", "ab.txt", true},
        {"a??.txt", "abcd.txt", false},
        {"*.", "noext", true},  // a trailing '.' means: no extension
        {"*.", "a.txt", false},
        {"a*", "A", true},
        {"a*b", "aXXb", true},
        {"a*b", "aXXbc", false},
        {"*a*", "xyz", false},
        {"*.t*", "a.b.txt", true},
        {"d?t?.*", "DATA.BIN", true},
        {"müller.txt", "MÜLLER.TXT", true},  // CP1252 letters fold
        {"ß.txt", "SS.txt", false},
        {"", "", true},
        {"", "a", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchWildcard(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
}

namespace {

class FindTest : public FileTest {
protected:
    std::vector<std::string> Names(const std::string& pattern)
    {
        std::vector<std::string> out;
        FindData d;
        FindHandle f = FindFirstFile(pattern, &d);
        // No match gives an invalid handle and an empty list, skipping the end-code check.
        if (f == kInvalidFindHandle)
            return out;
        do
            out.push_back(d.name);
        while (FindNextFile(f, &d));
        // A search must end with kErrNoMoreFiles, not some other failure.
        EXPECT_EQ(GetLastError(), kErrNoMoreFiles);
        EXPECT_TRUE(FindClose(f));
        return out;
    }
};

}  // namespace

TEST_F(FindTest, ListsMatchingEntriesOfAFolder)
{
    Put("T:\\a.exe", "1");
    Put("T:\\B.EXE", "22");
    Put("T:\\c.txt", "333");
    Put("T:\\noext", "");
    Put("T:\\Müller.txt", "4444");
    std::filesystem::create_directories(Host("Logos/Sub"));
    Put("T:\\Logos\\x.bmp", "x");

    using V = std::vector<std::string>;
    // Names come back in ascending byte order, so upper-case B.EXE precedes a.exe.
    EXPECT_EQ(Names("T:\\*.exe"), (V{"B.EXE", "a.exe"}));
    // The name written as Müller comes back in CP1252, with byte 0xFC for ü; the drive letter and
    // the pattern match case-insensitively.
    EXPECT_EQ(Names("t:\\*.TXT"), (V{"M\xFCller.txt", "c.txt"}));
    EXPECT_EQ(Names("T:\\*.*"), (V{"B.EXE", "Logos", "M\xFCller.txt", "a.exe", "c.txt", "noext"}));
    // "*." matches the folder Logos and the file noext, the only two names without a dot.
    EXPECT_EQ(Names("T:\\*."), (V{"Logos", "noext"}));
    EXPECT_EQ(Names("T:\\LOGOS\\*.*"), (V{"Sub", "x.bmp"}));
    // A pattern without wildcards finds the entry under its stored case.
    EXPECT_EQ(Names("T:\\b.exe"), (V{"B.EXE"}));
    EXPECT_EQ(Names("T:\\m?ller.*"), (V{"M\xFCller.txt"}));

    FindData d;
    FindHandle f = FindFirstFile("T:\\*.txt", &d);
    ASSERT_NE(f, kInvalidFindHandle);
    EXPECT_EQ(d.size, 4u);
    EXPECT_EQ(d.attributes, kAttrNormal);
    FileHandle h = CreateFile("T:\\Müller.txt", kFileRead, 3, kOpenExisting, 0);
    FileTime c = 0, a = 0, w = 0;
    ASSERT_TRUE(GetFileTime(h, &c, &a, &w));
    CloseFile(h);
    // The times in the find data equal those read through a handle on the same file.
    EXPECT_EQ(d.creationTime, c);
    EXPECT_EQ(d.lastAccessTime, a);
    EXPECT_EQ(d.lastWriteTime, w);
    ASSERT_TRUE(FindNextFile(f, &d));
    EXPECT_EQ(d.name, "c.txt");
    EXPECT_EQ(d.size, 3u);
    EXPECT_FALSE(FindNextFile(f, &d));
    EXPECT_EQ(GetLastError(), kErrNoMoreFiles);
    EXPECT_TRUE(FindClose(f));
    // A closed search handle is invalid for a second FindClose and for FindNextFile.
    EXPECT_FALSE(FindClose(f));
    EXPECT_EQ(GetLastError(), kErrInvalidHandle);
    EXPECT_FALSE(FindNextFile(f, &d));
    EXPECT_EQ(GetLastError(), kErrInvalidHandle);

    // A folder named without wildcards is returned itself, as a directory of size 0.
    f = FindFirstFile("T:\\Logos", &d);
    ASSERT_NE(f, kInvalidFindHandle);
    EXPECT_EQ(d.attributes, kAttrDirectory);
    EXPECT_EQ(d.size, 0u);
    FindClose(f);
}

TEST_F(FindTest, RelativePatternsUseTheCurrentFolder)
{
    std::filesystem::create_directories(Host("HID"));
    Put("T:\\HID\\x.txt", "");
    ASSERT_TRUE(SetCurrentFolder("T:\\hid"));
    EXPECT_EQ(Names("*.txt"), std::vector<std::string>{"x.txt"});
    // T:*.txt, without a backslash, is relative to the current folder on T:.
    EXPECT_EQ(Names("T:*.txt"), std::vector<std::string>{"x.txt"});
}

TEST_F(FindTest, FailuresGiveClearCodes)
{
    Put("T:\\a.exe", "");
    struct Case {
        const char* pattern;
        uint32_t code;
    };
    const Case cases[] = {
        {"T:\\*.zip", kErrFileNotFound},      {"T:\\missing\\*.*", kErrPathNotFound},
        {"T:\\a.exe\\*.*", kErrPathNotFound}, {"Q:\\*.*", kErrInvalidDrive},
        {"T:\\", kErrFileNotFound},           {"T:\\a|b", kErrInvalidName},
        {"T:\\*\\x", kErrInvalidName},        {"*.exe", kErrPathNotFound},  // no current folder
    };
    for (const Case& c : cases) {
        FindData d;
        SetLastError(0);
        EXPECT_EQ(FindFirstFile(c.pattern, &d), kInvalidFindHandle) << c.pattern;
        EXPECT_EQ(GetLastError(), c.code) << c.pattern;
    }
}
