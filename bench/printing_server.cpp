// The print server's documents printed to PDF, beside the toolkit's text
// document with a table of the same cells printed by its PDF writer:
//   - a table of two columns (item, amount with a TAB part) over 50 to 1,000
//     pages (the toolkit's 1,000 pages only with KV_BENCH_LONG set);
//   - the hex dump of a file (lines of offset, bytes and characters), 1 MB and
//     1.5 MB (the dump keeps the texts of its lines in the server's string
//     pool of 8 MB; a dump of more than about 1.7 MB ends with a note and a
//     message, so the sizes stay below).
// Each side builds its document and writes the file; the cells are the same
// texts in the same fonts.
//
//   QT_QPA_PLATFORM=offscreen build/release/bench/bench_printing_server
//     --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true
//   (one command line)
//
// Pairs to compare: ServerTable with QtTable, ServerHexDump with QtHexDump
// (same argument).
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
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "printing/druck/druck.h"
#include "printing/server/druckserver.h"

namespace {

void EnsureApplication()
{
    static int argc = 1;
    static char name[] = "bench_printing_server";
    static char* argv[] = {name, nullptr};
    if (!QGuiApplication::instance()) {
        if (!std::getenv("QT_QPA_PLATFORM"))
            setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static QGuiApplication app(argc, argv);
    }
}

std::string Path(const char* name) { return "/tmp/kv_bench_" + std::to_string(getpid()) + "_" + name + ".pdf"; }

std::string Item(int row) { return "Stellplatz " + std::to_string(row) + " Saison Wiese am See"; }
std::string Amount(int row) { return std::to_string((row * 37) % 9999) + ",50"; }

class TableServer : public MU_CDruckServer {
public:
    int rows = 0;
    void BuildDocument(uint16_t) override
    {
        BeginRow(0);
        AddColumn(70, 0);
        AddColumn(30, 1);
        PutText("Artikel\tSeite &s von &z");
        PutText("Betrag");
        BeginRow(1);
        AddColumn(70, 0);
        AddColumn(30, 1);
        for (int row = 1; row <= rows; ++row) {
            PageBreakIfNeeded();
            PutText(Item(row));
            PutText(Amount(row));
        }
    }
};

void SetUp(MU_CDruckServer& server)
{
    for (auto& f : server.fonts_) {
        f.height = -30;
        f.face = "Liberation Sans";
    }
    server.lineHeight_ = 42;
    server.topOffset_[0] = 100;
}

// Prints the server's document of a job into a PDF file; the pages.
int PrintToPdf(MU_CDruckServer& server, uint16_t job, const std::string& path)
{
    CDruck druck;
    druck.SetPrintJob(&server);
    server.job_ = job;
    auto device = ui::OpenPdfDevice(path, ui::PageSetup());
    CPrintInfo info;
    druck.OnBeginPrinting(*device, info);
    druck.RunPageLoop(nullptr, *device, info, nullptr);
    return static_cast<int>(info.GetMaxPage());
}

// Rows that fill the given number of pages of the server's table.
int RowsForPages(int pages)
{
    static std::map<int, int> known;
    const auto found = known.find(pages);
    if (found != known.end())
        return found->second;
    // Build with more rows than the pages hold and count the body rows of
    // the first pages.
    TableServer t;
    SetUp(t);
    t.rows = (pages + 1) * (2970 / 42);
    t.ComputeMetrics(2970, 2100, false);
    t.SetPositions();
    t.BuildDocument(1);
    int row = 0, page = 0;
    for (PageRec* p = t.firstPage_; p && page < pages; p = p->next, ++page)
        for (LineRec* l = p->firstLine; l; l = l->next)
            if (l->body && l->RuleKind() == 0)
                ++row;
    known[pages] = row;
    return row;
}

// The toolkit's side: a text document with a table of the same cells, written
// by its PDF writer.
void PrintQtTable(const std::vector<std::pair<std::string, std::string>>& cells, int columns, const std::string& path)
{
    QTextDocument doc;
    QFont font("Liberation Sans");
    font.setPointSizeF(8.5);
    doc.setDefaultFont(font);
    QTextCursor cursor(&doc);
    QTextTableFormat format;
    format.setHeaderRowCount(1);
    format.setCellPadding(1);
    format.setBorder(0.5);
    QTextTable* table = cursor.insertTable(static_cast<int>(cells.size()), columns, format);
    for (int r = 0; r < static_cast<int>(cells.size()); ++r) {
        table->cellAt(r, 0).firstCursorPosition().insertText(QString::fromLatin1(cells[r].first.c_str()));
        if (columns > 1)
            table->cellAt(r, 1).firstCursorPosition().insertText(QString::fromLatin1(cells[r].second.c_str()));
    }
    QPdfWriter writer(QString::fromStdString(path));
    writer.setResolution(300);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(13, 10, 0, 10)));
    doc.print(&writer);
}

