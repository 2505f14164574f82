// Path expansion, relative paths, file names and name patterns.
#include <gtest/gtest.h>

#include <string>

#include "base/folders/folders.h"

namespace {

std::string ExpandPath(const std::string& path, bool* accepted = nullptr)
{
    CStr200 p(path.c_str());
    const bool ok = ExpandPathPlaceholders(p);
    if (accepted)
        *accepted = ok;
    return p.GetText();
}

class PathExpansion : public ::testing::Test {
protected:
    void SetUp() override
    {
        base::ResetFolderTable();
        base::SetFolderEntry(base::kFolderTemp, 'C', "\\Temp\\");
        base::SetFolderEntry(base::kFolderData, 'D', "\\Daten\\");
        base::SetFolderEntry(base::kFolderFurther1, 'E', "\\Bilder\\");
        base::SetFolderEntry(base::kFolderFurther2, 0, "\\Extra\\");
        base::SetFolderEntry(base::kFolderWork, 'c', "\\Work\\");
        base::SetFolderEntry(base::kFolderProgram, 'F', "\\Prog\\Suite\\");
        base::SetFolderEntry(base::kFolderBase, 'G', "\\Basis\\");
    }
    void TearDown() override { base::ResetFolderTable(); }
};

TEST_F(PathExpansion, Table)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"=:=x.tmp", "C:\\Temp\\x.tmp"},
        {"$:$Kunden.DTA", "D:\\Daten\\Kunden.DTA"},
        {"$:$\\", "D:\\Daten\\"},
        {"%:%Bilder\\x.bmp", "E:\\Bilder\\Bilder\\x.bmp"},
        {"^:^Seiten.tmp", "C:\\Work\\Seiten.tmp"},  // a lower-case drive letter is raised
        {"§:§Prog.exe", "F:\\Prog\\Suite\\Prog.exe"},
        {"#:#a", "G:\\Basis\\a"},
        // Without a drive letter for the folder the drive goes.
        {"@:@x", "\\Extra\\x"},
        // Placeholders without a drive, in the middle of a path.
        {"X:\\root$sub", "X:\\root\\Daten\\sub"},
        {"$a\\%b", "\\Daten\\a\\Bilder\\b"},
        // Only the first of each placeholder is expanded.
        {"$:$a$b", "D:\\Daten\\a$b"},
        // Ordinary drive letters, upper-cased; doubled backslashes collapse.
        {"q:\\a\\\\b", "Q:\\a\\b"},
        {"C:\\\\\\a", "C:\\a"},
        {"1:x", "x"},
        // A network path keeps its two leading backslashes.
        {"\\\\srv\\share\\\\x", "\\\\srv\\share\\x"},
        {"\\\\\\srv\\x", "\\\\srv\\x"},
        // Relative paths and plain names pass unchanged.
        {"..\\x\\y", "..\\x\\y"},
        {".\\x", ".\\x"},
        {"Kunden.DTA", "Kunden.DTA"},
        {"", ""},
    };
    for (const Case& c : cases) {
        bool accepted = false;
        EXPECT_EQ(ExpandPath(c.in, &accepted), c.out) << c.in;
        EXPECT_TRUE(accepted) << c.in;
    }
}

TEST_F(PathExpansion, PlaceholderInsideAFolderTextIsNotExpandedAgain)
{
    // An administrative share "C$" in the further folder: the '$' that follows in
    // the order of expansion must not be taken from the folder text.
    base::SetFolderEntry(base::kFolderFurther1, 0, "\\\\srv\\C$\\Bilder\\");
    EXPECT_EQ(ExpandPath("%x"), "\\\\srv\\C$\\Bilder\\x");
    EXPECT_EQ(ExpandPath("%x$y"), "\\\\srv\\C$\\Bilder\\x\\Daten\\y");
}

TEST_F(PathExpansion, NetworkPathOnlyFromANetworkFolderOrPath)
{
    // A program started from a share: no drive, the folder a network path.
    base::SetFolderEntry(base::kFolderFurther2, 0, "\\\\srv\\share\\Prog\\");
    EXPECT_EQ(ExpandPath("@:@x"), "\\\\srv\\share\\Prog\\x");
    // A local folder without a drive stays a rooted local path.
    base::SetFolderEntry(base::kFolderFurther2, 0, "\\Extra\\");
    EXPECT_EQ(ExpandPath("@x"), "\\Extra\\x");
    EXPECT_EQ(ExpandPath("\\$x"), "\\Daten\\x");
}

