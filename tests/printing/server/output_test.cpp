// The print server's output on the recording device: the table with its rules,
// page numbers, the TAB part, inline barcodes, the special pages, raw printer
// data and the hex dump.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/language/language.h"
#include "base/strings/cp850.h"
#include "base/strings/cstr.h"
#include "printing/druck/druck.h"
#include "printing/server/druckserver.h"
#include "server_support.h"
#include "support/scripted_boxes.h"
#include "ui/boxes/message_box.h"

using server_test::Lines;
using server_test::Rig;
using server_test::Texts;

namespace {

// A server whose document is built by the test.
class TestServer : public MU_CDruckServer {
public:
    // Run by BuildDocument with the server itself, so each test adds its pages, rows, rules and
    // texts through the server's own calls; when empty, BuildDocument does nothing.
    std::function<void(TestServer&)> build;
    // The page manager reaches this while the job begins, so whatever build adds counts toward the
    // last page that Begin reports; the number argument is ignored.
    void BuildDocument(uint16_t) override
    {
        if (build)
            build(*this);
    }
};

// Runs a job on the recording device as the print manager does and answers
// the calls of the given page (all pages for 0).
struct OutputJob {
    // The values set here are the ones the expected coordinates rest on: every font 30 pixels high
    // (15 wide per character), pen 2 five pixels wide and rows 45 pixels high.
    OutputJob()
    {
        // Settings are reset before the surface and device exist, so a value left by an earlier
        // test cannot shape this job.
        printing::ResetServerEinstellungen();
        auto surface = std::make_unique<ui::RecordingSurface>(server_test::TenthMillimetrePage());
        // rec does not own the surface; the device takes it over on the next line, and rec stays
        // usable only as long as device holds it.
        rec = surface.get();
        device = std::make_unique<ui::PrintDevice>(std::move(surface));
        for (auto& f : server.fonts_)
            f.height = -30;
        server.pens_[2].width = 5;
        server.lineHeight_ = 45;
        // Hands the server to the print manager; SetPrintJob answers the job it held before, as
        // the reentry test shows when it detaches the server again.
        druck.SetPrintJob(&server);
    }
    // Resetting again keeps changes a test makes to the shared settings, such as FX and FY in the
    // character box test, out of the next test.
    ~OutputJob() { printing::ResetServerEinstellungen(); }
    // Must be called after build is set: OnBeginPrinting builds the document through BuildDocument
    // and fixes the last page in info.
    void Begin()
    {
        device->StartDoc("t");
        device->SetTenthMillimetreYUp();
        druck.OnBeginPrinting(*device, info);
    }
    // Prints page n (all pages for 0) between a StartPage and an EndPage of its own and hands back
    // what was recorded in between; result receives OnPrint's answer, which is false for raw label
    // pages.
    std::vector<std::string> Page(unsigned n, bool* result = nullptr)
    {
        rec->Clear();
        device->StartPage();
        // The y-up tenth-millimetre mapping is set again on each page, after StartPage, so every
        // page's coordinates are counted the same way.
        device->SetTenthMillimetreYUp();
        info.nCurPage_ = n;
        const bool r = druck.OnPrint(*device, info);
        if (result)
            *result = r;
        device->EndPage();
        std::vector<std::string> calls = rec->Calls();
        // The first and last entries are the page start and end recorded around the page, so a
        // page with nothing drawn gives an empty list, as the first test expects.
        calls.pop_back();            // end-page
        calls.erase(calls.begin());  // begin-page
        return calls;
    }
    // The calls of one kind ("line", "text", "rect", "raw").
    static std::vector<std::string> Only(const std::vector<std::string>& calls, const std::string& kind)
    {
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (c.rfind(kind + " ", 0) == 0 || c == kind)
                out.push_back(c);
        return out;
    }
    // The texts drawn, without the empty ones.
    static std::vector<std::string> Texts(const std::vector<std::string>& calls)
    {
        std::vector<std::string> out;
        for (const auto& c : Only(calls, "text"))
            if (c.find(" \"\" ") == std::string::npos)
                out.push_back(c);
        return out;
    }
    CDruck druck;
    CPrintInfo info;
    TestServer server;
    // Recording surface owned by device; cleared at the start of each Page.
    ui::RecordingSurface* rec = nullptr;
    std::unique_ptr<ui::PrintDevice> device;
};

// Lines as "x1,y1-x2,y2" (device pixels), "/w" with the pen's width when it
// is not 1, joined by blanks.
std::string Compact(const std::vector<std::string>& lines)
{
    std::string out;
    for (const auto& l : lines) {
        std::string c = l.substr(5, l.find(' ', 5) - 5);
        const size_t pen = l.find("pen=000000/");
        const std::string width = l.substr(pen + 11, l.find('/', pen + 11) - pen - 11);
        if (width != "1")
            c += "/w" + width;
        out += (out.empty() ? "" : " ") + c;
    }
    return out;
}

}  // namespace

