// Message boxes answered from a script file, and their log.
#include "starter/boxes/boxscript.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "support/tempdir.h"
#include "ui/app/application.h"
#include "ui/boxes/message_box.h"
#include "ui/dialog/dialog.h"

namespace {

TEST(BoxScript, AnswerWordsAndNumbers)
{
    const struct {
        const char* word;
        int answer;
    } cases[] = {{"OK", ui::IDOK},
                 {"CANCEL", ui::IDCANCEL},
                 {"YES", ui::IDYES},
                 {"NO", ui::IDNO},
                 {"RETRY", ui::IDRETRY},
                 {"ABORT", ui::IDABORT},
                 {"IGNORE", ui::IDIGNORE},
                 {"7", 7},
                 {"1", 1},
                 {"0", 0},
                 {"8", 0},
                 {"ok", 0},
                 {"", 0},
                 {"6x", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(starter::FileScriptedBoxes::ParseAnswer(c.word), c.answer) << c.word;
}

TEST(BoxScript, LinesAreExpectedInOrderAndOtherBoxesGetTheirDefault)
{
    kvtest::TempDir dir;
    kvtest::WriteFile(dir / "script",
                      "YES\tLöschen?\r\n"
                      "not an answer\tFehler\n"
                      "NO\tNochmal\n");
    starter::FileScriptedBoxes boxes(dir / "script", dir / "boxes.log");

    // Not the next line's text: the default button, and the line waits.
    EXPECT_EQ(boxes.Show({"Nochmal?", std::nullopt, ui::MB_YESNO | ui::MB_DEFBUTTON1}), ui::IDYES);
    EXPECT_EQ(boxes.Show({"Datensatz Löschen?\nSicher?", std::nullopt, ui::MB_YESNO | ui::MB_DEFBUTTON2}), ui::IDYES);
    // The skipped line stays skipped: "Fehler" boxes get their default.
    EXPECT_EQ(boxes.Show({"Fehler", std::nullopt, ui::MB_OKCANCEL | ui::MB_DEFBUTTON2}), ui::IDCANCEL);
    EXPECT_EQ(boxes.Show({"Nochmal?", std::nullopt, ui::MB_YESNO}), ui::IDNO);
    // The script is used up.
    EXPECT_EQ(boxes.Show({"Nochmal?", std::nullopt, ui::MB_YESNO}), ui::IDYES);
    // A box with a caption of its own logs it behind the text.
    EXPECT_EQ(boxes.Show({"Fertig", "Korvandi\nStart", ui::MB_OK}), ui::IDOK);

    EXPECT_EQ(kvtest::ReadFile(dir / "boxes.log"),
              "6\tNochmal?\n"
              "6\tDatensatz Löschen?\\nSicher?\n"
              "2\tFehler\n"
              "7\tNochmal?\n"
              "6\tNochmal?\n"
              "1\tFertig\tKorvandi\\nStart\n");
}

TEST(BoxScript, AMissingScriptExpectsNothingAndNoLogWritesNothing)
{
    kvtest::TempDir dir;
    starter::FileScriptedBoxes boxes(dir / "missing", "");
    EXPECT_EQ(boxes.Show({"Frage", std::nullopt, ui::MB_RETRYCANCEL}), ui::IDRETRY);
    EXPECT_TRUE(boxes.Script().Unexpected().size() == 1);
}

// The texts dialogs show go to the same log as the boxes, while the back-end
// lives: captions and the labels of statics and buttons as shown (after the
// dialog's set-up) and as set later; edits, lists and empty labels are left out.
TEST(BoxScript, DialogCaptionsAndLabelsGoToTheLogWhileTheBackEndLives)
{
    int argc = 1;
    char name[] = "test_starter";
    char* argv[] = {name, nullptr};
    ui::Application app(argc, argv);
    kvtest::TempDir dir;
    auto description = [] {
        using namespace ui;
        DialogTemplate t;
        t.caption = "Bitte warten";
        t.cx = 200;
        t.cy = 80;
        t.style = WS_POPUP | WS_CAPTION;
        t.controls = {
            {-1, ControlKind::Static, "Zeile\neins", 5, 5, 190, 10, WS_VISIBLE},
            {-1, ControlKind::Static, "Hinweis", 5, 18, 190, 10, WS_VISIBLE},  // labels share the id -1
            {2, ControlKind::Static, "", 5, 30, 190, 10, WS_VISIBLE},
            {3, ControlKind::Edit, "Eingabe", 5, 42, 100, 12, WS_VISIBLE},
            {4, ControlKind::PushButton, "Abbrechen", 5, 60, 50, 14, WS_VISIBLE},
        };
        return t;
    };
    {
        auto boxes = std::make_unique<starter::FileScriptedBoxes>(dir / "missing", dir / "boxes.log");
        ui::Dialog dialog(description());
        ASSERT_TRUE(dialog.Create());
        dialog.SetItemText(2, "Datei 3 von 7");
        dialog.SetItemText(3, "getippt");
        dialog.SetCaption("Kopieren");
        dialog.DestroyWindow();
        EXPECT_EQ(boxes->Show({"Fertig", std::nullopt, ui::MB_OK}), ui::IDOK);
    }
    // Without the back-end nothing more is written.
    ui::Dialog later(description());
    ASSERT_TRUE(later.Create());
    later.DestroyWindow();
    EXPECT_EQ(kvtest::ReadFile(dir / "boxes.log"),
              "CAPTION\tBitte warten\n"
              "TEXT\tZeile\\neins\n"
              "TEXT\tHinweis\n"
              "TEXT\tAbbrechen\n"
              "TEXT\tDatei 3 von 7\n"
              "CAPTION\tKopieren\n"
              "1\tFertig\n");
}

}  // namespace
