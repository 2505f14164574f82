// The print device over the recording surface: the two mappings, text
// alignment, wrapped text with tabs, clipping, saved states and the job
// protocol, compared call by call.
#include "ui/print/print_device.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using ui::Bounds;
using ui::PrintDevice;
using ui::RecordingSurface;

// A4 at 300 pixels per inch, 5 mm unprintable all round.
ui::PageMetrics A4()
{
    ui::PageSetup s;
    s.marginLeft = s.marginTop = s.marginRight = s.marginBottom = 50;
    return ui::MetricsForSetup(s);
}

ui::Font SampleFont(int height, std::string face = "", int weight = 400)
{
    ui::Font f;
    f.height = height;
    f.face = std::move(face);
    f.weight = weight;
    return f;
}

struct Recorder {
    RecordingSurface* surface;
    std::unique_ptr<PrintDevice> device;
    explicit Recorder(ui::PageMetrics m = A4())
    {
        auto s = std::make_unique<RecordingSurface>(m);
        surface = s.get();
        device = std::make_unique<PrintDevice>(std::move(s));
    }
    PrintDevice& operator*() { return *device; }
    PrintDevice* operator->() { return device.get(); }
    std::string Calls() const { return surface->Text(); }
};

TEST(PrintMetrics, SetUpGivesTheSheetAndItsPrintableArea)
{
    const ui::PageMetrics m = A4();
    EXPECT_EQ(m.dpiX, 300);
    EXPECT_EQ(m.pageWidth, 2480);   // 210 mm
    EXPECT_EQ(m.pageHeight, 3508);  // 297 mm
    EXPECT_EQ(m.offsetX, 59);
    EXPECT_EQ(m.offsetY, 59);
    EXPECT_EQ(m.printableWidth, 2480 - 118);
    EXPECT_EQ(m.printableHeight, 3508 - 118);
    ui::PageSetup landscape;
    landscape.landscape = true;
    const ui::PageMetrics l = ui::MetricsForSetup(landscape);
    EXPECT_EQ(l.pageWidth, 3508);
    EXPECT_EQ(l.pageHeight, 2480);
}

