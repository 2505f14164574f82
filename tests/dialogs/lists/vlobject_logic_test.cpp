// The list logic apart from the window: paging, small moves that read only the
// uncovered rows, the incremental search on folded keys, type-ahead, find-next,
// the key dispatch to the row source and the keys of the list.
#include <gtest/gtest.h>

#include <cstring>

#include "base/strings/fold.h"
#include "dialogs/lists/vlfake.h"
#include "dialogs/lists/vlobject.h"
#include "support/scripted_boxes.h"
#include "ui/app/beep.h"

using namespace dialogs;
using vl_test::FakeList;

namespace {

// Counts beeps for the lifetime of the object.
struct BeepCounter {
    BeepCounter()
    {
        previous = ui::SetBeepHandler([this] { ++beeps; });
    }
    ~BeepCounter() { ui::SetBeepHandler(previous); }
    int beeps = 0;
    std::function<void()> previous;
};

const std::vector<std::string>& FortyThousandNames()
{
    static const std::vector<std::string> names = vl_test::SortedNames();
    return names;
}

// A list over the 40,000 names with 20 rows per page, its page read.
std::unique_ptr<FakeList> NameList(uint32_t current = 1)
{
    auto list = std::make_unique<FakeList>(FortyThousandNames());
    list->SetRowsPerPage(20);
    list->currentRow = current;
    list->RecomputePage(true);
    list->FillPage();
    list->ResetCounts();
    return list;
}

}  // namespace

TEST(VLLogic, PagingKeysStopAtTheEnds)
{
    struct Case {
        uint32_t start;
        int key;
        uint32_t expected;
    } cases[] = {
        {40000 - 5, 34, 40000},  // Page Down on the last page lands on the last row
        {40000, 34, 40000},      //
        {5, 33, 1},              // Page Up on the first page lands on the first row
        {1, 33, 1},              //
        {100, 34, 120},          //
        {100, 33, 80},           //
        {100, 36, 1},            // Home
        {100, 35, 40000},        // End
        {100, 107, 200},         // numeric plus
        {150, 189, 50},          // minus key
        {50, 109, 1},            // numeric minus below the first row
        {39990, 187, 40000},     // plus key past the last row
        {1, 38, 1},              // Up on the first row
        {40000, 40, 40000},      // Down on the last row
    };
    for (const Case& c : cases) {
        auto list = NameList(c.start);
        EXPECT_TRUE(list->ListKey(c.key));
        EXPECT_EQ(list->currentRow, c.expected) << "start " << c.start << " key " << c.key;
        EXPECT_GE(list->currentRow, list->PageTop());
        EXPECT_LT(list->currentRow, list->PageTop() + 20);
        EXPECT_LE(list->PageTop(), 40000u - 19);
        EXPECT_EQ(list->SelectionOffset(), list->currentRow - list->PageTop());
    }
}

TEST(VLLogic, SmallMovesReadOnlyTheUncoveredRows)
{
    auto list = NameList(1);
    // To the bottom of the page: no page move, no read beyond the selected row.
    list->MoveSelection(19);
    EXPECT_EQ(list->PageTop(), 1u);
    EXPECT_EQ(list->reads, 0);
    for (int step : {1, 2, 3}) {
        const uint32_t top = list->PageTop();
        list->ResetCounts();
        list->MoveSelection(step);
        EXPECT_EQ(list->PageTop(), top + static_cast<uint32_t>(step));
        ASSERT_EQ(list->reads, step) << "step " << step;
        for (int i = 0; i < step; ++i)
            EXPECT_EQ(list->readRows[static_cast<size_t>(i)], list->PageTop() + 20 - step + i);
    }
    // Upwards: from the top of the page.
    list->MoveSelection(-19);
    list->ResetCounts();
    const uint32_t top = list->PageTop();
    list->MoveSelection(-2);
    EXPECT_EQ(list->PageTop(), top - 2);
    EXPECT_EQ(list->readRows, (std::vector<uint32_t>{top - 2, top - 1}));
    // The cache shows exactly the rows of the page.
    for (int k = 0; k < 20; ++k)
        EXPECT_STREQ(list->CachedRow(k), FortyThousandNames()[list->PageTop() + k - 1].c_str()) << k;
    // A larger move reads the whole page once.
    list->ResetCounts();
    list->MoveSelection(-50);
    EXPECT_EQ(list->reads, 20);
    EXPECT_EQ(list->readsOutsideAccess, 0);
    EXPECT_FALSE(list->nested);
}

