#include "platform/files/path.h"
#include "platform/files/file.h"
#include "platform/text/cp1252.h"

#include "file_fixture.h"

#include <filesystem>
#include <sys/stat.h>
#include <utility>
#include <vector>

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

// --- The way back: host paths as the system's paths ---------------------------

namespace {

struct HostPathCase {
    const char* why;
    // Drives besides T: (the test folder): letter and folder below the test
    // folder, or a value that is used as it stands when it does not start with a
    // letter of the alphabet ("/" or a relative setting).
    std::vector<std::pair<char, std::string>> drives;
    std::string path;  // below the test folder unless it begins with '/'
    std::string expected;
};

void PrintTo(const HostPathCase& c, std::ostream* os) { *os << c.why; }

class HostPathToSystem : public PathTest, public ::testing::WithParamInterface<HostPathCase> {};

TEST_P(HostPathToSystem, MapsBackThroughTheDriveTable)
{
    const HostPathCase& c = GetParam();
    std::filesystem::create_directories(Host("srv/kv/sub"));
    std::filesystem::create_directories(Host("srv/kv2"));
    std::filesystem::create_directory_symlink(Host("srv/kv"), Host("lnk"));
    for (const auto& [letter, folder] : c.drives)
        SetSetting(std::string("DRIVE_") + letter,
                   folder.empty() || folder[0] == '/' || folder[0] == '.' ? folder : Host(folder));
    const std::string path = c.path.empty() || c.path[0] == '/' ? c.path : Host(c.path);

    EXPECT_EQ(HostPathToSystemPath(path), c.expected);

    for (const auto& [letter, folder] : c.drives)
        UnsetSetting(std::string("DRIVE_") + letter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostPathToSystem,
    ::testing::Values(
        HostPathCase{"names become CP1252",
                     {{'K', "srv/kv"}},
                     "srv/kv/sub/Gr\xC3\xBC\xC3\x9F"
                     "e.exe",
                     "K:\\sub\\Grüße.exe"},
        HostPathCase{"the deepest drive folder wins over T:", {{'K', "srv/kv"}}, "srv/kv/a.exe", "K:\\a.exe"},
        HostPathCase{"a drive's folder itself is its root", {{'K', "srv/kv"}}, "srv/kv", "K:\\"},
        HostPathCase{"a trailing '/' stays a separator", {{'K', "srv/kv"}}, "srv/kv/sub/", "K:\\sub\\"},
        HostPathCase{"the drive's folder with '/' is its root", {{'K', "srv/kv"}}, "srv/kv/", "K:\\"},
        HostPathCase{
            "a name that only begins like a drive folder", {{'K', "srv/kv"}}, "srv/kv2/a.exe", "T:\\srv\\kv2\\a.exe"},
        HostPathCase{"'.', '..' and doubled '/' are resolved", {{'K', "srv/kv"}}, "srv//kv/./x/../b", "K:\\b"},
        HostPathCase{"a link to a drive folder leads into that drive", {{'K', "srv/kv"}}, "lnk/sub/a", "K:\\sub\\a"},
        HostPathCase{"a drive mapped through a link", {{'M', "lnk"}}, "srv/kv/a", "M:\\a"},
        HostPathCase{
            "two letters on one folder: the earlier one", {{'K', "srv/kv"}, {'J', "lnk"}}, "srv/kv/a", "J:\\a"},
        HostPathCase{"a drive on the host's root", {{'R', "/"}}, "/kv-nowhere/x", "R:\\kv-nowhere\\x"},
        HostPathCase{"a relative drive setting leads nowhere", {{'A', "./srv"}}, "srv/a", "T:\\srv\\a"},
        HostPathCase{"outside every drive the host path stays", {}, "/kv-nowhere/a/b.exe", "/kv-nowhere/a/b.exe"},
        HostPathCase{"outside every drive a folder keeps its '/'", {}, "/kv-nowhere/a/", "/kv-nowhere/a/"},
        HostPathCase{"nothing stays nothing", {}, "", ""}),
    [](const ::testing::TestParamInfo<HostPathCase>& info) { return "case" + std::to_string(info.index); });

}  // namespace

// One text for every way to a folder: a drive, a host path, a symbolic link,
// "." and ".." and a trailing separator; a folder elsewhere gives another text.
TEST_F(PathTest, CanonicalHostPathIsOneTextForEveryWayToAFolder)
{
    std::filesystem::create_directories(Host("real/KVLokal30"));
    std::filesystem::create_directories(Host("other/KVLokal30"));
    std::filesystem::create_directory_symlink(Host("real"), Host("link"));
    const std::string canonical = std::filesystem::canonical(std::filesystem::path(Host("real/KVLokal30"))).string();
    for (const std::string& way :
         {std::string("T:\\real\\KVLokal30\\"), std::string("T:\\link\\KVLokal30"),
          std::string("T:\\real\\.\\x\\..\\KVLokal30\\"), Host("real/KVLokal30/"), Host("link/KVLokal30")})
        EXPECT_EQ(CanonicalHostPath(way), canonical) << way;
    EXPECT_NE(CanonicalHostPath("T:\\other\\KVLokal30\\"), canonical);
    // A folder not there yet still has its one text.
    EXPECT_EQ(CanonicalHostPath("T:\\link\\neu\\"), canonical.substr(0, canonical.size() - 10) + "/neu");
}

// What a path names; a FIFO is told apart without being opened.
TEST_F(PathTest, FileKindTellsRegularFilesFromFoldersAndSpecialFiles)
{
    Put("T:\\file.txt", "x");
    std::filesystem::create_directories(Host("folder"));
    ASSERT_EQ(::mkfifo(Host("fifo").c_str(), 0644), 0);
    std::filesystem::create_symlink(Host("file.txt"), Host("linkToFile"));
    const std::pair<const char*, FileKind> cases[] = {
        {"T:\\file.txt", FileKind::kRegular},   {"T:\\FILE.TXT", FileKind::kRegular},
        {"T:\\linkToFile", FileKind::kRegular}, {"T:\\folder", FileKind::kFolder},
        {"T:\\fifo", FileKind::kOther},         {"T:\\missing", FileKind::kMissing},
    };
    for (const auto& [path, kind] : cases)
        EXPECT_EQ(GetFileKind(path), kind) << path;
}
