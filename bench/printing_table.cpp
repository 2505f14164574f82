// A table document of 100 pages to PDF: drawn through the print device (rules
// and cells in its 0.1 mm mapping, amounts right-aligned) beside the toolkit's
// own document printing (a rich-text document holding the same table, printed
// to the toolkit's PDF writer), both in one run.
//
//   QT_QPA_PLATFORM=offscreen build/release/bench/bench_printing_table
//     --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//   (one command line)
//
// Pair to compare: DeviceTable with DocumentTable. The counter "pages" gives
// each side's page count (the document paginates by itself).
#include <benchmark/benchmark.h>

#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QTextTableFormat>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "ui/print/print_device.h"

namespace {

// The same page count is reported by both benchmarks; DeviceTable lays out exactly this many pages
// by hand.
constexpr int kPages = 100;
constexpr int kRowsPerPage = 55;
// 100 × 55 gives 5,500 rows, and both benchmarks report this many items per iteration.
constexpr int kRows = kPages * kRowsPerPage;
constexpr int kColumns = 4;

// Both document paths need one QGuiApplication. argc and argv are static because the application
// keeps referring to them after construction. The offscreen platform is chosen only when
// QT_QPA_PLATFORM is unset, and before the application exists, so the run needs no display.
void EnsureApplication()
{
    static int argc = 1;
    static char name[] = "bench_printing_table";
    static char* argv[] = {name, nullptr};
    if (!QGuiApplication::instance()) {
        if (!std::getenv("QT_QPA_PLATFORM"))
            setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static QGuiApplication app(argc, argv);
    }
}

// The process id keeps concurrent runs from writing the same file. Each iteration overwrites this
// path, and the file is removed once after the loop.
std::string Path(const char* name) { return "/tmp/kv_bench_" + std::to_string(getpid()) + "_" + name + ".pdf"; }

// Cell text is fixed for a given row, so repeated runs and both benchmarks print identical text.
// For example, row 300 gives "10300", "Stellplatz 60 Saison" (300 % 240), "7 Nächte" (300 % 14 +
// 1) and "1101,50" (11100 % 9999).
std::string Cell(int row, int column)
{
    switch (column) {
        case 0:
            return std::to_string(10000 + row);
        case 1:
            return "Stellplatz " + std::to_string(row % 240) + " Saison";
        case 2:
            return std::to_string(row % 14 + 1) + " Nächte";
        default:
            return std::to_string((row * 37) % 9999) + ",50";
    }
}

// Column edges in 0.1 mm from the left.
constexpr int kEdges[kColumns + 1] = {150, 450, 1200, 1550, 1950};

// Each iteration opens the device, draws all 100 pages and ends the document, so opening and
// finishing the PDF are timed too.
void DeviceTable(benchmark::State& state)
{
    EnsureApplication();
    const std::string path = Path("device");
    for (auto _ : state) {
        auto dev = ui::OpenPdfDevice(path, ui::PageSetup{});
        dev->StartDoc("Tabelle");
        ui::Font head, body;
        head.height = -40;
        head.weight = 700;
        head.face = "Arial";
        body.height = -30;
        body.face = "Times New Roman";
        // row is not reset per page, so the rows continue from 0 to 5,499 across the pages.
        int row = 0;
        for (int page = 1; page <= kPages; ++page) {
            dev->StartPage();
            dev->SetTenthMillimetreYUp();
            dev->SetBkTransparent(true);
            dev->SelectFont(head);
            dev->SetTextAlign(ui::kAlignLeft);
            dev->TextOut(150, 2830, "Belegungsliste Seite " + std::to_string(page));
            dev->SelectFont(body);
            dev->SetPen(ui::RGB(0, 0, 0), 2);
            const int top = 2760;
            for (int r = 0; r < kRowsPerPage; ++r, ++row) {
                // With the y axis pointing up, rows step down 4.6 mm from y 2760. Row 54 sits at
                // 2760 − 54 × 46 = 276.
                const int y = top - r * 46;
                dev->MoveTo(kEdges[0], y);
                dev->LineTo(kEdges[kColumns], y);
                for (int c = 0; c < kColumns; ++c) {
                    // Columns 0 and 3 hold numbers. They are anchored 1.5 mm inside their right
                    // edge, so the text is right-aligned; the other columns start 1.5 mm inside
                    // their left edge.
                    const bool right = c == 0 || c == 3;
                    dev->SetTextAlign(right ? ui::kAlignRight : ui::kAlignLeft);
                    dev->TextOut(right ? kEdges[c + 1] - 15 : kEdges[c] + 15, y - 8, Cell(row, c));
                }
            }
            // 2760 − 55 × 46 = 230 closes the last row with a rule under it. Each row's own rule
            // is drawn above that row's text.
            const int bottom = top - kRowsPerPage * 46;
            dev->MoveTo(kEdges[0], bottom);
            dev->LineTo(kEdges[kColumns], bottom);
            // All five edges become vertical rules, so the outer frame and the column separators
            // come from one loop.
            for (int edge : kEdges) {
                dev->MoveTo(edge, top);
                dev->LineTo(edge, bottom);
            }
            dev->EndPage();
        }
        dev->EndDoc();
    }
    std::remove(path.c_str());
    // The device side paginates by hand, so its page count is always kPages.
    state.counters["pages"] = kPages;
    state.SetItemsProcessed(state.iterations() * kRows);
}

// The document is built, paginated and printed inside each iteration, so inserting 22,000 cells is
// part of the measured time.
void DocumentTable(benchmark::State& state)
{
    EnsureApplication();
    const std::string path = Path("document");
    int pages = 0;
    for (auto _ : state) {
        QTextDocument doc;
        QFont body("Liberation Serif");
        body.setPixelSize(36);  // 3 mm at 300 dpi
        doc.setDefaultFont(body);
        QTextCursor cursor(&doc);
        QTextCharFormat headFormat;
        QFont head("Liberation Sans");
        // 47 px at 300 dpi is about 4.0 mm.
        head.setPixelSize(47);
        head.setBold(true);
        headFormat.setFont(head);
        cursor.insertText(QStringLiteral("Belegungsliste"), headFormat);
        QTextTableFormat format;
        format.setBorder(1);
        format.setBorderCollapse(true);
        format.setCellPadding(4);
        format.setCellSpacing(0);
        format.setHeaderRowCount(0);
        QList<QTextLength> widths;
        // One tenth of a millimetre is 1/254 inch, so width in tenths × 300 / 254 gives pixels at
        // 300 dpi. Column 1, for example, is 750 tenths, which is about 885.8 px.
        for (int c = 0; c < kColumns; ++c)
            widths << QTextLength(QTextLength::FixedLength, (kEdges[c + 1] - kEdges[c]) * 300.0 / 254.0);
        format.setColumnWidthConstraints(widths);
        QTextTable* table = cursor.insertTable(kRows, kColumns, format);
        QTextBlockFormat rightAligned;
        rightAligned.setAlignment(Qt::AlignRight);
        for (int row = 0; row < kRows; ++row)
            for (int c = 0; c < kColumns; ++c) {
                // The block format is set before the text is inserted, so the right alignment
                // applies to the cell's only paragraph.
                QTextCursor cell = table->cellAt(row, c).firstCursorPosition();
                if (c == 0 || c == 3)
                    cell.setBlockFormat(rightAligned);
                cell.insertText(QString::fromLatin1(Cell(row, c).c_str()));
            }
        QPdfWriter writer(QString::fromStdString(path));
        // A resolution of 300 matches the pixel sizes chosen for the fonts and the column widths.
        writer.setResolution(300);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15),
                                         QPageLayout::Millimeter));
        // The document paginates to the writer's printable area.
        doc.setPageSize(QSizeF(writer.width(), writer.height()));
        doc.print(&writer);
        // Only the last iteration's page count is kept. If the loop never runs, the counter stays
        // 0.
        pages = doc.pageCount();
    }
    std::remove(path.c_str());
    state.counters["pages"] = pages;
    state.SetItemsProcessed(state.iterations() * kRows);
}

}  // namespace

// Both benchmarks report in milliseconds, so their times compare directly.
BENCHMARK(DeviceTable)->Unit(benchmark::kMillisecond);
BENCHMARK(DocumentTable)->Unit(benchmark::kMillisecond);
