// Rich text on the print device: pieces into a rectangle with their
// continuation, tables with wrapped and framed cells, footnotes at the foot and
// a recorded page.
#include <gtest/gtest.h>

#include <QString>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/tempdir.h"
#include "ui/print/print_device.h"
#include "ui/richtext/layout.h"
#include "ui/richtext/rtf_reader.h"

namespace {

using namespace ui::richtext;

// Builds an 8 by 11 inch page whose printable area is the whole page, so the recorded pixels start
// at the page's corner; at 300 dpi that is 2400 by 3300 pixels.
ui::PageMetrics Page(int dpi)
{
    ui::PageMetrics m;
    m.dpiX = m.dpiY = dpi;
    m.pageWidth = m.printableWidth = dpi * 8;
    m.pageHeight = m.printableHeight = dpi * 11;
    return m;
}

// Gives ownership of the surface to the print device and keeps a plain pointer to it for reading
// the recorded calls, so the pointer is good only while `device` lives. The document is started
// here; each test still has to start its own page.
struct PageRecorder {
    ui::RecordingSurface* surface = nullptr;
    std::unique_ptr<ui::PrintDevice> device;
    explicit PageRecorder(int dpi)
    {
        auto s = std::make_unique<ui::RecordingSurface>(Page(dpi));
        // The pointer is taken before the move, because `s` is empty afterwards.
        surface = s.get();
        device = std::make_unique<ui::PrintDevice>(std::move(s));
        EXPECT_TRUE(device->StartDoc("Rich"));
    }
};

struct Drawn {
    int x = 0, y = 0, height = 0;  // cell top-left, font pixel height
    std::string text;
    // Example: "von" drawn at height 10 counts 3 * 5 = 15 pixels wide; a height below 2 still
    // gives one pixel a character.
    int Width() const { return int(text.size()) * std::max(1, height / 2); }  // the recording surface's model
};
struct Rule {
    int x1, y1, x2, y2;
};

// Picks the drawn texts out of the recorded calls, skipping every other call; the font size is
// recorded as a negative number and kept as its absolute value, so "font=Arial/-14/700" gives
// height 14.
std::vector<Drawn> Texts(const std::vector<std::string>& calls)
{
    static const std::regex kText("^text (-?\\d+),(-?\\d+) \"(.*)\" font=[^/]*/(-?\\d+)/");
    std::vector<Drawn> out;
    for (const std::string& c : calls) {
        std::smatch m;
        if (std::regex_search(c, m, kText))
            out.push_back(Drawn{std::stoi(m[1]), std::stoi(m[2]), std::abs(std::stoi(m[4])), m[3]});
    }
    return out;
}

// Picks the ruled lines out of the recorded calls as their two end points; a horizontal rule has
// equal y values and a vertical one equal x values.
std::vector<Rule> Rules(const std::vector<std::string>& calls)
{
    static const std::regex kLine("^line (-?\\d+),(-?\\d+)-(-?\\d+),(-?\\d+) ");
    std::vector<Rule> out;
    for (const std::string& c : calls) {
        std::smatch m;
        if (std::regex_search(c, m, kLine))
            out.push_back(Rule{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])});
    }
    return out;
}