TEST_F(PathExpansion, ResultOverTheCapacityIsRefusedNotCut)
{
    const std::string longFolder = "\\" + std::string(180, 'd') + "\\";
    base::SetFolderEntry(base::kFolderData, 'D', longFolder.c_str());
    bool accepted = true;
    // 2 + 182 + 16 = 200 characters fit exactly.
    const std::string fits = ExpandPath("$:$" + std::string(16, 'k'), &accepted);
    EXPECT_TRUE(accepted);
    EXPECT_EQ(fits.size(), 200u);
    // One more would have been cut to a name of another file.
    EXPECT_EQ(ExpandPath("$:$" + std::string(17, 'k'), &accepted), "");
    EXPECT_FALSE(accepted);
}

TEST(FolderTable, EntriesAndFolderText)
{
    base::ResetFolderTable();
    EXPECT_TRUE(base::SetFolderEntry(base::kFolderData, 'D', "\\Daten\\"));
    EXPECT_FALSE(base::SetFolderEntry('x', 'D', "\\x\\"));
    EXPECT_FALSE(base::SetFolderEntry(base::kFolderWork, 'D', std::string(201, 'a').c_str()));
    for (char c : base::kFolderPlaceholders)
        EXPECT_TRUE(base::IsFolderPlaceholder(c)) << c;
    EXPECT_FALSE(base::IsFolderPlaceholder('A'));
    EXPECT_FALSE(base::IsFolderPlaceholder('\\'));

    CStr200 s("[");
    base::AppendFolder(s, base::kFolderData);
    EXPECT_STREQ(s.GetText(), "[D:\\Daten\\");
    s.Clear();
    base::AppendFolder(s, base::kFolderWork);  // empty, no drive
    EXPECT_STREQ(s.GetText(), "");
    base::ResetFolderTable();
}

TEST(ResolveRelative, Table)
{
    base::ResetFolderTable();
    base::SetFolderEntry(base::kFolderBase, 'C', "\\Basis\\Sub\\");
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {".\\x", "C:\\Basis\\Sub\\x"},
        {".\\.\\x\\y", "C:\\Basis\\Sub\\x\\y"},
        {"..\\x", "C:\\Basis\\x"},
        {".\\..\\x", "C:\\Basis\\x"},
        {"..\\..\\x", "C:\\x"},
        {"..\\..\\..\\..\\x", "C:\\x"},  // never above the drive's root
        {".x", "C:\\Basis\\Sub\\.x"},
        {"x\\..\\y", "x\\..\\y"},  // does not begin with '.'
        {"C:\\a", "C:\\a"},
    };
    for (const Case& c : cases) {
        CStr200 p(c.in);
        EXPECT_TRUE(ResolveRelativePath(p)) << c.in;
        EXPECT_STREQ(p.GetText(), c.out) << c.in;
    }

    base::SetFolderEntry(base::kFolderBase, 0, ("\\" + std::string(190, 'b') + "\\").c_str());
    CStr200 p((".\\" + std::string(10, 'x')).c_str());
    EXPECT_FALSE(ResolveRelativePath(p));
    EXPECT_TRUE(p.IsEmpty());
    base::ResetFolderTable();
}

TEST(MakeValidFileName, Table)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"a: b/c", "a_b-c"},
        {"x\"*,:<>?\\|y", "x_y"},
        {"`Otto´s", "'Otto's"},
        {"\x01\x1f\x7f", "_\x7f"},
        {"a\tb  c", "a_b_c"},
        {"__a__", "_a_"},
        {"Müller & Söhne.txt", "Müller_&_Söhne.txt"},
        {"", ""},
    };
    for (const Case& c : cases) {
        CStr200 s(c.in);
        MakeValidFileName(s);
        EXPECT_STREQ(s.GetText(), c.out) << c.in;
        EXPECT_EQ(s.Length(), static_cast<int>(std::string(c.out).size())) << c.in;
    }
}

TEST(MatchFileNamePattern, Table)
{
    struct Case {
        const char* name;
        const char* patterns;
        bool match;
    };
    const Case cases[] = {
        {"AB123.DAT", "AB***|XYZ", true},
        {"AB12.DAT", "AB***", false},   // both must end together
        {"ab123.dat", "AB***", true},   // without regard to case
        {"ABC23.DAT", "AB***", false},  // '*' is one digit
        {"XYZ.TXT", "AB***|XYZ", true},
        {"XYZ", "AB***|XYZ", true},  // a name without extension
        {"XYZ.A.B", "XYZ", true},    // the name part ends at the first '.'
        {"XYZW", "XYZ", false},
        {"äbc.x", "ÄBC", true},
        {".XYZ", "|.XYZ|XYZ", false},  // a leading '.' matches nothing
        {"XYZ", "", false},
        {"XYZ", "ABC||XYZ", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchFileNamePattern(c.name, c.patterns), c.match) << c.name << " / " << c.patterns;
    EXPECT_FALSE(MatchFileNamePattern(nullptr, "X"));
    EXPECT_FALSE(MatchFileNamePattern("X", nullptr));
}

}  // namespace
