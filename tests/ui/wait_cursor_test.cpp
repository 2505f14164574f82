#include "ui/app/wait_cursor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>

TEST(WaitCursor, OneLevelDeepAboveWhatOthersSet)
{
    // Someone else's override cursor stays below ours and survives our hide.
    QApplication::setOverrideCursor(QCursor(Qt::CrossCursor));

    ui::ShowWaitCursor();
    ui::ShowWaitCursor();  // shown again, not nested
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_TRUE(ui::WaitCursorShown());

    ui::HideWaitCursor();  // one hide ends it
    EXPECT_FALSE(ui::WaitCursorShown());
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::CrossCursor);

    ui::HideWaitCursor();  // not shown: leaves the other cursor alone
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::CrossCursor);

    QApplication::restoreOverrideCursor();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}
