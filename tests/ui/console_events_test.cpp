// Console events reach their handler from whatever event loop runs, a message
// box's own included; and statics that cut their text keep it whole.
#include "ui/app/console_events.h"
#include "support/widget_access.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <string>

#include "platform/processes/console.h"
#include "ui/app/application.h"
#include "ui/app/text.h"
#include "ui/boxes/message_box.h"
#include "ui/dialog/dialog.h"

namespace {

int g_calls = 0;
uint32_t g_events = 0;
bool g_boxWasOpen = false;

// Takes the events and closes the box that is open, as the fatal road would end
// the process.
void TakeAndCloseTheBox()
{
    ++g_calls;
    g_events |= platform::TakeConsoleEvents();
    if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        g_boxWasOpen = true;
        box->done(0);
    }
}

}  // namespace

TEST(ConsoleEvents, ReachTheHandlerFromInsideAnOpenBox)
{
    platform::WatchConsoleSignals();
    platform::TakeConsoleEvents();
    const ui::ConsoleEventHandler before = ui::SetConsoleEventHandler(&TakeAndCloseTheBox);
    g_calls = 0;
    g_events = 0;
    g_boxWasOpen = false;

    // The signal comes while the box waits for its answer; nothing else would
    // ever close it.
    QTimer::singleShot(100, [] { std::raise(SIGTERM); });
    ui::QtBoxBackend qt;
    qt.Show({"Wartet auf eine Antwort", std::nullopt, ui::MB_YESNO});

    EXPECT_EQ(g_calls, 1);
    EXPECT_TRUE(g_boxWasOpen);
    EXPECT_EQ(g_events, 1u << platform::kCtrlShutdownEvent);
    EXPECT_FALSE(platform::ConsoleEventsPending());

    // Without a handler the events stay noted for whoever takes them later.
    ui::SetConsoleEventHandler(nullptr);
    std::raise(SIGINT);
    QApplication::processEvents();
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(platform::TakeConsoleEvents(), 1u << platform::kCtrlCEvent);
    ui::SetConsoleEventHandler(before);
}

TEST(EllipsisStatics, ShowWhatFitsAndKeepTheWholeTextAsTextAndTooltip)
{
    ui::DialogTemplate d;
    d.cx = 100;
    d.cy = 40;
    d.style = ui::WS_POPUP | ui::WS_CAPTION | ui::WS_VISIBLE;
    d.controls.push_back({1, ui::ControlKind::Static, "kurz", 4, 4, 90, 12, ui::WS_VISIBLE | ui::SS_PATHELLIPSIS});
    d.controls.push_back({2, ui::ControlKind::Static, "", 4, 20, 90, 12, ui::WS_VISIBLE | ui::SS_ENDELLIPSIS});
    ui::Dialog dlg(d);
    ASSERT_TRUE(dlg.Create());
    auto* path = qobject_cast<QLabel*>(ui::WidgetForTests(*dlg.Item(1)));
    auto* end = qobject_cast<QLabel*>(ui::WidgetForTests(*dlg.Item(2)));
    ASSERT_TRUE(path && end);
    EXPECT_EQ(path->text(), QStringLiteral("kurz"));
    EXPECT_TRUE(path->toolTip().isEmpty());

    const std::string folder = "/home/anwender/Dokumente/Korvandi/Sehr langer Ordnername/KVLokal30/";
    const std::string action = "Warten auf einen anderen Programmstart für diesen Ordner...";
    dlg.SetItemText(1, folder);
    dlg.SetItemText(2, action);
    EXPECT_EQ(dlg.GetItemText(1), folder);
    EXPECT_EQ(dlg.GetItemText(2), action);
    // Cut in the middle (the end stays) and at the end; each fits its control.
    EXPECT_TRUE(path->text().endsWith(QStringLiteral("KVLokal30/"))) << path->text().toStdString();
    EXPECT_TRUE(path->text().contains(QChar(0x2026)));
    EXPECT_TRUE(end->text().endsWith(QChar(0x2026))) << end->text().toStdString();
    EXPECT_TRUE(end->text().startsWith(QStringLiteral("Warten")));
    for (QLabel* label : {path, end})
        EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()), label->contentsRect().width());
    EXPECT_EQ(path->toolTip(), ui::ToQString(folder));
    EXPECT_EQ(end->toolTip(), ui::ToQString(action));

    // Short again: whole, and no tooltip.
    dlg.SetItemText(2, "Fertig");
    EXPECT_EQ(end->text(), QStringLiteral("Fertig"));
    EXPECT_TRUE(end->toolTip().isEmpty());
    dlg.DestroyWindow();
}
