// The RTF reader and writer: a table of fixtures to the text and formatting read,
// a hand-written word-processor document, the bounds against damaged input, the
// round trip over generated documents, the writer's output, and plain text.
#include <gtest/gtest.h>

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/text/cp1252.h"
#include "ui/richtext/dump.h"
#include "ui/richtext/plain_text.h"
#include "ui/richtext/rtf_reader.h"
#include "ui/richtext/rtf_writer.h"

namespace {

using namespace ui::richtext;
using richtext_test::Dump;
using namespace std::string_literals;

// One table entry: a label that is printed after any failed expectation so the failing entry can
// be found, the input handed to ReadRtf, and the Dump text the read document must produce.
struct Fixture {
    const char* what;
    std::string rtf;
    std::string expected;  // Dump of the document read
};

// Each fixture is read once and only its document is compared, through Dump, so one string shows
// text, character format, paragraph format and paragraph breaks together. The rtf and damaged
// flags are not checked here.
TEST(RtfReader, FixturesReadToTheirTextAndFormatting)
{
    // Entries built with the s suffix keep bytes a const char* would lose: "a\x01\x00b" keeps its
    // NUL byte. In "\bin6 }{\x\x01}" the six bytes after the blank are taken as data even though
    // they hold braces, so the "}b}" after them is still read. Literals such as "Gr\xF6\xDF" "e}"
    // are split so the hex escape does not swallow a following letter that is also a hex digit.
    const Fixture fixtures[] = {
        {"plain paragraph", "{\\rtf1\\ansi Hallo Welt}", "<>Hallo Welt"},
        {"the blank after a control word is its end", "{\\rtf1\\ansi  zwei}", "<> zwei"},
        {"character switches",
         "{\\rtf1 a\\b b\\b0 c\\i d\\i0\\ul e\\ulnone\\strike f\\strike0 g\\uldb h\\ul0 i\\striked1 j\\striked0 k}",
         "<>a<b>b<>c<i>d<u>e<s>f<>g<u>h<>i<s>j<>k"},
        {"underline colour is no underline", "{\\rtf1 \\ulc1 a}", "<>a"},
        {"groups keep their formatting", "{\\rtf1 a{\\b b{\\i c}d}e}", "<>a<b>b<b i>c<b>d<>e"},
        {"font table, size and colour",
         "{\\rtf1{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\froman\\fprq2 Times New Roman;}}"
         "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\\f0\\fs20 a\\f1\\fs28\\cf1 b\\cf2 c\\cf0 "
         "d\\cf9 e}",
         "<f:Arial fs20>a<f:Times New Roman fs28 c:ff0000>b<f:Times New Roman fs28 c:0000ff>c"
         "<f:Times New Roman fs28>de"},
        {"font table without groups", "{\\rtf1{\\fonttbl\\f0\\fnil Courier New;\\f1\\fnil Arial;}\\f1 x\\f0 y}",
         "<f:Arial>x<f:Courier New>y"},
        {"font entry without its semicolon", "{\\rtf1{\\fonttbl{\\f3 Symbol}}\\f3 x}", "<f:Symbol>x"},
        {"font names with alternates and umlauts",
         "{\\rtf1{\\fonttbl{\\f0\\fnil{\\*\\panose 020b0604020202020204}Gr\\'f6\\'dfe{\\*\\falt Arial};}}\\f0 x}",
         "<f:Größe>x"},
        {"text before any font has the default font", "{\\rtf1\\deff1{\\fonttbl{\\f0 A;}{\\f1 B;}}x{\\f0 y}}",
         "<f:B>x<f:A>y"},
        {"plain goes back to the default font", "{\\rtf1\\deff1{\\fonttbl{\\f0 A;}{\\f1 B;}}\\f0\\b\\fs30 x\\plain y}",
         "<f:A fs30 b>x<f:B>y"},
        {"colour table with its automatic first entry", "{\\rtf1{\\colortbl;\\red0\\green128\\blue0;}\\cf1 a}",
         "<c:008000>a"},
        {"size zero is the default size", "{\\rtf1\\fs40 a\\fs0 b}", "<fs40>a<>b"},
        {"alignment", "{\\rtf1\\pard\\qc a\\par\\pard\\qr b\\par\\pard\\qj c\\par\\pard\\ql d\\par\\qd e}",
         "[c]<>a|[r]<>b|[j]<>c|<>d|[j]<>e"},
        {"indents and spacing", "{\\rtf1\\pard\\li720\\ri360\\fi-240\\sb120\\sa240\\sl360\\slmult1 a}",
         "[li720 ri360 fi-240 sb120 sa240 sl360m]<>a"},
        {"exact line spacing and the lin, rin forms", "{\\rtf1\\pard\\lin567\\rin283\\sl-300\\slmult0 a}",
         "[li567 ri283 sl-300]<>a"},
        {"tab stops", "{\\rtf1\\pard\\tx2880\\tqc\\tx720\\tqr\\tx5760\\tqdec\\tx7200\\tb100\\tx8000 a\\tab b}",
         "[tab720c tab2880 tab5760r tab7200d tab8000]<>a\\tb"},
        {"paragraph formatting stays until pard", "{\\rtf1\\qc a\\par b\\par\\pard c}", "[c]<>a|[c]<>b|<>c"},
        {"pard keeps the character formatting", "{\\rtf1\\b a\\par\\pard b}", "<b>a|<b>b"},
        {"paragraph formatting of a group ends with it", "{\\rtf1{\\qc a\\par}b}", "[c]<>a|<>b"},
        {"line, page and section breaks", "{\\rtf1 a\\line b\\page c\\sect d\\pagebb e}", "<>a\\nb|[pb]<>c|[pb]<>de"},
        {"paragraph mark at the end gives an empty last paragraph", "{\\rtf1 a\\par}", "<>a|"},
        {"named characters",
         "{\\rtf1 \\emdash\\endash\\bullet\\lquote\\rquote\\ldblquote\\rdblquote\\emspace\\enspace\\~\\-\\_\\\\\\{\\}}",
         "<>—–•‘’“”\\u2003\\u2002\xA0\xAD\\u2011\\{}"},
        {"code page 1252 escapes", "{\\rtf1\\ansi\\ansicpg1252 Gr\\'f6\\'dfe \\'e4\\'C4\\'fc \\'80 \\'84\\'93}",
         "<>Größe äÄü € „“"},
        {"raw bytes of the code page",
         "{\\rtf1 Gr\xF6\xDF"
         "e}",
         "<>Größe"},
        {"unicode with one fallback character", "{\\rtf1 \\u8364?x}", "<>€x"},
        {"unicode with two fallback characters", "{\\rtf1\\uc2 \\u8364??x}", "<>€x"},
        {"unicode without fallback", "{\\rtf1\\uc0 \\u8364 x}", "<>€x"},
        {"fallback written as an escape", "{\\rtf1 \\u252\\'fcx}", "<>üx"},
        {"fallback written as a control word", "{\\rtf1\\uc1 \\u8212\\emdash x}", "<>—x"},
        {"negative unicode numbers", "{\\rtf1 \\u-4064?}", "<>\\uf020"},
        {"a surrogate pair", "{\\rtf1 \\u-10179?\\u-8704?}", "<>\\ud83d\\ude00"},
        {"a character outside the code page", "{\\rtf1 \\u20013?}", "<>\\u4e2d"},
        {"the fallback count belongs to its group", "{\\rtf1{\\uc2\\u8364??}\\u8364?a}", "<>€€a"},
        {"a group end ends the fallback", "{\\rtf1\\uc3{\\u8364?}x}", "<>€x"},
        {"ignorable destination", "{\\rtf1 a{\\*\\unknowndest junk{nested \\b x}}b}", "<>ab"},
        {"ignorable known destination", "{\\rtf1 a{\\*\\bkmkstart mark}b{\\*\\bkmkend mark}c}", "<>abc"},
        {"picture in hex", "{\\rtf1 a{\\pict\\wmetafile8\\picw100\\pich100 0102abcdef\r\n0a0b}b}", "<>ab"},
        {"picture with binary data", "{\\rtf1 a{\\pict\\bin6 }{\\x\x01}}b}"s, "<>ab"},
        {"picture inside shape groups",
         "{\\rtf1 a{\\*\\shppict{\\pict\\pngblip 89504e47}}{\\nonshppict{\\pict\\wmetafile8 0100}}b}", "<>ab"},
        {"object shows its result",
         "{\\rtf1 a{\\object\\objemb{\\*\\objclass Paint}{\\*\\objdata 0102}{\\result{\\pict 00}R}}b}", "<>aRb"},
        {"unknown control words are ignored", "{\\rtf1 a\\foo b\\bar12 c\\baz-3 d\\zzz}", "<>abcd"},
        {"field result without its instruction",
         "{\\rtf1 {\\field{\\*\\fldinst HYPERLINK \"http://x\"}{\\fldrslt Link}} {\\field{\\fldinst PAGE}{\\fldrslt "
         "3}}}",
         "<>Link 3"},
        {"style sheet, information and headers skipped",
         "{\\rtf1{\\stylesheet{\\s0 Normal;}}{\\info{\\title T}{\\author A}}{\\header H}{\\footer F}x}", "<>x"},
        {"line ends in the source are no text", "{\\rtf1 a\r\nb\rc\nd}", "<>abcd"},
        {"a backslash before a line end ends a paragraph", "{\\rtf1 a\\\r\nb}", "<>a|<>b"},
        {"table cells and rows", "{\\rtf1\\trowd\\cellx1000\\cellx2000\\intbl a\\cell b\\cell\\row c}",
         "[row1000,2000]<>a\\cb\\c|<>c"},
        {"text after the end is not read", "{\\rtf1 a}b{\\b c}", "<>a"},
        {"control characters in the text are dropped",
         "{\\rtf1 a\x01\x00"
         "b\tc}"s,
         "<>ab\\tc"},
        {"not RTF: plain text", "Hallo\r\nWelt\tx", "<>Hallo|<>Welt\\tx"},
    };
    // The expected strings use Dump's notation: <…> opens a run with its character format, […] a
    // paragraph format, | separates paragraphs, and {n:…} holds a footnote.
    for (const Fixture& f : fixtures) {
        const ReadResult r = ReadRtf(f.rtf);
        EXPECT_EQ(Dump(r.document), f.expected) << f.what;
    }
}

// Code pages other than 1252, tables, super- and subscript: what is read, and what
// the writer makes of it reads back to the same document.
TEST(RtfReader, CodePagesTablesAndScripts)
{
    // Every fixture here must also survive writing: the read document is written, read again, and
    // the copy must match in dump and in full equality. The groups below cover code pages,
    // scripts, tables and footnotes.
    const Fixture fixtures[] = {
        // \'hh and raw bytes in the document's code page.
        {"central european", "{\\rtf1\\ansi\\ansicpg1250 \\'8a\\'9a\\'e8\\'f8 \\'b9}", "<>Šš\\u010d\\u0159 \\u0105"},
        {"cyrillic", "{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2}",
         "<>\\u041f\\u0440\\u0438\\u0432\\u0435\\u0442"},
        {"greek raw bytes", "{\\rtf1\\ansi\\ansicpg1253 \xe1\xe2}", "<>\\u03b1\\u03b2"},
        {"byte the code page leaves undefined", "{\\rtf1\\ansicpg1253 a\\'aab}", "<>a?b"},
        {"a code page not known here", "{\\rtf1\\ansicpg99 a\\'e4b}", "<>a?b"},
        {"mac code page", "{\\rtf1\\mac \\'8a\\'a7}", "<>äß"},
        {"pc code page", "{\\rtf1\\pc \\'84\\'94\\'81\\'e1}", "<>äöüß"},
        {"pca code page", "{\\rtf1\\pca \\'84\\'d5}", "<>ä\\u0131"},
        {"the font's character set rules its text",
         "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset204 Arial Cyr;}{\\f2\\fcharset238 "
         "Arial CE;}}\\f0 \\'e4\\f1 \\'e4\\f2 \\'e4{\\f1 \\'e4}\\'e4\\plain\\'e4}",
         "<f:Arial>ä<f:Arial Cyr>\\u0434<f:Arial CE>ä<f:Arial Cyr>\\u0434<f:Arial CE>ä<>ä"},
        {"the default font's character set", "{\\rtf1\\deff0{\\fonttbl{\\f0\\fcharset161 Greek;}}\\'e1}",
         "<f:Greek>\\u03b1"},
        {"a font's own code page", "{\\rtf1{\\fonttbl{\\f0\\cpg1251 X;}}\\f0\\'e4}", "<f:X>\\u0434"},
        {"symbol fonts keep their bytes", "{\\rtf1{\\fonttbl{\\f0\\fcharset2 Symbol;}}\\f0\\'e4}", "<f:Symbol>ä"},
        {"double-byte characters give one character each",
         "{\\rtf1\\ansicpg932 a\\'82\\'a0b\\'b1c\x82\xa0"
         "d}",
         "<>a\\u3042b\\uff71c\\u3042d"},
        {"unicode with a double-byte fallback", "{\\rtf1\\ansicpg936\\uc2 \\u20013\\'d6\\'d0x}", "<>\\u4e2dx"},
        {"a lead byte without its trail byte", "{\\rtf1\\ansicpg949 a\\'b0\\par b}", "<>a?|<>b"},
        // Super- and subscript.
        {"superscript and subscript", "{\\rtf1 x\\super 2\\nosupersub +H\\sub 2\\nosupersub O}",
         "<>x<sup>2<>+H<sub>2<>O"},
        {"raised and lowered", "{\\rtf1 a\\up6 b\\up0 c\\dn4 d\\dn0 e\\up f\\dn g}",
         "<>a<up6>b<>c<dn4>d<>e<up6>f<dn6>g"},
        {"plain ends scripts", "{\\rtf1 \\super\\up3 a\\plain b{\\sub c}d}", "<sup up3>a<>b<sub>c<>d"},
        {"scripts belong to their group", "{\\rtf1 a{\\super 1}b}", "<>a<sup>1<>b"},
        // Tables.
        {"a row of cells", "{\\rtf1\\trowd\\cellx1440\\cellx2880\\pard\\intbl A\\cell B\\cell\\row\\pard danach}",
         "[row1440,2880]<>A\\cB\\c|<>danach"},
        {"rows keep their definition until the next",
         "{\\rtf1\\trowd\\cellx1000\\intbl a\\cell\\row\\intbl b\\cell\\row\\trowd\\cellx500\\cellx900\\intbl c\\cell "
         "d\\cell\\row\\pard e}",
         "[row1000]<>a\\c|[row1000]<>b\\c|[row500,900]<>c\\cd\\c|<>e"},
        {"paragraphs inside a cell are line breaks",
         "{\\rtf1\\trowd\\cellx2000\\cellx4000\\pard\\intbl\\qc eins\\par zwei\\cell\\b drei\\cell\\row\\pard x}",
         "[c row2000,4000]<>eins\\nzwei\\c<b>drei\\c|<b>x"},
        {"row definition at the row's end as word processors write it",
         "{\\rtf1\\pard\\intbl{a\\cell }{b\\cell }\\pard\\intbl{\\trowd\\irow0\\trgaph108\\clbrdrt\\brdrs\\cellx3000"
         "\\clvertalt\\cellx6000\\row }\\pard\\par}",
         "[row3000,6000]<>a\\cb\\c||"},
        {"a table at the end gets its paragraph after it", "{\\rtf1\\trowd\\cellx100\\intbl a\\cell\\row}",
         "[row100]<>a\\c|"},
        {"a row without cell edges", "{\\rtf1\\intbl a\\cell b\\row c}", "[row]<>a\\cb|<>c"},
        {"nested tables are read flat",
         "{\\rtf1\\trowd\\cellx4000\\intbl a{\\*\\nesttableprops\\trowd\\cellx1000\\nestrow}x\\nestcell "
         "y\\nestrow\\cell"
         "\\row}",
         "[row4000]<>ax\\ty\\n\\c|"},
        // Footnotes.
        {"a footnote with its automatic number",
         "{\\rtf1 Text{\\super\\chftn}{\\footnote\\pard\\plain{\\super\\chftn} Quelle: \\i Buch}. Mehr{\\super\\chftn}"
         "{\\footnote\\plain zwei}}",
         "<>Text<sup>1<>. Mehr<sup>2{5:<> Quelle: <i>Buch}{12:<>zwei}"},
        {"a footnote inside a run and with its own mark", "{\\rtf1\\b ab*{\\footnote Stern}cd}",
         "<b>ab*cd{3:<b>Stern}"},
        {"paragraphs of a footnote are line breaks; it ends no paragraph",
         "{\\rtf1\\qc a{\\footnote eins\\par zwei\\page drei\\row vier\\qr}b\\par c}",
         "[c]<>ab{1:<>eins\\nzwei\\ndrei\\nvier}|[c]<>c"},
        {"a footnote in a footnote is skipped", "{\\rtf1 a{\\footnote b{\\footnote c}d}e}", "<>ae{1:<>bd}"},
        {"a footnote cut short", "{\\rtf1 a{\\footnote b", "<>a{1:<>b}"},
        {"the cell edges are bounded", "{\\rtf1\\trowd\\cellx-99999\\cellx99999\\intbl a\\cell\\row}",
         "[row-31680,31680]<>a\\c|"},
    };
    // Four checks per fixture, each tagged with its label: the read dump, a read-back without
    // damage, the read-back dump, and equality of the whole documents. The written RTF is printed
    // with the last two, so a mismatch shows what the writer produced.
    for (const Fixture& f : fixtures) {
        const ReadResult r = ReadRtf(f.rtf);
        EXPECT_EQ(Dump(r.document), f.expected) << f.what;
        // The writer must turn whatever the reader built, including table rows and footnotes, into
        // RTF that reads back equal. Comparing documents, not only dumps, catches fields the Dump
        // notation leaves out.
        const std::string written = WriteRtf(r.document);
        const ReadResult back = ReadRtf(written);
        EXPECT_FALSE(back.damaged) << f.what;
        EXPECT_EQ(Dump(back.document), f.expected) << f.what << ": " << written;
        EXPECT_EQ(back.document, r.document) << f.what << ": " << written;
    }
    // A row definition with 100 edges (100, 200, … 10000) is built in a loop rather than written
    // out by hand.
    std::string manyCells = "{\\rtf1\\trowd";
    for (int i = 1; i <= 100; ++i)
        manyCells += "\\cellx" + std::to_string(i * 100);
    manyCells += "\\intbl a\\cell\\row}";
    // Expected: the edges are cut to kMaxCells and the read is marked damaged, while the first
    // paragraph still exists to index.
    const ReadResult cells = ReadRtf(manyCells);
    EXPECT_TRUE(cells.damaged);
    EXPECT_EQ(cells.document.paragraphs[0].format.cells.size(), kMaxCells);
}

// Written output of a two-row table whose second row has no \trowd of its own in the input,
// followed by super- and lowered text.
TEST(RtfWriter, TablesAndScripts)
{
    const Document doc =
        ReadRtf(
            "{\\rtf1\\trowd\\cellx1000\\cellx2000\\intbl a\\cell b\\line c\\cell\\row\\intbl d\\cell\\row\\pard "
            "x\\super 2\\nosupersub\\dn4 y}")
            .document;
    // Each row goes out with its own \trowd and \cellx edges, repeating the first row's 1000 and
    // 2000. Every row starts with \pard\intbl. A \line inside a cell stays \line, and \dn4 follows
    // \nosupersub as a separate switch.
    EXPECT_EQ(WriteRtf(doc),
              "{\\rtf1\\ansi\\ansicpg1252\\trowd\\cellx1000\\cellx2000\\pard\\intbl a\\cell b\\line c\\cell\\row"
              "\\trowd\\cellx1000\\cellx2000\\pard\\intbl d\\cell\\row\\pard x\\super 2\\nosupersub\\dn4 y}");
    // Plain text shows cells as tabs.
    EXPECT_EQ(ToPlainText(doc), "a\tb\r\nc\t\r\nd\t\r\nx2y");
}

// A table as a reader sees it that follows the format strictly and forgets the
// character format wherever a paragraph or a cell ends: each \trowd starts a
// row definition of its own \cellx edges, and \row ends the row it defines; a
// row without a definition of its own continues the row before it. As some
// readers do, it takes a \plain between a row's \trowd and its \row for the
// end of the table: the cells read so far are its last row, and no table
// follows. Bold text shows in brackets. Reads only what the writer writes
// (groups are skipped, but a \plain inside one counts; \'hh is one '?').
struct StrictRow {
    // The \cellx values collected since the last \trowd, in input order.
    std::vector<int32_t> edges;
    // Cell texts in bracket notation: "[x]" is bold text x, so "1" followed by a bold "Anna" reads
    // as {"1", "[Anna]"}.
    std::vector<std::string> cells;
    // Defaulted equality lets EXPECT_EQ compare whole vectors of rows.
    bool operator==(const StrictRow&) const = default;
};

// googletest finds this PrintTo by argument-dependent lookup in the same anonymous namespace and
// uses it in failure messages. A row prints as {edges 1000 3000; '[Nr]' '[Name]'}.
void PrintTo(const StrictRow& row, std::ostream* os)
{
    *os << "{edges";
    for (const int32_t e : row.edges)
        *os << ' ' << e;
    *os << ";";
    for (const std::string& c : row.cells)
        *os << " '" << c << "'";
    *os << '}';
}

// The result of the strict reader: the rows it saw, and a message for each construct some readers
// mishandle. Tests expect the message list to be empty.
struct StrictTables {
    std::vector<StrictRow> rows;
    // Only two messages are produced: the first \plain inside a defined row, and a \trowd that
    // comes after text within a row.
    std::vector<std::string> faults;
};

// One left-to-right pass that keeps no group stack. Group contents are skipped but scanned for
// \plain, and control words update flags that the lambdas turn into rows and faults. Cell text is
// built into cell, moved into cells at \cell, and cells become a row at \row.
StrictTables TablesOfAStrictReader(std::string_view rtf)
{
    StrictTables out;
    // bold is the current \b state; shownBold says whether the current cell text has an unclosed
    // '['. Keeping both lets brackets open and close only where bold actually changes.
    bool bold = false, shownBold = false;
    bool defined = false;  // a \trowd since the last \row
    bool rowText = false;  // text since that \trowd
    bool ended = false;    // a \plain inside a row ended the table
    // Edges of the row definition in force. They are kept after \row, so a row that continues the
    // one before can be appended to it.
    std::vector<int32_t> edges;
    // Finished cells of the row being read; cleared at each \row.
    std::vector<std::string> cells;
    std::string cell;
    // Only the first \plain inside a defined row counts. It records the fault, stores the cells
    // read so far as the last row, and sets ended, which then blocks every later table word. A
    // \plain between \row and the next \trowd leaves defined false and is not a fault.
    auto plain = [&] {
        if (defined && !ended) {
            out.faults.push_back("\\plain inside a row ends the table");
            out.rows.push_back({edges, cells});
            ended = true;
        }
    };
    // Called at a cell or paragraph end so every cell's brackets balance: a cell that ends bold
    // gets its closing ']'.
    auto closeBold = [&] {
        if (shownBold)
            cell += ']';
        shownBold = false;
    };
    // Appends one character, first opening or closing a bracket if bold changed. Bold 'a', bold
    // 'b', plain 'c' gives "[ab]c". The character also marks that the current row definition has
    // text, which the \trowd check uses.
    auto text = [&](char c) {
        if (bold != shownBold)
            cell += bold ? '[' : ']';
        shownBold = bold;
        cell += c;
        rowText = true;
    };
    // Reading starts just past the six characters of "{\rtf1". Without that prefix, at becomes the
    // size, so nothing is read and the result is empty.
    size_t at = rtf.find("{\\rtf1");
    at = at == std::string_view::npos ? rtf.size() : at + 6;
    while (at < rtf.size()) {
        const char c = rtf[at];
        // A group is skipped up to its matching brace; depth starts at 0 and the opening brace
        // raises it to 1. Control words inside are still looked at, so a \plain hidden in a group,
        // as in a footnote, still counts.
        if (c == '{') {
            int depth = 0;
            do {
                // Inside a group a backslash and the letters after it are taken as one token, so
                // an escaped brace such as \{ or \} never changes depth.
                if (rtf[at] == '\\' && at + 1 < rtf.size()) {
                    size_t e = at + 1;
                    while (e < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[e])))
                        ++e;
                    if (rtf.substr(at + 1, e - at - 1) == "plain")
                        plain();
                    // For a control symbol e is at + 1, so the max steps over both the backslash
                    // and the symbol. For a control word e is already past its letters, and its
                    // digits are then passed over one by one as neutral characters.
                    at = std::max(e, at + 2);
                    continue;
                }
                depth += rtf[at] == '{' ? 1 : rtf[at] == '}' ? -1 : 0;
                ++at;
            } while (at < rtf.size() && depth > 0);
            continue;
        }
        // A closing brace at top level, such as the document's last one, only ends a group whose
        // opening was not skipped. Without scopes there is nothing to restore.
        if (c == '}') {
            ++at;
            continue;
        }
        // Every other byte, including the blank between words, is cell text.
        if (c != '\\') {
            text(c);
            ++at;
            continue;
        }
        // \'hh is shown as one '?' and skips four characters: backslash, quote and two hex digits.
        // The input must really have both digits after the quote.
        if (at + 1 < rtf.size() && rtf[at + 1] == '\'') {
            text('?');
            at += 4;
            continue;
        }
        if (at + 1 < rtf.size() && !std::isalpha(static_cast<unsigned char>(rtf[at + 1]))) {
            text(rtf[at + 1]);
            at += 2;
            continue;
        }
        // A control word is its letters, then an optional number of digits and '-', then at most
        // one blank. That blank is consumed as the word's end and is not text.
        size_t e = at + 1;
        while (e < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[e])))
            ++e;
        const std::string_view word = rtf.substr(at + 1, e - at - 1);
        size_t d = e;
        while (d < rtf.size() && (std::isdigit(static_cast<unsigned char>(rtf[d])) || rtf[d] == '-'))
            ++d;
        const std::string number(rtf.substr(e, d - e));
        if (d < rtf.size() && rtf[d] == ' ')
            ++d;
        at = d;
        // After ended, table words do nothing, so rows that follow the first \plain inside a row
        // are not seen, as the reader modelled here would behave.
        if (ended && (word == "trowd" || word == "cellx" || word == "cell" || word == "row")) {
            // No table after its end.
        } else if (word == "trowd") {
            if (defined && rowText)
                out.faults.push_back("a row definition inside a row");
            defined = true;
            rowText = false;
            edges.clear();
        } else if (word == "cellx") {
            // std::stoi needs the digits written after \cellx; the writer's output is expected
            // always to have them.
            edges.push_back(std::stoi(number));
        } else if (word == "plain") {
            plain();
            bold = false;
        } else if (word == "b") {
            // A bare \b or \b1 turns bold on; only \b0 turns it off.
            bold = number != "0";
        } else if (word == "pard") {
            // The strict reader forgets the character format at \pard, so bold has to be stated
            // again after it to show in the brackets.
            bold = false;
        } else if (word == "par") {
            // The text of a paragraph outside the table.
            closeBold();
            cell.clear();
            bold = false;
        } else if (word == "cell") {
            // At a cell end the open bracket is closed, the cell is stored and bold is forgotten.
            // A writer has to repeat bold at the start of the next cell.
            closeBold();
            cells.push_back(cell);
            cell.clear();
            bold = false;
        } else if (word == "row") {
            // A row with its own \trowd, or the very first row, becomes a new StrictRow. A row
            // without one adds its cells to the row before. For example "\trowd\cellx1000
            // a\cell\row b\cell\row" gives one row {1000; 'a' 'b'}.
            if (defined || out.rows.empty())
                out.rows.push_back({edges, cells});
            else
                out.rows.back().cells.insert(out.rows.back().cells.end(), cells.begin(), cells.end());
            cells.clear();
            cell.clear();
            shownBold = bold = false;
            defined = rowText = false;
        } else if (word == "line") {
            // A \line is shown as '/', so a line break inside a cell stays visible in the cell
            // text.
            text('/');
        }
    }
    return out;
}

