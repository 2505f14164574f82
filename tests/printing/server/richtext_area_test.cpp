// The print server's rich-text element: its area in the server's units, the
// RTF's limit, and pages of a PDF printed piece by piece and read back by the
// outside reader.
#include <gtest/gtest.h>

#include <QString>

#include <sstream>
#include <string>
#include <vector>

#include "printing/server/richtext_area.h"
#include "support/tempdir.h"
#include "ui/print/pdf_tools.h"
#include "ui/print/print_device.h"
#include "ui/richtext/rtf_reader.h"

namespace {

using namespace ui::richtext;
using printing::kMaxPrintRtf;
using printing::PrintArea;
using printing::PrintRichText;
using printing::PrintRtf;

// The words of a text, marks of footnotes left out.
std::vector<std::string> Words(std::string text)
{
    std::erase(text, '#');
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

TEST(ServerRichText, PrintAreaInThePrintServersUnits)
{
    struct Case {
        int32_t x, y, right, bottom, pageTop;
        int dpi;
        FormatArea expected;
    } cases[] = {
        // One inch in, 1/250 inch units at 300 dpi: 5 inches wide less 150 units.
        {250, 1000, 1650, 500, 2000, 300, {300, 1164, 7200, 2885}},
        {0, 2000, 1400, 0, 2000, 600, {0, -72, 7200, 11525}},
        // An element whose right edge or bottom lies before its start has no room.
        {500, 100, 400, 200, 2000, 300, {600, 2244, 0, 0}},
    };
    for (const Case& c : cases) {
        const FormatArea a = PrintArea(c.x, c.y, c.right, c.bottom, c.pageTop, c.dpi, c.dpi);
        EXPECT_EQ(a.left, c.expected.left) << c.x;
        EXPECT_EQ(a.top, c.expected.top) << c.x;
        EXPECT_EQ(a.widthTwips, c.expected.widthTwips) << c.x;
        EXPECT_EQ(a.heightTwips, c.expected.heightTwips) << c.x;
    }
    EXPECT_EQ(PrintRtf(std::string_view("{\\rtf1 a}\0rest", 14)), "{\\rtf1 a}");
    EXPECT_EQ(PrintRtf(std::string(30000, 'x')).size(), kMaxPrintRtf);
}

// Through the PDF device in the print server's units, page by page, and read
// back by the outside reader: the words in order, the page breaks between them.
TEST(ServerRichText, PagesOfAPdfReadBackInOrder)
{
    kvtest::TempDir dir;
    const std::string pdf = dir / "rich.pdf";
    auto dev = ui::OpenPdfDevice(pdf, ui::PageSetup{});
    ASSERT_TRUE(dev->StartDoc("Rich"));
    std::string rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs24 ";
    std::vector<std::string> words;
    for (int i = 1; i <= 180; ++i) {
        words.push_back("Wort" + std::to_string(i));
        rtf += words.back() + (i % 30 == 0 ? "\\par " : " ");
    }
    rtf += "Gr\\'fc\\'dfe}";
    words.push_back(
        "Gr\xC3\xBC\xC3\x9F"
        "e");  // pdftotext speaks UTF-8
    // 1/250 inch: from (100, pageTop - 100) two inches wide, one and a half high.
    const int pageTop = 2900;
    size_t first = 0;
    std::vector<size_t> starts;
    do {
        ASSERT_TRUE(dev->StartPage());
        starts.push_back(first);
        first = PrintRichText(*dev, 100, pageTop - 100, 100 + 500 + 150, pageTop - 100 - 375, pageTop, rtf, first);
        ASSERT_TRUE(dev->EndPage());
        ASSERT_LT(starts.size(), 50u);
    } while (first != 0);
    ASSERT_TRUE(dev->EndDoc());
    ASSERT_GE(starts.size(), 3u);
    EXPECT_EQ(kvtest::PdfPages(pdf), int(starts.size()));
    if (!kvtest::HavePdfTools())
        GTEST_SKIP() << "no pdftotext: pages counted only";
    const std::string text = kvtest::PdfText(pdf);
    EXPECT_EQ(Words(text), words) << text;
    // Each page (ended by a form feed) holds the words of its piece of the text.
    std::u16string all;
    for (const Paragraph& p : ReadRtf(rtf).document.paragraphs)
        all += p.Text() + u"\n";
    starts.push_back(all.size());
    size_t pageStart = 0;
    for (size_t page = 0; page + 1 < starts.size(); ++page) {
        const size_t pageEnd = text.find('\f', pageStart);
        ASSERT_NE(pageEnd, std::string::npos);
        const std::u16string piece = all.substr(starts[page], starts[page + 1] - starts[page]);
        EXPECT_EQ(Words(text.substr(pageStart, pageEnd - pageStart)),
                  Words(QString::fromStdU16String(piece).toStdString()))
            << "page " << page + 1;
        pageStart = pageEnd + 1;
    }
}

}  // namespace