TEST(VLLogic, SelectionOffsetHoldsPagesOfThreeHundredRows)
{
    auto list = std::make_unique<FakeList>(FortyThousandNames());
    list->SetRowsPerPage(300);
    list->currentRow = 1000;
    list->RecomputePage(true);
    EXPECT_EQ(list->SelectionOffset(), 150u);
    list->MoveSelection(149);
    EXPECT_EQ(list->PageTop(), 850u);
    EXPECT_EQ(list->SelectionOffset(), 299u);
    // A far move keeps the offset of 299 rows.
    list->MoveSelection(5000);
    EXPECT_EQ(list->currentRow, 6149u);
    EXPECT_EQ(list->SelectionOffset(), 299u);
    EXPECT_EQ(list->PageTop(), 5850u);
    list->currentRow = 7000;
    list->RecomputePage(false);
    EXPECT_EQ(list->SelectionOffset(), 299u);
    EXPECT_EQ(list->PageTop(), 6701u);
}

TEST(VLLogic, SearchFindsTheFirstFoldedMatchOrTheInsertionPoint)
{
    struct Case {
        const char* search;
        bool exact;
    } cases[] = {
        {"Mü", true},        {"mue", true}, {"Müller 00007", true}, {"Adler", true}, {"Zimmermann 01211", true},
        {"Mz", false},       {"Aa", false}, {"Zzz", false},         {"Möl", true},   {"Schäf", true},
        {"Muellerz", false}, {"", true},
    };
    for (const Case& c : cases) {
        auto list = NameList(20000);
        list->SetSearchText(c.search);
        const std::string s = vl_test::Folded(c.search);
        const uint32_t row = list->currentRow;
        const std::string here = vl_test::Folded(FortyThousandNames()[row - 1]);
        if (c.exact) {
            EXPECT_EQ(here.substr(0, s.size()), s) << c.search;
        }
        // Every row before it sorts below the search text, the row itself not.
        if (row > 1) {
            EXPECT_LT(vl_test::Folded(FortyThousandNames()[row - 2], static_cast<int>(s.size())), s) << c.search;
        }
        if (!(row == 40000 && !c.exact)) {
            EXPECT_GE(vl_test::Folded(FortyThousandNames()[row - 1], static_cast<int>(s.size())), s) << c.search;
        }
        // A binary search: log2(40,000) reads and at most the new page.
        EXPECT_LE(list->reads, 17 + 20) << c.search;
        EXPECT_EQ(list->readsOutsideAccess, 0);
    }
}

TEST(VLLogic, SearchSkipsTheLeadingCharactersOfARow)
{
    FakeList list({"01 Zander", "02 Adler", "03 Mueller", "04 Baum"});
    // Sorted after the skip of three characters only on purpose 2: the skip
    // applies to the row text.
    list.Rows() = {"x: Adler", "x: Baum", "x: Mueller", "x: Zander"};
    list.searchSkip = 3;
    list.SetRowsPerPage(2);
    list.SetSearchText("Mü");
    EXPECT_EQ(list.currentRow, 3u);
}

TEST(VLLogic, TypeAheadStepsThroughRowsThatStartWithTheLetter)
{
    FakeList list({"Adam", "Berta", "Martin", "Maus", "Mücke", "Nora", "Otto", "Übel", "Ulme"});
    list.SetRowsPerPage(3);
    list.RecomputePage(true);
    EXPECT_TRUE(list.TypeAhead('m'));
    EXPECT_EQ(list.currentRow, 3u);
    EXPECT_STREQ(list.SearchText().GetText(), "M");
    list.TypeAhead('M');
    EXPECT_EQ(list.currentRow, 4u);
    list.TypeAhead('M');
    EXPECT_EQ(list.currentRow, 5u);  // "Mücke" starts with M as well
    list.TypeAhead('M');
    EXPECT_EQ(list.currentRow, 3u);  // "Nora" does not: the first M again
    // An umlaut typed as a character searches for its folded form.
    list.TypeAhead(static_cast<unsigned char>('\xFC'));  // ü
    EXPECT_STREQ(list.SearchText().GetText(), "UE");
    EXPECT_EQ(list.currentRow, 8u);                      // "Übel" (UEBEL) sorts before "Ulme"
    list.TypeAhead(static_cast<unsigned char>('\xDC'));  // Ü again: "Ulme" is no UE
    EXPECT_EQ(list.currentRow, 8u);
    // Characters the type-ahead does not take.
    EXPECT_FALSE(list.TypeAhead('$'));
    EXPECT_FALSE(list.TypeAhead(' '));
    EXPECT_EQ(list.currentRow, 8u);
}