// Builds a table-row paragraph: tableRow is set, edges become the cell edges, and each cell's text
// is appended followed by kCellEnd in that cell's format. The cell end therefore carries the
// format of its cell.
Paragraph FormattedRow(std::vector<int32_t> edges, std::vector<std::pair<std::u16string, CharFormat>> cells)
{
    Paragraph p;
    p.format.tableRow = true;
    p.format.cells = std::move(edges);
    for (const auto& [text, format] : cells)
        p.Append(text + kCellEnd, format);
    return p;
}

// Shorthand for FormattedRow where each cell is either bold or has the default CharFormat.
Paragraph TableRow(std::vector<int32_t> edges, std::vector<std::pair<std::u16string, bool>> cells)
{
    CharFormat bold;
    bold.bold = true;
    std::vector<std::pair<std::u16string, CharFormat>> formatted;
    for (const auto& [text, isBold] : cells)
        formatted.emplace_back(text, isBold ? bold : CharFormat());
    return FormattedRow(std::move(edges), std::move(formatted));
}

// Every row the writer writes carries its own definition, the character format
// is reset before a row's definition and not after it, and each cell states its
// format: a reader that follows the format reads the rows one by one, and one
// that forgets the format at a cell end keeps bold at the start of a cell.
TEST(RtfWriter, EveryRowCarriesItsDefinitionAndEveryCellItsFormat)
{
    // A bold title, four rows whose bold changes from cell to cell, with the last row on other
    // edges (1500, 3000) and an empty first cell, then a plain closing paragraph.
    Document doc;
    CharFormat bold;
    bold.bold = true;
    Paragraph title;
    title.Append(u"Liste", bold);
    doc.paragraphs.push_back(title);
    doc.paragraphs.push_back(TableRow({1000, 3000}, {{u"Nr", true}, {u"Name", true}}));
    doc.paragraphs.push_back(TableRow({1000, 3000}, {{u"1", false}, {u"Anna", true}}));
    doc.paragraphs.push_back(TableRow({1000, 3000}, {{u"2", true}, {u"Bernd", false}}));
    doc.paragraphs.push_back(TableRow({1500, 3000}, {{u"", false}, {u"Carla", true}}));
    Paragraph after;
    after.Append(u"Ende", CharFormat());
    doc.paragraphs.push_back(after);
    // The read-back document is compared with doc at the end, so doc is normalized first.
    Normalize(doc);

    const std::string rtf = WriteRtf(doc);
    // The strict reader must find every row with its own edges and each bold cell bracketed, which
    // it only does if the writer restates the format per cell and never writes \plain inside a
    // row.
    const StrictTables read = TablesOfAStrictReader(rtf);
    // The empty first cell of the last row reads as "": nothing is bold in it, so no brackets
    // appear.
    const std::vector<StrictRow> expected = {
        {{1000, 3000}, {"[Nr]", "[Name]"}},
        {{1000, 3000}, {"1", "[Anna]"}},
        {{1000, 3000}, {"[2]", "Bernd"}},
        {{1500, 3000}, {"", "[Carla]"}},
    };
    EXPECT_EQ(read.rows, expected) << rtf;
    EXPECT_EQ(read.faults, std::vector<std::string>()) << rtf;
    // Our own reader reads the same document back.
    const ReadResult back = ReadRtf(rtf);
    // The same output, read by ReadRtf, must be undamaged and equal to the normalized document.
    EXPECT_FALSE(back.damaged);
    EXPECT_EQ(back.document, doc) << rtf;
}