// Every paper code a printer set-up can hold names its own sheet, width and
// height in 0.1 mm as the code has them: a rotated paper is its sheet turned.
// The reserved codes and those past the last name none.
TEST(PrintMetrics, EveryPaperCodeOfASetupNamesItsOwnSheet)
{
    struct Sheet {
        int code, width, height;
    };
    const Sheet sheets[] = {
        {1, 2159, 2794},    // Letter, 8 1/2 x 11 in
        {2, 2159, 2794},    // Letter small
        {3, 2794, 4318},    // Tabloid, 11 x 17 in
        {4, 4318, 2794},    // Ledger, 17 x 11 in
        {5, 2159, 3556},    // Legal, 8 1/2 x 14 in
        {6, 1397, 2159},    // Statement, 5 1/2 x 8 1/2 in
        {7, 1842, 2667},    // Executive, 7 1/4 x 10 1/2 in
        {8, 2970, 4200},    // A3
        {9, 2100, 2970},    // A4
        {10, 2100, 2970},   // A4 small
        {11, 1480, 2100},   // A5
        {12, 2570, 3640},   // B4 (JIS)
        {13, 1820, 2570},   // B5 (JIS)
        {14, 2159, 3302},   // Folio, 8 1/2 x 13 in
        {15, 2159, 2751},   // Quarto
        {16, 2540, 3556},   // 10 x 14 in
        {17, 2794, 4318},   // 11 x 17 in
        {18, 2159, 2794},   // Note, 8 1/2 x 11 in
        {19, 984, 2254},    // Envelope #9, 3 7/8 x 8 7/8 in
        {20, 1048, 2413},   // Envelope #10, 4 1/8 x 9 1/2 in
        {21, 1143, 2635},   // Envelope #11, 4 1/2 x 10 3/8 in
        {22, 1207, 2794},   // Envelope #12, 4 3/4 x 11 in
        {23, 1270, 2921},   // Envelope #14, 5 x 11 1/2 in
        {24, 4318, 5588},   // C size sheet, 17 x 22 in
        {25, 5588, 8636},   // D size sheet, 22 x 34 in
        {26, 8636, 11176},  // E size sheet, 34 x 44 in
        {27, 1100, 2200},   // Envelope DL
        {28, 1620, 2290},   // Envelope C5
        {29, 3240, 4580},   // Envelope C3
        {30, 2290, 3240},   // Envelope C4
        {31, 1140, 1620},   // Envelope C6
        {32, 1140, 2290},   // Envelope C65
        {33, 2500, 3530},   // Envelope B4
        {34, 1760, 2500},   // Envelope B5
        {35, 1760, 1250},   // Envelope B6, 176 x 125 mm
        {36, 1100, 2300},   // Envelope Italy
        {37, 984, 1905},    // Envelope Monarch, 3 7/8 x 7 1/2 in
        {38, 921, 1651},    // Envelope 6 3/4, 3 5/8 x 6 1/2 in
        {39, 3778, 2794},   // US standard fanfold, 14 7/8 x 11 in
        {40, 2159, 3048},   // German standard fanfold, 8 1/2 x 12 in
        {41, 2159, 3300},   // German legal fanfold, 8 1/2 x 13 in
        {42, 2500, 3530},   // B4 (ISO)
        {43, 1000, 1480},   // Japanese postcard
        {44, 2286, 2794},   // 9 x 11 in
        {45, 2540, 2794},   // 10 x 11 in
        {46, 3810, 2794},   // 15 x 11 in
        {47, 2200, 2200},   // Envelope invite
        {50, 2413, 3048},   // Letter extra, 9 1/2 x 12 in
        {51, 2413, 3810},   // Legal extra, 9 1/2 x 15 in
        {52, 2969, 4572},   // Tabloid extra, 11.69 x 18 in
        {53, 2355, 3223},   // A4 extra, 9.27 x 12.69 in
        {54, 2159, 2794},   // Letter transverse
        {55, 2100, 2970},   // A4 transverse
        {56, 2413, 3048},   // Letter extra transverse
        {57, 2270, 3560},   // Super A
        {58, 3050, 4870},   // Super B
        {59, 2159, 3223},   // Letter plus, 8 1/2 x 12.69 in
        {60, 2100, 3300},   // A4 plus
        {61, 1480, 2100},   // A5 transverse
        {62, 1820, 2570},   // B5 (JIS) transverse
        {63, 3220, 4450},   // A3 extra
        {64, 1740, 2350},   // A5 extra
        {65, 2010, 2760},   // B5 (ISO) extra
        {66, 4200, 5940},   // A2
        {67, 2970, 4200},   // A3 transverse
        {68, 3220, 4450},   // A3 extra transverse
        {69, 2000, 1480},   // Double Japanese postcard, 200 x 148 mm
        {70, 1050, 1480},   // A6
        {71, 2400, 3320},   // Japanese envelope Kaku #2
        {72, 2160, 2770},   // Japanese envelope Kaku #3
        {73, 1200, 2350},   // Japanese envelope Chou #3
        {74, 900, 2050},    // Japanese envelope Chou #4
        {75, 2794, 2159},   // Letter rotated
        {76, 4200, 2970},   // A3 rotated
        {77, 2970, 2100},   // A4 rotated
        {78, 2100, 1480},   // A5 rotated
        {79, 3640, 2570},   // B4 (JIS) rotated
        {80, 2570, 1820},   // B5 (JIS) rotated
        {81, 1480, 1000},   // Japanese postcard rotated
        {82, 1480, 2000},   // Double Japanese postcard rotated
        {83, 1480, 1050},   // A6 rotated
        {84, 3320, 2400},   // Japanese envelope Kaku #2 rotated
        {85, 2770, 2160},   // Japanese envelope Kaku #3 rotated
        {86, 2350, 1200},   // Japanese envelope Chou #3 rotated
        {87, 2050, 900},    // Japanese envelope Chou #4 rotated
        {88, 1280, 1820},   // B6 (JIS)
        {89, 1820, 1280},   // B6 (JIS) rotated
        {90, 3048, 2794},   // 12 x 11 in
        {91, 1050, 2350},   // Japanese envelope You #4
        {92, 2350, 1050},   // Japanese envelope You #4 rotated
        {93, 1460, 2150},   // PRC 16K
        {94, 970, 1510},    // PRC 32K
        {95, 970, 1510},    // PRC 32K big
        {96, 1020, 1650},   // PRC envelope #1
        {97, 1020, 1760},   // PRC envelope #2
        {98, 1250, 1760},   // PRC envelope #3
        {99, 1100, 2080},   // PRC envelope #4
        {100, 1100, 2200},  // PRC envelope #5
        {101, 1200, 2300},  // PRC envelope #6
        {102, 1600, 2300},  // PRC envelope #7
        {103, 1200, 3090},  // PRC envelope #8
        {104, 2290, 3240},  // PRC envelope #9
        {105, 3240, 4580},  // PRC envelope #10
        {106, 2150, 1460},  // PRC 16K rotated
        {107, 1510, 970},   // PRC 32K rotated
        {108, 1510, 970},   // PRC 32K big rotated
        {109, 1650, 1020},  // PRC envelope #1 rotated
        {110, 1760, 1020},  // PRC envelope #2 rotated
        {111, 1760, 1250},  // PRC envelope #3 rotated
        {112, 2080, 1100},  // PRC envelope #4 rotated
        {113, 2200, 1100},  // PRC envelope #5 rotated
        {114, 2300, 1200},  // PRC envelope #6 rotated
        {115, 2300, 1600},  // PRC envelope #7 rotated
        {116, 3090, 1200},  // PRC envelope #8 rotated
        {117, 3240, 2290},  // PRC envelope #9 rotated
        {118, 4580, 3240},  // PRC envelope #10 rotated
    };
    for (const Sheet& s : sheets) {
        SCOPED_TRACE(s.code);
        int width = 0, height = 0;
        ASSERT_TRUE(ui::PaperSizeOfCode(s.code, width, height));
        EXPECT_EQ(width, s.width);
        EXPECT_EQ(height, s.height);
    }
    for (const int code : {-1, 0, 48, 49, 119, 256, 32767}) {
        SCOPED_TRACE(code);
        int width = 0, height = 0;
        EXPECT_FALSE(ui::PaperSizeOfCode(code, width, height));
    }
}

