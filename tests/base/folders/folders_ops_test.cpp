// The current folder, creating folders, the folder chooser and the summing file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sys/stat.h>

#include "base/folders/folders.h"
#include "base/folders/folders_fixture.h"
#include "base/language/language.h"
#include "platform/error.h"
#include "platform/files/path.h"
#include "support/scripted_boxes.h"
#include "ui/boxes/file_dialogs.h"

namespace fs = std::filesystem;

namespace {

using kvtest::FolderTest;

// Looks at the host file system directly, not through the drive mapping under test.
bool IsHostFolder(const fs::path& p) { return fs::is_directory(p); }

TEST_F(FolderTest, FileExistsForFilesAndFolders)
{
    // Written on the host inside drive C's folder and looked up through its drive path.
    kvtest::WriteFile(c / "Daten/x.txt", "x");
    EXPECT_TRUE(FileExists("C:\\Daten\\x.txt"));
    EXPECT_TRUE(FileExists("C:\\DATEN\\X.TXT"));  // files made on Windows keep their case
    EXPECT_TRUE(FileExists("C:\\Daten"));
    EXPECT_FALSE(FileExists("C:\\Daten\\y.txt"));
    // Empty and null names both report false.
    EXPECT_FALSE(FileExists(""));
    EXPECT_FALSE(FileExists(nullptr));
}

TEST_F(FolderTest, SetCurrentFolder)
{
    bool ok = false;
    // Returns 0 on success and an error code on failure, with ok set to match.
    EXPECT_EQ(SetCurrentFolder(ok, "C:\\Daten\\"), 0u);  // trailing backslash dropped
    EXPECT_TRUE(ok);
    EXPECT_EQ(platform::GetCurrentFolder(), "C:\\Daten");
    EXPECT_EQ(SetCurrentFolder(ok, nullptr), 0u);  // the root of the current drive
    EXPECT_TRUE(ok);
    EXPECT_EQ(platform::GetCurrentFolder(), "C:\\");
    EXPECT_EQ(SetCurrentFolder(ok, "Daten"), 0u);
    EXPECT_EQ(platform::GetCurrentFolder(), "C:\\Daten");
    // A failed change leaves the current folder where it was.
    EXPECT_EQ(SetCurrentFolder(ok, "C:\\Fehlt"), static_cast<uint32_t>(platform::kErrPathNotFound));
    EXPECT_FALSE(ok);
    EXPECT_EQ(platform::GetCurrentFolder(), "C:\\Daten");
}

TEST_F(FolderTest, CreateFolderPathMakesEveryMissingLevelAndReturnsToTheDataFolder)
{
    // Doubled and trailing backslashes are accepted; afterwards the current folder is back at the
    // fixture's data folder C:\Daten.
    ASSERT_TRUE(CreateFolderPath("C:\\a\\b\\\\c\\", false));
    EXPECT_TRUE(IsHostFolder(c.path() / "a/b/c"));
    EXPECT_EQ(platform::GetCurrentFolder(), "C:\\Daten");

    // Levels that exist already are entered; an existing path is no error.
    ASSERT_TRUE(CreateFolderPath("C:\\a\\b\\d", false));
    EXPECT_TRUE(IsHostFolder(c.path() / "a/b/d"));
    EXPECT_TRUE(CreateFolderPath("C:\\a\\b\\d", false));

    // On another drive, and relative to the base folder.
    ASSERT_TRUE(CreateFolderPath("D:\\x", false));
    EXPECT_TRUE(IsHostFolder(d.path() / "x"));
    // Resolved against the base folder C:\Basis\Sub\, so .. leads to C:\Basis\Neu\y.
    ASSERT_TRUE(CreateFolderPath("..\\Neu\\y", false));
    EXPECT_TRUE(IsHostFolder(c.path() / "Basis/Neu/y"));
    EXPECT_EQ(platform::GetCurrentFolder(), "C:\\Daten");
}

TEST_F(FolderTest, CreateFolderPathTakesHostPathsWithEitherSeparator)
{
    // A folder no drive holds is a host path; the system appends its own names with
    // backslashes.
    const std::string host = (c.path() / "host").string();
    // A folder outside every mapped drive is taken as a host path.
    ASSERT_TRUE(CreateFolderPath((host + "\\KVLokal30\\Update\\").c_str(), false));
    EXPECT_TRUE(IsHostFolder(c.path() / "host/KVLokal30/Update"));
    ASSERT_TRUE(CreateFolderPath((host + "/zwei/drei").c_str(), false));
    EXPECT_TRUE(IsHostFolder(c.path() / "host/zwei/drei"));
    EXPECT_EQ(platform::GetCurrentFolder(), "C:\\Daten");
}

TEST_F(FolderTest, NewFoldersAreNotWritableForEveryone)
{
    ::umask(022);
    ASSERT_TRUE(CreateFolderPath("C:\\Programme\\Neu", false));
    for (const char* sub : {"Programme", "Programme/Neu"}) {
        struct stat st {};
        ASSERT_EQ(::stat((c.path() / sub).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IWOTH, 0u) << sub;
        EXPECT_EQ(st.st_mode & S_IWGRP, 0u) << sub;
    }
}

TEST_F(FolderTest, CreateFolderPathAsksOnceBeforeTheFirstNewFolder)
{
    base::LanguagePool_AddText(842, "Ordner fehlt: %1 | %2");
    fs::create_directories(c.path() / "a");
    {
        ScriptedBoxes boxes;
        boxes.Expect("Ordner fehlt: C:\\a\\ | b\\c ?", ui::IDNO);
        // Answering no creates nothing and returns false.
        EXPECT_FALSE(CreateFolderPath("C:\\a\\b\\c", true));
    }
    EXPECT_FALSE(fs::exists(c.path() / "a/b"));
    EXPECT_EQ(platform::GetCurrentFolder(), "C:\\Daten");
    {
        ScriptedBoxes boxes;
        // A single question covers both missing levels, b and c.
        boxes.Expect("Ordner fehlt: C:\\a\\ | b\\c ?", ui::IDYES);  // once, not for "c"
        EXPECT_TRUE(CreateFolderPath("C:\\a\\b\\c", true));
    }
    EXPECT_TRUE(IsHostFolder(c.path() / "a/b/c"));
    {
        ScriptedBoxes boxes;  // nothing missing: no question
        EXPECT_TRUE(CreateFolderPath("C:\\a\\b\\c", true));
    }
}

TEST_F(FolderTest, CreateFolderPathFailsWhereAFileIsInTheWay)
{
    kvtest::WriteFile(c / "Datei", "x");
    // A file where a folder should be fails, sets a nonzero last error and still restores the
    // current folder.
    EXPECT_FALSE(CreateFolderPath("C:\\Datei\\sub", false));
    EXPECT_NE(platform::GetLastError(), 0u);
    EXPECT_EQ(platform::GetCurrentFolder(), "C:\\Daten");
    EXPECT_FALSE(CreateFolderPath("Q:\\x", false));  // a drive without a mapping
}

TEST_F(FolderTest, EnsureFolderExists)
{
    ScriptedBoxes boxes;
    EXPECT_TRUE(EnsureFolderExists("C:\\Daten"));
    EXPECT_TRUE(EnsureFolderExists("C:\\Neu\\Tief"));
    EXPECT_TRUE(IsHostFolder(c.path() / "Neu/Tief"));
    // Resolved against the base folder C:\Basis\Sub\.
    EXPECT_TRUE(EnsureFolderExists(".\\Rel"));
    EXPECT_TRUE(IsHostFolder(c.path() / "Basis/Sub/Rel"));
    EXPECT_EQ(platform::GetCurrentFolder(), "C:\\Daten");
}

TEST_F(FolderTest, EnsureFolderExistsReportsWhatItCannotDo)
{
    base::LanguagePool_AddText(841, "Laufwerk fehlt: %1");
    base::LanguagePool_AddText(843, "Ordner %1 nicht angelegt: %2");
    kvtest::WriteFile(c / "Datei", "x");
    ScriptedBoxes boxes;
    // A drive letter must be followed by an absolute path; D:Daten is refused with this fixed
    // text. Verify then checks that all three boxes appeared.
    boxes.ExpectContaining(
        "Auf eine Laufwerksangabe muß ein absoluter Pfad (beginnend mit '\\') folgen.\n\n"
        "Ordner: D:Daten",
        ui::IDOK);
    boxes.ExpectContaining("Laufwerk fehlt: Q:\\x", ui::IDOK);
    boxes.ExpectContaining("Ordner C:\\Datei\\sub nicht angelegt: ", ui::IDOK);
    EXPECT_FALSE(EnsureFolderExists("D:Daten"));
    EXPECT_FALSE(EnsureFolderExists("Q:\\x"));
    EXPECT_FALSE(EnsureFolderExists("C:\\Datei\\sub"));
    boxes.Verify();
    EXPECT_EQ(platform::GetCurrentFolder(), "C:\\Daten");
}

class FolderChooser : public FolderTest {
protected:
    void SetUp() override
    {
        FolderTest::SetUp();
        // Installs the scripted dialogs and keeps the previous backend so TearDown can restore it.
        previous_ = ui::SetFileDialogBackend(&dialogs);
    }
    void TearDown() override
    {
        ui::SetFileDialogBackend(previous_);
        FolderTest::TearDown();
    }
    ui::ScriptedFileDialogBackend dialogs;

private:
    ui::FileDialogBackend* previous_ = nullptr;
};

TEST_F(FolderChooser, BrowseForFolderStoresALengthByteText)
{
    base::LanguagePool_AddText(68, "Ordner wählen");
    unsigned char result[base::kBrowseForFolderResultSize];
    std::memset(result, 0xAA, sizeof result);

    dialogs.Answer("/srv/Daten");
    ASSERT_TRUE(BrowseForFolder(&result));
    ASSERT_EQ(dialogs.seen().size(), 1u);
    EXPECT_EQ(dialogs.seen()[0].title, "Ordner wählen");
    // Byte 0 holds the length, bytes 1 to 10 the text, and bytes 11 to 80 are zeroed.
    EXPECT_EQ(result[0], 10);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(result + 1), 10), "/srv/Daten");
    for (int i = 11; i < 81; ++i)
        ASSERT_EQ(result[i], 0) << i;