// The rows of a document as the strict reader shows them (texts of ASCII).
std::vector<StrictRow> RowsOf(const Document& doc)
{
    // Turns a document into what the strict reader should see: one StrictRow per table-row
    // paragraph, with the same bracket notation, so expected rows need not be written by hand.
    std::vector<StrictRow> rows;
    for (const Paragraph& p : doc.paragraphs) {
        // Paragraphs outside tables are skipped, matching the strict reader throwing away text
        // outside rows.
        if (!p.format.tableRow)
            continue;
        StrictRow row{p.format.cells, {}};
        std::string cell;
        bool shownBold = false;
        for (const Run& r : p.runs) {
            for (const char16_t c : r.text) {
                // kCellEnd closes an open bracket and starts a new cell, as \cell does for the
                // strict reader. A cell end inside a bold run leaves no bracket open for the next
                // cell.
                if (c == kCellEnd) {
                    row.cells.push_back(cell + (shownBold ? "]" : ""));
                    cell.clear();
                    shownBold = false;
                    continue;
                }
                // Brackets open and close only where bold changes, even across run borders, so two
                // adjacent bold runs give one "[…]".
                if (r.format.bold != shownBold)
                    cell += r.format.bold ? '[' : ']';
                shownBold = r.format.bold;
                // The narrowing cast is only right for ASCII text, which the cases here keep to.
                // Footnotes are not in runs, just as the strict reader skips their groups.
                cell += static_cast<char>(c);
            }
        }
        rows.push_back(row);
    }
    return rows;
}