TEST(PrintDevice, TenthMillimetreMappingHasYUpFromTheBottomLeft)
{
    Recorder r;
    r->SetTenthMillimetreYUp();
    const int h = A4().printableHeight;
    EXPECT_EQ(r->ToDeviceX(0), 0);
    EXPECT_EQ(r->ToDeviceY(0), h);
    EXPECT_EQ(r->ToDeviceX(254), 300);  // one inch
    EXPECT_EQ(r->ToDeviceY(254), h - 300);
    EXPECT_EQ(r->ToLogicalY(h - 300), 254);
    const Bounds page = r->LogicalPage();
    EXPECT_EQ(page.left, 0);
    EXPECT_EQ(page.bottom, 0);
    EXPECT_EQ(page.top, 2870);  // 297 mm less 10 mm
    EXPECT_EQ(page.right, 2000);
}

TEST(PrintDevice, APageInBothMappingsIsRecordedCallByCall)
{
    Recorder r;
    ASSERT_TRUE(r->StartDoc("Rechnung"));
    ASSERT_TRUE(r->StartPage());
    r->SetTenthMillimetreYUp();
    r->SelectFont(SampleFont(-35, "Arial", 700));
    r->SetBkTransparent(true);
    r->TextOut(100, 2800, "Kopf");
    r->SetTextAlign(ui::kAlignRight | ui::kAlignBaseline);
    r->TextOut(2000, 2800, "rechts");
    r->SetTextAlign(ui::kAlignCenter | ui::kAlignBottom);
    r->SetTextColor(ui::RGB(255, 0, 0));
    r->TextOut(1000, 100, "Mitte");
    r->SetPen(ui::RGB(0, 0, 255), 5);
    r->MoveTo(0, 0);
    r->LineTo(2000, 0);
    r->SetNullBrush();
    r->Rectangle({100, 200, 300, 100});
    r->SetMapping(ui::PrintMapping::Pixels);
    r->SetViewportOrg(0, 0);
    r->FillRect({10, 10, 20, 20}, ui::RGB(0, 255, 0));
    ASSERT_TRUE(r->EndPage());
    ASSERT_TRUE(r->EndDoc());
    // 0.1 mm at 300 dpi: x * 300 / 254; y from the bottom (3390 pixels).
    // Font -35 -> 41 pixels, each recorded character 20 wide, ascent 32.
    EXPECT_EQ(r.Calls(),
              "begin-document \"Rechnung\"\n"
              "begin-page\n"
              "text 118,83 \"Kopf\" font=Arial/-41/700 color=000000\n"
              "text 2242,51 \"rechts\" font=Arial/-41/700 color=000000\n"
              "text 1131,3231 \"Mitte\" font=Arial/-41/700 color=FF0000\n"
              "line 0,3390-2362,3390 pen=0000FF/6/solid\n"
              "rect 118,3154,354,3272 pen=0000FF/6/solid brush=null\n"
              "rect 10,10,20,20 pen=null brush=00FF00\n"
              "end-page\n"
              "end-document\n");
}

