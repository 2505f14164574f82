/*
 * Tests a scripted message box backend that answers boxes from a queue of expectations, matched in
 * order by whole text or by a part, and records every box shown. A box that does not match the
 * head of the queue is logged as unexpected and gets a configured answer, by default the box's
 * default button. ScriptedBoxes installs such a backend for its scope and restores the previous
 * one afterwards. It reports unexpected boxes and unused expectations as nonfatal test failures at
 * the end of its scope or when Verify is called.
 */
#include "ui/boxes/scripted_box_backend.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "support/scripted_boxes.h"

using namespace ui;

TEST(ScriptedBoxBackend, AnswersExpectationsInOrderByWholeTextOrPart)
{
    ScriptedBoxBackend s;
    s.Expect("Datensatz löschen ?", IDNO);
    s.ExpectContaining("Aufruf-Code=", IDOK);
    // kDefaultButton as the scripted answer means the box's default button: for MB_YESNOCANCEL
    // with MB_DEFBUTTON2 that is the second button, so the third box gets IDNO.
    s.Expect("Noch einmal?", ScriptedBoxBackend::kDefaultButton);

    EXPECT_EQ(s.Show({"Datensatz löschen ?", "T", MB_YESNO}), IDNO);
    // Matches because the text contains "Aufruf-Code="; a caption of nullopt is recorded as
    // absent.
    EXPECT_EQ(s.Show({"Fehler 604\n\nAufruf-Code=51593", std::nullopt, MB_OK | MB_ICONEXCLAMATION}), IDOK);
    EXPECT_EQ(s.Show({"Noch einmal?", "T", MB_YESNOCANCEL | MB_DEFBUTTON2}), IDNO);

    EXPECT_TRUE(s.AllUsed());
    EXPECT_TRUE(s.Unexpected().empty());
    // Satisfied needs all expectations used and no unexpected box, as the next test shows.
    EXPECT_TRUE(s.Satisfied());
    ASSERT_EQ(s.Boxes().size(), 3u);
    EXPECT_EQ(s.Boxes()[1].type, MB_OK | MB_ICONEXCLAMATION);
    EXPECT_FALSE(s.Boxes()[1].caption.has_value());
    EXPECT_EQ(s.Boxes()[0].caption, std::optional<std::string>("T"));
}

TEST(ScriptedBoxBackend, ExactMatchNeedsTheWholeText)
{
    ScriptedBoxBackend s;
    s.Expect("Datensatz löschen", IDYES);
    // A longer text is not the expected one, and the expectation stays queued.
    EXPECT_EQ(s.Show({"Datensatz löschen ?", "T", MB_YESNO}), IDYES);  // default button
    EXPECT_FALSE(s.Boxes()[0].expected);
    EXPECT_FALSE(s.AllUsed());
    // With MB_DEFBUTTON2 the default would be IDNO, so IDYES shows the queued answer was used.
    EXPECT_EQ(s.Show({"Datensatz löschen", "T", MB_YESNO | MB_DEFBUTTON2}), IDYES);
    EXPECT_TRUE(s.AllUsed());
    EXPECT_EQ(s.Unexpected().size(), 1u);
    EXPECT_FALSE(s.Satisfied());
}

TEST(ScriptedBoxBackend, ABoxOutOfOrderIsUnexpected)
{
    ScriptedBoxBackend s;
    s.Expect("erste", IDOK);
    s.Expect("zweite", IDCANCEL);
    // Only the head of the queue is compared, so "zweite" is unexpected here and gets the first
    // button of MB_OKCANCEL; the queue stays unchanged and the next two boxes match in order.
    EXPECT_EQ(s.Show({"zweite", "T", MB_OKCANCEL}), IDOK);  // unexpected: default answer
    EXPECT_EQ(s.Show({"erste", "T", MB_OKCANCEL}), IDOK);
    EXPECT_EQ(s.Show({"zweite", "T", MB_OKCANCEL}), IDCANCEL);
    ASSERT_EQ(s.Unexpected().size(), 1u);
    EXPECT_EQ(s.Unexpected()[0].text, "zweite");
    EXPECT_TRUE(s.AllUsed());
}