// Inside a row the writer goes back from a cell's format by switches, not by
// \plain (a reader that takes \plain there for the end of the table reads every
// row and cell), and our own reader reads each cell's format back: what a cell
// ends of bold, italic, underline, strike, face, size, colour, script and
// offset, a format that runs on over a cell end, the default face inside a
// cell, a footnote in a cell.
TEST(RtfWriter, CellsEndTheirFormatWithoutResettingInsideARow)
{
    // One CharFormat per property a cell can end: each sets only its own fields. biu and
    // boldItalic combine several.
    CharFormat plain, bold, italic, underline, biu, boldItalic, face, faceSizeColor, struckRaised, super;
    bold.bold = true;
    italic.italic = true;
    underline.underline = true;
    biu.bold = biu.italic = biu.underline = true;
    boldItalic.bold = boldItalic.italic = true;
    face.face = "Arial";
    faceSizeColor.face = "Courier New";
    faceSizeColor.halfPoints = 16;
    // With the same value, the writer test below shows \red255\green0\blue0, so the low byte is
    // the red part.
    faceSizeColor.color = 0x0000FF;
    struckRaised.strike = true;
    struckRaised.offset = 6;
    super.script = Script::kSuper;
    Paragraph faceInACell = FormattedRow({2000, 4000}, {{u"b", plain}, {u"c", face}});
    // A run in face is put in front of the first cell, so that cell holds "a" in face then "b" in
    // the default format. The writer must go back to the default face inside a cell without using
    // \plain.
    faceInACell.runs.insert(faceInACell.runs.begin(), ui::richtext::Run{u"a", face});
    Paragraph noteInACell = FormattedRow({2000, 4000}, {{u"a", plain}, {u"b", italic}});
    // A footnote with bold text attached to a row paragraph. Its group must not disturb the row's
    // cell formats.
    noteInACell.notes.push_back(Footnote{1, {{u"n", bold}}});
    Paragraph noteAfterBold = FormattedRow({2000, 4000}, {{u"a", bold}, {u"b", plain}});
    // A note whose text starts plain after a bold cell, then turns italic.
    noteAfterBold.notes.push_back(Footnote{1, {{u"n", plain}, {u"o", italic}}});

    struct Case {
        const char* name;
        std::vector<Paragraph> rows;
        // Only the first two cases fix the exact output; the rest are checked through the strict
        // reader and read-back alone.
        const char* written;  // nullptr: not compared
    };
    const Case cases[] = {
        {"bold, italic and underline end at a cell end",
         {FormattedRow({1000, 2000}, {{u"a", biu}, {u"b", plain}}),
          FormattedRow({1000, 2000, 3000}, {{u"c", italic}, {u"d", underline}, {u"e", bold}})},
         "{\\rtf1\\ansi\\ansicpg1252\\trowd\\cellx1000\\cellx2000\\pard\\intbl\\b\\i\\ul a\\cell\\b0\\i0\\ulnone "
         "b\\cell\\row\\trowd\\cellx1000\\cellx2000\\cellx3000\\pard\\intbl\\i c\\cell\\i0\\ul d\\cell\\b\\ulnone "
         "e\\cell\\row\\pard\\plain}"},
        {"a format runs on over a cell end",
         {FormattedRow({1000, 2000}, {{u"a", bold}, {u"b", bold}}),
          FormattedRow({1000, 2000}, {{u"c", boldItalic}, {u"d", boldItalic}})},
         "{\\rtf1\\ansi\\ansicpg1252\\trowd\\cellx1000\\cellx2000\\pard\\intbl\\b a\\cell\\b b\\cell\\row\\plain"
         "\\trowd\\cellx1000\\cellx2000\\pard\\intbl\\b\\i c\\cell\\b\\i d\\cell\\row\\pard\\plain}"},
        {"face, size and colour end at a cell end",
         {FormattedRow({1000, 2000}, {{u"a", faceSizeColor}, {u"b", plain}}),
          FormattedRow({1000, 2000}, {{u"c", face}, {u"d", bold}})},
         nullptr},
        {"strike, offset and script end at a cell end",
         {FormattedRow({1000, 2000}, {{u"a", struckRaised}, {u"b", plain}}),
          FormattedRow({1000, 2000}, {{u"2", super}, {u"x", plain}})},
         nullptr},
        {"the default face inside a cell", {faceInACell, FormattedRow({2000}, {{u"d", plain}})}, nullptr},
        {"a footnote in a cell", {noteInACell}, nullptr},
        {"a footnote in a cell after bold text", {noteAfterBold}, nullptr},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE adds the case name to every failure inside the loop body.
        SCOPED_TRACE(c.name);
        Document doc;
        doc.paragraphs = c.rows;
        Normalize(doc);
        const std::string rtf = WriteRtf(doc);
        if (c.written) {
            EXPECT_EQ(rtf, c.written);
        }
        const StrictTables read = TablesOfAStrictReader(rtf);
        // Rows and faults are compared with what RowsOf derives from the same document.
        EXPECT_EQ(read.rows, RowsOf(doc)) << rtf;
        EXPECT_EQ(read.faults, std::vector<std::string>()) << rtf;
        const ReadResult back = ReadRtf(rtf);
        EXPECT_FALSE(back.damaged) << rtf;
        // Dumps are compared before full equality, so a failure shows a readable difference first.
        EXPECT_EQ(Dump(back.document), Dump(doc)) << rtf;
        EXPECT_EQ(back.document, doc) << rtf;
    }
}

