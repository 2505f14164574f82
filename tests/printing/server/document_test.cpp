// The print server's document: the string pool, the table layout, lines and
// pages, the text file and the page break with its repeated head.
#include <gtest/gtest.h>

#include <string>

#include "base/language/language.h"
#include "base/strings/cstr.h"
#include "platform/files/file.h"
#include "printing/server/druckserver.h"
#include "server_support.h"
#include "support/scripted_boxes.h"
#include "support/tempdir.h"
#include "ui/boxes/message_box.h"

using server_test::Lines;
using server_test::Rig;
using server_test::Texts;

// The pool numbers a text by its offset shifted right by one. "abc" with its NUL fills offsets 2
// to 5, so "ab" starts at 6 and gets 3. "ab" with its NUL ends at 8, so "xyz" starts at the odd
// offset 9 and gets 9 >> 1 = 4. GetString(4) must then find the text at 9, not the NUL at 8.
TEST(DruckServerPool, NumbersFollowOffsetsAndOddOffsetsAreFoundAgain)
{
    MU_CDruckServer s;
    // The empty text is number 0, and the first stored text starts at offset 2, so it is number 1.
    EXPECT_EQ(s.GetStringNr(""), 0u);
    EXPECT_EQ(s.GetStringNr("abc"), 1u);  // offset 2
    EXPECT_EQ(s.GetStringNr("ab"), 3u);   // offset 6
    EXPECT_EQ(s.GetStringNr("xyz"), 4u);  // offset 9: odd, after "ab"'s NUL
    EXPECT_EQ(s.GetString(1), "abc");
    EXPECT_EQ(s.GetString(3), "ab");
    EXPECT_EQ(s.GetString(4), "xyz");
    EXPECT_EQ(s.GetString(0), "");
}

TEST(DruckServerPool, ATextThatDoesNotFitStartsABlockAtOffsetZero)
{
    MU_CDruckServer s;
    const std::string big(16000, 'a');
    // 16000 characters from offset 2 give number 1; with the NUL they end before offset 16003.
    EXPECT_EQ(s.GetStringNr(big), 1u);
    // 2 + 16001 = 16003; 16003 + 380 reaches 16383 < 16384 and fits, one more does not.
    const uint32_t fits = s.GetStringNr(std::string(380, 'b'));
    // The run fits the first block exactly: 16003 + 380 characters + NUL = 16384, and its number
    // is 16003 >> 1 = 8001.
    EXPECT_EQ(fits, 16003u >> 1);
    EXPECT_EQ(s.GetString(fits), std::string(380, 'b'));
    EXPECT_EQ(s.PoolBlocks(), 1);
    const uint32_t next = s.GetStringNr("c");
    // "c" starts a second block at offset 0. A block of 16384 bytes spans 8192 numbers, so block 1
    // starts at 1 << 13.
    EXPECT_EQ(next, 1u << 13);
    EXPECT_EQ(s.PoolBlocks(), 2);
    EXPECT_EQ(s.GetString(next), "c");
    // Opening a new block leaves the first block's texts readable.
    EXPECT_EQ(s.GetString(1), big);
}

TEST(DruckServerPool, FiveHundredTwelveFullBlocksGiveNumberZero)
{
    MU_CDruckServer s;
    const std::string full(printing::kMaxPoolText, 'x');
    for (int b = 0; b < printing::kPoolBlocks; ++b) {
        const uint32_t n = s.GetStringNr(full);
        // Each full text needs a block of its own. Only block 0 starts at offset 2; every later
        // block starts at offset 0, so its number is the block index shifted left by 13.
        ASSERT_EQ(n, b == 0 ? 1u : static_cast<uint32_t>(b) << 13) << b;
    }
    EXPECT_EQ(s.PoolBlocks(), printing::kPoolBlocks);
    {
        // The first text lost is reported, naming the page; the next ones are counted.
        CStr1000 message;
        LoadTextSubst(message, printing::kPoolFullText, "1");
        ScriptedBoxes boxes;
        // The scripted box must show exactly this text, answered with IDOK; the second lost text
        // raises no further box.
        boxes.Expect(message.GetText(), ui::IDOK);
        EXPECT_EQ(s.GetStringNr("more"), 0u);
        EXPECT_EQ(s.GetStringNr("and more"), 0u);
        // Both lost texts are counted, although only the first was reported.
        EXPECT_EQ(s.PoolTextsLost(), 2u);
    }
    // The last of the 512 blocks (index 511) still reads back after the failures.
    EXPECT_EQ(s.GetString((511u << 13)), full);
    // Clearing drops every block and the loss counter, so numbering starts again at 1.
    s.ClearDocument();
    EXPECT_EQ(s.PoolBlocks(), 0);
    EXPECT_EQ(s.PoolTextsLost(), 0u);
    EXPECT_EQ(s.GetStringNr("again"), 1u);
}