// Three NewPage calls give a last page of 3, and the page measures 2970 by 2100 in tenth
// millimetres, with no printer offset.
TEST(DruckServerOutput, BeginJobBuildsTheDocumentAndSetsTheLastPage)
{
    OutputJob job;
    job.server.build = [](TestServer& s) {
        s.NewPage("Eins");
        s.NewPage(nullptr);
        s.NewPage(nullptr);
    };
    job.Begin();
    EXPECT_EQ(job.info.GetMaxPage(), 3u);
    EXPECT_EQ(job.server.H_, 2970);
    EXPECT_EQ(job.server.W_, 2100);
    EXPECT_EQ(job.server.printerOffsetX_, 0);
    const auto calls = job.Page(1);
    ASSERT_EQ(calls.size(), 0u);  // a title alone: the page has no lines
}

// Re-entry while a callback runs: the callbacks do nothing (the page answers
// TRUE). A print manager without a job prints empty pages.
TEST(DruckServerOutput, TheEntryPointsRefuseReentryAndAManagerWithoutAJobPrintsEmptyPages)
{
    // The build hook calls both callbacks while the outer begin is still running; built staying 1
    // shows the inner begin built nothing again.
    OutputJob job;
    int built = 0;
    job.server.build = [&](TestServer& s) {
        ++built;
        s.NewPage(nullptr);
        CPrintInfo inner;
        s.BeginPrintingCallback(*s.pDC_, inner, {});
        EXPECT_TRUE(s.PrintPageCallback(*s.pDC_, inner));
    };
    job.Begin();
    EXPECT_EQ(built, 1);
    // The busy flag the entry points set for reentry is back to 0 once Begin has returned.
    EXPECT_EQ(printing::ServerEinstellungen().busy, 0);
    // A manager that was never given a job: its begin does nothing and its page answers true
    // without reaching any build hook.
    CDruck without;
    CPrintInfo other;
    without.OnBeginPrinting(*job.device, other);
    EXPECT_TRUE(without.OnPrint(*job.device, other));
    EXPECT_EQ(built, 1);
    EXPECT_EQ(job.druck.SetPrintJob(nullptr), &job.server);
}

// Each of the five pages holds one row with "&s" for the page number and "&z" for the page count;
// only the first "&s" is replaced, so the trailing one prints as written.
TEST(DruckServerOutput, PageNumberAndCountOnPageTwoOfFive)
{
    OutputJob job;
    job.server.build = [](TestServer& s) {
        for (int p = 0; p < 5; ++p) {
            s.NewPage(nullptr);
            s.BeginRow(1);
            s.AddColumn(100, 0);
            s.PutText("Seite &s von &z, &s");
        }
    };
    job.Begin();
    const auto texts = OutputJob::Only(job.Page(2), "text");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("\"Seite 2 von 5, &s\""), std::string::npos) << texts[0];
}

// A tab splits the cell's text: the part before it starts at the cell's left edge plus 10 pixels,
// the part after it ends at the right edge minus 5, so "rechts" (90 pixels) starts at 2099 - 5 -
// 90 = 2004.
TEST(DruckServerOutput, TheTextAfterATabIsRightAlignedInsideTheCell)
{
    OutputJob job;
    job.server.build = [](TestServer& s) {
        s.BeginRow(1);
        s.AddColumn(100, 0);
        s.PutText("links\trechts");
    };
    job.Begin();
    const auto texts = OutputJob::Only(job.Page(1), "text");
    ASSERT_EQ(texts.size(), 2u);
    // Cell 130..2099, baseline 2970 - (2970 - 5) = 5 pixels from the top.
    EXPECT_EQ(texts[0].substr(0, 23), "text 140,5 \"links\" font") << texts[0];
    // "rechts" is 6 x 15 pixels wide and ends 5 inside the right edge (2099 - 5).
    EXPECT_EQ(texts[1].substr(0, 24), "text 2004,5 \"rechts\" fon") << texts[1];
}