// RTF in a double-byte code page (the document's or a font's): a lead byte and
// its trail byte, raw or written as \'hh\'hh, give one character. Characters
// code page 1252 lacks stay what \uN gives for them: the plain text of the
// record shows them as the same text does written as \uN.
TEST(RtfReader, DoubleByteCodePagesReadIntoTheirCharacters)
{
    // Every entry must read without damage. Split literals keep a hex escape from taking the next
    // character. "\'95\'5c" and "\'83\'41" check that a trail byte equal to a backslash or a
    // letter is still joined to its lead byte.
    const Fixture fixtures[] = {
        {"Shift-JIS", "{\\rtf1\\ansi\\ansicpg932 \\'93\\'fa\\'96\\'7b\\'8c\\'ea: \x93\xfa\x8c\xea{\\b \\'8c\\'ea}}",
         "<>\\u65e5\\u672c\\u8a9e: \\u65e5\\u8a9e<b>\\u8a9e"},
        {"Shift-JIS with a backslash as trail byte", "{\\rtf1\\ansicpg932 \\'95\\'5c}", "<>\\u8868"},
        {"Shift-JIS with a letter as trail byte", "{\\rtf1\\ansicpg932 \\'83\\'41x}", "<>\\u30a2x"},
        {"GBK", "{\\rtf1\\ansi\\ansicpg936 \\'d6\\'d0\\'ce\\'c4 \xd6\xd0\xce\xc4}", "<>\\u4e2d\\u6587 \\u4e2d\\u6587"},
        {"GBK between letters", "{\\rtf1\\ansicpg936 a\\'d6\\'d0b}", "<>a\\u4e2db"},
        {"Korean", "{\\rtf1\\ansicpg949 \\'c7\\'d1\\'b1\\'b9}", "<>\\ud55c\\uad6d"},
        {"Big5", "{\\rtf1\\ansicpg950 \\'a4\\'a4\\'a4\\'e5}", "<>\\u4e2d\\u6587"},
        {"a font's double-byte character set",
         "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset128 MS Mincho;}}\\f0 \\'e4\\f1 "
         "\\'82\\'a0\\f0 "
         "\\'e4}",
         "<f:Arial>ä<f:MS Mincho>\\u3042<f:Arial>ä"},
        {"a pair the code page lacks", "{\\rtf1\\ansicpg932 a\\'85\\'40b}", "<>a?b"},
        // A lead byte without its trail byte is a character the code page lacks,
        // in the format before what follows it.
        {"a lead byte before a control word", "{\\rtf1\\ansicpg932 a\\'81\\b b}", "<>a?<b>b"},
        {"a raw lead byte before a control word", "{\\rtf1\\ansicpg932 a\x81\\line b}", "<>a?\\nb"},
        {"a lead byte before a group", "{\\rtf1\\ansicpg936 a\\'d6{\\i b}c}", "<>a?<i>b<>c"},
        {"a lead byte at a group's end", "{\\rtf1\\ansicpg936 {\\i a\\'d6}b}", "<i>a?<>b"},
        {"a lead byte before \\uN", "{\\rtf1\\ansicpg950 a\\'a4\\u8364?b}", "<>a?€b"},
        {"a lead byte before a control symbol", "{\\rtf1\\ansicpg949 a\\'b0\\{b}", "<>a?{b"},
        {"a lead byte before a change of font",
         "{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset128 Mincho;}}\\f1 a\\'81\\f0 b}", "<f:Mincho>a?<f:Arial>b"},
    };
    for (const Fixture& f : fixtures) {
        const ReadResult r = ReadRtf(f.rtf);
        EXPECT_FALSE(r.damaged) << f.what;
        EXPECT_EQ(Dump(r.document), f.expected) << f.what;
    }
    // The record's text: as the same characters written as \uN.
    const Document sjis = ReadRtf("{\\rtf1\\ansicpg932 \\'93\\'fa\\'96\\'7b\\'8c\\'ea x}").document;
    const Document gbk = ReadRtf("{\\rtf1\\ansicpg936 \\'d6\\'d0\\'ce\\'c4 x}").document;
    EXPECT_EQ(ToPlainText(sjis), ToPlainText(ReadRtf("{\\rtf1\\u26085?\\u26412?\\u35486? x}").document));
    EXPECT_EQ(ToPlainText(gbk), ToPlainText(ReadRtf("{\\rtf1\\u20013?\\u25991? x}").document));
    EXPECT_EQ(sjis, ReadRtf("{\\rtf1\\u26085?\\u26412?\\u35486? x}").document);
    // Cut short after a lead byte.
    const ReadResult cut = ReadRtf("{\\rtf1\\ansicpg932 a\\'81");
    EXPECT_TRUE(cut.damaged);
    EXPECT_EQ(Dump(cut.document), "<>a?");
}

// The text the C library's conversion makes of bytes in a code page, as a
// record holds it: in code page 1252, '?' for a character that lacks. A byte
// the conversion refuses (a lead byte without its trail byte) gives '?', and
// the conversion goes on with the byte after it.
std::string ConvertedByTheCLibrary(const char* charset, std::string_view bytes)
{
    // iconv converts to UTF-32LE so every character, including those beyond 16 bits, arrives as
    // one fixed four-byte unit.
    const iconv_t cd = iconv_open("UTF-32LE", charset);
    // iconv_open signals failure with (iconv_t)-1. ADD_FAILURE reports it without stopping, and
    // the empty result then fails the caller's comparison.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "no conversion from " << charset;
        return {};
    }
    std::string text;
    // Four output bytes per input byte plus slack is enough, since each character written uses at
    // least one input byte. One call can therefore convert everything up to the first byte it
    // refuses.
    std::vector<char> out(4 * bytes.size() + 16);
    size_t at = 0;
    // Each turn converts as far as iconv gets. After a refused byte the next turn starts one byte
    // further on.
    while (at < bytes.size()) {
        // iconv takes a non-const char** for its input, so the cast is needed even though the
        // input is only read.
        char* in = const_cast<char*>(bytes.data() + at);
        size_t inLeft = bytes.size() - at;
        char* outAt = out.data();
        size_t outLeft = out.size();
        const size_t done = iconv(cd, &in, &inLeft, &outAt, &outLeft);
        // errno is saved at once, before the code page lookups below, so the error check sees
        // iconv's own error.
        const int error = errno;
        // Only whole four-byte units up to outAt are decoded. k counts down from 3 so the bytes
        // are read little-endian: 41 00 00 00 becomes 0x41.
        for (const char* c = out.data(); c + 4 <= outAt; c += 4) {
            uint32_t u = 0;
            for (int k = 3; k >= 0; --k)
                u = (u << 8) | static_cast<unsigned char>(c[k]);
            // Values above 0xFFFF cannot be in code page 1252 and become -1. A negative result
            // from UnicodeToCp1252 gives '?', as the record shows a character 1252 lacks.
            const int b = u <= 0xFFFF ? platform::UnicodeToCp1252(static_cast<char16_t>(u)) : -1;
            text += b < 0 ? '?' : static_cast<char>(b);
        }
        // inLeft is what iconv did not consume, so this is the offset of the first byte it left.
        at = bytes.size() - inLeft;
        // EILSEQ is a byte that starts no valid sequence; EINVAL is a sequence cut off by the end
        // of input. Either way that byte becomes '?' and is skipped, and the call with null
        // pointers resets the conversion state.
        if (done == static_cast<size_t>(-1)) {
            EXPECT_TRUE(error == EILSEQ || error == EINVAL) << error;
            text += '?';
            ++at;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return text;
}

// Text in a double-byte code page reads as the C library converts it, written
// raw, as \'hh and in a font of the code page's character set: a lead byte
// followed by a byte below 0x40 (no trail byte there) or by the group's end is
// '?' and the byte after it stays; byte 0x80 of code page 936 is the euro sign.
TEST(RtfReader, DoubleByteTextReadsAsTheCLibraryConvertsIt)
{
    struct Case {
        // Code page for \ansicpg; charset is the \fcharset number of a font that selects the same
        // code page; name is the code page as iconv_open knows it.
        int32_t codePage;
        int32_t charset;
        const char* name;
        std::string bytes;
    };
    // Byte strings mixing lead bytes, missing or early trail bytes and ASCII. Literals are split
    // where a hex escape would otherwise take a following digit as part of it.
    const Case cases[] = {
        {932, 128, "CP932", "A\x81 B"},
        {932, 128, "CP932",
         "\x81\x8b\x81"
         "5\x81\x7e"},
        {932, 128, "CP932", "\xe0\tx\x82\xa0\x81"},
        {936, 134, "CP936",
         "a\x80"
         "b\xa1\xe3\x80"},
        {936, 134, "CP936",
         "\xa8\xa4\xa8"
         "1\xd6 \xd0"},
        {949, 129, "CP949",
         "\xa1\xc6\xb0"
         "7\xb0 \xa1\xbf"},
        {950, 136, "CP950",
         "Nr\xa4"
         "1"},
        {950, 136, "CP950", "\xa1\xd1\xa4!\xa1\xd2\xa4"},
    };
    for (const Case& c : cases) {
        std::string escaped;
        // Bytes from 0x80 up are written as \'hh with lowercase digits (0xd6 becomes \'d6), while
        // ASCII, including tab and blank, stays raw.
        for (const char b : c.bytes) {
            static const char kHex[] = "0123456789abcdef";
            const auto u = static_cast<unsigned char>(b);
            if (u < 0x80)
                escaped += b;
            else
                escaped.append("\\'").append(1, kHex[u >> 4]).append(1, kHex[u & 15]);
        }
        // The blank after the code page number ends the control word and is not text.
        const std::string page = "{\\rtf1\\ansi\\ansicpg" + std::to_string(c.codePage) + " ";
        // One text in three forms: raw bytes under the document's code page, \'hh escapes under
        // it, and escapes under a 1252 document whose selected font names the double-byte
        // character set. All three must read the same.
        const std::string forms[] = {
            page + c.bytes + "}",
            page + escaped + "}",
            "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fcharset" + std::to_string(c.charset) + " X;}}\\f0 " + escaped +
                "}",
        };
        // The expected plain text comes from iconv, so the reader's handling of broken pairs must
        // match the C library case by case.
        const std::string expected = ConvertedByTheCLibrary(c.name, c.bytes);
        for (const std::string& rtf : forms) {
            const ReadResult r = ReadRtf(rtf);
            EXPECT_FALSE(r.damaged) << rtf;
            EXPECT_EQ(ToPlainText(r.document), expected) << rtf;
        }
    }
}

// A mark that is its footnote's running number goes out as the automatic number
// (at the mark and at the start of the note), so that other programs keep the
// note numbered, also where it is raised after a digit; another mark, or plain
// digits that only end a longer number, stay text.
TEST(RtfWriter, FootnoteNumbersStayAutomatic)
{
    struct Case {
        const char* name;
        const char* in;
        const char* out;
    };
    // Each out string shows the writer's choice. "Satz 1" with the first note turns its digit into
    // \chftn, while "Seite 21" keeps 21 as text because the 1 only ends a longer number, and "a2"
    // keeps 2 because the note's number is 1. Inside a cell, \nosupersub takes the place of
    // \plain. Adjacent notes write a bare \chftn because superscript is still on from the note
    // before.
    const Case cases[] = {
        {"two numbered notes", "{\\rtf1 a{\\super\\chftn}{\\footnote eins} b{\\super\\chftn}{\\footnote zwei}}",
         "{\\rtf1\\ansi\\ansicpg1252 a\\super\\chftn{\\footnote\\plain{\\super\\chftn}eins}\\nosupersub  b"
         "\\super\\chftn{\\footnote\\plain{\\super\\chftn}zwei}}"},
        {"a sign as the mark", "{\\rtf1 a*{\\footnote Stern}}",
         "{\\rtf1\\ansi\\ansicpg1252 a*{\\footnote\\plain Stern}}"},
        {"a number that is not the note's", "{\\rtf1 a2{\\footnote x}}",
         "{\\rtf1\\ansi\\ansicpg1252 a2{\\footnote\\plain x}}"},
        {"digits ending a longer number", "{\\rtf1 Seite 21{\\footnote x}}",
         "{\\rtf1\\ansi\\ansicpg1252 Seite 21{\\footnote\\plain x}}"},
        {"the number typed as text", "{\\rtf1 Satz 1{\\footnote x}}",
         "{\\rtf1\\ansi\\ansicpg1252 Satz \\chftn{\\footnote\\plain{\\super\\chftn}x}}"},
        {"a raised number after a digit",
         "{\\rtf1 Nr. 12{\\super\\chftn}{\\footnote\\pard\\plain{\\super\\chftn} Note}}",
         "{\\rtf1\\ansi\\ansicpg1252 Nr. 12\\super\\chftn{\\footnote\\plain{\\super\\chftn} Note}}"},
        {"a second note after a digit",
         "{\\rtf1 a{\\super\\chftn}{\\footnote eins} Seite 7{\\super\\chftn}{\\footnote zwei}}",
         "{\\rtf1\\ansi\\ansicpg1252 a\\super\\chftn{\\footnote\\plain{\\super\\chftn}eins}\\nosupersub  Seite 7"
         "\\super\\chftn{\\footnote\\plain{\\super\\chftn}zwei}}"},
        {"a raised number after a digit in a cell",
         "{\\rtf1\\trowd\\cellx2000\\intbl Nr. 12{\\super\\chftn}{\\footnote Note}\\cell\\row}",
         "{\\rtf1\\ansi\\ansicpg1252\\trowd\\cellx2000\\pard\\intbl Nr. "
         "12\\super\\chftn{\\footnote\\nosupersub{\\super\\chftn}Note}"
         "\\nosupersub\\cell\\row\\pard}"},
        // The end of one note's raised number is the start of the next one's.
        {"two adjacent notes", "{\\rtf1 A{\\super\\chftn}{\\footnote x}{\\super\\chftn}{\\footnote y}}",
         "{\\rtf1\\ansi\\ansicpg1252 A\\super\\chftn{\\footnote\\plain{\\super\\chftn}x}"
         "\\chftn{\\footnote\\plain{\\super\\chftn}y}}"},
        {"two adjacent notes after a digit",
         "{\\rtf1 Nr. 7{\\super\\chftn}{\\footnote x}{\\super\\chftn}{\\footnote y}}",
         "{\\rtf1\\ansi\\ansicpg1252 Nr. 7\\super\\chftn{\\footnote\\plain{\\super\\chftn}x}"
         "\\chftn{\\footnote\\plain{\\super\\chftn}y}}"},
        {"two adjacent notes in a cell",
         "{\\rtf1\\trowd\\cellx2000\\intbl A{\\super\\chftn}{\\footnote x}{\\super\\chftn}{\\footnote y}\\cell\\row}",
         "{\\rtf1\\ansi\\ansicpg1252\\trowd\\cellx2000\\pard\\intbl A\\super\\chftn"
         "{\\footnote\\nosupersub{\\super\\chftn}x}\\chftn{\\footnote\\nosupersub{\\super\\chftn}y}"
         "\\nosupersub\\cell\\row\\pard}"},
        {"ten adjacent notes",
         "{\\rtf1 A{\\super\\chftn}{\\footnote a}{\\super\\chftn}{\\footnote b}{\\super\\chftn}{\\footnote c}"
         "{\\super\\chftn}{\\footnote d}{\\super\\chftn}{\\footnote e}{\\super\\chftn}{\\footnote f}"
         "{\\super\\chftn}{\\footnote g}{\\super\\chftn}{\\footnote h}{\\super\\chftn}{\\footnote i}"
         "{\\super\\chftn}{\\footnote j}}",
         "{\\rtf1\\ansi\\ansicpg1252 A\\super\\chftn{\\footnote\\plain{\\super\\chftn}a}"
         "\\chftn{\\footnote\\plain{\\super\\chftn}b}\\chftn{\\footnote\\plain{\\super\\chftn}c}"
         "\\chftn{\\footnote\\plain{\\super\\chftn}d}\\chftn{\\footnote\\plain{\\super\\chftn}e}"
         "\\chftn{\\footnote\\plain{\\super\\chftn}f}\\chftn{\\footnote\\plain{\\super\\chftn}g}"
         "\\chftn{\\footnote\\plain{\\super\\chftn}h}\\chftn{\\footnote\\plain{\\super\\chftn}i}"
         "\\chftn{\\footnote\\plain{\\super\\chftn}j}}"},
    };
    // Each case checks the exact output and that reading it gives back the document it was written
    // from.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Document doc = ReadRtf(c.in).document;
        const std::string out = WriteRtf(doc);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(ReadRtf(out).document, doc);
    }
}