// What the pool can still take, text after text, agrees with what it stores.
TEST(DruckServerPool, PoolTakesForeseesWhatGetStringNrStores)
{
    MU_CDruckServer s;
    // PoolTakes takes a list of text lengths and answers without storing anything.
    EXPECT_TRUE(s.PoolTakes({printing::kMaxPoolText, 100}));
    const std::string full(printing::kMaxPoolText, 'x');
    for (int b = 0; b < printing::kPoolBlocks - 1; ++b)
        s.GetStringNr(full);
    // 511 full blocks: one more block of 16,384 bytes, each text with its NUL
    // ending before the block's last byte.
    EXPECT_TRUE(s.PoolTakes({16381}));
    // 8000 + 1 and 8382 + 1 bytes make exactly 16384; one more character in the second text is one
    // byte too many.
    EXPECT_TRUE(s.PoolTakes({8000, 8382}));
    EXPECT_FALSE(s.PoolTakes({8000, 8383}));
    // Empty texts add nothing, because the empty text is number 0 and takes no room.
    EXPECT_TRUE(s.PoolTakes({0, 8000, 0, 8382}));
    // 212 texts of 76 bytes take 16,324 bytes of the last block.
    EXPECT_TRUE(s.PoolTakesRun(212, 76, 59));
    EXPECT_FALSE(s.PoolTakesRun(212, 76, 60));
    EXPECT_FALSE(s.PoolTakesRun(213, 76, 0));
    // 16000 + 1 bytes leave 383 bytes, which is room for one text of 382 characters with its NUL.
    s.GetStringNr(std::string(16000, 'y'));
    EXPECT_TRUE(s.PoolTakes({382}));
    EXPECT_FALSE(s.PoolTakes({383}));
    EXPECT_NE(s.GetStringNr(std::string(382, 'z')), 0u);
    // With all 512 blocks used and the last one full, not even one character fits.
    EXPECT_FALSE(s.PoolTakes({1}));
    // Neither the forecasts nor the stores above lost a text.
    EXPECT_EQ(s.PoolTextsLost(), 0u);
}

// A text longer than a block is cut to what a block holds, never written past
// its end, and the texts after it are unharmed.
TEST(DruckServerPool, ATextOfABlockOrMoreIsCutNotWrittenPastTheBlock)
{
    // Lengths just below, at and above a block, plus one far beyond it.
    for (size_t length : {size_t(16381), size_t(16382), size_t(16384), size_t(40000)}) {
        MU_CDruckServer s;
        s.GetStringNr("first");
        const uint32_t n = s.GetStringNr(std::string(length, 'q'));
        ASSERT_NE(n, 0u) << length;
        // The stored text is as long as the input, or kMaxPoolText if the input is longer.
        EXPECT_EQ(s.GetString(n).size(), std::min<size_t>(length, printing::kMaxPoolText)) << length;
        // Only a text longer than kMaxPoolText counts as cut.
        EXPECT_EQ(s.PoolTextsCut(), length > printing::kMaxPoolText ? 1u : 0u);
        const uint32_t after = s.GetStringNr("after");
        EXPECT_EQ(s.GetString(after), "after");
        // The text stored before the long one is still intact.
        EXPECT_EQ(s.GetString(1), "first");
    }
}