// Two bordered cells (100..500..1100 device pixels) above and below each rule
// kind; the lines drawn, worked out by hand from the rule geometry: the first
// row from 0 to 45, the rule line below it (22, 33, 13 or 45 high), the second
// row below that.
TEST(DruckServerOutput, RuleKinds)
{
    struct Case {
        const char* name;
        std::function<void(MU_CDruckServer&)> rule;
        unsigned border;
        bool openSecond;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"single", [](MU_CDruckServer& s) { s.AddRule(0, 0); }, 1, false,
         "100,0-100,45 500,0-500,45 1100,0-1100,45 100,45-100,54 500,45-500,54 "
         "1100,45-1100,54 100,54-100,67 500,54-500,67 1100,54-1100,67 100,54-1100,54 "
         "100,67-100,112 500,67-500,112 1100,67-1100,112"},
        {"double", [](MU_CDruckServer& s) { s.AddRule(1, 0); }, 1, false,
         "100,0-100,45 500,0-500,45 1100,0-1100,45 100,45-100,57 500,45-500,57 "
         "1100,45-1100,57 100,66-100,78 500,66-500,78 1100,66-1100,78 100,57-100,66 "
         "500,57-500,66 100,57-500,57 500,57-1100,57 100,66-500,66 500,66-1100,66 "
         "100,57-100,66 1100,57-1100,66 100,78-100,123 500,78-500,123 1100,78-1100,123"},
        {"thick", [](MU_CDruckServer& s) { s.AddRule(2, 0); }, 1, false,
         "100,0-100,45 500,0-500,45 1100,0-1100,45 100,45-100,51 500,45-500,51 "
         "1100,45-1100,51 100,51-100,58 500,51-500,58 1100,51-1100,58 100,51-1100,51/w5 "
         "100,58-100,103 500,58-500,103 1100,58-1100,103"},
        {"top", [](MU_CDruckServer& s) { s.AddTopRule(false); }, 1, false,
         "100,0-100,45 500,0-500,45 1100,0-1100,45 100,67-1100,67 100,67-100,90 "
         "500,67-500,90 1100,67-1100,90 100,90-100,135 500,90-500,135 1100,90-1100,135"},
        {"doubleTop", [](MU_CDruckServer& s) { s.AddTopRule(true); }, 2, false,
         "100,0-100,45 109,0-109,45 500,0-500,45 509,0-509,45 1100,0-1100,45 "
         "1109,0-1109,45 100,63-1109,63 109,72-500,72 509,72-1100,72 100,72-100,90 "
         "109,72-109,90 500,72-500,90 509,72-509,90 1100,72-1100,90 1109,72-1109,90 "
         "100,63-100,72 1109,63-1109,72 100,90-100,135 109,90-109,135 500,90-500,135 "
         "509,90-509,135 1100,90-1100,135 1109,90-1109,135"},
        {"bottom", [](MU_CDruckServer& s) { s.AddBottomRule(false); }, 1, false,
         "100,0-100,45 500,0-500,45 1100,0-1100,45 100,67-1100,67 100,67-100,45 "
         "500,67-500,45 1100,67-1100,45 100,90-100,135 500,90-500,135 1100,90-1100,135"},
        {"doubleBottom", [](MU_CDruckServer& s) { s.AddBottomRule(true); }, 2, false,
         "100,0-100,45 109,0-109,45 500,0-500,45 509,0-509,45 1100,0-1100,45 "
         "1109,0-1109,45 100,72-1109,72 109,63-500,63 509,63-1100,63 100,63-100,45 "
         "109,63-109,45 500,63-500,45 509,63-509,45 1100,63-1100,45 1109,63-1109,45 "
         "100,63-100,72 1109,63-1109,72 100,90-100,135 109,90-109,135 500,90-500,135 "
         "509,90-509,135 1100,90-1100,135 1109,90-1109,135"},
        {"singleOpen", [](MU_CDruckServer& s) { s.AddRule(0, 0); }, 1, true,
         "100,0-100,45 500,0-500,45 1100,0-1100,45 100,45-100,54 500,45-500,54 "
         "1100,45-1100,54 100,54-100,67 500,54-500,67 1100,54-1100,67 100,54-500,54 "
         "100,67-100,112 500,67-500,112 1100,67-1100,112"},
        {"singleOpenKept", [](MU_CDruckServer& s) { s.AddRule(0, 1); }, 1, true,
         "100,0-100,45 500,0-500,45 1100,0-1100,45 100,45-100,54 500,45-500,54 "
         "1100,45-1100,54 100,54-100,67 500,54-500,67 1100,54-1100,67 100,54-1100,54 "
         "100,67-100,112 500,67-500,112 1100,67-1100,112"},
        {"doubleOpen", [](MU_CDruckServer& s) { s.AddRule(1, 0); }, 1, true,
         "100,0-100,45 500,0-500,45 1100,0-1100,45 100,45-100,57 500,45-500,57 "
         "1100,45-1100,57 100,66-100,78 500,66-500,78 1100,66-1100,78 100,57-100,66 "
         "500,57-500,66 100,57-500,57 500,57-500,66 100,66-500,66 500,57-500,66 "
         "100,57-100,66 1100,57-1100,66 100,78-100,123 500,78-500,123 1100,78-1100,123"},
        {"singleDoubleBorders", [](MU_CDruckServer& s) { s.AddRule(0, 0); }, 2, false,
         "100,0-100,45 109,0-109,45 500,0-500,45 509,0-509,45 1100,0-1100,45 "
         "1109,0-1109,45 100,45-100,54 109,45-109,54 500,45-500,54 509,45-509,54 "
         "1100,45-1100,54 1109,45-1109,54 100,54-100,67 109,54-109,67 500,54-500,67 "
         "509,54-509,67 1100,54-1100,67 1109,54-1109,67 109,54-1091,54 100,67-100,112 "
         "109,67-109,112 500,67-500,112 509,67-509,112 1100,67-1100,112 1109,67-1109,112"},
    };
    for (const Case& c : cases) {
        OutputJob job;
        job.server.build = [&](TestServer& s) {
            // With the table running from 100 to 1100, the two columns of 40 and 60 percent split
            // its 1000 pixels at 100 + 400 = 500.
            s.left_[0] = 100;
            s.right_[1] = 1100;
            s.BeginRow(1);
            s.AddColumn(40, 0);
            s.AddColumn(60, 0);
            for (int i = 0; i < 2; ++i) {
                // Border and open state are set on the row's cells before any text goes in, so the
                // first row is drawn with them.
                s.CurrentLine()->cells[i].SetBorder(c.border);
                s.CurrentLine()->cells[i].SetOpen(c.openSecond && i == 1);
            }
            // "a" and "b" fill the first row; after the rule, "c" and "d" fill the row that the
            // expected strings place below the rule's gap.
            s.PutText("a");
            s.PutText("b");
            c.rule(s);
            s.PutText("c");
            s.PutText("d");
        };
        job.Begin();
        EXPECT_EQ(Compact(OutputJob::Only(job.Page(1), "line")), c.expected) << c.name;
    }
}

