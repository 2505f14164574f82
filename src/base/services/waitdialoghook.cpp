#include "base/services/waitdialoghook.h"

namespace {

WaitDialogRedrawFn g_redraw = nullptr;

}  // namespace

WaitDialogRedrawFn SetWaitDialogRedrawHook(WaitDialogRedrawFn fn)
{
    WaitDialogRedrawFn previous = g_redraw;
    g_redraw = fn;
    return previous;
}

void RedrawCurrentWaitDialog()
{
    if (g_redraw != nullptr)
        g_redraw();
}
