#include "platform/path.h"
#include "platform/cp1252.h"

#include "file_fixture.h"

#include <filesystem>
#include <sys/stat.h>

using namespace platform;
using kvtest::FileTest;

namespace {

class PathTest : public FileTest {};

}  // namespace

TEST_F(PathTest, DriveLetterLeadsToItsFolder)
{
    EXPECT_EQ(MapPath("T:\\a\\b.txt"), Host("a/b.txt"));
    EXPECT_EQ(MapPath("t:/a/b.txt"), Host("a/b.txt"));
    EXPECT_EQ(MapPath("T:\\"), dir.str());
    EXPECT_EQ(MapPath("T:\\a\\.\\b\\..\\c\\"), Host("a/c"));
    // ".." stops at the drive's folder, as at a root on Windows.
    EXPECT_EQ(MapPath("T:\\..\\..\\x"), Host("x"));
    EXPECT_EQ(MapPath("T:\\a\\..\\..\\..\\etc\\passwd"), Host("etc/passwd"));
    EXPECT_EQ(GetFullPathName("t:\\a\\.\\b\\..\\c"), "T:\\a\\c");
}

TEST_F(PathTest, HostPathPassesThrough)
{
    EXPECT_EQ(MapPath(dir.str() + "/x.txt"), Host("x.txt"));
    EXPECT_EQ(MapPath(dir.str() + "\\sub\\x.txt"), Host("sub/x.txt"));
    EXPECT_EQ(MapPath("/"), "/");
}

TEST_F(PathTest, MissingNamesAreFoundWithoutRegardToCase)
{
    std::filesystem::create_directories(Host("Daten/Sub"));
    kvtest::WriteFile(Host("Daten/Kunden.DTA"), "x");
    kvtest::WriteFile(Host("M\xC3\xBCller.txt"), "y");  // "Müller.txt" in UTF-8

    EXPECT_EQ(MapPath("T:\\DATEN\\kunden.dta"), Host("Daten/Kunden.DTA"));
    EXPECT_EQ(MapPath("T:\\daten\\SUB\\neu.txt"), Host("Daten/Sub/neu.txt"));
    // A missing folder on the way: the rest keeps the case it was given.
    EXPECT_EQ(MapPath("T:\\daten\\Neu\\X.txt"), Host("Daten/Neu/X.txt"));
    // CP1252 names become UTF-8; accented letters fold too.
    EXPECT_EQ(MapPath("T:\\Müller.txt"), Host("M\xC3\xBCller.txt"));
    EXPECT_EQ(MapPath("T:\\MÜLLER.TXT"), Host("M\xC3\xBCller.txt"));
}

TEST_F(PathTest, ExactNameWinsOverOtherCase)
{
    kvtest::WriteFile(Host("abc"), "1");
    kvtest::WriteFile(Host("ABC"), "2");
    EXPECT_EQ(MapPath("T:\\abc"), Host("abc"));
    EXPECT_EQ(MapPath("T:\\ABC"), Host("ABC"));
    EXPECT_EQ(MapPath("T:\\Abc"), Host("ABC"));  // the smaller host name of the two
}

TEST_F(PathTest, PathsThatCannotBeMappedGiveClearCodes)
{
    struct Case {
        std::string path;
        uint32_t code;
    };
    const Case cases[] = {
        {"Q:\\x.txt", kErrInvalidDrive},     // drive without a mapping
        {"Daten\\x.txt", kErrPathNotFound},  // relative, no current folder
        {"\\x.txt", kErrPathNotFound},       // rooted, no current drive
        {"", kErrPathNotFound},
        {"\\\\server\\share\\x", kErrBadPathname},  // network path
        {"\\\\?\\C:\\x", kErrBadPathname},
        {"T:\\a<b", kErrInvalidName},
        {"T:\\a|b\\c", kErrInvalidName},
        {"T:\\*.txt", kErrInvalidName},
        {"1:\\x", kErrInvalidName},
        {std::string("T:\\a\0b", 6), kErrInvalidName},
        {"T:\\" + std::string(256, 'x'), kErrFilenameExcedRange},                                // name over 255
        {"T:\\" + std::string(200, 'a') + "\\" + std::string(57, 'b'), kErrFilenameExcedRange},  // 261
        {dir.str() + "/" + std::string(200, '\xFC'), kErrFilenameExcedRange},  // 400 bytes on the host
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_FALSE(MapPath(c.path).has_value()) << c.path;
        EXPECT_EQ(GetLastError(), c.code) << c.path;
    }
    // 259 characters are still a path.
    EXPECT_TRUE(MapPath("T:\\" + std::string(200, 'a') + "\\" + std::string(55, 'b')).has_value());
}

TEST_F(PathTest, RelativePathsUseTheCurrentFolder)
{
    std::filesystem::create_directories(Host("Sub"));
    kvtest::WriteFile(Host("file"), "");
    EXPECT_TRUE(SetCurrentFolder("T:\\sub"));
    EXPECT_EQ(GetCurrentFolder(), "T:\\sub");
    EXPECT_EQ(MapPath("x.txt"), Host("Sub/x.txt"));
    EXPECT_EQ(MapPath("..\\y.txt"), Host("y.txt"));
    EXPECT_EQ(MapPath("\\z.txt"), Host("z.txt"));
    EXPECT_EQ(MapPath("T:w.txt"), Host("Sub/w.txt"));

    SetLastError(0);
    EXPECT_FALSE(SetCurrentFolder("T:\\missing"));
    EXPECT_EQ(GetLastError(), kErrPathNotFound);
    EXPECT_FALSE(SetCurrentFolder("T:\\file"));
    EXPECT_EQ(GetLastError(), kErrDirectory);
    EXPECT_EQ(GetCurrentFolder(), "T:\\sub");  // unchanged by the failures
}

TEST(PathFold, FileNamesCompareWithoutCase)
{
    EXPECT_TRUE(Cp1252EqualNoCase("KorvandiStarter.exe", "KORVANDISTARTER.EXE"));
    EXPECT_TRUE(Cp1252EqualNoCase("äöüšœžÿ", "ÄÖÜŠŒŽŸ"));
    EXPECT_FALSE(Cp1252EqualNoCase("ß", "SS"));
    EXPECT_FALSE(Cp1252EqualNoCase("a.txt", "a.tx"));
    EXPECT_EQ(Cp1252ToUpper(0xF7), 0xF7);  // ÷ has no upper case
    EXPECT_EQ(Cp1252ToUpper('['), '[');
}
