/*
 * Keeps at most one entry of its own on Qt's override-cursor stack, marked by g_shown: a repeated
 * show replaces the top entry instead of pushing another, and a hide pops only after a show.
 */
#include "ui/wait_cursor.h"

#include <QApplication>
#include <QCursor>

#include "ui/application.h"

namespace ui {

namespace {

// Whether the override cursor on Qt's stack is ours.
bool g_shown = false;

}  // namespace

void ShowWaitCursor()
{
    if (!HasApplication() || !OnApplicationThread())
        return;
    if (g_shown) {
        QApplication::changeOverrideCursor(QCursor(Qt::WaitCursor));
        return;
    }
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    g_shown = true;
}

void HideWaitCursor()
{
    if (!g_shown || !HasApplication() || !OnApplicationThread())
        return;
    QApplication::restoreOverrideCursor();
    g_shown = false;
}

bool WaitCursorShown() { return g_shown; }

}  // namespace ui
