/*
 * Keeps one redraw function pointer. RedrawCurrentWaitDialog calls it only when it is set, so the
 * call does nothing before installation.
 */
#include "base/services/waitdialoghook.h"

namespace {

base::WaitDialogRedrawFn g_redraw = nullptr;

}  // namespace

base::WaitDialogRedrawFn base::SetWaitDialogRedrawHook(base::WaitDialogRedrawFn fn)
{
    base::WaitDialogRedrawFn previous = g_redraw;
    g_redraw = fn;
    return previous;
}

void base::RedrawCurrentWaitDialog()
{
    if (g_redraw != nullptr)
        g_redraw();
}