// Word processors and converters write every footnote as a destination marked
// with "\*"; it is read with its text like the unmarked form. A marked
// destination that is not read stays skipped, whatever it holds.
TEST(RtfReader, FootnoteIsReadInBothForms)
{
    const Fixture fixtures[] = {
        {"unmarked", "{\\rtf1 Text{\\super\\chftn}{\\footnote\\pard\\plain{\\super\\chftn} Quelle}.}",
         "<>Text<sup>1<>.{5:<> Quelle}"},
        {"marked", "{\\rtf1 Text{\\super\\chftn}{\\*\\footnote\\pard\\plain{\\super\\chftn} Quelle}.}",
         "<>Text<sup>1<>.{5:<> Quelle}"},
        {"marked, formatted, inside a bold run", "{\\rtf1\\b ab*{\\*\\footnote Fu\\'dfnote \\i kursiv}cd}",
         "<b>ab*cd{3:<b>Fußnote <b i>kursiv}"},
        {"two marked notes", "{\\rtf1 a{\\*\\footnote eins} b{\\*\\footnote zwei}}", "<>a b{1:<>eins}{3:<>zwei}"},
        {"a marked note in a note is skipped", "{\\rtf1 a{\\*\\footnote b{\\*\\footnote c}d}e}", "<>ae{1:<>bd}"},
        {"a marked note inside a skipped destination stays skipped", "{\\rtf1 a{\\*\\unknowndest x{\\*\\footnote y}}b}",
         "<>ab"},
        {"the mark counts only for the next word", "{\\rtf1 a{\\*\\unknowndest\\footnote y}b}", "<>ab"},
        {"a marked font table", "{\\rtf1{\\*\\fonttbl{\\f0 Arial;}}\\f0 x}", "<f:Arial>x"},
    };
    // Every form here is undamaged input.
    for (const Fixture& f : fixtures) {
        const ReadResult r = ReadRtf(f.rtf);
        EXPECT_FALSE(r.damaged) << f.what;
        EXPECT_EQ(Dump(r.document), f.expected) << f.what;
    }
}

// The character format as a reader sees it that forgets it at every paragraph
// start (\par, \pard), as many do: per character of the text, "b", "i" or "bi"
// or "" ("|" between paragraphs). Reads only what the writer writes here
// (\b, \b0, \i, \i0, \plain, text; groups are skipped).
std::string FormatsOfAForgetfulReader(std::string_view rtf)
{
    // Output is one entry per text character, each ending in '.', with '|' at each \par. Bold "ab"
    // gives "b.b."; bold italic then plain "xy" gives "bi..".
    std::string out;
    bool bold = false, italic = false;
    // Same start as the strict reader: everything before "{\rtf1", or everything if it is missing,
    // is ignored.
    size_t at = rtf.find("{\\rtf1");
    at = at == std::string_view::npos ? rtf.size() : at + 6;
    auto mark = [&]() { out += std::string(bold ? "b" : "") + (italic ? "i" : "") + "."; };
    while (at < rtf.size()) {
        const char c = rtf[at];
        // Groups are skipped entirely, without looking inside. The words listed above are all this
        // reader knows, and any other word is passed over.
        if (c == '{') {
            int depth = 0;
            do {
                depth += rtf[at] == '{' ? 1 : rtf[at] == '}' ? -1 : 0;
                ++at;
            } while (at < rtf.size() && depth > 0);
        } else if (c == '}') {
            ++at;
        } else if (c == '\\') {
            size_t e = at + 1;
            while (e < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[e])))
                ++e;
            const std::string_view word = rtf.substr(at + 1, e - at - 1);
            size_t d = e;
            while (d < rtf.size() && (std::isdigit(static_cast<unsigned char>(rtf[d])) || rtf[d] == '-'))
                ++d;
            // Only a number of exactly "0" turns a switch off; a bare \b or \i turns it on.
            const bool zero = rtf.substr(e, d - e) == "0";
            if (d < rtf.size() && rtf[d] == ' ')
                ++d;
            at = d;
            // \par both marks the paragraph border and drops bold and italic, so text after it
            // shows as plain unless the writer restates the format.
            if (word == "par") {
                out += '|';
                bold = italic = false;
            } else if (word == "pard" || word == "plain") {
                bold = italic = false;
            } else if (word == "b") {
                bold = !zero;
            } else if (word == "i") {
                italic = !zero;
            }
        } else {
            mark();
            ++at;
        }
    }
    return out;
}

// The same for a document.
std::string FormatsOf(const Document& doc)
{
    // The expected notation for FormatsOfAForgetfulReader, built from the document's runs with '|'
    // between paragraphs.
    std::string out;
    for (size_t p = 0; p < doc.paragraphs.size(); ++p) {
        if (p)
            out += '|';
        for (const Run& r : doc.paragraphs[p].runs)
            for (size_t k = 0; k < r.text.size(); ++k)
                out += std::string(r.format.bold ? "b" : "") + (r.format.italic ? "i" : "") + ".";
    }
    return out;
}

