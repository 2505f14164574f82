// Controls of the shown modal dialog by id, and a click on one as a user makes it.
#pragma once

#include <gtest/gtest.h>

#include <QWidget>

#include "support/dialog_steps.h"

namespace labeltest {

inline QWidget* Control(int id) { return kvtest::ShownControlOfModal(id); }

inline void Click(int id)
{
    QWidget* c = Control(id);
    ASSERT_NE(c, nullptr) << id;
    kvtest::ClickWithFocus(c, kvtest::Centre(c));
}

}  // namespace labeltest
