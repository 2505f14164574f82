// Printing to PDF: 200 pages of text (a heading, 60 lines of a table in two
// fonts with right-aligned amounts, rules) drawn through the print device in
// its 0.1 mm mapping, beside the same pages drawn by the toolkit's PDF writer
// directly with the same fonts at the same places.
//
//   QT_QPA_PLATFORM=offscreen build/release/bench/bench_printing_pdf
//     --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//   (one command line)
//
// Pair to compare: DevicePdf with DirectPdf (both write the file to /tmp).
#include <benchmark/benchmark.h>

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "ui/print/print_device.h"

namespace {

constexpr int kPages = 200;
constexpr int kLines = 60;

// Creates the one application object on the first call. argc and argv are static because the
// application keeps referring to them. The offscreen platform is chosen only when the environment
// names none, so the PDF writers can run without a display.
void EnsureApplication()
{
    static int argc = 1;
    static char name[] = "bench_printing_pdf";
    static char* argv[] = {name, nullptr};
    if (!QGuiApplication::instance()) {
        if (!std::getenv("QT_QPA_PLATFORM"))
            setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static QGuiApplication app(argc, argv);
    }
}

// The process id in the name keeps runs in separate processes from writing the same file.
std::string Path(const char* name) { return "/tmp/kv_bench_" + std::to_string(getpid()) + "_" + name + ".pdf"; }

std::string Item(int page, int line) { return "Artikel " + std::to_string(page * 100 + line) + " Zeltplatz Saison"; }
std::string Amount(int page, int line) { return std::to_string((page * 37 + line * 11) % 9999) + ",50"; }

void DevicePdf(benchmark::State& state)
{
    EnsureApplication();
    const std::string path = Path("device");
    for (auto _ : state) {
        auto dev = ui::OpenPdfDevice(path, ui::PageSetup{});
        dev->StartDoc("Bench");
        ui::Font head, body;
        head.height = -50;
        head.weight = 700;
        head.face = "Arial";
        body.height = -30;
        body.face = "Times New Roman";
        for (int page = 1; page <= kPages; ++page) {
            dev->StartPage();
            // Set on each page before any drawing, so the coordinates below are in 0.1 mm with y
            // counting up from the bottom of the page.
            dev->SetTenthMillimetreYUp();
            dev->SetBkTransparent(true);
            dev->SelectFont(head);
            dev->TextOut(150, 2800, "Rechnungsliste Seite " + std::to_string(page));
            dev->SetPen(ui::RGB(0, 0, 0), 3);
            dev->MoveTo(150, 2730);
            dev->LineTo(1950, 2730);
            dev->SelectFont(body);
            for (int line = 0; line < kLines; ++line) {
                const int y = 2680 - line * 42;
                dev->SetTextAlign(ui::kAlignLeft);
                dev->TextOut(150, y, Item(page, line));
                dev->SetTextAlign(ui::kAlignRight);
                // With right alignment, the x of 1950 is where each amount ends, not where it
                // starts.
                dev->TextOut(1950, y, Amount(page, line));
            }
            dev->EndPage();
        }
        dev->EndDoc();
    }
    // The file is removed only after the timed loop, so deleting it is not measured.
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * kPages);
}

void DirectPdf(benchmark::State& state)
{
    EnsureApplication();
    const std::string path = Path("direct");
    // 300 dots per 25.4 mm gives about 1.181 pixels per 0.1 mm.
    const double px = 300.0 / 254.0;  // pixels per 0.1 mm
    for (auto _ : state) {
        QPdfWriter writer(QString::fromStdString(path));
        writer.setResolution(300);
        writer.setPageLayout(QPageLayout(QPageSize(QSizeF(210, 297), QPageSize::Millimeter), QPageLayout::Portrait,
                                         QMarginsF(0, 0, 0, 0)));
        QPainter p(&writer);
        QFont head("Liberation Sans");
        // The pixel size is rounded to the nearest whole pixel: 50 * 1.181 + 0.5 = 59.55, which
        // becomes 59.
        head.setPixelSize(static_cast<int>(50 * px + 0.5));
        head.setBold(true);
        QFont body("Liberation Serif");
        body.setPixelSize(static_cast<int>(30 * px + 0.5));
        // 297 mm at 300 dpi is about 3508 pixels. Subtracting from this height turns the device's
        // upward y into the writer's downward y.
        const double height = 3508;
        for (int page = 1; page <= kPages; ++page) {
            if (page > 1)
                writer.newPage();
            p.setFont(head);
            // drawText places the baseline at the given point, so the ascent is added to put the
            // top of the text where the device places it.
            p.drawText(QPointF(150 * px, height - 2800 * px + QFontMetricsF(head).ascent()),
                       QString::fromStdString("Rechnungsliste Seite " + std::to_string(page)));
            p.setPen(QPen(Qt::black, 4));
            p.drawLine(QPointF(150 * px, height - 2730 * px), QPointF(1950 * px, height - 2730 * px));
            p.setFont(body);
            const QFontMetricsF m(body);
            for (int line = 0; line < kLines; ++line) {
                const double y = height - (2680 - line * 42) * px + m.ascent();
                p.drawText(QPointF(150 * px, y), QString::fromStdString(Item(page, line)));
                const QString amount = QString::fromStdString(Amount(page, line));
                // Subtracting the text's advance makes each amount end at 1950 * px, like the
                // device's right alignment.
                p.drawText(QPointF(1950 * px - m.horizontalAdvance(amount), y), amount);
            }
        }
        // Ending the painter finishes the file before the next iteration writes the same path
        // again.
        p.end();
    }
    std::remove(path.c_str());
    // One item is one page, so the rate is given in pages per second.
    state.SetItemsProcessed(state.iterations() * kPages);
}

}  // namespace

BENCHMARK(DevicePdf)->Unit(benchmark::kMillisecond);
BENCHMARK(DirectPdf)->Unit(benchmark::kMillisecond);