TEST(DruckServerPool, NumbersThatNameNoStoredTextGiveAnEmptyText)
{
    MU_CDruckServer s;
    // With no block, every number but 0 names nothing.
    EXPECT_EQ(s.GetString(1), "");  // no block yet
    s.GetStringNr("abc");
    // These numbers point past "abc" in block 0, into blocks never allocated (1 << 13 and 511 <<
    // 13), or past the last block (0x400000 is 512 << 13).
    for (uint32_t bad : {3u, 100u, 0x1FFFu, 1u << 13, (511u << 13) | 5u, 0x400000u, 0xFFFFFFFFu})
        EXPECT_EQ(s.GetString(bad), "") << bad;
}

// A pool block the memory manager cannot give is reported by it, with the
// pool's call code; the text is stored as the empty text and the pool goes on
// with the blocks it has.
TEST(DruckServerPool, ABlockThatCannotBeHadIsReportedAndTheTextPrintsEmpty)
{
    base::MemLimits limits;
    // A reserve of 1 MiB, committed in 256 KiB steps, runs out long before 100 full blocks.
    limits.reserved = 1 << 20;
    limits.defaultFirstCommit = limits.minSize = 256 * 1024;
    limits.reserveStep = limits.commitStep = 256 * 1024;
    base::ScopedMemManager mm(limits);
    ScriptedBoxes boxes;
    // Every box is answered with IDOK so the test runs on unattended.
    boxes.SetUnexpectedAnswer(ui::IDOK);
    MU_CDruckServer s;
    const std::string full(printing::kMaxPoolText, 'p');
    uint32_t last = 1;
    int stored = 0;
    // The loop stops at the first text that gets 0, the number of the failed block.
    for (int i = 0; i < 100 && last != 0; ++i) {
        last = s.GetStringNr(full);
        stored += last != 0;
    }
    ASSERT_EQ(last, 0u);
    EXPECT_GT(stored, 0);
    EXPECT_LT(stored, 100);
    // The failed block is not counted among the pool's blocks.
    EXPECT_EQ(s.PoolBlocks(), stored);
    bool named = false;
    for (const auto& box : boxes.backend().Boxes())
        named |= box.text.find("50701") != std::string::npos;
    EXPECT_TRUE(named) << (boxes.backend().Boxes().empty() ? "no box" : boxes.backend().Boxes()[0].text);
    // The last block that was had, index stored - 1, still holds its full text.
    EXPECT_EQ(s.GetString(static_cast<uint32_t>(stored - 1) << 13).size(), full.size());
    s.ClearDocument();
    // The recorded boxes are dropped so they do not reach later checks.
    boxes.backend().Clear();
}

TEST(DruckServerLayout, SeventyAndThirtyPercentOfAThousandAndOne)
{
    Rig r;
    // The table spans 100 to 1101, a width of 1001.
    r.server.left_[0] = 100;
    r.server.right_[1] = 1101;
    r.server.BeginRow(1);
    // AddColumn returns the full table width here, 1001, after both columns alike.
    EXPECT_EQ(r.server.AddColumn(70, 0), 1001);
    EXPECT_EQ(r.server.AddColumn(30, 0), 1001);
    const LineRec* l = r.server.CurrentLine();
    ASSERT_EQ(l->cellCount, 2);
    EXPECT_EQ(l->cells[0].x, 100);
    // 70% of 1001 is 700.7, kept as 700.
    EXPECT_EQ(l->cells[0].width, 700);
    EXPECT_EQ(l->cells[1].x, 800);
    // The second column starts at 800 and its width is 301, not the 300 that 30% gives, so it ends
    // at the right edge, 1101.
    EXPECT_EQ(l->cells[1].width, 301);
}