// Bold and italic that run on over a paragraph start are stated again after it
// (after the \pard where one is written), so that a reader that drops the format
// at \par or \pard keeps it too; the document reads back unchanged.
TEST(RtfWriter, CharacterFormatIsStatedAgainAfterAParagraphStart)
{
    struct Case {
        const char* name;
        const char* in;
        const char* out;
    };
    // "\par\plain\b" shows the format restated after the paragraph start, and after \pard where
    // one is written. "bold ends with its paragraph" writes \plain rather than \b0. With an empty
    // paragraph between, \plain follows each \par but italic is restated only before text.
    const Case cases[] = {
        {"bold over \\par", "{\\rtf1\\b eins\\par zwei}", "{\\rtf1\\ansi\\ansicpg1252\\b eins\\par\\plain\\b zwei}"},
        {"italic over \\par\\pard with another alignment", "{\\rtf1\\qc\\i eins\\par\\pard zwei}",
         "{\\rtf1\\ansi\\ansicpg1252\\pard\\qc\\i eins\\par\\pard\\plain\\i zwei}"},
        {"bold italic over two paragraph starts", "{\\rtf1\\b\\i a\\par\\qr b\\par\\pard c}",
         "{\\rtf1\\ansi\\ansicpg1252\\b\\i a\\par\\pard\\qr\\plain\\b\\i b\\par\\pard\\plain\\b\\i c}"},
        {"bold ends with its paragraph", "{\\rtf1\\b a\\par\\b0 b}", "{\\rtf1\\ansi\\ansicpg1252\\b a\\par\\plain b}"},
        {"bold in the middle of a paragraph only", "{\\rtf1 a{\\b b}c\\par d}",
         "{\\rtf1\\ansi\\ansicpg1252 a\\b b\\b0 c\\par d}"},
        {"an empty paragraph between", "{\\rtf1\\i a\\par\\par b}",
         "{\\rtf1\\ansi\\ansicpg1252\\i a\\par\\plain\\par\\i b}"},
    };
    // Three checks per case: the exact output, a read-back equal to the document, and that the
    // forgetful reader sees each character in its document format.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Document doc = ReadRtf(c.in).document;
        const std::string out = WriteRtf(doc);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(ReadRtf(out).document, doc);
        EXPECT_EQ(FormatsOfAForgetfulReader(out), FormatsOf(doc)) << out;
    }
}

TEST(RtfReader, PlainTextIsReadAsSuchAndMarked)
{
    // Input that does not open with "{\rtf" is plain text, with rtf false and braces and
    // backslashes kept as characters.
    const ReadResult plain = ReadRtf("Text {\\b kein RTF}");
    EXPECT_FALSE(plain.rtf);
    EXPECT_EQ(Dump(plain.document), "<>Text {\\b kein RTF}");
    // Line ends and blanks before "{\rtf1" still count as RTF.
    const ReadResult rtf = ReadRtf("\r\n {\\rtf1 x}");
    EXPECT_TRUE(rtf.rtf);
    EXPECT_FALSE(rtf.damaged);
    EXPECT_EQ(Dump(rtf.document), "<>x");
    // Empty input dumps as nothing but still has exactly one paragraph.
    EXPECT_EQ(Dump(ReadRtf("").document), "");
    EXPECT_EQ(ReadRtf("").document.paragraphs.size(), 1u);
}

// A letter as a word processor saves it, written out by hand: header with font
// table (panose, alternates), colour table, style sheet, information, revision
// tables, a generator, list text, paragraph and character properties the reader
// does not know, a hyperlink field and a bookmark.
TEST(RtfReader, WordProcessorDocument)
{
    const std::string rtf =
        "{\\rtf1\\adeflang1025\\ansi\\ansicpg1252\\uc1\\adeff31507\\deff0\\stshfdbch31505\\deflang1031\\deflangfe1031"
        "{\\fonttbl{\\f0\\fbidi \\froman\\fcharset0\\fprq2{\\*\\panose 02020603050405020304}Times New Roman;}\r\n"
        "{\\f1\\fbidi \\fswiss\\fcharset0\\fprq2{\\*\\panose 020b0604020202020204}Arial;}\r\n"
        "{\\f37\\fbidi \\fswiss\\fcharset0\\fprq2{\\*\\panose 020f0502020204030204}Calibri{\\*\\falt Arial};}}\r\n"
        "{\\colortbl;\\red0\\green0\\blue0;\\red0\\green0\\blue255;\\red192\\green0\\blue0;}\r\n"
        "{\\*\\defchp \\f37\\fs22\\lang1031\\langfe1033}{\\*\\defpap \\ql \\li0\\ri0\\sa160\\sl259\\slmult1}\r\n"
        "{\\stylesheet{\\ql \\li0\\ri0\\sa160\\sl259\\slmult1\\widctlpar\\f37\\fs22 \\snext0 \\sqformat Normal;}"
        "{\\*\\cs10 \\additive \\ssemihidden Default Paragraph Font;}}\r\n"
        "{\\*\\rsidtbl \\rsid1130331\\rsid5442938}{\\*\\generator Textprogramm 16.0;}"
        "{\\info{\\title Rechnung}{\\author Sachbearbeitung}{\\creatim\\yr2026\\mo3\\dy4\\hr9\\min12}"
        "{\\version2}{\\edmins3}{\\nofpages1}}\r\n"
        "{\\*\\xmlnstbl {\\xmlns1 http://schemas.example.org/office}}\\paperw11906\\paperh16838\\margl1417\\margr1417"
        "\\widowctrl\\ftnbj\\aenddoc\\hyphhotz425\\viewkind1\\viewscale100 \\fet0\\sectd \\ltrsect\\linex0"
        "\\headery708\\footery708\\sectdefaultcl\\sftnbj {\\*\\pnseclvl1\\pnucrm\\pnstart1\\pnindent720\\pnhang "
        "{\\pntxta .}}\r\n"
        "\\pard\\plain \\ltrpar\\qc \\li0\\ri0\\sa160\\sl259\\slmult1\\widctlpar\\wrapdefault\\aspalpha\\aspnum"
        "\\faauto\\adjustright\\rin0\\lin0\\itap0 \\rtlch\\fcs1 \\af31507\\afs22\\alang1025 \\ltrch\\fcs0 "
        "\\f37\\fs22\\lang1031\\langfe1033\\cgrid\\langnp1031\\langfenp1033 {\\rtlch\\fcs1 \\af31507 \\ltrch\\fcs0 "
        "\\b\\fs32\\cf3\\insrsid5442938 Rechnung Nr. 4711}{\\rtlch\\fcs1 \\af31507 \\ltrch\\fcs0 "
        "\\insrsid5442938 \\par }\r\n"
        "\\pard \\ltrpar\\qj \\li0\\ri0\\sa160\\sl259\\slmult1\\widctlpar\\tqr\\tx9072\\wrapdefault\\faauto"
        "\\rin0\\lin0\\itap0 {\\rtlch\\fcs1 \\af31507 \\ltrch\\fcs0 \\insrsid5442938 Sehr geehrte Frau M\\'fcller,"
        "\\line f\\'fcr die Lieferung vom 3.\\~M\\'e4rz berechnen wir }{\\rtlch\\fcs1 \\ltrch\\fcs0 "
        "\\i\\insrsid1130331 "
        "\\u8222\\'84Sonderposten\\u8220\\'93}{\\rtlch\\fcs1 \\ltrch\\fcs0 \\insrsid5442938 :\\tab 12,50\\~\\'80}"
        "{\\*\\bkmkstart Betrag}{\\*\\bkmkend Betrag}{\\rtlch\\fcs1 \\ltrch\\fcs0 \\insrsid5442938 \\par }\r\n"
        "{\\listtext\\pard\\plain \\ltrpar \\rtlch\\fcs1 \\af1 \\ltrch\\fcs0 \\f1\\fs22 \\'b7\\tab}"
        "\\ls1\\ilvl0\\li720\\fi-360 {\\rtlch\\fcs1 \\ltrch\\fcs0 \\ul\\insrsid5442938 Zahlbar ohne Abzug}"
        "{\\rtlch\\fcs1 \\ltrch\\fcs0 \\insrsid5442938 \\par }\r\n"
        "\\pard \\ltrpar\\ql \\li0\\ri0\\sa160\\sl259\\slmult1 {\\field{\\*\\fldinst {\\rtlch\\fcs1 \\ltrch\\fcs0 "
        "\\insrsid5442938  HYPERLINK \"https://example.org/\" }}{\\fldrslt {\\rtlch\\fcs1 \\ltrch\\fcs0 \\ul\\cf2 "
        "\\insrsid5442938 example.org}}}\\sectd \\ltrsect\\linex0\\endnhere\\sectdefaultcl\\sftnbj {\\rtlch\\fcs1 "
        "\\ltrch\\fcs0 \\insrsid5442938 \\par }{\\*\\themedata 504b030414000600}{\\*\\latentstyles\\lsdstimax376"
        "{\\lsdlockedexcept \\lsdqformat1 Normal;}}{\\*\\datastore 0105000002000000}}\r\n";
    // A full document from a word processor must read as RTF without damage; unknown words and
    // destinations are passed over.
    const ReadResult r = ReadRtf(rtf);
    EXPECT_TRUE(r.rtf);
    EXPECT_FALSE(r.damaged);
    const std::string base = "f:Calibri fs22";
    // \sl259\slmult1 dumps as sl259m and \tqr\tx9072 as tab9072r. The list text group shows its
    // text in its own font with fs22 before the list paragraph's runs. After the field's
    // paragraph, a final \par leaves an empty last paragraph that keeps sa160 sl259m, as no \pard
    // comes before it.
    EXPECT_EQ(Dump(r.document),
              "[c sa160 sl259m]<f:Calibri fs32 b c:c00000>Rechnung Nr. 4711"
              "|[j sa160 sl259m tab9072r]<" +
                  base +
                  ">Sehr geehrte Frau Müller,\\nfür die Lieferung vom 3.\xA0M"
                  "ärz berechnen wir <" +
                  base + " i>„Sonderposten“<" + base +
                  ">:\\t12,50\xA0€"
                  "|[j li720 fi-360 sa160 sl259m tab9072r]<f:Arial fs22>·\\t<" +
                  base +
                  " u>Zahlbar ohne Abzug"
                  "|[sa160 sl259m]<" +
                  base + " u c:0000ff>example.org|[sa160 sl259m]");
}