namespace {

// Formats bytes as the recording shows raw printer data: "raw" followed by " XX" per byte, so
// "\x1B@" gives "raw 1B 40"; buf holds the three characters and the NUL.
std::string RawLine(std::string_view bytes)
{
    std::string line = "raw";
    char buf[4];
    for (unsigned char c : bytes) {
        std::snprintf(buf, sizeof buf, " %02X", c);
        line += buf;
    }
    return line;
}

}  // namespace

TEST(DruckServerOutput, SendRawEscapesAndConversions)
{
    struct Case {
        std::string text;
        bool translate;
        uint8_t mode;
        std::string bytes;
    };
    // With translation a caret gives ESC, a backslash with up to two hex digits gives that byte
    // ("\FFF" is FF then 'F'), a backslash before another character keeps that character, and a
    // trailing backslash stays; without it, mode 2 maps the umlauts to "[\]~{|}", mode 1 to code
    // page 850 with '?' for what it lacks, and mode 0 sends the bytes unchanged.
    const Case cases[] = {
        {"^E\\1B\\41\\X\\", true, 0,
         std::string("\x1B"
                     "E\x1B\x41X\\")},
        {"\\1", true, 0, std::string("\x01", 1)},
        {"\\1G\\FFF", true, 0,
         std::string("\x01G\xFF"
                     "F")},
        {"\\a\\\\\\^x", true, 0, "a\\^x"},
        {"\\", true, 0, "\\"},
        {"\xC4\xD6\xDC\xDF\xE4\xF6\xFC x^", false, 2, "[\\]~{|} x^"},
        {"\xC4\xE9\x80 a", false, 1, "\x8E\x82? a"},
        {"\xC4^\\41", false, 0, "\xC4^\\41"},
    };
    Rig r;
    EtikettDruckDaten labels{};
    // SendRaw reads the conversion mode through this global, so it points at the local settings
    // while the cases run and is cleared again afterwards.
    g_EtikettDruckDaten = &labels;
    r.device->StartDoc("raw");
    for (const Case& c : cases) {
        labels.SetConversionMode(c.mode);
        r.rec->Clear();
        // Each call must reach the device as exactly one raw entry holding all converted bytes.
        EXPECT_TRUE(r.server.SendRaw(c.text, *r.device, c.translate));
        ASSERT_EQ(r.rec->Calls().size(), 1u);
        EXPECT_EQ(r.rec->Calls()[0], RawLine(c.bytes)) << c.text;
    }
    g_EtikettDruckDaten = nullptr;
}