TEST(VLLogic, ShiftedDigitsNeverActAsNavigation)
{
    // '$' and '/' arrive as typed characters: neither moves the selection, and
    // the key codes of the digits do nothing on their own.
    auto list = NameList(500);
    EXPECT_FALSE(list->TypeAhead('$'));
    EXPECT_FALSE(list->TypeAhead('/'));
    EXPECT_FALSE(list->ListKey(52));
    EXPECT_FALSE(list->ListKey(55));
    EXPECT_EQ(list->currentRow, 500u);
}

TEST(VLLogic, FindNextWrapsAndBeepsWhenNothingContainsTheText)
{
    FakeList list({"Adam Riese", "Berta Bauer", "Carl Riese", "Dora Bauer", "Emil Stein"});
    list.SetRowsPerPage(3);
    list.RecomputePage(true);
    BeepCounter beeps;
    list.currentRow = 2;
    list.SetSearchText("");
    list.currentRow = 2;
    // The search text "riese" (folded) anywhere in the row.
    list.SetSearchText("Riese");
    list.currentRow = 3;
    list.FindNext();
    EXPECT_EQ(list.currentRow, 1u);  // wrapped past the last row
    list.FindNext();
    EXPECT_EQ(list.currentRow, 3u);
    EXPECT_EQ(beeps.beeps, 0);
    list.SetSearchText("Stein");
    list.currentRow = 5;
    list.FindNext();  // only the current row has it
    EXPECT_EQ(list.currentRow, 5u);
    EXPECT_EQ(beeps.beeps, 1);
    list.SetSearchText("Xaver");
    list.currentRow = 2;
    list.ListKey(114);  // F3
    EXPECT_EQ(list.currentRow, 2u);
    EXPECT_EQ(beeps.beeps, 2);
    EXPECT_EQ(list.lastPurpose, kVLPurposeFindNext);
}

TEST(VLLogic, TheRowSourceSeesKeysFirst)
{
    struct Case {
        int answer;
        int key;
        int expectedState;  // the run state after the key
        bool took;
    } cases[] = {
        {kVLKeyNotHandled, 40, kVLRunning, true},  {kVLKeyHandled, 40, kVLRunning, true},
        {kVLKeyAsEnter, 65, kVLChosen, true},      {kVLKeyAsEscape, 65, kVLCancelled, true},
        {kVLKeyRepaintRow, 13, kVLRunning, true},  {kVLKeyRepaintPage, 27, kVLRunning, true},
        {kVLKeyNotHandled, 65, kVLRunning, false},
    };
    for (const Case& c : cases) {
        auto list = NameList(10);
        list->onKey = [&](int, uint32_t*) { return c.answer; };
        EXPECT_EQ(list->ListKey(c.key), c.took) << c.answer;
        EXPECT_EQ(list->RunState(), c.expectedState) << c.answer;
        EXPECT_EQ(list->keysSeen, std::vector<int>{c.key});
        // Down moves only when the source left it to the list.
        if (c.key == 40) {
            EXPECT_EQ(list->currentRow, c.answer == kVLKeyNotHandled ? 11u : 10u);
        }
    }
}

TEST(VLLogic, AHandlerThatChangesTheRowsGetsThePageRecomputed)
{
    auto list = NameList(10);
    list->onKey = [&](int, uint32_t* current) {
        *current = 30000;
        return kVLKeyHandled;
    };
    list->ListKey(116);
    EXPECT_EQ(list->currentRow, 30000u);
    EXPECT_LE(list->PageTop(), 30000u);
    EXPECT_GT(list->PageTop() + 20, 30000u);
    EXPECT_STREQ(list->CachedRow(static_cast<int>(30000 - list->PageTop())), FortyThousandNames()[29999].c_str());

    // A handler that empties the list ends it with Cancel after the box.
    vl_test::ListTexts texts;
    ScriptedBoxes boxes;
    boxes.ExpectContaining("Die Liste enthält keine Einträge.", ui::IDOK);
    list->onKey = [&](int, uint32_t*) {
        list->lastRow = 0;
        return kVLKeyRepaintPage;
    };
    EXPECT_TRUE(list->ListKey(119));
    EXPECT_EQ(list->RunState(), kVLCancelled);
    EXPECT_EQ(list->lastRow, 0u);
}