// The words of a text, marks of footnotes left out.
std::vector<std::string> Words(std::string text)
{
    // The marks are erased before splitting, so a word printed with its mark, as "w5#", still
    // compares equal to "w5".
    std::erase(text, '#');
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// Paragraphs of numbered words ("w1 w2 ..."), some centred, justified, indented
// or with tabs; rows of cells ("c..."); footnotes ("n...") marked "#" after
// some words.
std::string LongRtf(int paragraphs, bool rows, bool notes)
{
    std::string rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}";
    // One counter runs through paragraphs and cells, so every word is distinct and the numbers
    // rise in document order; the word-order checks rely on this.
    int word = 0;
    int note = 0;
    for (int p = 0; p < paragraphs; ++p) {
        // With rows, each fifth paragraph becomes a row of two cells of 3 and 8 words instead of a
        // paragraph.
        if (rows && p % 5 == 4) {
            rtf += "\\trowd\\cellx1800\\cellx4000";
            for (int c = 0; c < 2; ++c) {
                rtf += "\\intbl ";
                for (int i = 0; i < 3 + 5 * c; ++i)
                    rtf.append("c").append(std::to_string(++word)).append(" ");
                rtf += "\\cell ";
            }
            rtf += "\\row\\pard ";
            continue;
        }
        static const char* const kAlign[] = {"\\ql", "\\qc", "\\qj", "\\qr"};
        // Alignment cycles left, centre, justify, right by paragraph; every third paragraph also
        // gets a hanging indent and space after.
        rtf += std::string("\\pard") + kAlign[p % 4] + (p % 3 == 0 ? "\\li360\\fi-360\\sa120 " : " ");
        for (int i = 0; i < 8 + p % 7; ++i) {
            // The fourth word of paragraphs 2, 8, 14, ... is bold, so a line mixes two fonts.
            rtf += (p % 6 == 2 && i == 3 ? "\\b " : "") + std::string("w") + std::to_string(++word) +
                   (p % 6 == 2 && i == 3 ? "\\b0 " : "");
            if (notes && p % 3 == 1 && i == 4) {
                // Each note holds two words numbered from the note counter: the first note is "n1
                // n2", the second "n3 n4".
                note += 2;
                rtf += "{\\super #}{\\footnote\\pard\\plain n" + std::to_string(note - 1) + " n" +
                       std::to_string(note) + "}";
            }
            // Paragraphs 0, 4, 8, ... put a tab after their sixth word instead of a blank.
            rtf += i == 5 && p % 4 == 0 ? "\\tab " : " ";
        }
        rtf += "\\par ";
    }
    return rtf + "}";
}

// Prints the whole document piece by piece (one page each) and answers the
// recorded calls of every page. In an area with room for a line (`roomy`), no
// piece is higher than the area.
std::vector<std::vector<std::string>> PrintAll(const Document& doc, const FormatArea& area, int dpi, bool roomy = true)
{
    // One recorder serves all pages, so the device sees a single document with one page per piece.
    PageRecorder r(dpi);
    std::vector<std::vector<std::string>> pages;
    size_t first = 0;
    while (first < doc.Length()) {
        EXPECT_TRUE(r.device->StartPage());
        // Clearing before each piece leaves only that page's calls in the recording.
        r.surface->Clear();
        const LaidOut out = PrintRichTextOn(*r.device, doc, area, first);
        pages.push_back(r.surface->Calls());
        EXPECT_GT(out.next, first) << "no progress at " << first;
        // Without progress, or past 400 pages, the loop stops instead of running forever; the
        // expectation above already reports the stall.
        if (out.next <= first || pages.size() > 400)
            break;
        if (roomy) {
            // Only checked when the area has room for a line; in a smaller area a single line or
            // row may be higher than the area.
            EXPECT_LE(out.heightTwips, area.heightTwips) << "at " << first;
        }
        // Measuring alone stops where printing stopped.
        EXPECT_EQ(FitRichTextOn(r.device->Surface(), doc, area, first).next, out.next);
        first = out.next;
        EXPECT_TRUE(r.device->EndPage());
    }
    return pages;
}