TEST(DruckServerOutput, RawLabelsGoToThePrinterConvertedAndEndNoPage)
{
    OutputJob job;
    EtikettDruckDaten settings{};
    settings.SetConversionMode(2);
    g_EtikettDruckDaten = &settings;
    job.server.build = [](TestServer& s) {
        PageRec* page = s.NewPage(nullptr);
        page->kind = 1011;
        auto* labels = new MU_AddressLabels;
        // The height of 5 and the record's two labels shape the expected output: label 0's filled
        // lines close up and two empty lines follow, and label 1 prints from "L2" to "L7".
        labels->count = 5;  // more than the record holds: the two it holds are printed
        labels->height = 5;
        // The init sequence goes out first, translated: "^@" becomes "1B 40".
        labels->initSequence = "^@";
        labels->labels.resize(2);
        labels->labels[0].lines[0] = "Herr";
        labels->labels[0].lines[2] = "Max M\xFCller";
        labels->labels[0].lines[3] = "Weg 1";
        labels->labels[0].lines[5] = "12345 Ort";
        for (int i = 0; i < 8; ++i)
            labels->labels[1].lines[i] = std::string("L").append(std::to_string(i));
        page->data = labels;
    };
    job.Begin();
    bool result = true;
    const auto calls = job.Page(1, &result);
    // A raw label page answers false to OnPrint and sends its data as raw entries only.
    EXPECT_FALSE(result);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "raw 1B 40");
    EXPECT_EQ(calls[1], RawLine("Herr\r\nMax M}ller\r\nWeg 1\r\n12345 Ort\r\n\r\n\r\n"
                                "L2\r\nL3\r\nL4\r\nL5\r\nL6\r\nL7\r\n"));
    g_EtikettDruckDaten = nullptr;
}

TEST(DruckServerOutput, RawLabelTextIsCutAtTwentyThousandCharacters)
{
    // Both a zero and a huge label height still cut the text at the limit, so neither height
    // decides the length.
    for (int32_t height : {0, 2'000'000'000}) {
        OutputJob job;
        job.server.build = [height](TestServer& s) {
            PageRec* page = s.NewPage(nullptr);
            page->kind = 1011;
            auto* labels = new MU_AddressLabels;
            labels->labels.resize(100);
            labels->count = 100;
            labels->height = height;
            for (auto& l : labels->labels)
                for (auto& line : l.lines)
                    line = std::string(100, 'x');
            page->data = labels;
        };
        job.Begin();
        const auto calls = job.Page(1);
        ASSERT_EQ(calls.size(), 1u);
        // A raw entry is "raw" plus three characters per byte, so (size - 3) / 3 is the byte count
        // sent.
        EXPECT_EQ((calls[0].size() - 3) / 3, printing::kRawLabelTextMax) << height;
    }
}

// One label 700 wide and 370 high at (100, 200) with 50 between lines.
TEST(DruckServerOutput, GraphicLabelsAreClippedToTheirLabel)
{
    OutputJob job;
    job.server.build = [](TestServer& s) {
        PageRec* page = s.NewPage(nullptr);
        page->kind = 1011;
        auto* labels = new MU_AddressLabels;
        labels->width = 700;
        labels->height = 370;
        labels->lineSpacing = 50;
        labels->count = 1;
        labels->labels.resize(1);
        labels->labels[0].x = 100;
        labels->labels[0].y = 200;
        labels->labels[0].lines[0] = "A";
        labels->labels[0].lines[2] = "C";
        page->data = labels;
    };
    job.Begin();
    const auto texts = OutputJob::Texts(job.Page(1));
    // Line 0, the gap of the empty line 1, line 2 (5 and 6 are drawn empty).
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].substr(0, 14), "text 100,200 \"") << texts[0];
    EXPECT_NE(texts[0].find("clip=100,200,765,550"), std::string::npos) << texts[0];
    EXPECT_EQ(texts[1].substr(0, 16), "text 100,300 \"C\"") << texts[1];
}

