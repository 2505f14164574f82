// Building and showing a dialog of 300 controls through the window layer, against
// the same widgets built directly with the toolkit, in one run.
// Run: QT_QPA_PLATFORM=offscreen bench_dialog_layer --benchmark_repetitions=5
//      --benchmark_enable_random_interleaving=true
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <benchmark/benchmark.h>

#include "ui/dialog/dialog.h"

namespace {

constexpr int kControls = 300;

// Creates the one application object on the first call, since Qt needs it before any widget
// exists. Its argc and argv are static because QApplication keeps using them for as long as it
// lives. When QT_QPA_PLATFORM is unset, the offscreen platform is set first, so a run needs no
// display.
QApplication& App()
{
    static int argc = 1;
    static char name[] = "bench_dialog_layer";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    static QApplication app(argc, argv);
    return app;
}

// Five kinds in turn, 6 columns of 50 rows.
ui::DialogTemplate Description()
{
    ui::DialogTemplate t;
    t.caption = "Maske";
    t.cx = 600;
    t.cy = 520;
    const uint32_t tab = ui::WS_VISIBLE | ui::WS_TABSTOP;
    for (int i = 0; i < kControls; ++i) {
        // Columns sit 98 units apart and rows 10 units apart. For example, control 123 goes to
        // column 2, row 23, at x = 4 + 196 = 200 and y = 4 + 230 = 234.
        const int x = 4 + (i / 50) * 98, y = 4 + (i % 50) * 10;
        const int id = 1000 + i;
        // Each kind except Static carries WS_TABSTOP, and the ids run from 1000 to 1299.
        switch (i % 5) {
            case 0:
                t.controls.push_back({id, ui::ControlKind::Static, "Feld " + std::to_string(i), x, y, 90, 8});
                break;
            case 1:
                t.controls.push_back({id, ui::ControlKind::Edit, "Wert", x, y, 90, 9, tab});
                break;
            case 2:
                t.controls.push_back({id, ui::ControlKind::CheckBox, "Merker", x, y, 90, 9, tab});
                break;
            case 3:
                t.controls.push_back({id, ui::ControlKind::PushButton, "Knopf", x, y, 90, 9, tab});
                break;
            default:
                t.controls.push_back({id, ui::ControlKind::ComboBox, "", x, y, 90, 40, tab | ui::CBS_DROPDOWNLIST});
                break;
        }
    }
    return t;
}

void BM_ThroughTheLayer(benchmark::State& state)
{
    App();
    // The template is built once, outside the timed loop, so only making, showing and destroying
    // the dialog is measured.
    const ui::DialogTemplate description = Description();
    for (auto _ : state) {
        ui::Dialog dialog(description);
        dialog.Create();
        dialog.ShowWindow(ui::SW_SHOW);
        // The event loop runs once after showing and once after destroying, as on the direct side,
        // so both sides pay for the same event processing.
        QApplication::processEvents();
        dialog.DestroyWindow();
        QApplication::processEvents();
    }
}

// Builds the same widgets by hand from the same template. Geometry goes through the layer's own
// dialog-unit conversions, so the sizes agree and the two sides differ only in the work the layer
// adds.
void BM_DirectlyWithTheToolkit(benchmark::State& state)
{
    App();
    const ui::DialogTemplate description = Description();
    // The base units come from the template once, outside the loop.
    const ui::DialogBaseUnits units = ui::DialogBaseUnitsOf(description);
    for (auto _ : state) {
        auto* dialog = new QDialog;
        dialog->setWindowTitle(QString::fromLatin1(description.caption.c_str()));
        dialog->setFixedSize(ui::DialogUnitsToPixelsX(description.cx, units),
                             ui::DialogUnitsToPixelsY(description.cy, units));
        for (const ui::ControlTemplate& c : description.controls) {
            QWidget* w = nullptr;
            const QString text = QString::fromLatin1(c.text.c_str());
            switch (c.kind) {
                case ui::ControlKind::Static:
                    w = new QLabel(text, dialog);
                    break;
                case ui::ControlKind::Edit:
                    w = new QLineEdit(text, dialog);
                    break;
                case ui::ControlKind::CheckBox:
                    w = new QCheckBox(text, dialog);
                    break;
                case ui::ControlKind::PushButton:
                    w = new QPushButton(text, dialog);
                    break;
                // Any other kind, which in this template can only be ComboBox, is given no text.
                default:
                    w = new QComboBox(dialog);
                    break;
            }
            w->setGeometry(ui::DialogUnitsToPixelsX(c.x, units), ui::DialogUnitsToPixelsY(c.y, units),
                           ui::DialogUnitsToPixelsX(c.cx, units), ui::DialogUnitsToPixelsY(c.cy, units));
            // The tab-stop style becomes the focus policy, so the Static labels, which lack
            // WS_TABSTOP, get NoFocus.
            w->setFocusPolicy((c.style & ui::WS_TABSTOP) ? Qt::StrongFocus : Qt::NoFocus);
        }
        dialog->show();
        QApplication::processEvents();
        // Deleting the dialog also deletes its children, because each widget was given the dialog
        // as its parent.
        delete dialog;
        QApplication::processEvents();
    }
}

BENCHMARK(BM_ThroughTheLayer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectlyWithTheToolkit)->Unit(benchmark::kMillisecond);

}  // namespace