TEST(DruckServerLayout, FixedWidthsAreCutAtTheRightEdge)
{
    Rig r;
    r.server.left_[0] = 100;
    r.server.right_[1] = 1100;
    r.server.BeginRow(1);
    r.server.AddColumn(0, 0);
    LineRec* l = r.server.CurrentLine();
    // The cell's width is fixed after AddColumn has placed it.
    l->cells[0].fixedWidth = 600;
    r.server.AddColumn(0, 0);
    l->cells[1].fixedWidth = 700;
    // 600 + 700 fixed exceeds the 1000 available, so a 50% column finds no free width and
    // AddColumn returns 0.
    EXPECT_EQ(r.server.AddColumn(50, 0), 0);  // no free width left
    EXPECT_EQ(l->cells[0].width, 600);
    EXPECT_EQ(l->cells[1].x, 700);
    // The second fixed cell starts at 100 + 600 = 700; 700 wide, it would end at 1400, so it is
    // cut to 400.
    EXPECT_EQ(l->cells[1].width, 400);  // ends at 1100
    EXPECT_EQ(l->cells[2].x, 1100);
    // The third cell sits at the right edge with zero width.
    EXPECT_EQ(l->cells[2].width, 0);
}

TEST(DruckServerLayout, ALineTakesTwoHundredFiftyFiveCellsAndNoMore)
{
    Rig r;
    r.server.BeginRow(1);
    for (int i = 0; i < 255; ++i)
        ASSERT_NE(r.server.AddColumn(0, 0), -1);
    const LineRec* l = r.server.CurrentLine();
    EXPECT_EQ(l->cellCount, 255);
    // The 256th column is refused with 0, not -1, and the line keeps 255 cells.
    EXPECT_EQ(r.server.AddColumn(10, 0), 0);
    EXPECT_EQ(l->cellCount, 255);
    // The next line copies all 255 cells.
    for (int i = 0; i < 256; ++i)
        r.server.PutText("t");
    EXPECT_EQ(r.server.CurrentLine()->cellCount, 255);
    // The new line copied all 255 cells, and its first cell already holds the 256th text.
    EXPECT_EQ(r.server.CurrentLine()->nextCell, 1);
}

TEST(DruckServerDocument, AnEmptyLineIsReused)
{
    Rig r;
    r.server.BeginRow(1);
    r.server.AddColumn(100, 0);
    r.server.PutText("a");
    r.server.NewLine(false);
    const LineRec* empty = r.server.CurrentLine();
    // NewLine on a line without texts returns that same line instead of adding one.
    r.server.NewLine(false);
    EXPECT_EQ(r.server.CurrentLine(), empty);
    r.server.PutText("b");
    // Only the line with "a" and the reused line exist.
    EXPECT_EQ(Lines(r.server.firstPage_).size(), 2u);
    EXPECT_EQ(Texts(r.server, empty)[0], "b");
}

TEST(DruckServerDocument, LinesCopyTheLayoutNotTheTextsOfTheirTemplate)
{
    Rig r;
    r.server.BeginRow(1);
    // The second AddColumn argument comes back as the cell's Align(), shown for the second cell
    // below.
    r.server.AddColumn(50, 1);
    r.server.AddColumn(50, 2);
    r.server.CurrentLine()->cells[1].SetBorder(2);
    r.server.PutText("a");
    r.server.PutText("b");
    // Two cells take "a" and "b"; "c" starts a second line built from the first.
    r.server.PutText("c");
    const auto lines = Lines(r.server.firstPage_);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1]->templ, lines[0]);
    EXPECT_EQ(lines[1]->cells[0].x, lines[0]->cells[0].x);
    EXPECT_EQ(lines[1]->cells[1].Border(), 2u);
    EXPECT_EQ(lines[1]->cells[1].Align(), 2u);
    // The template's texts are not copied; the second cell of the new line is empty.
    EXPECT_EQ(Texts(r.server, lines[1]), (std::vector<std::string>{"c", ""}));
    // The new line sits 45 below its template, the height of a one-line row here.
    EXPECT_EQ(lines[1]->top, lines[0]->top - 45);
}