TEST(RichPrint, EveryWordPrintsOnceInOrderInsideTheArea)
{
    struct Case {
        const char* name;
        int paragraphs;
        bool rows, notes;
        FormatArea area;
        int dpi;
    };
    // A FormatArea holds left and top in pixels and width and height in twips, as the bounds below
    // convert them.
    const Case cases[] = {
        {"plain, small", 30, false, false, {50, 80, 2880, 1440}, 300},
        {"plain, low resolution", 30, false, false, {10, 10, 4320, 2000}, 96},
        {"rows", 30, true, false, {50, 80, 5000, 1800}, 300},
        {"notes", 30, false, true, {50, 80, 3600, 2400}, 300},
        {"rows and notes, narrow", 25, true, true, {0, 0, 4320, 2200}, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Document doc = ReadRtf(LongRtf(c.paragraphs, c.rows, c.notes)).document;
        std::vector<std::string> expected, expectedNotes;
        for (const Paragraph& p : doc.paragraphs) {
            std::string text;
            // The cell end character turns into a blank so the text of neighbouring cells splits
            // into separate words.
            for (const char16_t ch : p.Text())
                text += ch == kCellEnd ? ' ' : char(ch);
            for (const std::string& w : Words(text))
                expected.push_back(w);
            for (const Footnote& n : p.notes)
                for (const ui::richtext::Run& r : n.runs)
                    for (const std::string& w : Words(std::string(r.text.begin(), r.text.end())))
                        expectedNotes.push_back(w);
        }
        const auto pages = PrintAll(doc, c.area, c.dpi);
        EXPECT_GE(pages.size(), 3u);
        std::vector<std::string> body, notes;
        const int left = c.area.left, top = c.area.top;
        // Twips become pixels at the case's resolution: for "plain, small", 2880 * 300 / 1440 =
        // 600, so the right edge is 50 + 600 = 650.
        const int right = left + c.area.widthTwips * c.dpi / 1440;
        const int bottom = top + c.area.heightTwips * c.dpi / 1440;
        for (const auto& page : pages) {
            int lowestBody = top;
            int highestNote = bottom;
            for (const Drawn& d : Texts(page)) {
                EXPECT_GE(d.x, left) << d.text;
                // One pixel of slack on the right and bottom allows for rounding of the twips
                // conversion.
                EXPECT_LE(d.x + d.Width(), right + 1) << d.text;
                EXPECT_GE(d.y, top) << d.text;
                EXPECT_LE(d.y + d.height, bottom + 1) << d.text;
                for (const std::string& w : Words(d.text)) {
                    // Body words start with "w" or "c" and note words with "n", so the first
                    // letter tells where a word belongs.
                    if (w[0] == 'n') {
                        notes.push_back(w);
                        highestNote = std::min(highestNote, d.y);
                    } else {
                        body.push_back(w);
                        lowestBody = std::max(lowestBody, d.y + d.height);
                    }
                }
            }
            // On every page the bottom of the lowest body line must stay at or above the top of
            // the highest note.
            EXPECT_LE(lowestBody, highestNote) << "notes below the text";
        }
        EXPECT_EQ(body, expected);
        EXPECT_EQ(notes, expectedNotes);
    }
}

TEST(RichPrint, CellsWrapWithinTheirCellsAndAreFramed)
{
    const Document doc = ReadRtf(
                             "{\\rtf1\\trowd\\cellx1440\\cellx4320\\intbl kurz\\cell "
                             "\\intbl eins zwei drei vier fuenf sechs sieben acht neun zehn elf\\cell\\row"
                             "\\pard Danach\\par}")
                             .document;
    PageRecorder r(100);  // 100 pixels an inch: the cells are 0-100 and 100-300
    ASSERT_TRUE(r.device->StartPage());
    const LaidOut out = PrintRichTextOn(*r.device, doc, FormatArea{20, 30, 7200, 7200}, 0);
    EXPECT_EQ(out.next, doc.Length());
    const auto texts = Texts(r.surface->Calls());
    const auto rules = Rules(r.surface->Calls());
    ASSERT_FALSE(texts.empty());
    std::set<int> cellLines;
    int rowBottom = 0;
    // The lowest horizontal rule on the page is taken as the row's bottom edge.
    for (const Rule& l : rules)
        if (l.y1 == l.y2)
            rowBottom = std::max(rowBottom, l.y1);
    std::string second;
    for (const Drawn& d : texts) {
        if (d.text == "Danach") {
            EXPECT_GE(d.y, rowBottom);
            continue;
        }
        if (d.text == "kurz") {
            EXPECT_GE(d.x, 20);
            EXPECT_LE(d.x + d.Width(), 20 + 100);
            continue;
        }
        // The second cell's text stays between its edges, over several lines.
        EXPECT_GE(d.x, 20 + 100) << d.text;
        EXPECT_LE(d.x + d.Width(), 20 + 300) << d.text;
        EXPECT_LT(d.y + d.height, rowBottom) << d.text;
        cellLines.insert(d.y);
        second += d.text + " ";
    }
    // Eleven words in a 200 pixel cell must wrap into at least three lines, each at its own y.
    EXPECT_GE(cellLines.size(), 3u);
    EXPECT_EQ(Words(second), Words("eins zwei drei vier fuenf sechs sieben acht neun zehn elf"));
    // Frames: a vertical rule at the row's left edge and at each cell's right edge.
    std::set<int> verticals;
    for (const Rule& l : rules)
        if (l.x1 == l.x2)
            verticals.insert(l.x1);
    EXPECT_EQ(verticals, (std::set<int>{20, 120, 320}));
}

TEST(RichPrint, AFootnoteGoesWithTheLineOfItsMark)
{
    const Document doc =
        ReadRtf(
            "{\\rtf1 eins zwei drei\\par vier{\\super\\chftn}{\\footnote\\pard\\plain\\fs20 Anmerkung dazu}"
            " fuenf\\par sechs\\par}")
            .document;
    PageRecorder r(100);
    ASSERT_TRUE(r.device->StartPage());
    // Room for the lines but not for the note with the second one: it moves on.
    const FormatArea tight{0, 0, 7200, 700};
    const LaidOut first = PrintRichTextOn(*r.device, doc, tight, 0);
    const auto page1 = Texts(r.surface->Calls());
    std::string t1;
    for (const Drawn& d : page1)
        t1 += d.text + "|";
    EXPECT_EQ(first.next, 15u) << t1;  // "eins zwei drei" and its mark
    r.surface->Clear();
    // An inch high, 100 pixels at this resolution, so the second line and its note both fit.
    const FormatArea roomy{0, 0, 7200, 1440};
    const LaidOut second = PrintRichTextOn(*r.device, doc, roomy, first.next);
    EXPECT_EQ(second.next, doc.Length());
    const auto page2 = Texts(r.surface->Calls());
    const auto rules = Rules(r.surface->Calls());
    ASSERT_EQ(rules.size(), 1u);  // the rule above the notes
    const int rule = rules[0].y1;
    int noteY = -1, textBottom = 0;
    std::string foot;
    for (const Drawn& d : page2) {
        // Texts above the rule are the body; those at or below it are the foot.
        if (d.y < rule) {
            textBottom = std::max(textBottom, d.y + d.height);
            continue;
        }
        foot += d.text + "|";
        if (d.text == "Anmerkung dazu")
            noteY = d.y;
    }
    ASSERT_GE(noteY, 0);
    // The area is 100 pixels high, so a note lower than 70 pixels sits in the last part of the
    // inch.
    EXPECT_GT(noteY, 100 - 20 - 10);  // at the foot of the inch
    EXPECT_LT(textBottom, rule);
    // The note starts with its number, raised as at its mark.
    EXPECT_EQ(foot, "1|Anmerkung dazu|");
}

// One page as the recording surface sees it: positions, fonts, colours, frames.
TEST(RichPrint, RecordedPage)
{
    const Document doc = ReadRtf(
                             "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1 Times New Roman;}}"
                             "{\\colortbl;\\red192\\green0\\blue0;}"
                             "\\pard\\qc\\f0\\fs28\\b Rechnung\\b0\\par"
                             "\\pard\\qj\\f1\\fs20 Der Betrag von 12 \\'80 ist innerhalb von vierzehn Tagen "
                             "zahlbar, m\\'f6glichst bald.\\par"
                             "\\pard\\qr\\i kursiv\\i0  \\ul unter\\ulnone  \\cf1 rot\\cf0  m\\super 2\\nosupersub"
                             " H\\sub 2\\nosupersub O\\par"
                             "\\trowd\\cellx1440\\cellx2880\\intbl A\\cell\\intbl B\\cell\\row"
                             "\\pard\\li720\\tx2160 links\\tab Tab\\par}")
                             .document;
    // At 72 dpi one pixel is 20 twips and a font's half-points give its pixel height: \fs28 is 14,
    // \fs20 is 10.
    PageRecorder r(72);
    ASSERT_TRUE(r.device->StartPage());
    r.surface->Clear();
    // The area is 4320 / 20 = 216 by 2880 / 20 = 144 pixels from (10, 20).
    const LaidOut out = PrintRichTextOn(*r.device, doc, FormatArea{10, 20, 4320, 2880}, 0);
    EXPECT_EQ(out.next, doc.Length());
    // Centred heading; a justified line and its last line; right-aligned formats,
    // raised and lowered digits; a row framed, its text right-aligned as its
    // paragraph; an indent and a tab stop.
    const std::string expected =
        "text 90,20 \"Rechnung\" font=Arial/-14/700 color=000000 clip=10,20,227,165\n"
        "text 10,34 \"Der\" font=Times New Roman/-10/400 color=000000 clip=10,20,227,165\n"
        "text 34,34 \"Betrag\" font=Times New Roman/-10/400 color=000000 clip=10,20,227,165\n"
        "text 73,34 \"von\" font=Times New Roman/-10/400 color=000000 clip=10,20,227,165\n"
        "text 98,34 \"12\" font=Times New Roman/-10/400 color=000000 clip=10,20,227,165\n"
        "text 117,34 \"\x80\" font=Times New Roman/-10/400 color=000000 clip=10,20,227,165\n"
        "text 132,34 \"ist\" font=Times New Roman/-10/400 color=000000 clip=10,20,227,165\n"
        "text 156,34 \"innerhalb\" font=Times New Roman/-10/400 color=000000 clip=10,20,227,165\n"
        "text 211,34 \"von\" font=Times New Roman/-10/400 color=000000 clip=10,20,227,165\n"
        "text 10,44 \"vierzehn Tagen zahlbar, m\xF6"
        "glichst bald.\" font=Times New Roman/-10/400 color=000000 clip=10,20,227,165\n"
        "text 120,54 \"kursiv\" font=Times New Roman/-10/400/i color=000000 clip=10,20,227,165\n"
        "text 155,54 \"unter\" font=Times New Roman/-10/400/u color=000000 clip=10,20,227,165\n"
        "text 185,54 \"rot\" font=Times New Roman/-10/400 color=C00000 clip=10,20,227,165\n"
        "text 205,54 \"m\" font=Times New Roman/-10/400 color=000000 clip=10,20,227,165\n"
        "text 210,55 \"2\" font=Times New Roman/-6/400 color=000000 clip=10,20,227,165\n"
        "text 213,54 \"H\" font=Times New Roman/-10/400 color=000000 clip=10,20,227,165\n"
        "text 218,59 \"2\" font=Times New Roman/-6/400 color=000000 clip=10,20,227,165\n"
        "text 221,54 \"O\" font=Times New Roman/-10/400 color=000000 clip=10,20,227,165\n"
        "line 10,65-154,65 pen=000000/1/solid clip=10,20,227,165\n"
        "line 10,79-154,79 pen=000000/1/solid clip=10,20,227,165\n"
        "line 10,65-10,79 pen=000000/1/solid clip=10,20,227,165\n"
        "line 82,65-82,79 pen=000000/1/solid clip=10,20,227,165\n"
        "line 154,65-154,79 pen=000000/1/solid clip=10,20,227,165\n"
        "text 73,67 \"A\" font=Times New Roman/-10/400 color=000000 clip=10,20,227,165\n"
        "text 145,67 \"B\" font=Times New Roman/-10/400 color=000000 clip=10,20,227,165\n"
        "text 46,79 \"links\" font=Times New Roman/-10/400 color=000000 clip=10,20,227,165\n"
        "text 118,79 \"Tab\" font=Times New Roman/-10/400 color=000000 clip=10,20,227,165\n";
    // The whole recording is compared at once, so a change in order, position, font or colour of
    // any call fails here.
    EXPECT_EQ(r.surface->Text(), expected);
}

// An area too small for anything still takes a piece of the text each time: a
// character, a line or a row, and every character prints once.
TEST(RichPrint, ATinyAreaStillMakesProgress)
{
    const Document doc =
        ReadRtf("{\\rtf1 ab cd\\line\\tab e\\par\\trowd\\cellx20\\intbl xy\\cell z\\cell\\row\\fs200 g}").document;
    // One twip, zero and negative sizes all give an area too small for any line.
    for (const FormatArea area : {FormatArea{0, 0, 1, 1}, FormatArea{0, 0, 0, 0}, FormatArea{5, 5, -100, -100}}) {
        // Not roomy: in these areas every piece is higher than the area.
        const auto pages = PrintAll(doc, area, 300, false);
        std::string printed;
        for (const auto& page : pages)
            for (const Drawn& d : Texts(page))
                printed += d.text;
        // Blanks and tabs draw no text item and the pieces are joined without separators, so only
        // the letters remain in order.
        EXPECT_EQ(printed, "abcdexyzg");
        // Each page takes at least one character, so there are never more pages than characters.
        EXPECT_LE(pages.size(), doc.Length());
    }
}

TEST(RichPrint, WithoutAnOpenPageNothingPrints)
{
    PageRecorder r(100);
    const Document doc = ReadRtf("{\\rtf1 Text}").document;
    // The document was started but no page was: nothing is taken and the answer is the start
    // position 0.
    EXPECT_EQ(PrintRichTextOn(*r.device, doc, FormatArea{0, 0, 1440, 1440}, 0).next, 0u);
    EXPECT_TRUE(Texts(r.surface->Calls()).empty());
}

}  // namespace
