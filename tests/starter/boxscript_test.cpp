// Message boxes answered from a script file, and their log.
#include "starter/boxscript.h"

#include <gtest/gtest.h>

#include "support/tempdir.h"
#include "ui/message_box.h"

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

}  // namespace