TEST(DruckServerDocument, ThreeTextsIntoTwoCellsOfTheTextFile)
{
    kvtest::TempDir dir;
    const std::string path = dir / "out.txt";
    Rig r;
    r.server.textFile_.handle =
        platform::CreateFile(path, platform::kFileWrite, 0, platform::kCreateAlways, platform::kAttrNormal);
    ASSERT_TRUE(r.server.textFile_.Open());
    // Each cell is written to the text file with a tab after it, and a line ends with CR LF.
    r.server.lineStart_ = 1;
    r.server.BeginRow(1);
    r.server.AddColumn(50, 0);
    r.server.AddColumn(50, 0);
    r.server.PutText("a");
    r.server.PutText("b");
    // The control character \x01 is written as a space, giving "c " in the file.
    r.server.PutText("c\x01");
    // One page has room for both lines, so no break happens.
    EXPECT_FALSE(r.server.PageBreakIfNeeded());
    platform::CloseFile(r.server.textFile_.handle);
    r.server.textFile_.handle = platform::kInvalidFileHandle;
    // The second line is still open, so it has no line end yet.
    EXPECT_EQ(kvtest::ReadFile(path), "a\tb\t\r\nc \t");
}

TEST(DruckServerDocument, PagesAreNumberedAndSelected)
{
    Rig r;
    r.server.NewPage("Titel");
    // A page with a title starts its body 90 below the page top.
    EXPECT_EQ(r.server.pos_[1], r.server.pageTop_[1] - 90);
    r.server.NewPage(nullptr);
    r.server.NewPage(nullptr);
    // Pages are numbered from 1, and each page also knows the page count.
    r.server.SelectPage(2);
    ASSERT_NE(r.server.currentPage_, nullptr);
    EXPECT_EQ(r.server.currentPage_->pageNumber, 2);
    EXPECT_EQ(r.server.currentPage_->pageCount, 3);
    // A number past the last page selects no page.
    r.server.SelectPage(4);
    EXPECT_EQ(r.server.currentPage_, nullptr);
    // The title stays with the first page, which later pages do not change.
    EXPECT_EQ(r.server.firstPage_->title, "Titel");
}

// Two head lines and body lines: the new page repeats both head lines and the
// first body line, which takes the next texts.
TEST(DruckServerDocument, PageBreakRepeatsTheHeadWithTheFirstBodyLine)
{
    Rig r;
    // Rows begun with 0 are head lines; rows begun with 1 are body lines.
    r.server.BeginRow(0);
    r.server.AddColumn(60, 0);
    r.server.AddColumn(40, 1);
    r.server.PutText("Name");
    r.server.PutText("Betrag");
    r.server.PutText("Kunde");
    r.server.PutText("Summe");
    r.server.BeginRow(1);
    r.server.AddColumn(60, 0);
    r.server.AddColumn(40, 1);
    int rows = 0;
    bool broke = false;
    // The check comes before each row's texts, so after a break the row's texts land on the new
    // page; 1000 rows bound the loop.
    while (!broke && rows < 1000) {
        broke = r.server.PageBreakIfNeeded();
        r.server.PutText(std::string("z").append(std::to_string(rows)));
        r.server.PutText("1");
        ++rows;
    }
    ASSERT_TRUE(broke);
    EXPECT_EQ(r.server.PageCount(), 2);
    const auto lines = Lines(r.server.currentPage_);
    // The new page holds the two repeated head lines and the first body line, which took the row
    // written after the break.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(Texts(r.server, lines[0]), (std::vector<std::string>{"Name", "Betrag"}));
    EXPECT_EQ(Texts(r.server, lines[1]), (std::vector<std::string>{"Kunde", "Summe"}));
    EXPECT_EQ(lines[2]->body, 1);
    EXPECT_EQ(Texts(r.server, lines[2]),
              (std::vector<std::string>{std::string("z").append(std::to_string(rows - 1)), "1"}));
    // The repeated head keeps the top it had on the first page.
    EXPECT_EQ(lines[0]->top, Lines(r.server.firstPage_)[0]->top);
    // The next row goes below the repeated lines.
    r.server.PutText("x");
    EXPECT_EQ(Lines(r.server.currentPage_).size(), 4u);
}

