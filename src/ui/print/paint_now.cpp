/*
 * Waits up to a second for a visible dialog's window to be exposed, delivering only non-input
 * events, then repaints its widget synchronously.
 */
#include "ui/print/paint_now.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QWidget>
#include <QWindow>

#include "ui/dialog/dialog.h"
#include "ui/dialog/dialog_internal.h"

namespace ui {

void PaintWindowNow(Dialog& dialog)
{
    if (!dialog.IsWindow())
        return;
    QWidget* w = DialogDispatch::WidgetOf(&dialog);
    if (!w || !w->isVisible())
        return;
    QWindow* window = w->window()->windowHandle();
    const QDeadlineTimer deadline(1000);
    // Each pass blocks for events at most 20 ms, so the deadline is checked often.
    while (window && !window->isExposed() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents, 20);
    w->repaint();
}

}  // namespace ui