// The empty line a[1] between "Absender" and "Name" takes a full line in gap mode 0, half a line
// in mode 1 and nothing in mode 2; with spacing 40, mode 1 puts "Name" at 300 + 40 + 20 = 360.
TEST(DruckServerOutput, AddressBlockGapModes)
{
    for (uint8_t gap : {0, 1, 2}) {
        OutputJob job;
        job.server.build = [gap](TestServer& s) {
            PageRec* page = s.NewPage(nullptr);
            page->kind = 1010;
            auto* a = new MU_AddressForm;
            a->a[0] = "Absender";
            a->a[2] = "Name";
            a->gapMode = gap;
            a->lineSpacing = 40;
            a->x = 500;
            a->y = 300;
            page->data = a;
        };
        job.Begin();
        const auto texts = OutputJob::Texts(job.Page(1));
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0].substr(0, 23), "text 500,300 \"Absender\"");
        const int expectedY = 300 + 40 + (gap == 0 ? 40 : gap == 1 ? 20 : 0);
        EXPECT_EQ(texts[1].substr(0, texts[1].find(" font=")), "text 500," + std::to_string(expectedY) + " \"Name\"")
            << int(gap);
    }
}

TEST(DruckServerOutput, CharacterBoxFormDrawsBoxedCharacters)
{
    OutputJob job;
    // FX and FY shift every position on this form; the destructor resets them for the next test.
    printing::ServerEinstellungen().FX = 10;
    printing::ServerEinstellungen().FY = 20;
    job.server.build = [](TestServer& s) {
        PageRec* page = s.NewPage(nullptr);
        page->kind = 1000;
        auto* f = new MU_CharacterBoxForm;
        f->t[0] = "AB";
        f->t[1] = "1 2";
        // The amount 1234 is printed as "12,34" in the header and as the boxed characters 1, 2,
        // ',', 3 and 4, 50 pixels apart.
        f->amount = 1234;
        f->x1 = 100;
        f->y1 = 500;
        f->header = 1;
        f->hx = 50;
        f->hy = 100;
        page->data = f;
    };
    job.Begin();
    const auto texts = OutputJob::Texts(job.Page(1));
    std::vector<std::string> heads;
    for (const auto& t : texts)
        heads.push_back(t.substr(0, t.find(" font=")));
    // (a, b) is drawn at x = FX + a, y = H - FY - b: device y = FY + b.
    const std::vector<std::string> expected = {
        "text 110,520 \"A\"",  "text 160,520 \"B\"", "text 110,604 \"1\"", "text 160,604 \"2\"",
        "text 860,772 \"1\"",  "text 910,772 \"2\"", "text 960,772 \",\"", "text 1010,772 \"3\"",
        "text 1060,772 \"4\"", "text 60,120 \"AB\"", "text 60,200 \"12\"", "text 410,350 \"12,34\"",
    };
    EXPECT_EQ(heads, expected);
}

// Page kind 7 draws the test page's text; with watermark_ set, the watermark text follows on each
// page.
TEST(DruckServerOutput, FormKindsDrawTheTestPageAndTheWatermarkShowsOnEveryPage)
{
    OutputJob job;
    job.server.watermark_ = 1;
    job.server.build = [](TestServer& s) {
        s.NewPage(nullptr)->kind = 7;
        s.NewPage(nullptr);
    };
    job.Begin();
    const auto first = OutputJob::Only(job.Page(1), "text");
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].substr(0, first[0].find(" font=")), "text 854,0 \"Testseite f\xFCr Fomulardruck\"");
    const std::string mark = GetLanguageText(printing::kWatermarkText);
    EXPECT_NE(first[1].find("\"" + mark + "\""), std::string::npos) << first[1];
    // A table page after a form page draws the first page's form again.
    const auto second = OutputJob::Only(job.Page(2), "text");
    EXPECT_EQ(second.size(), 2u);
}