TEST(RtfReader, DamagedInputReadsWhatItCanWithinBounds)
{
    // 100000 nested groups: text past the depth bound (the "x") is lost, but reading goes on to
    // "y".
    const std::string deep = "{\\rtf1 a" + std::string(100000, '{') + "x" + std::string(100000, '}') + "y}";
    // 150000 empty groups: the expectation shows reading stops at the group bound, so the "z"
    // after them is lost.
    std::string manyGroups = "{\\rtf1 a";
    for (int i = 0; i < 150000; ++i)
        manyGroups += "{}";
    manyGroups += "z}";
    // 3000 font entries: \f5 is still found, while \f2999 lies past the kept entries and gives the
    // default font.
    std::string manyFonts = "{\\rtf1{\\fonttbl";
    for (int i = 0; i < 3000; ++i)
        manyFonts += "{\\f" + std::to_string(i) + " F" + std::to_string(i) + ";}";
    manyFonts += "}\\f5 a\\f2999 b}";
    // 3000 colour entries, each \red1\green2\blue3: \cf5 dumps as 010203, and \cf2999 lies past
    // the kept entries and gives no colour.
    std::string manyColors = "{\\rtf1{\\colortbl;";
    for (int i = 0; i < 3000; ++i)
        manyColors += "\\red1\\green2\\blue3;";
    manyColors += "}\\cf5 a\\cf2999 b}";
    // 100 tab stops, 100 apart; the count kept is checked below against kMaxTabStops.
    std::string manyTabs = "{\\rtf1\\pard";
    for (int i = 1; i <= 100; ++i)
        manyTabs += "\\tx" + std::to_string(i * 100);
    manyTabs += " t}";
    // An empty expected string means the dump is not compared for that case.
    struct Case {
        const char* what;
        std::string rtf;
        std::string expected;
    } cases[] = {
        {"nesting beyond the depth bound", deep, "<>ay"},
        {"more groups than the bound", manyGroups, "<>a"},
        {"a control word too long", "{\\rtf1 a\\" + std::string(100000, 'b') + "1 c}", "<>ac"},
        {"a number too long", "{\\rtf1\\fs99999999999999999999 a\\li-99999999999 b}", "[li-31680]<fs3276>ab"},
        {"binary data longer than the input", "{\\rtf1 a\\bin999999999 b}", "<>a"},
        {"font table beyond its size", manyFonts, "<f:F5>a<>b"},
        {"colour table beyond its size", manyColors, "<c:010203>a<>b"},
        {"tab table beyond its size", manyTabs, ""},
        {"cut in the middle", "{\\rtf1{\\fonttbl{\\f0 Ari", ""},
        {"cut after text", "{\\rtf1\\b abc", "<b>abc"},
        {"cut inside an escape", "{\\rtf1 a\\'f", "<>af"},
        {"cut after a backslash", "{\\rtf1 a\\", "<>a"},
        {"a broken escape", "{\\rtf1 a\\'zzb}", "<>azzb"},
        {"closing braces beyond the document", "{\\rtf1 a}}}}", "<>a"},
        {"unicode without a number or beyond range",
         "{\\rtf1 \\u?a\\u99999999?b\\uc99999\\u65" + std::string(16, '?') + "c}", "<>abAc"},
    };
    // Every case here still counts as RTF and keeps at least one paragraph. All but one must be
    // marked damaged; extra closing braces after the end are not damage.
    for (const Case& c : cases) {
        const ReadResult r = ReadRtf(c.rtf);
        EXPECT_TRUE(r.rtf) << c.what;
        if (std::string(c.what) != "closing braces beyond the document") {
            EXPECT_TRUE(r.damaged) << c.what;
        }
        if (!c.expected.empty()) {
            EXPECT_EQ(Dump(r.document), c.expected) << c.what;
        }
        EXPECT_FALSE(r.document.paragraphs.empty()) << c.what;
    }
    // The tab table is cut to kMaxTabStops stops.
    const ReadResult tabs = ReadRtf(manyTabs);
    EXPECT_EQ(tabs.document.paragraphs[0].format.tabs.size(), kMaxTabStops);
    // Input cut inside the font table gives a paragraph without any runs.
    EXPECT_EQ(ReadRtf("{\\rtf1{\\fonttbl{\\f0 Ari").document.paragraphs[0].runs.size(), 0u);
}

TEST(RtfWriter, PlainParagraphIsShortAndStable)
{
    // A plain paragraph needs only the header: no font or colour table and no \pard.
    const Document doc = FromPlainText("Hallo Welt");
    EXPECT_EQ(WriteRtf(doc), "{\\rtf1\\ansi\\ansicpg1252 Hallo Welt}");
    // Writing, reading and writing again gives the same bytes, so the output is stable.
    EXPECT_EQ(WriteRtf(ReadRtf(WriteRtf(doc)).document), WriteRtf(doc));
    // An empty document writes the header alone.
    EXPECT_EQ(WriteRtf(FromPlainText("")), "{\\rtf1\\ansi\\ansicpg1252}");
}

TEST(RtfWriter, FormattedParagraphs)
{
    // Shows how formats become control words: only used faces enter the font table, and the colour
    // table starts with the automatic empty entry, so the first colour is \cf1. A stored 0x0000FF
    // becomes \red255\green0\blue0.
    Document doc;
    Paragraph title;
    title.format.align = Align::kCenter;
    CharFormat bold;
    bold.bold = true;
    bold.face = "Arial";
    bold.color = 0x0000FF;
    title.Append(u"Fett", bold);
    title.Append(u" 1 {x} \\ \u00E4\u20AC\u4E2D\t\u2028", CharFormat());
    doc.paragraphs.push_back(title);
    Paragraph body;
    body.format.leftIndent = 720;
    // In the expected output the right-tab kind \tqr comes before its position \tx1440.
    body.format.tabs = {{1440, TabKind::kRight}};
    CharFormat small;
    small.halfPoints = 16;
    body.Append(u"9", small);
    doc.paragraphs.push_back(body);
    EXPECT_EQ(WriteRtf(doc),
              "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fnil Arial;}}{\\colortbl;\\red255\\green0\\blue0;}"
              "\\pard\\qc\\f0\\b\\cf1 Fett\\plain  1 \\{x\\} \\\\ \\'e4\\'80\\u20013?\\tab\\line"
              "\\par\\pard\\li720\\tqr\\tx1440\\fs16 9}");
}

TEST(RtfRoundTrip, GeneratedDocumentsReadBackTheSame)
{
    // A fixed seed makes every run build the same 200 documents, so a failure can be repeated.
    std::mt19937 random(55);
    for (int i = 0; i < 200; ++i) {
        const Document doc = richtext_test::RandomDocument(random);
        const std::string rtf = WriteRtf(doc);
        const ReadResult back = ReadRtf(rtf);
        // ASSERT stops at the first failing document, whose RTF is printed. Writing the read-back
        // document must give the same RTF byte for byte.
        ASSERT_TRUE(back.rtf);
        ASSERT_FALSE(back.damaged) << rtf;
        ASSERT_EQ(Dump(back.document), Dump(doc)) << rtf;
        ASSERT_EQ(back.document, doc) << rtf;
        ASSERT_EQ(WriteRtf(back.document), rtf);
        // No \plain inside a row, where some readers end the table.
        ASSERT_EQ(TablesOfAStrictReader(rtf).faults, std::vector<std::string>()) << rtf;
    }
}

TEST(PlainText, InAndOut)
{
    // Each case gives the dump FromPlainText must produce and the text ToPlainText must give back.
    struct Case {
        std::string in;
        std::string dump;
        std::string out;
    } cases[] = {
        {"", "", ""},
        {"eine Zeile", "<>eine Zeile", "eine Zeile"},
        {"a\r\nb\nc\rd", "<>a|<>b|<>c|<>d", "a\r\nb\r\nc\r\nd"},
        {"a\r\n", "<>a|", "a\r\n"},
        {"Gr\xF6\xDF"
         "e\t\x80\x01x",
         "<>Größe\\t€x", "Größe\t€x"},
    };
    for (const Case& c : cases) {
        const Document doc = FromPlainText(c.in);
        EXPECT_EQ(Dump(doc), c.dump) << c.in;
        EXPECT_EQ(ToPlainText(doc), c.out) << c.in;
    }
    // Formatting, line breaks and characters beyond the code page.
    const Document doc =
        ReadRtf("{\\rtf1\\qc\\b Titel\\b0\\par zwei\\line Zeilen \\u20013?\\u-10179?\\u-8704?}").document;
    // Formatting is lost, \line becomes CR LF, and each character outside the code page becomes
    // one '?': the surrogate pair gives a single '?', not two.
    EXPECT_EQ(ToPlainText(doc), "Titel\r\nzwei\r\nZeilen ??");
}

TEST(RichDocument, FromCutsAtACharacter)
{
    // Both paragraphs are bold, since \pard keeps the character format. The first paragraph has
    // first-line indent 300 and a page break before.
    const Document doc = ReadRtf("{\\rtf1\\pard\\qc\\fi300\\pagebb ab\\b cd\\par\\pard ef}").document;
    // Length counts each paragraph mark as one position, so positions 0–3 are "abcd", 4 is the
    // first mark, 5–6 are "ef" and 7 is the last mark.
    ASSERT_EQ(doc.Length(), 8u);  // "abcd", mark, "ef", mark
    EXPECT_EQ(Dump(doc.From(0)), Dump(doc));
    // Cutting inside a paragraph keeps its alignment but drops fi300 and the page break, which the
    // dump of the cut no longer shows.
    EXPECT_EQ(Dump(doc.From(3)), "[c]<b>d|<b>ef");
    // A cut right at the first mark leaves an empty paragraph that keeps [c].
    EXPECT_EQ(Dump(doc.From(4)), "[c]|<b>ef");
    EXPECT_EQ(Dump(doc.From(5)), "<b>ef");
    // From the last mark or the end, the result is one empty paragraph with no format.
    EXPECT_EQ(Dump(doc.From(7)), "");
    EXPECT_EQ(Dump(doc.From(8)), "");
    EXPECT_EQ(doc.From(8).paragraphs.size(), 1u);
}

}  // namespace
