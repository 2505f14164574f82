// Fuzz driver for the RTF reader (ui/richtext/rtf_reader.h). Properties on every
// input:
//   - nothing is read or written outside the input (the sanitizers), and the
//     reader ends (its work is linear in the input);
//   - the document is well formed: at least one paragraph, no empty run, no two
//     neighbouring runs of the same format, no control character but the tab and
//     the cell end in a text, sizes, colours, raised text, tab tables and cell
//     edges within their bounds, no table row at the end;
//   - what the writer makes of the document reads back to the same document,
//     and writing that gives the same bytes;
//   - the print layout takes the document piece by piece to its end, each
//     piece going on where the last one stopped.
// See fuzz_driver.h for the program's modes.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_driver.h"
#include "ui/print/print_device.h"
#include "ui/richtext/layout.h"
#include "ui/richtext/rtf_reader.h"
#include "ui/richtext/rtf_writer.h"

namespace {

using namespace ui::richtext;
using Bytes = fuzz_driver::Bytes;

void CheckWellFormed(const Document& doc)
{
    KV_DRIVER_CHECK(!doc.paragraphs.empty());
    KV_DRIVER_CHECK(!doc.paragraphs.back().format.tableRow);
    for (const Paragraph& p : doc.paragraphs) {
        KV_DRIVER_CHECK(p.format.tabs.size() <= kMaxTabStops);
        KV_DRIVER_CHECK(p.format.cells.size() <= kMaxCells);
        KV_DRIVER_CHECK(p.format.tableRow || p.format.cells.empty());
        KV_DRIVER_CHECK(p.notes.size() <= kMaxFootnotes);
        for (size_t i = 0; i < p.notes.size(); ++i) {
            KV_DRIVER_CHECK(p.notes[i].at <= p.Length());
            KV_DRIVER_CHECK(i == 0 || p.notes[i - 1].at <= p.notes[i].at);
            for (const Run& r : p.notes[i].runs) {
                KV_DRIVER_CHECK(!r.text.empty());
                for (char16_t c : r.text)
                    KV_DRIVER_CHECK(c >= 0x20 || c == u'\t' || c == kCellEnd);
            }
        }
        for (int32_t edge : p.format.cells)
            KV_DRIVER_CHECK(edge >= -31680 && edge <= 31680);
        for (size_t i = 1; i < p.format.tabs.size(); ++i)
            KV_DRIVER_CHECK(p.format.tabs[i - 1].position < p.format.tabs[i].position);
        for (size_t i = 0; i < p.runs.size(); ++i) {
            const Run& r = p.runs[i];
            KV_DRIVER_CHECK(!r.text.empty());
            KV_DRIVER_CHECK(i == 0 || !(p.runs[i - 1].format == r.format));
            KV_DRIVER_CHECK(r.format.halfPoints >= 2 && r.format.halfPoints <= 3276);
            KV_DRIVER_CHECK(r.format.color == kAutoColor || (r.format.color >= 0 && r.format.color <= 0xFFFFFF));
            KV_DRIVER_CHECK(r.format.offset >= -3276 && r.format.offset <= 3276);
            for (char16_t c : r.text)
                KV_DRIVER_CHECK(c >= 0x20 || c == u'\t' || c == kCellEnd);
        }
    }
}

void CheckPrinted(const Document& doc)
{
    ui::PageMetrics page;
    page.dpiX = page.dpiY = 150;
    ui::RecordingSurface surface(page);
    const size_t total = doc.Length();
    for (size_t first = 0; first < total;) {
        const LaidOut out = FitRichTextOn(surface, doc, FormatArea{0, 0, 2880, 1440}, first);
        KV_DRIVER_CHECK(out.next > first && out.next <= total);
        first = out.next;
    }
}

Bytes Of(std::string_view s) { return Bytes(s.begin(), s.end()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const ReadResult read = ReadRtf(in);
    CheckWellFormed(read.document);
    const std::string written = WriteRtf(read.document);
    const ReadResult again = ReadRtf(written);
    KV_DRIVER_CHECK(again.rtf && !again.damaged);
    KV_DRIVER_CHECK(again.document == read.document);
    KV_DRIVER_CHECK(WriteRtf(again.document) == written);
    CheckPrinted(read.document);
    return 0;
}

namespace fuzz_driver {

std::vector<Bytes> StartInputs()
{
    return {
        Of("{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\froman Times New "
           "Roman;}}{\\colortbl;\\red255\\green0\\blue0;\\red0\\green128\\blue0;}\\pard\\qc\\li720\\ri360\\fi-"
           "240\\sb120"
           "\\sa240\\sl360\\slmult1\\tx1440\\tqr\\tx5760\\f0\\fs20 Hallo \\b fett\\b0 , \\i kursiv\\i0 , \\ul "
           "unter\\ulnone"
           ", \\strike durch\\strike0 , \\cf1 rot\\cf0\\tab\\f1\\fs28 gro\\'df\\par\\pard\\qj Gr\\'f6\\'dfe\\line "
           "zweite\\page neu}"),
        Of("{\\rtf1\\uc1 \\u8364?\\u20013?{\\uc2\\u252\\'fc\\'fc}\\u-3913? \\emdash\\bullet\\~\\-\\_\\\\\\{\\}}"),
        Of("{\\rtf1 a{\\*\\unknown junk{x}}b{\\pict\\wmetafile8\\picw10 0102ff}{\\pict\\bin4 "
           "}{\\}c{\\field{\\*\\fldinst "
           "HYPERLINK x}{\\fldrslt Link}}{\\stylesheet{\\s0 Normal;}}{\\info{\\title T}}\\trowd a\\cell b\\cell\\row "
           "d}"),
        Of("{\\rtf1{\\fonttbl\\f0\\fnil Courier New;\\f1 Arial;}\\deff1\\f0\\b x\\plain y\\fs99999999999 z\\f7 w}"),
        Of("{\\rtf1{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{\\b deep}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}} \\'zz\\u \\uc99 "
           "\\abcdefghijklmnopqrstuvwxyzabcdefghijklmnop x}}}"),
        Of("Kein RTF\r\nzweite Zeile\tmit Tab"),
        Of("{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0\\fcharset238 A;}{\\f1\\cpg932 B;}{\\f2\\fcharset2 S;}}\\'e4"
           "\\f0\\'e4\\f1\\'82\\'a0\\'b1\\'82\\f2\\'e4\\mac\\'8a\\pc\\'84\\pca\\'d5\\ansicpg950\\'a4\\'a4"
           "\\uc2\\u20013\\'a4\\'a4 x}"),
        Of("{\\rtf1\\trowd\\cellx1440\\cellx2880\\pard\\intbl\\qc a\\par b\\cell c\\cell\\row\\intbl d\\cell\\row"
           "\\pard\\intbl{e\\cell}{\\trowd\\cellx-5\\row}\\pard x\\super 2\\nosupersub\\sub 3\\up6 4\\dn99999 5"
           "\\plain\\nestcell\\nestrow\\cell\\row}"),
        Of("{\\rtf1 Text{\\super\\chftn}{\\footnote\\pard\\plain{\\super\\chftn} Eine \\b Fu\\'dfnote\\par "
           "zwei{\\footnote innen}\\page\\row}mehr{\\footnote}\\par{\\footnote{\\footnote x}"),
    };
}

}  // namespace fuzz_driver