// topOffset_ moves the first row down to 100, and the text between \x01 and \x02 is drawn as a
// barcode once kControlChars is set on the cell.
TEST(DruckServerOutput, AnInlineBarcodeHangsBelowTheLineAndEndsEightyUnitsInside)
{
    OutputJob job;
    job.server.topOffset_[0] = 100;
    job.server.build = [](TestServer& s) {
        s.BeginRow(1);
        s.AddColumn(100, 0);
        s.PutText(
            "Nr. \x01"
            "12345\x02");
        s.CurrentLine()->cells[0].percent |= CellRec::kControlChars;
    };
    job.Begin();
    const auto calls = job.Page(1);
    const auto bars = OutputJob::Only(calls, "rect");
    // Module 0.3 mm = 3 pixels (narrow), wide 7: "120345" is 163 pixels long, 19 bars.
    ASSERT_EQ(bars.size(), 19u);
    // The barcode ends 80 pixels inside the right edge: right = 2099 - 80 = 2019 and left = 2019 -
    // 163 = 1856; each narrow bar is the three pixels from its x to x + 2.
    const int right = 2099 - 80, left = right - 163;
    EXPECT_EQ(bars.front().substr(0, bars.front().find(" pen")),
              "rect " + std::to_string(left) + ",91," + std::to_string(left + 2) + ",146");
    EXPECT_EQ(bars.back().substr(0, bars.back().find(" pen")),
              "rect " + std::to_string(right - 3) + ",91," + std::to_string(right - 1) + ",146");
    const auto texts = OutputJob::Only(calls, "text");
    ASSERT_GE(texts.size(), 1u);
    EXPECT_EQ(texts[0].substr(0, 20), "text 140,105 \"Nr. \" ") << texts[0];
}

TEST(DruckServerOutput, HexDumpOfTwentyBytes)
{
    // Twenty bytes give one full line of 16 and a second line of 4, whose missing 12 bytes are
    // filled with 36 blanks.
    const std::string data = std::string("0123456789ABCDEF") + std::string("\x00\x1F\xC8\xE4", 4);
    struct Case {
        bool oem;
        uint16_t head, record;
        std::string first, second;
    };
    const std::string bytes1 = "30 31 32 33 34 35 36 37 38 39 41 42 43 44 45 46 ";
    const std::string bytes2 = "00 1F C8 E4 " + std::string(36, ' ');
    std::string oemChars = "\xFA\x7F\x7F\xE4";
    base::Cp850ToWindowsInPlace(reinterpret_cast<uint8_t*>(oemChars.data()), 4);
    // Without oem, 00 shows as B7 and 1F as 7F in the character column; with oem the bytes are
    // taken as code page 850 and converted; head 4 and record 10 add a record column, blank on the
    // first line, which starts in the head.
    const Case cases[] = {
        {false, 0, 0, "00000000  " + bytes1 + "  0123456789ABCDEF", "00000010  " + bytes2 + "  \xB7\x7F\xC8\xE4"},
        {true, 0, 0, "00000000  " + bytes1 + "  0123456789ABCDEF", "00000010  " + bytes2 + "  " + oemChars},
        {false, 4, 10, "00000000        " + bytes1 + "  0123456789ABCDEF",
         "00000010     2  " + bytes2 + "  \xB7\x7F\xC8\xE4"},
    };
    for (const Case& c : cases) {
        Rig r;
        r.server.HexDump("daten.bin", reinterpret_cast<const uint8_t*>(data.data()), 20, c.oem, c.head, c.record);
        const auto lines = Lines(r.server.firstPage_);
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(Texts(r.server, lines[0]), (std::vector<std::string>{"Hex-Dump der Datei: daten.bin", "Seite &s"}));
        EXPECT_EQ(lines[0]->body, 0);
        EXPECT_EQ(lines[1]->body, 0);
        EXPECT_EQ(Texts(r.server, lines[2]), std::vector<std::string>{c.first});
        EXPECT_EQ(Texts(r.server, lines[3]), std::vector<std::string>{c.second});
    }
    Rig none;
    // Null data adds nothing to the document, not even a page.
    none.server.HexDump("x", nullptr, 20, false, 0, 0);
    EXPECT_EQ(none.server.firstPage_, nullptr);
}

