// The folder chooser's back-ends: the installed one answers, the scripted one
// answers from its queue and records what was asked.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ui/boxes/file_dialogs.h"

namespace {

TEST(FileDialogs, ScriptedBackendAnswersInOrderAndRecordsTheRequests)
{
    ui::ScriptedFileDialogBackend scripted;
    ui::FileDialogBackend* before = ui::SetFileDialogBackend(&scripted);
    scripted.Answer("/srv/Daten");
    scripted.Cancel();

    EXPECT_EQ(ui::ChooseFolder("Ordner wählen", "/srv"), std::optional<std::string>("/srv/Daten"));
    EXPECT_EQ(ui::ChooseFolder("Zweiter"), std::nullopt);
    EXPECT_EQ(ui::ChooseFolder("Leer"), std::nullopt);  // an empty queue cancels
    EXPECT_EQ(scripted.pending(), 0u);

    ASSERT_EQ(scripted.seen().size(), 3u);
    EXPECT_EQ(scripted.seen()[0].title, "Ordner wählen");
    EXPECT_EQ(scripted.seen()[0].startFolder, "/srv");
    EXPECT_EQ(scripted.seen()[1].startFolder, "");

    EXPECT_EQ(ui::SetFileDialogBackend(before), &scripted);
}

TEST(FileDialogs, QtBackendChoosesNothingOffTheApplicationThread)
{
    // A dialog can only run on the application's thread; elsewhere the answer is
    // "nothing chosen" rather than a hang or a crash.
    std::optional<std::string> answer = std::string("unset");
    std::thread t([&] {
        ui::QtFileDialogBackend qt;
        answer = qt.ChooseFolder(ui::FolderRequest{"Titel", ""});
    });
    t.join();
    EXPECT_EQ(answer, std::nullopt);
}

}  // namespace

namespace {

TEST(FileDialogs, FilterListsBecomeTheToolkitsNameFilters)
{
    struct Case {
        const char* filter;
        std::vector<std::string> filters;
    } cases[] = {
        {"Bilddateien (*.BMP)|*.BMP|Alle Dateien (*.*)|*.*||", {"Bilddateien (*.BMP)", "Alle Dateien (*.*)"}},
        // The patterns that apply replace the ones the description shows.
        {"Bilder (*.bmp)|*.BMP;*.PNG||", {"Bilder (*.BMP *.PNG)"}},
        {"Texte|*.TXT", {"Texte (*.TXT)"}},
        {"Nur eine Beschreibung||", {}},
        {"", {}},
        // "||" ends the list.
        {"A|*.A||B|*.B||", {"A (*.A)"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::SplitFileFilter(c.filter), c.filters) << c.filter;
}

TEST(FileDialogs, ScriptedBackendAnswersTheFileChooserFromTheSameQueue)
{
    ui::ScriptedFileDialogBackend scripted;
    ui::FileDialogBackend* before = ui::SetFileDialogBackend(&scripted);
    scripted.Answer("/srv/bild.bmp");
    ui::OpenFileRequest r;
    r.title = "Bild 1 suchen";
    r.initialFile = "/srv/alt.bmp";
    EXPECT_EQ(ui::ChooseOpenFile(r), std::optional<std::string>("/srv/bild.bmp"));
    EXPECT_EQ(ui::ChooseOpenFile(r), std::nullopt);
    ASSERT_EQ(scripted.seen().size(), 2u);
    EXPECT_EQ(scripted.seen()[0].title, "Bild 1 suchen");
    EXPECT_EQ(scripted.seen()[0].startFolder, "/srv/alt.bmp");
    ui::SetFileDialogBackend(before);
}

}  // namespace
