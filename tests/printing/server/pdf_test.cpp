// Print-server documents printed through the print manager's page loop into a
// PDF file and read back with pdftotext.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "printing/druck/druck.h"
#include "printing/server/druckserver.h"
#include "support/tempdir.h"
#include "ui/print/pdf_tools.h"

namespace {

class ListServer : public MU_CDruckServer {
public:
    void BuildDocument(uint16_t) override
    {
        NewPage("Preisliste");
        BeginRow(0);
        AddColumn(60, 0);
        AddColumn(40, 1);
        CurrentLine()->cells[0].SetBorder(1);
        PutText("Artikel\tSeite &s von &z");
        PutText("Preis");
        AddRule(1, 0);
        BeginRow(1);
        AddColumn(60, 0);
        AddColumn(40, 1);
        CurrentLine()->cells[0].SetBorder(1);
        for (int i = 1; i <= 120; ++i) {
            PageBreakIfNeeded();
            PutText("Stellplatz " + std::to_string(i));
            PutText(std::to_string(i * 3) + ",50");
        }
        AddBottomRule(false);
    }
};

// Prints the server's document of a job into a PDF file; the page count.
int PrintJobToPdf(MU_CDruckServer& server, uint16_t jobNumber, const std::string& pdf)
{
    CDruck druck;
    druck.SetPrintJob(&server);
    server.job_ = jobNumber;
    for (auto& f : server.fonts_)
        f.height = -35;
    server.fonts_[9].height = -50;
    server.lineHeight_ = 50;
    server.topOffset_[0] = 100;
    auto device = ui::OpenPdfDevice(pdf, ui::PageSetup());
    CPrintInfo info;
    druck.OnBeginPrinting(*device, info);
    const bool ended = druck.RunPageLoop(nullptr, *device, info, nullptr);
    return ended ? static_cast<int>(info.GetMaxPage()) : -1;
}

}  // namespace

TEST(DruckServerPdf, ATableDocumentPrintsItsPagesWithTheirNumbers)
{
    printing::ResetServerEinstellungen();
    kvtest::TempDir dir;
    const std::string pdf = dir / "liste.pdf";
    ListServer server;
    const int pages = PrintJobToPdf(server, 1, pdf);
    ASSERT_GE(pages, 2);
    EXPECT_EQ(kvtest::PdfPages(pdf), pages);
    if (!kvtest::HavePdfTools())
        GTEST_SKIP() << "no pdftotext: the text is not read back";
    const std::string text = kvtest::PdfText(pdf);
    EXPECT_NE(text.find("Preisliste"), std::string::npos);
    EXPECT_NE(text.find("Stellplatz 1 "), std::string::npos) << text.substr(0, 2000);
    EXPECT_NE(text.find("Stellplatz 120"), std::string::npos);
    EXPECT_NE(text.find("360,50"), std::string::npos);
    EXPECT_NE(text.find("Seite 1 von " + std::to_string(pages)), std::string::npos) << text.substr(0, 2000);
    // The head is repeated on the last page with its number.
    const std::string last = "Seite " + std::to_string(pages) + " von " + std::to_string(pages);
    EXPECT_NE(text.find(last), std::string::npos);
    EXPECT_LT(text.find("Artikel", text.find(last) - 200), text.find("Stellplatz 120"));
}

TEST(DruckServerPdf, TheHexDumpJobPrintsTheBytesOfItsFile)
{
    printing::ResetServerEinstellungen();
    kvtest::TempDir dir;
    const std::string pdf = dir / "dump.pdf";
    const std::string data = "Hallo Welt, hier ist der Inhalt.\n";
    auto& s = printing::ServerEinstellungen();
    s.hexData = reinterpret_cast<const uint8_t*>(data.data());
    s.hexLength = static_cast<int32_t>(data.size());
    s.hexFileName = "probe.bin";
    MU_CDruckServer server;
    EXPECT_EQ(PrintJobToPdf(server, 200, pdf), 1);
    printing::ResetServerEinstellungen();
    if (!kvtest::HavePdfTools())
        GTEST_SKIP() << "no pdftotext: the text is not read back";
    // pdftotext gives runs of blanks as one.
    const std::string text = kvtest::PdfText(pdf);
    EXPECT_NE(text.find("Hex-Dump der Datei: probe.bin"), std::string::npos) << text;
    EXPECT_NE(text.find("Seite 1"), std::string::npos);
    EXPECT_NE(text.find("00000000 48 61 6C 6C 6F 20 57 65"), std::string::npos) << text;
    EXPECT_NE(text.find("00000020 0A"), std::string::npos) << text;
    EXPECT_NE(text.find("Hallo Welt, hier"), std::string::npos) << text;
}