// A dump the document cannot hold ends with a line that says how far it went,
// and the user is told; no line of it prints empty. The pool is filled before
// so that its last block keeps the given room.
TEST(DruckServerOutput, AHexDumpTheDocumentCannotHoldEndsWithANoteAndIsReported)
{
    // 1600 bytes make 100 dump lines of 16 bytes.
    std::string data(1600, '\0');  // 100 lines of 77 bytes in the pool
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    // The head takes "Hex-Dump der Datei: daten.bin" and "Seite &s": 39 bytes.
    const size_t all = 39 + 100 * 77;
    struct Case {
        // The pool's last block keeps exactly this many bytes; all is enough for the head and
        // every line, 39 for the head alone.
        size_t room;  // bytes left in the last block before the dump
        bool whole;
        bool noted;  // the note line itself fits
    };
    const Case cases[] = {
        {all, true, false}, {all - 1, false, true}, {all / 2, false, true}, {200, false, true}, {39, false, false}};
    for (const Case& c : cases) {
        Rig r;
        const std::string full(printing::kMaxPoolText, 'x');
        // Every block but the last is filled full, and the last takes kPoolBlockSize - room - 1
        // bytes, so room bytes remain for the dump.
        for (int b = 0; b < printing::kPoolBlocks - 1; ++b)
            ASSERT_NE(r.server.GetStringNr(full), 0u);
        ASSERT_NE(r.server.GetStringNr(std::string(printing::kPoolBlockSize - c.room - 1, 'f')), 0u);
        ScriptedBoxes boxes;
        // The dump reports the cut in a message box; the scripted boxes answer OK to it.
        boxes.SetUnexpectedAnswer(ui::IDOK);
        r.server.HexDump("daten.bin", reinterpret_cast<const uint8_t*>(data.data()), 1600, false, 0, 0);

        // The body lines that took a text (the row begun for the dump's lines
        // stays without one when not even the note fits).
        std::vector<std::string> body;
        for (const PageRec* p = r.server.firstPage_; p; p = p->next)
            for (const LineRec* l : Lines(p))
                if (l->body && l->nextCell > 0)
                    body.push_back(Texts(r.server, l)[0]);
        const auto& shown = boxes.backend().Boxes();
        // No text may be dropped silently: the dump stops before the pool refuses one.
        EXPECT_EQ(r.server.PoolTextsLost(), 0u) << c.room;
        for (size_t i = 0; i < body.size(); ++i)
            EXPECT_FALSE(body[i].empty()) << c.room << " line " << i;
        if (c.whole) {
            EXPECT_EQ(body.size(), 100u);
            EXPECT_TRUE(shown.empty());
            EXPECT_EQ(body.back().substr(0, 8), "00000630");
            continue;
        }
        ASSERT_EQ(body.empty(), !c.noted) << c.room;
        // When the note fits it is the last body line, so the dump lines are all but that one;
        // when it does not, none were written.
        const size_t lines = c.noted ? body.size() - 1 : 0;
        EXPECT_LT(lines, 100u) << c.room;
        char offset[9];
        for (size_t i = 0; i < lines; ++i) {
            std::snprintf(offset, sizeof offset, "%08X", static_cast<unsigned>(i * 16));
            EXPECT_EQ(body[i].substr(0, 8), offset) << c.room;
        }
        CStr1000 message;
        // The note gives how many bytes were shown (lines * 16) of the 1600 and the file name, and
        // the message box shows the same text.
        LoadTextSubst(message, printing::kHexDumpCutText, std::to_string(lines * 16).c_str(), "1600", "daten.bin");
        const std::string note = message.GetText();
        if (c.noted) {
            EXPECT_EQ(body.back(), note) << c.room;
        }
        ASSERT_EQ(shown.size(), 1u) << c.room;
        EXPECT_EQ(shown[0].text, note);
        boxes.backend().Clear();
    }
}

// Font and pen chosen before PrintPage must be in effect again afterwards, even though the table
// drew a thick rule with pen 2.
TEST(DruckServerOutput, TheTableRestoresFontAndPenAfterItself)
{
    OutputJob job;
    job.server.build = [](TestServer& s) {
        s.BeginRow(1);
        s.AddColumn(100, 0);
        s.CurrentLine()->cells[0].SetBorder(1);
        s.PutText("a");
        s.AddRule(2, 0);
        s.PutText("b");
    };
    job.Begin();
    ui::Font before;
    before.height = -77;
    job.device->StartPage();
    job.device->SetTenthMillimetreYUp();
    job.device->SelectFont(before);
    job.device->SetPen(ui::RGB(255, 0, 0), 3);
    job.info.nCurPage_ = 1;
    job.server.PrintPage(*job.device, job.info);
    EXPECT_EQ(job.device->Font(), before);
    job.rec->Clear();
    job.device->MoveTo(0, 0);
    job.device->LineTo(10, 0);
    // The red pen of width 3 set before printing draws the next line.
    ASSERT_EQ(job.rec->Calls().size(), 1u);
    EXPECT_NE(job.rec->Calls()[0].find("pen=FF0000/3/"), std::string::npos) << job.rec->Calls()[0];
}
