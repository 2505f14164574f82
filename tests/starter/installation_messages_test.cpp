// The texts of the network road's boxes name what they are about.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "starter/files/installation.h"
#include "starter_fixture.h"
#include "support/scoped_env.h"
#include "support/scripted_boxes.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {

// Adds nothing to StarterTest. As the tests use its Set and Folder, a drive such as S: then names
// a subfolder of dir_, here srv.
class InstallationMessages : public StarterTest {};

TEST_F(InstallationMessages, AnUnwritableKVLokalIniIsNamedWithItsReason)
{
    Set("DRIVE_S", Folder("srv"));
    Set("DRIVE_L", Folder("xdg"));
    kvtest::ScopedEnv xdg("XDG_DATA_HOME", (dir_ / "xdg").c_str());
    kvtest::WriteFile(dir_ / "srv/KorvandiServer.exe", "x");
    kvtest::WriteFile(dir_ / "srv/Netz.Ini", "");
    // A folder where the file should be: it cannot be written.
    fs::create_directories(dir_ / "xdg/KVLokal30/KVLokal.Ini");
    StarterUpdate s(nullptr);
    s.programFolder.Assign("S:\\");
    ScriptedBoxes boxes;
    boxes.ExpectContaining(
        "Die lokale Installation konnte nicht abgeschlossen werden.\n\nDie Datei 'L:\\KVLokal30\\KVLokal.Ini' "
        "konnte nicht beschrieben werden. \n\nGrund: ",
        ui::IDOK);
    // The search fails with exactly the one expected box; its text is then checked past the prefix
    // that ExpectContaining matched.
    EXPECT_FALSE(s.InstallationSuchen());
    ASSERT_EQ(boxes.backend().Boxes().size(), 1u);
    const std::string& text = boxes.backend().Boxes()[0].text;
    // The reason follows its blank directly.
    const size_t reason = text.find("Grund: ");
    ASSERT_NE(reason, std::string::npos);
    // 7 is the length of "Grund: ", so text[reason + 7] is the first character of the reason. It
    // must be neither a second blank nor a line break; the size check keeps that index inside the
    // text.
    ASSERT_GT(text.size(), reason + 7);
    EXPECT_NE(text[reason + 7], ' ');
    EXPECT_NE(text[reason + 7], '\n');
}

// KVLokal.Ini in P: names S: as the server folder, but the S: folder is empty. The search stops
// with the box saying that neither Netz.Ini nor KVLokal.Ini was found.
TEST_F(InstallationMessages, AnIncompleteServerFolderSaysNothingWasFound)
{
    Set("DRIVE_P", Folder("prog"));
    Set("DRIVE_S", Folder("srv"));
    kvtest::WriteFile(dir_ / "prog/KVLokal.Ini", "[Korvandi]\r\nServerOrdner=S:\r\n");
    StarterUpdate s(nullptr);
    s.programFolder.Assign("P:\\");
    ScriptedBoxes boxes;
    boxes.ExpectContaining(
        "Die Installation für dieses Programm ist nicht korrekt.\n\nWeder die Datei 'Netz.Ini' noch die Datei "
        "'KVLokal.Ini' wurde gefunden.",
        ui::IDOK);
    EXPECT_FALSE(s.InstallationSuchen());
}

}  // namespace
