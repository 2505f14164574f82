// Rich text: reading and writing a document of 20,000 characters as RTF (our
// codec, into and out of the toolkit's text document) beside the toolkit's own
// HTML reader and writer of the same document.
//
//   QT_QPA_PLATFORM=offscreen build/release/bench/bench_richtext
//     --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//   (one command line)
//
// Pairs to compare: RtfRead with HtmlRead (bytes to the toolkit's document),
// RtfWrite with HtmlWrite (the toolkit's document to bytes). RtfReadCodec and
// RtfWriteCodec show the codec alone (bytes to our document and back).
// PrintLayout with ToolkitPageLayout: the document laid out into the pages of
// an A4 sheet at 300 dpi, ours measured with the print surface's fonts, the
// toolkit's by its own document layout.
#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QImage>
#include <QTextDocument>

#include <cstdlib>
#include <random>
#include <string>

#include "ui/print/painter_surface.h"
#include "ui/richtext/layout.h"
#include "ui/richtext/qt_document.h"
#include "ui/richtext/rtf_reader.h"
#include "ui/richtext/rtf_writer.h"

namespace {

using namespace ui::richtext;

void EnsureApplication()
{
    static int argc = 1;
    static char name[] = "bench_richtext";
    static char* argv[] = {name, nullptr};
    if (!QGuiApplication::instance()) {
        if (!std::getenv("QT_QPA_PLATFORM"))
            setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static QGuiApplication app(argc, argv);
    }
}

// About 20,000 characters: paragraphs of German words with bold, italic,
// underlined, coloured and larger runs, umlauts, some centred or justified
// paragraphs with indents and tab stops.
Document MakeDocument()
{
    static const char16_t* const kWords[] = {u"Rechnung", u"Lieferung", u"M\u00FCller", u"Stra\u00DFe", u"Betrag",
                                             u"zahlbar",  u"innerhalb", u"von",         u"Tagen",       u"\u20AC"};
    std::mt19937 random(20000);
    Document doc;
    size_t chars = 0;
    while (chars < 20000) {
        Paragraph p;
        const unsigned kind = random() % 4;
        p.format.align = kind == 1 ? Align::kCenter : kind == 2 ? Align::kJustify : Align::kLeft;
        if (kind == 3) {
            p.format.leftIndent = 720;
            p.format.firstIndent = -360;
            p.format.tabs = {{2880, TabKind::kLeft}, {5760, TabKind::kRight}};
        }
        p.format.spaceAfter = 120;
        for (int r = 0; r < 6; ++r) {
            CharFormat c;
            c.face = r % 3 == 0 ? "Arial" : "Times New Roman";
            c.halfPoints = r == 5 ? 28 : 20;
            c.bold = r == 1;
            c.italic = r == 2;
            c.underline = r == 3;
            c.color = r == 4 ? 0x0000C0 : kAutoColor;
            std::u16string text;
            for (int w = 0; w < 3; ++w) {
                text += kWords[random() % 10];
                text += u' ';
            }
            p.Append(text, c);
        }
        chars += p.Length() + 1;
        doc.paragraphs.push_back(std::move(p));
    }
    return doc;
}

struct Fixture {
    Document doc;
    std::string rtf;
    QString html;
    QTextDocument filled;
    Fixture()
    {
        EnsureApplication();
        doc = MakeDocument();
        rtf = WriteRtf(doc);
        ToTextDocument(doc, filled);
        html = filled.toHtml();
    }
};

Fixture& Data()
{
    static Fixture f;
    return f;
}

void BM_RtfRead(benchmark::State& state)
{
    Fixture& f = Data();
    for (auto _ : state) {
        QTextDocument target;
        ToTextDocument(ReadRtf(f.rtf).document, target);
        benchmark::DoNotOptimize(target.characterCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.rtf.size()));
    state.counters["chars"] = double(f.doc.Length());
}
BENCHMARK(BM_RtfRead)->Unit(benchmark::kMicrosecond);

void BM_HtmlRead(benchmark::State& state)
{
    Fixture& f = Data();
    for (auto _ : state) {
        QTextDocument target;
        target.setHtml(f.html);
        benchmark::DoNotOptimize(target.characterCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.html.size()) * 2);
}
BENCHMARK(BM_HtmlRead)->Unit(benchmark::kMicrosecond);

void BM_RtfWrite(benchmark::State& state)
{
    Fixture& f = Data();
    for (auto _ : state) {
        const std::string out = WriteRtf(FromTextDocument(f.filled));
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_RtfWrite)->Unit(benchmark::kMicrosecond);

void BM_HtmlWrite(benchmark::State& state)
{
    Fixture& f = Data();
    for (auto _ : state) {
        const QString out = f.filled.toHtml();
        benchmark::DoNotOptimize(out.constData());
    }
}
BENCHMARK(BM_HtmlWrite)->Unit(benchmark::kMicrosecond);

void BM_RtfReadCodec(benchmark::State& state)
{
    Fixture& f = Data();
    for (auto _ : state) {
        const ReadResult r = ReadRtf(f.rtf);
        benchmark::DoNotOptimize(r.document.paragraphs.data());
    }
}
BENCHMARK(BM_RtfReadCodec)->Unit(benchmark::kMicrosecond);

void BM_RtfWriteCodec(benchmark::State& state)
{
    Fixture& f = Data();
    for (auto _ : state) {
        const std::string out = WriteRtf(f.doc);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_RtfWriteCodec)->Unit(benchmark::kMicrosecond);

// A sheet's printable area at 300 dpi with 2 cm margins, in twips and pixels.
constexpr int kDpi = 300;
constexpr int kAreaWidthTwips = 9638;    // 17 cm
constexpr int kAreaHeightTwips = 14740;  // 26 cm

class MeasuringSurface : public ui::detail::PainterSurface {
public:
    MeasuringSurface() : PainterSurface(Metrics300()) {}
    bool BeginDocument(std::string_view) override { return true; }
    bool BeginPage() override { return true; }
    bool EndPage() override { return true; }
    bool EndDocument() override { return true; }
    void AbortDocument() override {}

private:
    static ui::PageMetrics Metrics300()
    {
        ui::PageMetrics m;
        m.dpiX = m.dpiY = kDpi;
        m.pageWidth = m.printableWidth = 2480;
        m.pageHeight = m.printableHeight = 3508;
        return m;
    }
};

void BM_PrintLayout(benchmark::State& state)
{
    Fixture& f = Data();
    MeasuringSurface surface;
    int pages = 0;
    for (auto _ : state) {
        pages = 0;
        for (size_t first = 0; first < f.doc.Length(); ++pages)
            first = FitRichTextOn(surface, f.doc, FormatArea{0, 0, kAreaWidthTwips, kAreaHeightTwips}, first).next;
        benchmark::DoNotOptimize(pages);
    }
    state.counters["pages"] = pages;
}
BENCHMARK(BM_PrintLayout)->Unit(benchmark::kMicrosecond);

void BM_ToolkitPageLayout(benchmark::State& state)
{
    Fixture& f = Data();
    QImage device(1, 1, QImage::Format_RGB32);
    device.setDotsPerMeterX(int(kDpi / 0.0254 + 0.5));
    device.setDotsPerMeterY(int(kDpi / 0.0254 + 0.5));
    int pages = 0;
    for (auto _ : state) {
        QTextDocument text;
        text.documentLayout()->setPaintDevice(&device);
        ToTextDocument(f.doc, text, kDpi);
        text.setDocumentMargin(0);
        text.setPageSize(QSizeF(kAreaWidthTwips * kDpi / 1440.0, kAreaHeightTwips * kDpi / 1440.0));
        pages = text.pageCount();
        benchmark::DoNotOptimize(pages);
    }
    state.counters["pages"] = pages;
}
BENCHMARK(BM_ToolkitPageLayout)->Unit(benchmark::kMicrosecond);

}  // namespace