namespace {

// A sheet of 4 x 12 address labels of 52.5 x 23 mm below a margin of 10.5 mm,
// six lines of 3.5 mm type 4 mm apart in each: the sixth line reaches below its
// label; the third is a word far longer than a label is wide. Each label's text
// starts with its tag "rNNcN" and the line "zN".
constexpr int kLabelW = 525, kLabelH = 230, kLabelRows = 12, kColumns = 4, kSheetTop = 105;

std::string LabelTag(int row, int column, int line)
{
    char tag[16];
    std::snprintf(tag, sizeof tag, "r%02dc%dz%d", row, column, line);
    return tag;
}

class LabelServer : public MU_CDruckServer {
public:
    void BuildDocument(uint16_t) override
    {
        PageRec* page = NewPage(nullptr);
        page->kind = 1011;
        auto* labels = new MU_AddressLabels;
        labels->width = kLabelW;
        labels->height = kLabelH;
        labels->lineSpacing = 40;
        labels->font.face = "Arial";
        labels->font.height = -35;
        labels->gapMode = 2;
        labels->count = kLabelRows * kColumns;
        labels->labels.resize(kLabelRows * kColumns);
        for (int r = 0; r < kLabelRows; ++r)
            for (int c = 0; c < kColumns; ++c) {
                auto& label = labels->labels[r * kColumns + c];
                label.x = c * kLabelW;
                label.y = kSheetTop + r * kLabelH;
                for (int k = 0; k < 6; ++k)
                    label.lines[k] = LabelTag(r, c, k) + (k == 2 ? "-" + std::string(60, 'x') : "");
            }
        page->data = labels;
    }
};

struct PdfWord {
    double x0, y0, x1, y1;  // points from the page's top-left
    std::string text;
};

std::vector<PdfWord> PdfWords(const std::string& pdf)
{
    const auto html = kvtest::RunTool({"pdftotext", "-bbox", pdf, "-"}, pdf + ".html");
    std::vector<PdfWord> words;
    if (!html)
        return words;
    static const std::regex word(
        R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    for (std::sregex_iterator i(html->begin(), html->end(), word), end; i != end; ++i)
        words.push_back({std::stod((*i)[1]), std::stod((*i)[2]), std::stod((*i)[3]), std::stod((*i)[4]), (*i)[5]});
    return words;
}

}  // namespace

// What does not fit a label is not printed at all: no word of a label lies
// outside its label's rectangle in the PDF's text (where a clip would hide it
// from the picture only and a search or a copy would find it in the label
// below). Lines that fit are printed whole; a line too long for the width keeps
// what fits.
TEST(DruckServerPdf, LabelTextOutsideItsLabelIsNotInThePdf)
{
    printing::ResetServerEinstellungen();
    kvtest::TempDir dir;
    const std::string pdf = dir / "etiketten.pdf";
    LabelServer server;
    ASSERT_EQ(PrintJobToPdf(server, 1, pdf), 1);
    if (!kvtest::HavePdfTools())
        GTEST_SKIP() << "no pdftotext: the text is not read back";
    const std::vector<PdfWord> words = PdfWords(pdf);
    ASSERT_FALSE(words.empty());
    const double pt = 72.0 / 254.0;  // points per 0.1 mm
    // The labels' corners from the first label's first line, which starts at
    // its corner; every other label's first line lies one label further on.
    const PdfWord* first = nullptr;
    for (const PdfWord& w : words)
        if (w.text == LabelTag(0, 0, 0))
            first = &w;
    ASSERT_NE(first, nullptr);
    const double tolerance = 1.0;
    std::map<std::string, int> seen;
    static const std::regex tag(R"re(^r(\d\d)c(\d)z(\d))re");
    for (const PdfWord& w : words) {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(w.text, m, tag)) << w.text;
        const int r = std::stoi(m[1]), c = std::stoi(m[2]), k = std::stoi(m[3]);
        ++seen[LabelTag(r, c, k)];
        // The label's rectangle as the server clips it: 35 narrower, 20 lower.
        const double left = first->x0 + c * kLabelW * pt, top = first->y0 + r * kLabelH * pt;
        const double right = left + (kLabelW - 35) * pt, bottom = top + (kLabelH - 20) * pt;
        EXPECT_GE(w.x0, left - tolerance) << w.text;
        EXPECT_GE(w.y0, top - tolerance) << w.text;
        EXPECT_LE(w.x1, right + tolerance) << w.text << " reaches into the label beside";
        EXPECT_LE(w.y1, bottom + tolerance) << w.text << " reaches into the label below";
        if (k == 2) {
            EXPECT_LT(w.text.size(), LabelTag(r, c, 2).size() + 61) << "the long line is cut to the label's width";
        }
    }
    for (int r = 0; r < kLabelRows; ++r)
        for (int c = 0; c < kColumns; ++c) {
            for (int k : {0, 1, 2, 3, 4})
                EXPECT_EQ(seen[LabelTag(r, c, k)], 1) << LabelTag(r, c, k);
            EXPECT_EQ(seen.count(LabelTag(r, c, 5)), 0u) << "the sixth line does not fit its label";
        }
}