TEST(PrintDevice, OpaqueTextFillsItsCellAndClippedTextKeepsToItsRectangle)
{
    Recorder r;
    r->StartDoc("");
    r->StartPage();
    r->SelectFont(SampleFont(-20));
    r->SetBkColor(ui::RGB(0xEE, 0xEE, 0xEE));
    r->TextOut(5, 6, "ab");
    const Bounds box{0, 0, 15, 30};
    r->ExtTextOut(1, 2, ui::kTextClipped | ui::kTextOpaque, &box, "abc");
    r->IntersectClipRect({0, 0, 100, 100});
    r->IntersectClipRect({50, 50, 200, 200});
    r->SetBkTransparent(true);
    r->TextOut(60, 60, "x");
    r->ResetClip();
    r->TextOut(60, 60, "y");
    EXPECT_EQ(r.surface->Calls().at(2), "text 5,6 \"ab\" font=default/-20/400 color=000000 opaque=5,6,25,26 bk=EEEEEE");
    EXPECT_EQ(r.surface->Calls().at(3),
              "text 1,2 \"abc\" font=default/-20/400 color=000000 opaque=0,0,15,30 bk=EEEEEE textclip=0,0,15,30");
    EXPECT_EQ(r.surface->Calls().at(4), "text 60,60 \"x\" font=default/-20/400 color=000000 clip=50,50,100,100");
    EXPECT_EQ(r.surface->Calls().at(5), "text 60,60 \"y\" font=default/-20/400 color=000000");
}