TEST(ScriptedBoxBackend, UnexpectedBoxesGetTheConfiguredAnswer)
{
    // kDefaultButton picks the default button of the box's button set, an unknown set giving 0;
    // any other configured value, 0 included, is returned as it is.
    struct Case {
        int configured;
        uint32_t type;
        int answer;
    } cases[] = {
        {ScriptedBoxBackend::kDefaultButton, MB_YESNO | MB_DEFBUTTON2, IDNO},
        {ScriptedBoxBackend::kDefaultButton, MB_OK, IDOK},
        {ScriptedBoxBackend::kDefaultButton, 9, 0},  // unknown button set
        {IDCANCEL, MB_YESNOCANCEL, IDCANCEL},
        {0, MB_OK, 0},
    };
    for (const Case& c : cases) {
        ScriptedBoxBackend s;
        s.SetUnexpectedAnswer(c.configured);
        EXPECT_EQ(s.Show({"unerwartet", "T", c.type}), c.answer) << c.configured << " " << c.type;
        EXPECT_EQ(s.Unexpected().size(), 1u);
    }
}

TEST(ScriptedBoxBackend, ReportsUnusedExpectations)
{
    ScriptedBoxBackend s;
    s.Expect("a", IDOK);
    s.ExpectContaining("b", IDOK);
    EXPECT_EQ(s.Show({"a", "T", MB_OK}), IDOK);
    EXPECT_FALSE(s.AllUsed());
    ASSERT_EQ(s.Unused().size(), 1u);
    EXPECT_EQ(s.Unused()[0].text, "b");
    // Unused reports the remaining expectations with their match kind.
    EXPECT_EQ(s.Unused()[0].match, ScriptedBoxBackend::Match::Contains);
    // Clear empties the script, the unexpected log and the recorded boxes, so the backend counts
    // as satisfied again.
    s.Clear();
    EXPECT_TRUE(s.Satisfied());
    EXPECT_TRUE(s.Boxes().empty());
}

TEST(ScriptedBoxes, InstallsItselfForItsScopeAndRestoresTheBackendBefore)
{
    MessageBoxBackend* before = &ActiveMessageBoxBackend();
    {
        // Scopes nest like a stack: each one replaces the active backend and restores the one
        // before.
        ScriptedBoxes outer;
        outer.Expect("außen", IDOK);
        {
            ScriptedBoxes inner;
            inner.Expect("innen", IDNO);
            EXPECT_EQ(&ActiveMessageBoxBackend(), &inner.backend());
            EXPECT_EQ(ShowBox("innen", "T", MB_YESNO), IDNO);
        }
        EXPECT_EQ(&ActiveMessageBoxBackend(), &outer.backend());
        EXPECT_EQ(ShowBox("außen", "T", MB_OK), IDOK);
    }
    EXPECT_EQ(&ActiveMessageBoxBackend(), before);
}

TEST(ScriptedBoxes, FailsTheTestOnAnUnexpectedBox)
{
    // With no expectations the box is unexpected; the report gives the type in hex, the answer
    // (the default button of MB_OK, 1) and the quoted text.
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedBoxes boxes;
            ShowBox("Größe falsch", "T", MB_OK);
        },
        "unexpected message box (type 0x0, answered 1): \"Gr\xC3\xB6\xC3\x9F"
        "e falsch\"");
}

TEST(ScriptedBoxes, FailsTheTestOnAnExpectationNoBoxUsed)
{
    // An expectation still queued at the end of the scope is reported, named by its match kind.
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedBoxes boxes;
            boxes.ExpectContaining("Aufruf-Code", IDOK);
        },
        "expected message box not shown: text containing \"Aufruf-Code\"");
}

TEST(ScriptedBoxes, VerifyReportsWhatWentWrongSoFarAndStartsAfresh)
{
    ScriptedBoxes boxes;
    boxes.Expect("eins", IDOK);
    // Verify reports now and empties the script, so "eins" is not reported again at the end of the
    // scope.
    EXPECT_NONFATAL_FAILURE(boxes.Verify(), "expected message box not shown: text \"eins\"");
    // The script is empty now: the end of the scope reports nothing more.
    boxes.Expect("zwei", IDYES);
    // MB_DEFBUTTON2 would default to IDNO, so IDYES proves the new expectation matched.
    EXPECT_EQ(ShowBox("zwei", "T", MB_YESNO | MB_DEFBUTTON2), IDYES);
}
