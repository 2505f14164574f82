// The output window's line store and view state, without a window (the base
// tests have no application object, so COutputWnd runs with its store only).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/messages/message.h"
#include "base/output/outputlines.h"
#include "support/scripted_boxes.h"
#include "ui/boxes/message_box.h"
#include "ui/boxes/output_window.h"

namespace {

// A line counts as a separator when it starts with the form feed character. Both kSep + "x" and
// "\x0Cyyyyyyyy" are treated as separators below.
const std::string kSep = "\x0C";

std::vector<std::string> LinesOf(const base::OutputLines& s)
{
    std::vector<std::string> v;
    for (int32_t i = 0; i < s.LineCount(); ++i)
        v.emplace_back(s.Line(i));
    return v;
}

struct DiscardCase {
    const char* name;
    std::vector<std::string> held;      // fills the store to max lines - 1
    std::vector<std::string> expected;  // after adding "neu"
};

TEST(OutputLines, AFullStoreDropsItsOldestLinesUpToTheFirstSeparator)
{
    // Max lines 6: five lines are held, the sixth add drops first.
    const DiscardCase cases[] = {
        {"separator at 2", {"a", "b", kSep, "c", "d"}, {"c", "d", "neu"}},
        {"separator at 0 does not count", {kSep, "a", kSep + "x", "b", "c"}, {"b", "c", "neu"}},
        {"first of two separators", {"a", kSep, "b", kSep, "c"}, {"b", kSep, "c", "neu"}},
        {"no separator: all go", {"a", "b", "c", "d", "e"}, {"neu"}},
        {"separator as newest line is not searched", {"a", "b", "c", "d", kSep}, {"neu"}},
        {"separator at n-2", {"a", "b", "c", kSep, "d"}, {"d", "neu"}},
    };
    // Adding "neu" to a store at max lines - 1 drops the oldest lines through the first separator.
    // That separator must stand after index 0 and before the newest held line. In "separator at
    // 2", a, b and the separator go, leaving c, d and neu. With no such separator, every held line
    // goes.
    for (const DiscardCase& c : cases) {
        base::OutputLines s(6, 10000);
        for (const std::string& l : c.held)
            ASSERT_TRUE(s.AddLine(l).stored) << c.name;
        const base::OutputLines::AddResult r = s.AddLine("neu");
        EXPECT_TRUE(r.stored) << c.name;
        EXPECT_TRUE(r.discarded) << c.name;
        EXPECT_EQ(LinesOf(s), c.expected) << c.name;
        // The text was moved to the start of the block.
        size_t bytes = 0;
        for (const std::string& l : c.expected)
            bytes += l.size() + 1;
        // Each line takes its length plus one terminating byte. BytesUsed matches that sum only if
        // the kept text was moved down to the start of the block.
        EXPECT_EQ(s.BytesUsed(), static_cast<int32_t>(bytes)) << c.name;
    }
}

TEST(OutputLines, TheFrameworksWindowDropsAtNineteenThousandNineHundredNinetyNineLines)
{
    base::OutputLines s(20000, 1000000);
    for (int i = 0; i < 19999; ++i) {
        const std::string l = (i == 5000 || i == 12000) ? kSep : "Zeile " + std::to_string(i);
        ASSERT_TRUE(s.AddLine(l).stored);
    }
    EXPECT_EQ(s.LineCount(), 19999);
    const base::OutputLines::AddResult r = s.AddLine("neu");
    EXPECT_TRUE(r.discarded);
    ASSERT_EQ(s.LineCount(), 19999 - 5001 + 1);
    EXPECT_STREQ(s.Line(0), "Zeile 5001");
    EXPECT_STREQ(s.Line(s.LineCount() - 1), "neu");
}

TEST(OutputLines, TheByteLimitAlsoDropsLines)
{
    // Each line "xxxxxxxxx" takes 10 bytes; with max bytes 50 the fifth line would
    // reach 50 >= 49 and drops everything up to the separator first.
    base::OutputLines s(1000, 50);
    for (const char* l : {"xxxxxxxxx", "\x0Cyyyyyyyy", "zzzzzzzzz", "wwwwwwwww"})
        ASSERT_FALSE(s.AddLine(l).discarded);
    // Four lines of 10 bytes give 40. The fifth line drops the first two lines through the
    // separator at index 1, leaving 20 bytes, and then adds 10 for 30.
    EXPECT_EQ(s.BytesUsed(), 40);
    const base::OutputLines::AddResult r = s.AddLine("vvvvvvvvv");
    EXPECT_TRUE(r.discarded);
    EXPECT_EQ(LinesOf(s), (std::vector<std::string>{"zzzzzzzzz", "wwwwwwwww", "vvvvvvvvv"}));
    EXPECT_EQ(s.BytesUsed(), 30);
}

TEST(OutputLines, ALineThatCannotFitIsDroppedWithTheMessage)
{
    ScriptedBoxes boxes;
    boxes.Expect("Output: Der Speicher ist voll !", ui::IDOK);
    base::ResetMessageGlobals();
    // Dropping old lines cannot make room for the 31 bytes of the long line. The store ends empty,
    // the long line is dropped too, and the memory-full box appears. A later short line is stored
    // normally.
    COutputWnd w(100, 20);
    EXPECT_EQ(w.Window(), nullptr);  // no application object here
    w.AddLine("kurz");
    w.AddLine(std::string(30, 'x'));
    EXPECT_EQ(w.Lines().LineCount(), 0);  // everything went, and the long line too
    boxes.Verify();
    w.AddLine("wieder da");
    EXPECT_EQ(LinesOf(w.Lines()), std::vector<std::string>{"wieder da"});
}

TEST(OutputLines, ALineEndsAtAnEmbeddedNul)
{
    base::OutputLines s(10, 100);
    // The view is 5 bytes long, but only "ab" and its terminator, 3 bytes, are stored.
    s.AddLine(std::string_view("ab\0cd", 5));
    EXPECT_STREQ(s.Line(0), "ab");
    EXPECT_EQ(s.BytesUsed(), 3);
}

TEST(OutputLines, NewLinesFillTheRowsThenScrollByOneRow)
{
    base::OutputLines s(1000, 100000);
    // Resize(50, 10) gives five visible rows here, and Resize(100, 10) gives ten in the tests
    // below.
    s.Resize(50, 10);  // five rows
    ASSERT_EQ(s.Visible(), 5);
    std::vector<int32_t> rows;
    std::vector<bool> scrolls;
    for (int i = 0; i < 7; ++i) {
        const base::OutputLines::AddResult r = s.AddLine("z");
        rows.push_back(r.drawRow);
        scrolls.push_back(r.scrollUp);
        // The drawn row is where the new line stands when seen from the top line.
        EXPECT_EQ(r.drawRow, s.LineCount() - 1 - s.Top()) << i;
    }
    // The newest line fills rows 0 to 3 and never row 4. From the fifth line on, the view scrolls
    // up by one row instead. After 7 lines the top is 3, and the scroll range's max and pos follow
    // the top.
    EXPECT_EQ(rows, (std::vector<int32_t>{0, 1, 2, 3, 3, 3, 3}));
    EXPECT_EQ(scrolls, (std::vector<bool>{false, false, false, false, true, true, true}));
    EXPECT_EQ(s.Top(), 3);
    EXPECT_EQ(s.VScrollRange().max, 3);
    EXPECT_EQ(s.VScrollRange().pos, 3);
}

TEST(OutputLines, ANewLineWhileScrolledBackJumpsToTheEnd)
{
    base::OutputLines s(1000, 100000);
    s.Resize(50, 10);
    for (int i = 0; i < 20; ++i)
        s.AddLine("z");
    ASSERT_TRUE(s.Key(0x24));  // Home
    EXPECT_EQ(s.Top(), 0);
    const base::OutputLines::AddResult r = s.AddLine("neu");
    // After Home, the top is 0 and the newest line is out of view. The add sets the top to 18 for
    // 21 lines, putting "neu" in row 2, and asks for a full redraw instead of a scroll.
    EXPECT_TRUE(r.invalidateAll);
    // The newest line is in view again.
    EXPECT_GE(s.LineCount() - 1, s.Top());
    EXPECT_LT(s.LineCount() - 1, s.Top() + s.Visible());
    EXPECT_EQ(s.Top(), 18);
}

struct KeyCase {
    const char* name;
    int lines;
    int top;
    int vk;
    int expectedTop;
};

TEST(OutputLines, KeysMoveTheTopLineWithinItsLimits)
{
    // Ten rows visible.
    const KeyCase cases[] = {
        {"page down with fewer lines than fit", 5, 0, 0x22, 0},
        {"page down", 100, 0, 0x22, 10},
        {"page down stops at the end", 100, 85, 0x22, 91},
        {"page up stops at 0", 100, 4, 0x21, 0},
        {"end", 100, 0, 0x23, 91},
        {"end with fewer lines than fit", 5, 0, 0x23, 0},
        {"home", 100, 50, 0x24, 0},
        {"up", 100, 1, 0x26, 0},
        {"up at 0", 100, 0, 0x26, 0},
        {"down", 100, 0, 0x28, 1},
        {"down when the last line is shown", 5, 0, 0x28, 0},
        {"execute: 100 further", 500, 10, 0x2B, 110},
        {"execute stops at the end", 150, 100, 0x2B, 141},
        {"insert: 100 back", 500, 150, 0x2D, 50},
        {"insert stops at 0", 500, 30, 0x2D, 0},
    };
    // With ten rows and 100 lines, the largest top is 91, which leaves the last row free as in the
    // adding test. Page down moves by 10, and the keys named execute and insert move by 100. All
    // moves clamp to 0 and to the largest top; with 150 lines that is 141. With fewer lines than
    // rows, the top stays 0.
    for (const KeyCase& c : cases) {
        base::OutputLines s(1000, 100000);
        s.Resize(100, 10);
        for (int i = 0; i < c.lines; ++i)
            s.AddLine("z");
        s.SetTop(c.top);
        EXPECT_TRUE(s.Key(c.vk)) << c.name;
        EXPECT_EQ(s.Top(), c.expectedTop) << c.name;
        // LastRow is the line count minus the top, for example 100 - 91 = 9.
        EXPECT_EQ(s.LastRow(), c.lines - c.expectedTop) << c.name;
    }
    base::OutputLines s(10, 100);
    // A key that is not handled makes Key return false.
    EXPECT_FALSE(s.Key('A'));
}

TEST(OutputLines, ScrollBarsMapToKeysAndLimits)
{
    base::OutputLines s(1000, 100000);
    s.Resize(100, 10);
    for (int i = 0; i < 50; ++i)
        s.AddLine("z");
    EXPECT_TRUE(s.VScroll(ui::SB_TOP, 0));
    EXPECT_EQ(s.Top(), 0);
    EXPECT_TRUE(s.VScroll(ui::SB_PAGEDOWN, 0));
    EXPECT_EQ(s.Top(), 10);
    // 999 is clamped to the largest top, 50 - 9 = 41. SB_ENDSCROLL moves nothing and returns
    // false.
    EXPECT_TRUE(s.VScroll(ui::SB_THUMBPOSITION, 999));
    EXPECT_EQ(s.Top(), 41);
    EXPECT_TRUE(s.VScroll(ui::SB_THUMBPOSITION, 7));
    EXPECT_EQ(s.Top(), 7);
    EXPECT_FALSE(s.VScroll(ui::SB_ENDSCROLL, 0));

    // The horizontal position runs from 0 to 4 here. A request that cannot change it returns
    // false, as line up at 0 and page down at 4 do. Thumb positions past the range clamp to 4.
    EXPECT_FALSE(s.HScroll(ui::SB_LINEUP, 0));  // already at 0
    EXPECT_TRUE(s.HScroll(ui::SB_BOTTOM, 0));
    EXPECT_EQ(s.HPos(), 4);
    EXPECT_FALSE(s.HScroll(ui::SB_PAGEDOWN, 0));
    EXPECT_TRUE(s.HScroll(ui::SB_THUMBTRACK, 2));
    EXPECT_EQ(s.HPos(), 2);
    EXPECT_TRUE(s.HScroll(ui::SB_THUMBPOSITION, 99));
    EXPECT_EQ(s.HPos(), 4);
}

TEST(OutputLines, ClearReusesTheTextFromItsStart)
{
    base::OutputLines s(10, 100);
    s.AddLine("eins");
    s.AddLine("zwei");
    // Clear resets the lines, the bytes used and the top. The next line is written from the start
    // of the text block again.
    s.Clear();
    EXPECT_EQ(s.LineCount(), 0);
    EXPECT_EQ(s.BytesUsed(), 0);
    EXPECT_EQ(s.Top(), 0);
    s.AddLine("drei");
    EXPECT_EQ(LinesOf(s), std::vector<std::string>{"drei"});
}

TEST(OutputLines, CommandsOfTheWindow)
{
    ScriptedBoxes boxes;
    base::ResetMessageGlobals();
    COutputWnd w(100, 1000);
    w.AddLine("a");
    for (int i = 0; i < 3; ++i)
        boxes.Expect("Geht leider noch nicht !", ui::IDOK);
    for (int id : {base::kOutputCmdPrintBuffer, base::kOutputCmdClearPrevious, base::kOutputCmdHelp})
        w.OnCommand(id);
    EXPECT_EQ(w.Lines().LineCount(), 1);
    w.OnCommand(base::kOutputCmdClearAll);
    EXPECT_EQ(w.Lines().LineCount(), 0);
    boxes.Verify();
}

}  // namespace
