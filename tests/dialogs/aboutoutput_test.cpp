/*
 * Tests the output window's About command. Without a hook the command does nothing; once
 * InstallOutputAboutHook has run, it opens a modal box. A zero-delay timer reads the box's caption
 * and labels and presses OK.
 */
#include "dialogs/aboutoutput.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/output/outputlines.h"

using namespace dialogs;

TEST(AboutOutput, OutputWindowCommandShowsTheAboutBoxModally)
{
    // The previous hook is kept and put back at the end, so later tests see it unchanged.
    const base::OutputAboutFn before = base::SetOutputAboutHook(nullptr);
    COutputWnd window(100, 10000);
    window.OnCommand(base::kOutputCmdAbout);  // no hook: nothing happens

    InstallOutputAboutHook();
    std::string caption;
    std::vector<std::string> texts;
    bool pressed = false;
    // The timer fires inside the modal loop that OnCommand runs. At that point the box is the
    // active modal widget, and clicking OK ends the loop so that OnCommand returns.
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        caption = box->windowTitle().toStdString();
        for (QLabel* label : box->findChildren<QLabel*>())
            texts.push_back(label->text().toStdString());
        for (QPushButton* button : box->findChildren<QPushButton*>())
            if (button->text() == "OK") {
                button->click();
                pressed = true;
            }
    });
    window.OnCommand(base::kOutputCmdAbout);
    EXPECT_TRUE(pressed);
    EXPECT_EQ(caption, "About Output");
    const std::vector<std::string> expected = {
        "Protokollfenster", "Version 1.0",
        "Universell einsetzbares Hilfsmittel zur Ausgabe textorientierter Dokumente"};
    EXPECT_EQ(texts, expected);
    base::SetOutputAboutHook(before);
}
