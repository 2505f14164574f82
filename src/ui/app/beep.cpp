/*
 * Beep runs the handler kept in a function-local static when one is set; otherwise it sounds the
 * toolkit's beep, but only while an application object exists.
 */
#include "ui/app/beep.h"

#include <QApplication>

#include <utility>

namespace ui {

namespace {
std::function<void()>& Handler()
{
    static std::function<void()> handler;
    return handler;
}
}  // namespace

void Beep()
{
    if (Handler()) {
        Handler()();
        return;
    }
    if (QApplication::instance() != nullptr)
        QApplication::beep();
}

std::function<void()> SetBeepHandler(std::function<void()> handler)
{
    return std::exchange(Handler(), std::move(handler));
}

}  // namespace ui