    // Cancelled, and a path the result cannot hold: nothing is stored.
    dialogs.Cancel();
    EXPECT_FALSE(BrowseForFolder(&result));
    // A path of 81 characters is refused and leaves the result as it was; 80 characters fit, and
    // the length byte becomes 80.
    dialogs.Answer(std::string("/").append(80, 'x'));
    EXPECT_FALSE(BrowseForFolder(&result));
    EXPECT_EQ(result[0], 10);
    dialogs.Answer(std::string("/").append(79, 'x'));
    EXPECT_TRUE(BrowseForFolder(&result));
    EXPECT_EQ(result[0], 80);
    // Without a buffer the choice is only answered.
    dialogs.Answer("/srv");
    // Without a buffer the call still returns true and leaves result untouched.
    EXPECT_TRUE(BrowseForFolder(nullptr));
    EXPECT_EQ(result[0], 80);
}

TEST_F(FolderChooser, BrowseForFolderWritesThroughTheProcessWideResultWithTheInstalledOwner)
{
    base::LanguagePool_AddText(68, "Ordner wählen");
    unsigned char result[base::kBrowseForFolderResultSize] = {};
    // SetFolderResult returns the pointer it replaces, which is restored at the end; kOwner is
    // only compared, and being static lets the capture-less lambda return it.
    const base::FolderResult before = base::SetFolderResult(&result);
    static const ui::Dialog* const kOwner = reinterpret_cast<const ui::Dialog*>(&result);
    const base::FolderChooserOwnerFn ownerBefore = base::SetFolderChooserOwner([] { return kOwner; });

    dialogs.Answer("/srv/Ablage");
    EXPECT_TRUE(BrowseForFolder());
    ASSERT_EQ(dialogs.seen().size(), 1u);
    EXPECT_EQ(dialogs.seen()[0].owner, kOwner);
    EXPECT_EQ(result[0], 11);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(result + 1), 11), "/srv/Ablage");

    // Without a result pointer the choice is only answered.
    base::SetFolderResult(nullptr);
    dialogs.Answer("/srv");
    EXPECT_TRUE(BrowseForFolder());
    EXPECT_EQ(result[0], 11);

    base::SetFolderChooserOwner(ownerBefore);
    base::SetFolderResult(before);
}

