// The list's page as plain code: the page following the current row, the
// cache moving with the page, the column widths and the thumb's row; and a
// list whose page is narrower than a small move.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dialogs/lists/vlfake.h"
#include "dialogs/lists/vllogic.h"
#include "dialogs/lists/vlobject.h"

using dialogs::VLLogic;

namespace {

// Rows first..last, the page set around `current` (centred).
struct Page {
    Page(uint32_t f, uint32_t l, uint32_t c, int rowsPerPage) : first(f), last(l), current(c)
    {
        logic.SetRowsPerPage(rowsPerPage);
        logic.Recompute(true);
    }
    uint32_t first, last, current;
    VLLogic logic{first, last, current};
};

}  // namespace

TEST(VLPage, TheCentredPageStaysInsideTheRows)
{
    struct Case {
        uint32_t first, last, current;
        int perPage;
        uint32_t top, offset;
    } cases[] = {
        {1, 100, 1, 10, 1, 0},     // at the first row
        {1, 100, 50, 10, 45, 5},   // in the middle: half a page above
        {1, 100, 100, 10, 91, 9},  // at the last row: the page stays full
        {1, 5, 4, 10, 1, 3},       // fewer rows than the page
        {11, 20, 25, 4, 17, 3},    // a current row past the end is clamped
        {11, 20, 3, 4, 11, 0},     // and one before the start
        {1, 1, 1, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << ".." << c.last << " at " << c.current);
        Page p(c.first, c.last, c.current, c.perPage);
        EXPECT_GE(p.current, c.first);
        EXPECT_LE(p.current, c.last);
        EXPECT_EQ(p.logic.PageTop(), c.top);
        EXPECT_EQ(p.logic.SelectionOffset(), c.offset);
        EXPECT_EQ(p.logic.PageTop() + p.logic.SelectionOffset(), p.current);
    }
}

TEST(VLPage, MovesFollowTheCurrentRowAndAnswerThePageShift)
{
    struct Case {
        uint32_t start;
        int64_t before;  // a move made first (0: none)
        int64_t delta;
        uint32_t current, top;
        int64_t shift;
    } cases[] = {
        // 100 rows, 10 a page; the page starts centred on `start`.
        {50, 0, 1, 51, 45, 0},               // inside the page: the page stays
        {1, 9, 1, 11, 2, 1},                 // one past the bottom: one row on
        {45, 0, -8, 37, 32, -8},             // farther: the selection keeps its place
        {50, 0, 1000, 100, 91, 46},          // clamped at the last row, the page full
        {50, 0, -1000, 1, 1, -44},           // clamped at the first row
        {1, 0, -1, 1, 1, VLLogic::kNoMove},  // nothing to move
        {100, 0, 5, 100, 91, VLLogic::kNoMove},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " by " << c.before << ", " << c.delta);
        Page p(1, 100, c.start, 10);
        if (c.before != 0) {
            EXPECT_EQ(p.logic.Move(c.before), 0);
        }
        EXPECT_EQ(p.logic.Move(c.delta), c.shift);
        EXPECT_EQ(p.current, c.current);
        EXPECT_EQ(p.logic.PageTop(), c.top);
        EXPECT_EQ(p.logic.PageTop() + p.logic.SelectionOffset(), p.current);
    }
}

TEST(VLPage, TheCacheMovesWithThePage)
{
    Page p(1, 100, 1, 5);
    for (int k = 0; k < 5; ++k) {
        const std::string text = "row " + std::to_string(k + 1);
        p.logic.StoreRow(k, text.c_str(), text.size());
    }
    p.logic.ShiftCache(2);
    EXPECT_STREQ(p.logic.CachedRow(0), "row 3");
    EXPECT_STREQ(p.logic.CachedRow(2), "row 5");
    p.logic.ShiftCache(-1);
    EXPECT_STREQ(p.logic.CachedRow(1), "row 3");
    EXPECT_STREQ(p.logic.CachedRow(3), "row 5");
    // A text longer than an entry is cut to it; rows off the cache are empty.
    const std::string longText(1000, 'x');
    p.logic.StoreRow(0, longText.c_str(), longText.size());
    EXPECT_EQ(std::strlen(p.logic.CachedRow(0)), size_t(dialogs::kVLCacheBytes - 1));
    EXPECT_STREQ(p.logic.CachedRow(-1), "");
    EXPECT_STREQ(p.logic.CachedRow(dialogs::kVLMaxRowsPerPage), "");
}