TEST(VLLogic, ReloadRecountsAndThumbMovesByScale)
{
    auto list = NameList(10);
    list->onReload = [&] { list->lastRow = 30000; };
    list->currentRow = 35000;
    list->ListKey(kVLKeyReload);
    EXPECT_EQ(list->reloads, 1);
    EXPECT_EQ(list->currentRow, 30000u);
    EXPECT_EQ(list->ScrollScale(), 1u);
    list->onReload = [&] { list->lastRow = 40000; };
    list->ListKey(kVLKeyReload);
    EXPECT_EQ(list->ScrollScale(), 2u);  // 40,000 rows: scale 2
    list->SetThumbPosition(1000);
    list->ListKey(kVLKeyThumb);
    EXPECT_EQ(list->currentRow, 2001u);
    list->SetThumbPosition(19999);
    list->ListKey(kVLKeyThumb);
    EXPECT_EQ(list->currentRow, 40000u);
}

TEST(VLLogic, BackspaceAndDeleteEditTheSearchText)
{
    auto list = NameList(1);
    list->SetSearchText("Schu");
    const uint32_t schu = list->currentRow;
    EXPECT_EQ(vl_test::Folded(FortyThousandNames()[schu - 1]).substr(0, 4), "SCHU");
    list->ListKey(8);
    EXPECT_STREQ(list->SearchText().GetText(), "Sch");
    EXPECT_LT(list->currentRow, schu);
    EXPECT_EQ(vl_test::Folded(FortyThousandNames()[list->currentRow - 1]).substr(0, 3), "SCH");
    list->ListKey(46);
    EXPECT_TRUE(list->SearchText().IsEmpty());
    EXPECT_EQ(list->currentRow, 1u);
}

TEST(VLLogic, SetProcAddsRedefinesAndRemovesKeys)
{
    FakeList list;
    EXPECT_EQ(list.KeyCount(), 2);
    EXPECT_EQ(list.Key(0).code, 13);
    EXPECT_STREQ(list.Key(0).caption.GetText(), "Auswahl");
    EXPECT_STREQ(list.Key(1).caption.GetText(), "Abbruch");
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(list.Set_Proc(200 + i, "Taste", "Hilfe"), 2 + i);
    EXPECT_EQ(list.KeyCount(), 14);
    EXPECT_EQ(list.Set_Proc(300, "Zuviel", nullptr), -1);  // a 15th key is ignored
    EXPECT_EQ(list.KeyCount(), 14);
    list.Set_Proc(205, "Neu", nullptr);  // redefined: a null tooltip clears it
    EXPECT_STREQ(list.Key(7).caption.GetText(), "Neu");
    EXPECT_TRUE(list.Key(7).tooltip.IsEmpty());
    list.Set_Proc(13, "", nullptr);  // Enter removed, the others move up
    EXPECT_EQ(list.KeyCount(), 13);
    EXPECT_EQ(list.Key(0).code, 27);
    EXPECT_EQ(list.Key(1).code, 200);
    EXPECT_STREQ(list.Key(1).tooltip.GetText(), "Hilfe");
    list.Set_Proc(201, nullptr, nullptr);
    EXPECT_EQ(list.KeyCount(), 12);
    EXPECT_EQ(list.Key(2).code, 202);
}

TEST(VLLogic, EmptyListShowsTheBoxAndAnswersNothing)
{
    vl_test::ListTexts texts;
    ScriptedBoxes boxes;
    boxes.Expect("Kunden\n\nDie Liste enthält keine Einträge.", ui::IDOK);
    FakeList list;
    list.caption.Assign("Kunden");
    EXPECT_EQ(list.RunModal(7), kVLNothing);
    EXPECT_EQ(list.RunState(), kVLNothing);
    EXPECT_EQ(list.reads, 0);
}

TEST(VLLogic, F9RunsTheApplicationProcedureOnceAtATime)
{
    ResetVLSettings();
    auto list = NameList(10);
    int runs = 0;
    VLSettings().f9Procedure = [&] {
        ++runs;
        EXPECT_EQ(VLSettings().f9Running, 1);
        list->ListKey(120);  // F9 inside F9 does nothing
    };
    EXPECT_TRUE(list->ListKey(120));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(VLSettings().f9Running, 0);
    ResetVLSettings();
    EXPECT_TRUE(list->ListKey(120));  // no procedure: nothing happens
    EXPECT_EQ(list->currentRow, 10u);
}
