// Masks as a user works them, in the test process: the real mask dialog
// headless, clicks and typed keys delivered through the application, and a
// fixture with the mask test surroundings (support/mask_env.h) and an
// application of its own.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/text/cp1252.h"
#include "storage/dictionary/catalogue.h"
#include "support/dialog_steps.h"
#include "support/mask_env.h"

namespace masktyping {

using kvtest::Key;

// The first control of the modal window with that id, hidden or not.
inline QWidget* Control(int id)
{
    const std::vector<QWidget*> all = kvtest::ControlsOfModal(id);
    return all.empty() ? nullptr : all.front();
}

inline void Click(int id)
{
    QWidget* c = Control(id);
    ASSERT_NE(c, nullptr) << id;
    // A check box or radio button is hit on its box, whatever its width.
    const bool box = qobject_cast<QAbstractButton*>(c) && !qobject_cast<QPushButton*>(c);
    const QPointF at(box ? c->height() / 2.0 : c->width() / 2.0, c->height() / 2.0);
    kvtest::ClickWithFocus(c, at);
}

// Types text (code page 1252) into the control that has the focus.
inline void Type(const std::string& text)
{
    for (const QChar ch : QString::fromStdString(platform::Cp1252ToUtf8(text))) {
        const int key = ch.isLetter() ? ch.toUpper().unicode() : ch.unicode();
        Key(key, QString(ch));
    }
}

// Clicks into an edit, removes what it shows and types the text.
inline void Fill(int id, const std::string& text)
{
    Click(id);
    auto* e = qobject_cast<QLineEdit*>(Control(id));
    ASSERT_NE(e, nullptr) << id;
    for (int i = int(e->text().size()); i > 0; --i) {
        Key(Qt::Key_End);
        Key(Qt::Key_Backspace);
    }
    Type(text);
}

inline std::string Shown(int id)
{
    if (auto* e = qobject_cast<QLineEdit*>(Control(id)))
        return e->displayText().toStdString();
    if (auto* c = qobject_cast<QComboBox*>(Control(id)))
        return c->currentText().toStdString();
    return {};
}
inline bool Checked(int id)
{
    auto* b = qobject_cast<QAbstractButton*>(Control(id));
    return b && b->isChecked();
}
// The id of the control that has the focus (a widget inside a control counts
// as the control), 0: none.
inline int FocusedId()
{
    for (QWidget* w = QApplication::focusWidget(); w != nullptr; w = w->parentWidget()) {
        const QVariant id = w->property("kvControlId");
        if (id.isValid())
            return id.toInt();
    }
    return 0;
}

inline bool Enabled(int id) { return Control(id) && Control(id)->isEnabled(); }
// Whether the user can change the control: enabled, and for an edit not read-only
// (a lock makes text and number fields read-only rather than disabled).
inline bool Editable(int id)
{
    auto* e = qobject_cast<QLineEdit*>(Control(id));
    return Enabled(id) && !(e && e->isReadOnly());
}

using Boxes = kvtest::OkBoxes;

// The text a label shows, in code page 1252.
inline std::string Label(int id)
{
    auto* l = qobject_cast<QLabel*>(Control(id));
    return l ? platform::Utf8ToCp1252(l->text().toStdString()) : std::string();
}

// The mask surroundings with an application of the fixture's own.
class MaskTypingTest : public kvtest::MaskTestEnv {
protected:
    MaskTypingTest() : MaskTestEnv(Application::kMakeOne) {}
};

}  // namespace masktyping