TEST(DruckServerDocument, PageBreakClosesABorderedTableWithARuleOnItsOwnPage)
{
    Rig r;
    r.server.BeginRow(1);
    r.server.AddColumn(100, 0);
    r.server.CurrentLine()->cells[0].SetBorder(1);
    // A top rule above the bordered cells, added with false.
    r.server.AddTopRule(false);
    bool broke = false;
    for (int i = 0; i < 1000 && !broke; ++i) {
        broke = r.server.PageBreakIfNeeded();
        r.server.PutText("row");
    }
    ASSERT_TRUE(broke);
    EXPECT_EQ(r.server.PageCount(), 2);
    // The first page ends with a rule line of kind 5.
    EXPECT_EQ(Lines(r.server.firstPage_).back()->RuleKind(), 5u);
    const auto second = Lines(r.server.currentPage_);
    ASSERT_GE(second.size(), 2u);
    // The second page opens with a rule line of kind 3 before its rows.
    EXPECT_EQ(second[0]->RuleKind(), 3u);
}

TEST(DruckServerMetrics, PortraitAndLandscape)
{
    auto& s = printing::ServerEinstellungen();
    struct Case {
        bool landscape;
        int top[3], bottom[3], left[3], right[3], addressX, addressY;
    };
    const Case cases[] = {
        {false, {2870, 2820, 2970}, {-60, -70, -80}, {141, 153, 133}, {2101, 2100, 2102}, 1195, 2520},
        {true, {2970, 2930, 2970}, {-90, -90, -90}, {49, 40, 40}, {2099, 2099, 2099}, 1195, 2520},
    };
    for (const Case& c : cases) {
        MU_CDruckServer server;
        // The settings are reset for each case, so neither the earlier case nor other tests leak
        // into it.
        printing::ResetServerEinstellungen();
        s.TP1 = 100, s.TP2 = 150, s.TL = 40, s.HO = 60, s.BP2 = 70, s.BP3 = 80, s.BL = 90;
        s.SP1 = 1, s.SP2 = 2, s.SP3 = 3, s.XP1 = 10, s.XP2 = 21, s.SL = 10, s.XL = 9;
        s.AW = 1, s.AX = 5, s.AY = 50;
        server.ComputeMetrics(2970, 2100, c.landscape);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(server.pageTop_[i], c.top[i]) << c.landscape << i;
            EXPECT_EQ(server.bottom_[i], c.bottom[i]) << c.landscape << i;
            EXPECT_EQ(server.left_[i], c.left[i]) << c.landscape << i;
            EXPECT_EQ(server.right_[i], c.right[i]) << c.landscape << i;
        }
        EXPECT_EQ(server.addressX_, c.addressX);
        EXPECT_EQ(server.addressY_, c.addressY);
        server.topOffset_[0] = 7, server.topOffset_[1] = 8, server.topOffset_[2] = 9;
        server.SetPositions();
        // pos_[0] takes topOffset_[1] and also subtracts HO (60); pos_[1] takes topOffset_[0];
        // pos_[2] takes topOffset_[2].
        EXPECT_EQ(server.pos_[0], c.top[0] - 8 - 60);
        EXPECT_EQ(server.pos_[1], c.top[1] - 7);
        EXPECT_EQ(server.pos_[2], c.top[2] - 9);
    }
    // The defaults are put back for later tests.
    printing::ResetServerEinstellungen();
}

TEST(DruckServerDocument, AWrappedCellGrowsItsLineByTheMeasuredText)
{
    Rig r;
    r.server.left_[0] = 100;
    r.server.right_[1] = 400;
    r.server.BeginRow(1);
    // The cell spans the whole 300 from 100 to 400, and alignment 4 lets the text wrap.
    r.server.AddColumn(100, 4);
    const int before = r.server.pos_[1];
    r.server.PutText("ein Text der in dieser schmalen Zelle mehrere Zeilen braucht");
    const LineRec* l = r.server.CurrentLine();
    EXPECT_GT(l->height, 45);
    EXPECT_LT(r.server.pos_[1], before - 45);
    // The next position is the line's baseline less its height, moved by 7 - 4.
    EXPECT_EQ(r.server.pos_[1], l->baseline - l->height + 7 - 4);
}
