// A load pass of a mask of 300 fields, one of them a list of 5,000 rows, against
// the toolkit's own data-aware form: a QDataWidgetMapper over a model with the
// same 299 values in line edits, and a list view over a model of the same rows,
// whose texts are set again as the pass sets them. Both in one run.
// Run: QT_QPA_PLATFORM=offscreen bench_mask_loadpass --benchmark_repetitions=5
//      --benchmark_enable_random_interleaving=true
#include <QApplication>
#include <QDataWidgetMapper>
#include <QDialog>
#include <QLineEdit>
#include <QListView>
#include <QStandardItemModel>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/memory/memmanager.h"
#include "base/memory/stringpool.h"
#include "base/strings/cstr.h"
#include "dialogs/masks/definition/maske.h"
#include "dialogs/masks/maskdialog.h"
#include "storage/dictionary/catalogue.h"
#include "tables/definition/feld.h"
#include "tables/definition/tabelle.h"
#include "ui/controls/views.h"
#include "ui/dialog/dialog.h"

namespace {

constexpr int kFields = 300;  // 299 values and the list
constexpr int kRows = 5000;
constexpr int kTemplate = 39500;
constexpr int kFirstId = 1000;

QApplication& App()
{
    static int argc = 1;
    static char name[] = "bench_mask_loadpass";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    // Left to the end of the process, like the forms below: the toolkit's
    // objects are not torn down at exit.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// The text of a row: two cells.
std::string RowString(int row) { return "Zeile " + std::to_string(row) + "\tPosten " + std::to_string(row * 7); }

void RowText(CStr1000& text, int32_t row) { text.Assign(RowString(row).c_str()); }

// The value of field i as the form shows it.
std::string ValueText(int i) { return "Wert " + std::to_string(i); }

// The engine with one table of 300 fields and a mask over it, set up once.
struct MaskBench {
    MaskBench()
    {
        base::MemLimits limits;
        limits.reserved = 512u << 20;
        limits.defaultFirstCommit = 64u << 20;
        mm = std::make_unique<base::ScopedMemManager>(limits);
        storage::ResetCatalogue();
        DB_Tabelle("Bench");
        for (int i = 0; i + 1 < kFields; ++i)
            DB_Feld(std::string("F").append(std::to_string(i)).append(" A 20").c_str());
        DB_Feld("Zeilen U");
        TabDef& t = Tab(0);
        const FeldDef& last = Feld(t.lastField);
        record.assign(last.offset + last.length, 0);
        t.recordBuffer = record.data();
        t.file.recordSize1 = t.file.recordSize2 = static_cast<uint32_t>(record.size());
        for (int i = 0; i + 1 < kFields; ++i) {
            const std::string v = ValueText(i);
            std::memcpy(record.data() + Feld(static_cast<uint32_t>(i)).offset, v.data(), v.size());
        }
        const uint32_t rows = kRows;
        std::memcpy(record.data() + last.offset, &rows, 4);

        ui::DialogTemplate d;
        d.id = kTemplate;
        d.caption = "Maske";
        d.cx = 700;
        d.cy = 560;
        const uint32_t tab = ui::WS_VISIBLE | ui::WS_TABSTOP;
        for (int i = 0; i + 1 < kFields; ++i)
            d.controls.push_back(
                {kFirstId + i, ui::ControlKind::Edit, "", 4 + (i / 50) * 98, 4 + (i % 50) * 10, 90, 9, tab});
        d.controls.push_back({kFirstId + kFields - 1, ui::ControlKind::ListView, "", 600, 4, 96, 500, tab});
        ui::UnregisterDialogTemplate(kTemplate);
        ui::RegisterDialogTemplate(d);

        mask.DB_Maske_Init(50000, 50001, 0, kTemplate, kFields);
        for (int i = 0; i < kFields; ++i)
            mask.DB_MFeld(static_cast<uint32_t>(i), "", static_cast<uint16_t>(kFirstId + i));
        Maskenfeld& list = *mask.Field(kFields - 1);
        list.listProc = 1;
        list.listView = 1;
        list.rowTextProc = reinterpret_cast<void*>(&RowText);
        mask.searchState = 0;
        dialog = mask.pages[0].dialog.get();
        dialog->Create();
        if (auto* view = dialog->Item<ui::ListView>(kFirstId + kFields - 1))
            if (view->ColumnCount() < 2)
                view->InsertColumn(1, "Posten", 60);
    }
    std::unique_ptr<base::ScopedMemManager> mm;
    std::vector<uint8_t> record;
    CMaske mask;
    CMaskDialog* dialog = nullptr;
};

MaskBench& Bench()
{
    App();
    static MaskBench* bench = new MaskBench;
    return *bench;
}

void BM_MaskLoadPass(benchmark::State& state)
{
    MaskBench& b = Bench();
    for (auto _ : state) {
        b.dialog->LoadControls(0, false);
        benchmark::DoNotOptimize(b.dialog);
    }
    state.SetItemsProcessed(state.iterations() * (kFields - 1 + kRows));
}

// The toolkit's form: the mapper fills 299 line edits from its model, and the
// list's 5,000 row texts are set again.
struct ToolkitForm {
    ToolkitForm()
    {
        values.setRowCount(1);
        values.setColumnCount(kFields - 1);
        for (int i = 0; i + 1 < kFields; ++i)
            values.setItem(0, i, new QStandardItem(QString::fromStdString(ValueText(i))));
        mapper.setModel(&values);
        for (int i = 0; i + 1 < kFields; ++i) {
            auto* edit = new QLineEdit(&window);
            edit->setGeometry(6 + (i / 50) * 147, 6 + (i % 50) * 16, 135, 15);
            mapper.addMapping(edit, i);
        }
        rows.setColumnCount(2);
        rows.setRowCount(kRows);
        for (int r = 0; r < kRows; ++r) {
            rows.setItem(r, 0, new QStandardItem());
            rows.setItem(r, 1, new QStandardItem());
        }
        view = new QListView(&window);
        view->setGeometry(900, 6, 144, 800);
        view->setModel(&rows);
        window.resize(1050, 820);
        window.show();
        QApplication::processEvents();
    }
    QDialog window;
    QStandardItemModel values;
    QStandardItemModel rows;
    QDataWidgetMapper mapper;
    QListView* view = nullptr;
};

void BM_ToolkitMapper(benchmark::State& state)
{
    App();
    static ToolkitForm& form = *new ToolkitForm;
    for (auto _ : state) {
        form.mapper.toFirst();
        form.mapper.revert();
        for (int r = 0; r < kRows; ++r) {
            const std::string s = RowString(r);
            const size_t tab = s.find('\t');
            form.rows.item(r, 0)->setText(QString::fromLatin1(s.data(), static_cast<int>(tab)));
            form.rows.item(r, 1)->setText(
                QString::fromLatin1(s.data() + tab + 1, static_cast<int>(s.size() - tab - 1)));
        }
        form.view->selectionModel()->setCurrentIndex(form.rows.index(kRows - 1, 0),
                                                     QItemSelectionModel::ClearAndSelect);
        benchmark::DoNotOptimize(form.view);
    }
    state.SetItemsProcessed(state.iterations() * (kFields - 1 + kRows));
}

}  // namespace

BENCHMARK(BM_MaskLoadPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToolkitMapper)->Unit(benchmark::kMillisecond);