TEST(PrintDevice, DrawTextWrapsAtWordsExpandsTabsAndCalculatesWithoutDrawing)
{
    struct Case {
        const char* name;
        const char* text;
        unsigned format;
        Bounds rect;
        int height;         // answered
        Bounds after;       // the rectangle after the call
        std::string calls;  // what was drawn
    };
    // Font -10: characters 5 pixels wide, lines 10 high, tab stops every 40.
    const Case cases[] = {
        {"wraps at words",
         "eins zwei drei",
         ui::kDtWordBreak,
         {0, 0, 50, 100},
         20,
         {0, 0, 50, 100},
         "text 0,0 \"eins zwei\" textclip=0,0,50,100|text 0,10 \"drei\" textclip=0,0,50,100|"},
        {"calculates only",
         "eins zwei drei",
         ui::kDtWordBreak | ui::kDtCalcRect,
         {0, 0, 50, 100},
         20,
         {0, 0, 50, 20},
         ""},
        {"single line calculates its width",
         "abc",
         ui::kDtSingleLine | ui::kDtCalcRect,
         {3, 4, 100, 100},
         10,
         {3, 4, 18, 14},
         ""},
        {"line breaks",
         "a\r\nb\nc",
         0,
         {0, 0, 50, 100},
         30,
         {0, 0, 50, 100},
         "text 0,0 \"a\" textclip=0,0,50,100|text 0,10 \"b\" textclip=0,0,50,100|text 0,20 \"c\" textclip=0,0,50,100|"},
        {"tabs expanded",
         "a\tb\tc",
         ui::kDtExpandTabs | ui::kDtNoClip,
         {0, 0, 200, 100},
         10,
         {0, 0, 200, 100},
         "text 0,0 \"a\"|text 40,0 \"b\"|text 80,0 \"c\"|"},
        {"right and centred",
         "ab",
         ui::kDtRight | ui::kDtSingleLine | ui::kDtVCenter | ui::kDtNoClip,
         {0, 0, 50, 30},
         10,
         {0, 0, 50, 30},
         "text 40,10 \"ab\"|"},
        {"centred", "ab", ui::kDtCenter | ui::kDtNoClip, {0, 0, 50, 30}, 10, {0, 0, 50, 30}, "text 20,0 \"ab\"|"},
        {"empty", "", ui::kDtCalcRect, {0, 0, 50, 30}, 0, {0, 0, 0, 0}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        r->StartDoc("");
        r->StartPage();
        r->SelectFont(SampleFont(-10));
        r->SetBkTransparent(true);
        r.surface->Clear();
        Bounds rect = c.rect;
        EXPECT_EQ(r->DrawText(c.text, rect, c.format), c.height);
        if (c.format & ui::kDtCalcRect) {
            EXPECT_EQ(rect, c.after) << rect.left << "," << rect.top << "," << rect.right << "," << rect.bottom;
        }
        std::string calls;
        for (std::string line : r.surface->Calls()) {
            const size_t font = line.find(" font=");
            const size_t clip = line.find(" textclip=");
            line = line.substr(0, font) + (clip == std::string::npos ? "" : line.substr(clip));
            calls += line + "|";
        }
        EXPECT_EQ(calls, c.calls);
    }
}

TEST(PrintDevice, DrawTextCalculatesDownwardsInTheYUpMapping)
{
    Recorder r;
    r->SetTenthMillimetreYUp();
    r->SelectFont(SampleFont(-254));  // 300 pixels
    Bounds rect{0, 2000, 1000, 0};
    EXPECT_EQ(r->DrawText("zwei\nZeilen", rect, ui::kDtCalcRect), 508);
    EXPECT_EQ(rect.top, 2000);
    EXPECT_EQ(rect.bottom, 2000 - 508);
}

TEST(PrintDevice, SavedStatesComeBackByLevelAndLast)
{
    Recorder r;
    r->SetTextColor(ui::RGB(1, 1, 1));
    const int first = r->SaveDC();
    r->SetTenthMillimetreYUp();
    r->SelectFont(SampleFont(-50, "Courier New"));
    const int second = r->SaveDC();
    r->SetMapping(ui::PrintMapping::Pixels);
    EXPECT_EQ(second, 2);
    EXPECT_TRUE(r->RestoreDC(-1));
    EXPECT_EQ(r->Mapping(), ui::PrintMapping::TenthMillimetre);
    EXPECT_EQ(r->Font().face, "Courier New");
    EXPECT_TRUE(r->RestoreDC(first));
    EXPECT_EQ(r->Mapping(), ui::PrintMapping::Pixels);
    EXPECT_EQ(r->Font().face, "");
    EXPECT_FALSE(r->RestoreDC(-1));
    EXPECT_FALSE(r->RestoreDC(3));
}

TEST(PrintDevice, TheJobProtocolEndsAnOpenPageAndRefusesCallsOutOfOrder)
{
    Recorder r;
    EXPECT_FALSE(r->StartPage());  // no document
    EXPECT_FALSE(r->EndDoc());
    ASSERT_TRUE(r->StartDoc("Job"));
    EXPECT_FALSE(r->StartDoc("again"));
    EXPECT_FALSE(r->EndPage());  // no page open
    ASSERT_TRUE(r->StartPage());
    r->TextOut(0, 0, "1");
    ASSERT_TRUE(r->StartPage());  // the first page is ended, its drawing kept
    r->TextOut(0, 0, "2");
    ASSERT_TRUE(r->EndDoc());  // and the second one here
    EXPECT_EQ(r->PagesEnded(), 2);
    std::string kinds;
    for (const std::string& c : r.surface->Calls())
        kinds += c.substr(0, c.find(' ')) + ";";
    EXPECT_EQ(kinds, "begin-document;begin-page;text;end-page;begin-page;text;end-page;end-document;");
}

TEST(PrintDevice, AFailedStartOrPageEndIsReportedAndNothingIsDrawnOutsideAPage)
{
    Recorder r;
    r.surface->FailNextBeginDocument();
    EXPECT_FALSE(r->StartDoc("x"));
    EXPECT_FALSE(r->InDocument());
    ASSERT_TRUE(r->StartDoc("x"));
    r->TextOut(0, 0, "outside");
    r->StartPage();
    r.surface->FailNextEndPage();
    EXPECT_FALSE(r->EndPage());
    r->AbortDoc();
    EXPECT_EQ(r.Calls(), "begin-document \"x\"\nbegin-document \"x\"\nbegin-page\nend-page\nabort-document\n");
}

TEST(PrintDevice, PicturesRawDataAndTheStartOfAPageResettingTheState)
{
    Recorder r;
    r->StartDoc("");
    r->StartPage();
    r->SetTenthMillimetreYUp();
    ui::PrintPicture pic{2, 1, {0xFF000000u, 0x00FFFFFFu}};
    r->StretchPicture({0, 254, 254, 0}, pic);
    r->StretchPicture({0, 254, 254, 0}, ui::PrintPicture{2, 2, {1}});  // pixels missing: ignored
    EXPECT_TRUE(r->WriteRaw(std::string("\x1B@", 2)));
    r->StartPage();
    EXPECT_EQ(r->Mapping(), ui::PrintMapping::Pixels);
    const auto& calls = r.surface->Calls();
    EXPECT_EQ(calls.at(2), "picture 0,3090,300,3390 2x1");
    EXPECT_EQ(calls.at(3), "raw 1B 40");
}

}  // namespace