void ServerTable(benchmark::State& state)
{
    EnsureApplication();
    const std::string path = Path("server_table");
    const int rows = RowsForPages(static_cast<int>(state.range(0)));
    int pages = 0;
    for (auto _ : state) {
        TableServer server;
        SetUp(server);
        server.rows = rows;
        pages = PrintToPdf(server, 1, path);
    }
    std::remove(path.c_str());
    state.counters["pages"] = pages;
    state.counters["rows"] = rows;
}

void QtTable(benchmark::State& state)
{
    EnsureApplication();
    const std::string path = Path("qt_table");
    const int rows = RowsForPages(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<std::pair<std::string, std::string>> cells;
        cells.reserve(static_cast<size_t>(rows) + 1);
        cells.emplace_back("Artikel", "Betrag");
        for (int row = 1; row <= rows; ++row)
            cells.emplace_back(Item(row) + "\t" + Amount(row), Amount(row));
        PrintQtTable(cells, 2, path);
    }
    std::remove(path.c_str());
    state.counters["rows"] = rows;
}

std::vector<uint8_t> DumpData(int64_t bytes)
{
    std::vector<uint8_t> data(static_cast<size_t>(bytes));
    uint32_t x = 12345;
    for (auto& b : data) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return data;
}

void ServerHexDump(benchmark::State& state)
{
    EnsureApplication();
    const std::string path = Path("server_dump");
    const std::vector<uint8_t> data = DumpData(state.range(0));
    int pages = 0;
    for (auto _ : state) {
        auto& s = printing::ServerEinstellungen();
        s.hexData = data.data();
        s.hexLength = static_cast<int32_t>(data.size());
        s.hexFileName = "daten.bin";
        MU_CDruckServer server;
        SetUp(server);
        pages = PrintToPdf(server, 200, path);
        printing::ResetServerEinstellungen();
    }
    std::remove(path.c_str());
    state.counters["pages"] = pages;
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void QtHexDump(benchmark::State& state)
{
    EnsureApplication();
    const std::string path = Path("qt_dump");
    const std::vector<uint8_t> data = DumpData(state.range(0));
    static const char kHex[] = "0123456789ABCDEF";
    for (auto _ : state) {
        std::vector<std::pair<std::string, std::string>> cells;
        cells.emplace_back("Hex-Dump der Datei: daten.bin", "");
        for (size_t o = 0; o < data.size(); o += 16) {
            char line[96];
            int n = std::snprintf(line, sizeof line, "%08X  ", static_cast<unsigned>(o));
            for (size_t j = 0; j < 16; ++j) {
                if (o + j < data.size()) {
                    line[n++] = kHex[data[o + j] >> 4];
                    line[n++] = kHex[data[o + j] & 15];
                    line[n++] = ' ';
                } else {
                    line[n++] = ' ';
                    line[n++] = ' ';
                    line[n++] = ' ';
                }
            }
            line[n++] = ' ';
            line[n++] = ' ';
            for (size_t j = 0; j < 16 && o + j < data.size(); ++j) {
                const uint8_t b = data[o + j];
                line[n++] = static_cast<char>(b < 32 || (b >= 128 && b <= 191) ? 127 : b);
            }
            cells.emplace_back(std::string(line, static_cast<size_t>(n)), "");
        }
        PrintQtTable(cells, 1, path);
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

}  // namespace

// The table at 50 to 1,000 pages. The toolkit's side grows faster than the
// pages; at 1,000 pages it runs far longer than a run should and is taken
// along only with KV_BENCH_LONG set.
BENCHMARK(ServerTable)->Arg(50)->Arg(100)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(QtTable)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(1);
const bool kLongRuns = [] {
    if (std::getenv("KV_BENCH_LONG"))
        benchmark::RegisterBenchmark("QtTable", QtTable)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);
    return true;
}();
// A dump of up to about 1.7 MB fits the document; a larger one ends with a
// note and a message (the string pool's 512 blocks), so the sizes stay below.
BENCHMARK(ServerHexDump)->Arg(1 << 20)->Arg(3 << 19)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(QtHexDump)->Arg(1 << 20)->Arg(3 << 19)->Unit(benchmark::kMillisecond)->Iterations(1);