TEST(VLPage, ColumnWidthsFollowTheFontOnceAndARememberedWidthWins)
{
    struct Case {
        int widthX, widthI;
        uint16_t chars;
        uint16_t pixels;
    } cases[] = {
        {8, 3, 2, 2 * 9 + 8},  // narrow columns get a wider character
        {8, 3, 5, 5 * 8 + 8},   {8, 3, 10, 10 * 7 + 8}, {8, 3, 30, 30 * 6 + 8},
        {8, 3, 50, 50 * 5 + 8}, {8, 7, 30, 30 * 8 + 8},  // a fixed face: every character as wide
        {6, 2, 30, 30 * 6 + 8},                          // a small font keeps its width
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.widthX << "/" << c.widthI << " " << c.chars);
        Page p(1, 10, 1, 5);
        p.logic.AddColumn("A", c.chars, nullptr, false);
        p.logic.ComputeColumnWidths(c.widthX, c.widthI);
        EXPECT_EQ(p.logic.Column(0).width, c.pixels);
        p.logic.ComputeColumnWidths(c.widthX, c.widthI);  // once only
        EXPECT_EQ(p.logic.Column(0).width, c.pixels);
    }
    uint16_t remembered = 123;
    Page p(1, 10, 1, 5);
    p.logic.AddColumn("A", 10, &remembered, false);
    p.logic.AddColumn("B", 10, nullptr, true);
    p.logic.ComputeColumnWidths(8, 3);
    EXPECT_EQ(p.logic.Column(0).width, 123);
    p.logic.DragColumn(0, 200, false);
    EXPECT_EQ(remembered, 123);  // while dragging
    p.logic.DragColumn(0, 210, true);
    EXPECT_EQ(remembered, 210);
    EXPECT_EQ(p.logic.Column(0).width, 210);
}

TEST(VLPage, TheThumbStandsForRowsInStepsOfTheScale)
{
    struct Case {
        uint32_t last, pos, row;
    } cases[] = {
        {100, 0, 1},
        {100, 50, 51},
        {100, 99, 100},
        {100, 500, 100},
        // 100,000 rows: 4 rows a step
        {100000, 1, 5},
        {100000, 24999, 100000},
        {100000, 24998, 99993},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.last << " at " << c.pos);
        Page p(1, c.last, 1, 10);
        p.logic.SetThumbPosition(c.pos);
        EXPECT_EQ(p.logic.ThumbRow(), c.row);
        EXPECT_LE(p.logic.ScrollRange(), 32000u);
    }
}

// A move of a few rows on a page of fewer rows reads the whole page anew.
TEST(VLPage, ASmallMoveOnAPageOfFewerRowsReadsThePage)
{
    std::vector<std::string> rows;
    for (int i = 1; i <= 10; ++i)
        rows.push_back("Zeile " + std::to_string(i));
    for (const int64_t delta : {3, -3}) {
        SCOPED_TRACE(delta);
        vl_test::FakeList list(rows);
        list.SetRowsPerPage(2);
        list.currentRow = delta > 0 ? 1 : 10;
        list.RecomputePage(true);
        list.FillPage();
        list.MoveSelection(delta);
        const uint32_t top = list.PageTop();
        EXPECT_EQ(list.currentRow, delta > 0 ? 4u : 7u);
        EXPECT_STREQ(list.CachedRow(0), rows[top - 1].c_str());
        EXPECT_STREQ(list.CachedRow(1), rows[top].c_str());
    }
}
