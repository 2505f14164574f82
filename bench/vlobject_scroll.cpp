// Moving through a list of 100,000 rows a row and a page at a time, each move
// painted at once: the selection list (its row cache and its list window)
// against the toolkit's own list view over a string model of the same rows, in
// one run.
// Run: QT_QPA_PLATFORM=offscreen bench_vlobject_scroll --benchmark_repetitions=5
//      --benchmark_enable_random_interleaving=true
#include <QApplication>
#include <QKeyEvent>
#include <QListView>
#include <QStringListModel>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dialogs/lists/vlobject.h"

namespace {

constexpr int kRows = 100000;

QApplication& App()
{
    static int argc = 1;
    static char name[] = "bench_vlobject_scroll";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    // Left to the end of the process: the toolkit tears itself down first.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

const std::vector<std::string>& Rows()
{
    static const std::vector<std::string> rows = [] {
        std::vector<std::string> r;
        r.reserve(kRows);
        for (int i = 0; i < kRows; ++i) {
            char text[80];
            std::snprintf(text, sizeof text, "Kunde %06d\tMusterstadt\t%d,%02d", i, i % 997, i % 100);
            r.emplace_back(text);
        }
        return r;
    }();
    return rows;
}

class Source : public VL_Object {
public:
    Source()
    {
        lastRow = kRows;
        AddColumn("Name", 20);
        AddColumn("Ort", 20);
        AddColumn("Betrag", 10, nullptr, true);
        searchEnabled = 0;
        searchShown = 0;
    }
    void GetRowText(CStr1000& out, uint32_t row, int) override { out.Assign(Rows()[row - 1].c_str()); }
};

void Press(QWidget* w, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// Down 20 times, then Page Down, each followed by a paint of the list.
void Moves(benchmark::State& state, QWidget* w, QWidget* painted)
{
    for (auto _ : state) {
        for (int i = 0; i < 20; ++i) {
            Press(w, Qt::Key_Down);
            painted->repaint();
        }
        Press(w, Qt::Key_PageDown);
        painted->repaint();
    }
    state.SetItemsProcessed(state.iterations() * 21);
}

void BM_SelectionList(benchmark::State& state)
{
    App();
    Source list;
    QTimer::singleShot(0, [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible())
                top->activateWindow();
        for (int i = 0; i < 100 && QApplication::focusWidget() == nullptr; ++i)
            QApplication::processEvents();
        QWidget* w = QApplication::focusWidget();
        if (w != nullptr)
            Moves(state, w, w);
        else
            state.SkipWithError("no list window");
        list.EndDialog(2);
    });
    list.RunModal();
}
BENCHMARK(BM_SelectionList)->Unit(benchmark::kMicrosecond);

void BM_ToolkitListView(benchmark::State& state)
{
    App();
    QStringList texts;
    texts.reserve(kRows);
    for (const auto& r : Rows())
        texts.push_back(QString::fromLatin1(r.c_str()));
    QStringListModel model(texts);
    QListView view;
    view.setUniformItemSizes(true);
    view.setModel(&model);
    view.resize(1000, 600);
    view.show();
    view.setCurrentIndex(model.index(0));
    view.setFocus();
    QApplication::processEvents();
    Moves(state, &view, view.viewport());
}
BENCHMARK(BM_ToolkitListView)->Unit(benchmark::kMicrosecond);

}  // namespace