TEST_F(FolderChooser, SelDirDialogKeepsTheChosenPath)
{
    CDlgSelDir dlg("Datenordner", "/srv");
    dialogs.Answer("/srv/Daten");
    // DoModal returns 1 for a choice and 2 for a cancel or a path too long to keep (257 characters
    // here).
    EXPECT_EQ(dlg.DoModal(), 1);
    EXPECT_STREQ(dlg.GetPath(), "/srv/Daten");
    EXPECT_EQ(dialogs.seen()[0].startFolder, "/srv");
    dialogs.Cancel();
    EXPECT_EQ(dlg.DoModal(), 2);
    dialogs.Answer("/" + std::string(256, 'x'));
    EXPECT_EQ(dlg.DoModal(), 2);
}

TEST_F(FolderTest, MyFileSumsTheBytesItMoves)
{
    kvtest::WriteFile(c / "Daten/in.bin", std::string("\x01\x02\xFF", 3));
    CMyFile f;
    ASSERT_TRUE(f.Open("C:\\Daten\\in.bin", platform::kFileRead | platform::kFileWrite, platform::kShareNone,
                       platform::kOpenExisting));
    unsigned char buf[8];
    // Asks for 8 bytes, but only the 3 actually read are added to the sum.
    EXPECT_EQ(f.Read(buf, sizeof buf), 3u);  // only the bytes actually read count
    EXPECT_EQ(f.Read(buf, sizeof buf), 0u);
    const unsigned char out = 0x10;
    EXPECT_TRUE(f.Write(&out, 1));
    // 0x01 + 0x02 + 0xFF + 0x10 = 0x112.
    EXPECT_EQ(f.GetByteSum(), 0x112u);
    f.Close();
    EXPECT_EQ(kvtest::ReadFile(c / "Daten/in.bin"), std::string("\x01\x02\xFF\x10", 4));
    // After Close, reads return 0 and the sum stays unchanged.
    EXPECT_EQ(f.Read(buf, 1), 0u);  // closed
    EXPECT_EQ(f.GetByteSum(), 0x112u);
}

}  // namespace
