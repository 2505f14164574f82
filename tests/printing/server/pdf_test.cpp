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

// A page of `count` address labels of width x height on `server`, in Arial at
// -35 with lines 40 apart; where each label lies and what it says are the
// caller's.
MU_AddressLabels* NewLabelSheetPage(MU_CDruckServer& server, int32_t width, int32_t height, int count)
{
    PageRec* page = server.NewPage(nullptr);
    page->kind = 1011;
    auto* labels = new MU_AddressLabels;
    labels->width = width;
    labels->height = height;
    labels->lineSpacing = 40;
    labels->font.face = "Arial";
    labels->font.height = -35;
    labels->count = count;
    labels->labels.resize(count);
    page->data = labels;
    return labels;
}

class LabelServer : public MU_CDruckServer {
public:
    void BuildDocument(uint16_t) override
    {
        MU_AddressLabels* labels = NewLabelSheetPage(*this, kLabelW, kLabelH, kLabelRows * kColumns);
        labels->gapMode = 2;
        for (int r = 0; r < kLabelRows; ++r)
            for (int c = 0; c < kColumns; ++c) {
                auto& label = labels->labels[r * kColumns + c];
                label.x = c * kLabelW;
                label.y = kSheetTop + r * kLabelH;
                for (int k = 0; k < 6; ++k)
                    label.lines[k] = LabelTag(r, c, k) + (k == 2 ? "-" + std::string(60, 'x') : "");
            }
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

namespace {

// A sheet of 3 x 7 labels of 66 x 38 mm within margins of 5 and 10.5 mm, in each
// eight lines 4 mm apart of two words each ("rNNcNzNa rNNcNzNb"); the third
// line is one word far longer than a label is wide or high. The labels are
// turned by `rotation`: each starts at the corner its rotation reads from.
constexpr int kTurnedW = 660, kTurnedH = 380, kTurnedRows = 7, kTurnedColumns = 3, kTurnedLeft = 50;

class TurnedLabelServer : public MU_CDruckServer {
public:
    explicit TurnedLabelServer(uint8_t rotation) : rotation_(rotation) {}
    void BuildDocument(uint16_t) override
    {
        MU_AddressLabels* labels = NewLabelSheetPage(*this, kTurnedW, kTurnedH, kTurnedRows * kTurnedColumns);
        labels->rotation = rotation_;
        for (int r = 0; r < kTurnedRows; ++r)
            for (int c = 0; c < kTurnedColumns; ++c) {
                auto& label = labels->labels[r * kTurnedColumns + c];
                // The corner the text starts from: top-left, top-right,
                // bottom-right, bottom-left.
                const bool right = rotation_ == 1 || rotation_ == 2, bottom = rotation_ >= 2;
                label.x = kTurnedLeft + (c + (right ? 1 : 0)) * kTurnedW;
                label.y = kSheetTop + (r + (bottom ? 1 : 0)) * kTurnedH;
                for (int k = 0; k < 8; ++k)
                    label.lines[k] = k == 2 ? LabelTag(r, c, k) + "-" + std::string(80, 'x')
                                            : LabelTag(r, c, k) + "a " + LabelTag(r, c, k) + "b";
            }
    }

private:
    uint8_t rotation_;
};

// Across the lines and along them in the page's view (y down) for a rotation:
// 1 reads from top to bottom, 2 upside down, 3 from bottom to top.
struct Directions {
    double alongX, alongY, acrossX, acrossY;
};
Directions DirectionsOf(int rotation)
{
    switch (rotation) {
        case 1:
            return {0, 1, -1, 0};
        case 2:
            return {-1, 0, 0, -1};
        case 3:
            return {0, -1, 1, 0};
        default:
            return {1, 0, 0, 1};
    }
}

}  // namespace

// Address labels in every rotation: every word of the PDF's text lies inside
// its own label, the lines follow each other in reading order and each line
// reads in the rotation's direction; the long line keeps what fits.
TEST(DruckServerPdf, TurnedLabelsKeepTheirWordsInTheirLabelInReadingOrder)
{
    if (!kvtest::HavePdfTools())
        GTEST_SKIP() << "no pdftotext: the text is not read back";
    const double pt = 72.0 / 254.0;  // points per 0.1 mm
    for (uint8_t rotation : {0, 1, 2, 3}) {
        SCOPED_TRACE("rotation " + std::to_string(rotation));
        printing::ResetServerEinstellungen();
        kvtest::TempDir dir;
        const std::string pdf = dir / "etiketten.pdf";
        TurnedLabelServer server(rotation);
        ASSERT_EQ(PrintJobToPdf(server, 1, pdf), 1);
        const std::vector<PdfWord> words = PdfWords(pdf);
        ASSERT_FALSE(words.empty());
        const Directions d = DirectionsOf(rotation);
        const double tolerance = 1.0;
        std::map<std::string, const PdfWord*> byTag;
        static const std::regex tag(R"re(^r(\d\d)c(\d)z(\d)([ab]?))re");
        for (const PdfWord& w : words) {
            std::smatch m;
            ASSERT_TRUE(std::regex_search(w.text, m, tag)) << w.text;
            const int r = std::stoi(m[1]), c = std::stoi(m[2]);
            byTag[std::string(m[0])] = &w;
            // The label's cell on the sheet.
            const double left = (kTurnedLeft + c * kTurnedW) * pt, top = (kSheetTop + r * kTurnedH) * pt;
            const double right = left + kTurnedW * pt, bottom = top + kTurnedH * pt;
            EXPECT_GE(w.x0, left - tolerance) << w.text;
            EXPECT_GE(w.y0, top - tolerance) << w.text;
            EXPECT_LE(w.x1, right + tolerance) << w.text << " reaches into the label beside";
            EXPECT_LE(w.y1, bottom + tolerance) << w.text << " reaches into the label below";
        }
        auto centre = [](const PdfWord& w, double ux, double uy) {
            return (w.x0 + w.x1) / 2 * ux + (w.y0 + w.y1) / 2 * uy;
        };
        for (int r = 0; r < kTurnedRows; ++r)
            for (int c = 0; c < kTurnedColumns; ++c) {
                double before = -1e9;
                for (int k = 0; k < 8; ++k) {
                    const std::string line = LabelTag(r, c, k);
                    const std::string first = k == 2 ? line : line + "a";
                    ASSERT_EQ(byTag.count(first), 1u) << first;
                    // Each line below the one before, in the reading frame.
                    const double across = centre(*byTag[first], d.acrossX, d.acrossY);
                    EXPECT_GT(across, before + 5) << first;
                    before = across;
                    if (k == 2) {
                        EXPECT_LT(byTag[first]->text.size(), line.size() + 81) << "the long line is cut";
                        continue;
                    }
                    ASSERT_EQ(byTag.count(line + "b"), 1u) << line;
                    // The second word after the first, along the line.
                    EXPECT_GT(centre(*byTag[line + "b"], d.alongX, d.alongY),
                              centre(*byTag[first], d.alongX, d.alongY) + 5)
                        << line;
                }
            }
    }
}

namespace {

// An address block in a rotation: the sender, the name and the country.
class TurnedAddressServer : public MU_CDruckServer {
public:
    explicit TurnedAddressServer(uint8_t rotation) : rotation_(rotation) {}
    void BuildDocument(uint16_t) override
    {
        PageRec* page = NewPage(nullptr);
        page->kind = 1010;
        auto* a = new MU_AddressForm;
        const char* lines[8] = {"Absender GmbH",  "Herrn",          "Max Mustermann",  "Firma Beispiel",
                                "Abteilung Eins", "Hauptstrasse 5", "12345 Musterort", "DEUTSCHLAND"};
        for (int k = 0; k < 8; ++k)
            a->a[k] = lines[k];
        a->rotation = rotation_;
        a->lineSpacing = 50;
        a->x = 1000;
        a->y = 1400;
        page->data = a;
    }

private:
    uint8_t rotation_;
};

}  // namespace

// An address block in every rotation prints its lines in reading order, the
// sender first and the country last, each line read in the rotation's
// direction.
TEST(DruckServerPdf, TurnedAddressBlocksReadInOrder)
{
    if (!kvtest::HavePdfTools())
        GTEST_SKIP() << "no pdftotext: the text is not read back";
    const std::vector<std::string> firstWords = {"Absender",  "Herrn",        "Max",   "Firma",
                                                 "Abteilung", "Hauptstrasse", "12345", "DEUTSCHLAND"};
    for (uint8_t rotation : {0, 1, 2, 3}) {
        SCOPED_TRACE("rotation " + std::to_string(rotation));
        printing::ResetServerEinstellungen();
        kvtest::TempDir dir;
        const std::string pdf = dir / "anschrift.pdf";
        TurnedAddressServer server(rotation);
        ASSERT_EQ(PrintJobToPdf(server, 1, pdf), 1);
        const std::vector<PdfWord> words = PdfWords(pdf);
        const Directions d = DirectionsOf(rotation);
        auto find = [&](const std::string& text) -> const PdfWord* {
            for (const PdfWord& w : words)
                if (w.text == text)
                    return &w;
            return nullptr;
        };
        auto centre = [](const PdfWord& w, double ux, double uy) {
            return (w.x0 + w.x1) / 2 * ux + (w.y0 + w.y1) / 2 * uy;
        };
        double before = -1e9;
        for (const std::string& word : firstWords) {
            const PdfWord* w = find(word);
            ASSERT_NE(w, nullptr) << word;
            const double across = centre(*w, d.acrossX, d.acrossY);
            EXPECT_GT(across, before + 5) << word << " is not below the line before";
            before = across;
        }
        const PdfWord* max = find("Max");
        const PdfWord* name = find("Mustermann");
        ASSERT_TRUE(max && name);
        EXPECT_GT(centre(*name, d.alongX, d.alongY), centre(*max, d.alongX, d.alongY) + 5);
    }
}

namespace {

// One address label of the given size, spacing, rotation and lines, its text
// starting at (1000, 1000) on the sheet.
class OneLabelServer : public MU_CDruckServer {
public:
    MU_AddressLabels::Label label;
    int32_t width = 0, height = 0, spacing = 0;
    uint8_t rotation = 0;
    ui::Font font;
    void BuildDocument(uint16_t) override
    {
        PageRec* page = NewPage(nullptr);
        page->kind = 1011;
        auto* labels = new MU_AddressLabels;
        labels->width = width;
        labels->height = height;
        labels->lineSpacing = spacing;
        labels->font = font;
        labels->rotation = rotation;
        labels->count = 1;
        labels->labels = {label};
        labels->labels[0].x = 1000;
        labels->labels[0].y = 1000;
        page->data = labels;
    }
};

// The font's metrics and a text's width and ink on the PDF device of the jobs.
struct PdfMeasure {
    ui::TextMetrics metrics;
    int advance = 0, ink = 0;
};
PdfMeasure MeasureOnPdf(const ui::Font& font, const std::string& text, const std::string& path)
{
    PdfMeasure out;
    auto device = ui::OpenPdfDevice(path, ui::PageSetup());
    if (!device->StartDoc("Messung") || !device->StartPage())
        return out;
    device->SetTenthMillimetreYUp();
    device->SelectFont(font);
    out.metrics = device->GetTextMetrics();
    out.advance = device->GetTextExtent(text).cx;
    out.ink = device->GetTextInkWidth(text);
    device->AbortDoc();
    return out;
}

}  // namespace

// In every rotation a label's line whose letters fit is printed whole: the
// seventh of eight lines whose descent alone reaches past the label's edge,
// a long line whose last letter's cell alone does; the eighth line, wholly
// outside the label, is neither on the page nor in its text.
TEST(DruckServerPdf, ALabelLineWhoseLettersFitIsPrintedWhole)
{
    if (!kvtest::HavePdfTools())
        GTEST_SKIP() << "no pdftotext: the text is not read back";
    kvtest::TempDir dir;
    ui::Font font;
    font.face = "Arial";
    font.height = -45;
    const std::string longLine = "Musterfrau-Doppelname-Dreifach";
    const PdfMeasure m = MeasureOnPdf(font, longLine, dir / "messung.pdf");
    ASSERT_GT(m.metrics.ascent, 0);
    ASSERT_GT(m.metrics.height - m.metrics.ascent, 2) << "the font has no descent to reach past the edge";
    ASSERT_LT(m.ink, m.advance) << "the last letter's ink ends where its cell does";
    const int step = 52;
    for (uint8_t rotation : {0, 1, 2, 3}) {
        SCOPED_TRACE("rotation " + std::to_string(rotation));
        const bool upright = rotation % 2 == 0;
        struct Case {
            const char* name;
            int across, along;  // the room of the label's clip
            std::vector<std::string> lines, printed, left;
        };
        // Line 7 starts 6 steps down: its letters fit, its descent does not.
        const int eightAcross = 6 * step + m.metrics.ascent + (m.metrics.height - m.metrics.ascent) / 2;
        const Case cases[] = {
            {"eight lines",
             eightAcross,
             800,
             {"ZEILE 1", "ZEILE 2", "ZEILE 3", "ZEILE 4", "ZEILE 5", "ZEILE 6", "ZEILE 7", "ZEILE 8"},
             {"ZEILE 1", "ZEILE 6", "ZEILE 7"},
             {"8"}},
            {"a long line", 300, m.ink, {longLine}, {longLine}, {}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            printing::ResetServerEinstellungen();
            OneLabelServer server;
            server.rotation = rotation;
            server.font = font;
            server.spacing = step;
            // The clip is 35 narrower and 20 lower than the label.
            server.width = (upright ? c.along : c.across) + 35;
            server.height = (upright ? c.across : c.along) + 20;
            for (size_t k = 0; k < c.lines.size(); ++k)
                server.label.lines[k] = c.lines[k];
            const std::string pdf = dir / ("label" + std::to_string(rotation) + ".pdf");
            ASSERT_EQ(PrintJobToPdf(server, 1, pdf), 1);
            server.font = font;
            std::string text;
            for (const PdfWord& w : PdfWords(pdf))
                text += w.text + " ";
            for (const std::string& p : c.printed)
                EXPECT_NE(text.find(p + " "), std::string::npos) << p << " in " << text;
            for (const std::string& l : c.left)
                EXPECT_EQ(text.find(l), std::string::npos) << l << " in " << text;
        }
    }
}