namespace {

TEST(PrintDevice, TurnedTextIsAlignedAlongItsOwnLine)
{
    // Font -41 pixels: 6 characters 120 wide, ascent 32, height 41. The text
    // is drawn from its top left corner; the alignment moves that corner back
    // along the turned line and across it.
    struct Case {
        int escapement;
        unsigned align;
        const char* at;
    };
    const Case cases[] = {
        {0, ui::kAlignLeft | ui::kAlignTop, "1000,1000"},
        {0, ui::kAlignRight | ui::kAlignBaseline, "880,968"},
        {900, ui::kAlignLeft | ui::kAlignTop, "1000,1000"},
        // Upwards: the line ends at the point, so it starts 120 below; the
        // baseline lies 32 right of the top edge.
        {900, ui::kAlignRight | ui::kAlignBaseline, "968,1120"},
        {900, ui::kAlignCenter | ui::kAlignBottom, "959,1060"},
        {1800, ui::kAlignRight | ui::kAlignTop, "1120,1000"},
        {1800, ui::kAlignLeft | ui::kAlignBaseline, "1000,1032"},
        {2700, ui::kAlignRight | ui::kAlignTop, "1000,880"},
        {-900, ui::kAlignRight | ui::kAlignTop, "1000,880"},
        // 45 degrees: 120 along is 85 right and 85 up.
        {450, ui::kAlignRight | ui::kAlignTop, "915,1085"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.escapement) + "/" + std::to_string(c.align));
        Recorder r;
        ASSERT_TRUE(r->StartDoc(""));
        ASSERT_TRUE(r->StartPage());
        ui::Font f = SampleFont(-41);
        f.escapement = c.escapement;
        r->SelectFont(f);
        r->SetBkTransparent(true);
        r->SetTextAlign(c.align);
        r->TextOut(1000, 1000, "rechts");
        const std::string calls = r.Calls();
        EXPECT_NE(calls.find(std::string("text ") + c.at + " \"rechts\""), std::string::npos) << calls;
    }
}

}  // namespace

namespace {

TEST(PrintDevice, TheBackgroundBoxOfTurnedTextTurnsWithIt)
{
    // Font -41 pixels: "rechts" is 120 along its line and 41 across. The box
    // behind it covers the text's cell from the top left corner, along the
    // turned line and down across it, so that it lies under the letters.
    struct Case {
        int escapement;
        const char* box;
    };
    const Case cases[] = {
        {0, "1000,1000,1120,1041"},
        // Upwards: the cell lies right of the line.
        {900, "1000,880,1041,1000"},
        // Leftwards, upside down: the cell lies above the line.
        {1800, "880,959,1000,1000"},
        // Downwards: the cell lies left of the line; -900 is the same turn.
        {2700, "959,1000,1000,1120"},
        {-900, "959,1000,1000,1120"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.escapement);
        Recorder r;
        ASSERT_TRUE(r->StartDoc(""));
        ASSERT_TRUE(r->StartPage());
        ui::Font f = SampleFont(-41);
        f.escapement = c.escapement;
        r->SelectFont(f);
        r->SetBkColor(ui::RGB(0xFF, 0xFF, 0xFF));
        r->TextOut(1000, 1000, "rechts");
        const std::vector<std::string> calls = r.surface->Calls();
        ASSERT_EQ(calls.size(), 3u) << r.Calls();
        EXPECT_EQ(calls.at(2), "text 1000,1000 \"rechts\" font=default/-41/400" +
                                   (c.escapement ? "/esc" + std::to_string(c.escapement) : std::string()) +
                                   " color=000000 opaque=" + c.box + " bk=FFFFFF");
    }
}

}  // namespace
