// The launcher's masks as a user works them, in the test process: the real mask
// dialog headless, clicks and typed keys delivered through the application, and
// a fixture with the memory manager, an empty catalogue and the framework's
// dialog descriptions.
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

#include "base/memory/memmanager_fixture.h"
#include "base/memory/stringpool.h"
#include "dialogs/masks/services/maskglobals.h"
#include "dialogs/templates/dialogtemplates.h"
#include "platform/text/cp1252.h"
#include "storage/dictionary/catalogue.h"
#include "tables/open/open.h"
#include "ui/application.h"
#include "ui/message_box.h"

namespace masktyping {

// The control of the modal window with that id (the window layer keeps it in the
// widget's "kvControlId").
inline QWidget* Control(int id)
{
    QWidget* window = QApplication::activeModalWidget();
    if (!window)
        return nullptr;
    for (QWidget* c : window->findChildren<QWidget*>()) {
        const QVariant v = c->property("kvControlId");
        if (v.isValid() && v.toInt() == id)
            return c;
    }
    return nullptr;
}

inline void Click(int id)
{
    QWidget* c = Control(id);
    ASSERT_NE(c, nullptr) << id;
    // As the window system does for a click: the focus first, by the control's policy.
    if (c->isEnabled() && (c->focusPolicy() & Qt::ClickFocus))
        c->setFocus(Qt::MouseFocusReason);
    // A check box or radio button is hit on its box, whatever its width.
    const bool box = qobject_cast<QAbstractButton*>(c) && !qobject_cast<QPushButton*>(c);
    const QPointF at(box ? c->height() / 2.0 : c->width() / 2.0, c->height() / 2.0);
    QMouseEvent down(QEvent::MouseButtonPress, at, c->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(c, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, at, c->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(c, &up);
    QApplication::processEvents();
}

inline void Key(int key, const QString& text = {})
{
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeModalWidget();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
    QApplication::processEvents();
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
inline bool Enabled(int id) { return Control(id) && Control(id)->isEnabled(); }
// Whether the user can change the control: enabled, and for an edit not read-only
// (a lock makes text and number fields read-only rather than disabled).
inline bool Editable(int id)
{
    auto* e = qobject_cast<QLineEdit*>(Control(id));
    return Enabled(id) && !(e && e->isReadOnly());
}

// Keeps every box's text and answers OK.
class Boxes : public ui::MessageBoxBackend {
public:
    int Show(const ui::BoxRequest& r) override
    {
        texts.emplace_back(r.text);
        return ui::IDOK;
    }
    std::vector<std::string> texts;
};

// The text a label shows, in code page 1252.
inline std::string Label(int id)
{
    auto* l = qobject_cast<QLabel*>(Control(id));
    return l ? platform::Utf8ToCp1252(l->text().toStdString()) : std::string();
}

class MaskTypingTest : public memtest::MemFixture {
protected:
    MaskTypingTest() : MemFixture(memtest::GrowingArena(64 << 20, 4 << 20, 1 << 20))
    {
        app_ = std::make_unique<ui::Application>(argc_, argv_);
        storage::ResetCatalogue();
        DBI_TabZahl = 20;
        DBI_FeldZahl = 200;
        dialogs::ResetMaskGlobals();
        tables::ResetOpenState();
        dialogs::RegisterFrameworkDialogTemplates();
        previous_ = ui::SetMessageBoxBackend(&boxes_);
    }
    ~MaskTypingTest() override
    {
        ui::SetMessageBoxBackend(previous_);
        dialogs::ResetMaskGlobals();
        storage::ResetCatalogue();
        DBI_StringBufferFreeAll();
        app_.reset();
    }

    // Runs `call`, which shows modal mask dialogs, while the user works them: step
    // i works the i-th dialog once it is open. A dialog still open after its step
    // is a fault and is closed, so that a test cannot hang; so is a step whose
    // dialog never comes. The masks' tables must be gone afterwards.
    template <class Call>
    auto Run(std::vector<std::function<void()>> steps, Call call)
    {
        Next(std::make_shared<std::vector<std::function<void()>>>(std::move(steps)), 0, nullptr, 0);
        auto result = call();
        EXPECT_EQ(storage::Dict().DBI_AnzahlTabellen, 0) << "the table stays defined";
        return result;
    }

    int argc_ = 1;
    char name_[13] = "test_starter";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<ui::Application> app_;
    Boxes boxes_;
    ui::MessageBoxBackend* previous_ = nullptr;

private:
    static void Next(std::shared_ptr<std::vector<std::function<void()>>> steps, size_t i, QWidget* previous, int tries)
    {
        if (i >= steps->size())
            return;
        QTimer::singleShot(0, [steps, i, previous, tries] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w || w == previous) {
                // The next dialog is not open yet.
                if (tries < 1000)
                    Next(steps, i, previous, tries + 1);
                else
                    ADD_FAILURE() << "dialog " << i + 1 << " did not open";
                return;
            }
            // The window becomes the active one on the platform's next round.
            w->activateWindow();
            for (int n = 0; n < 100 && QApplication::activeWindow() != w; ++n)
                QApplication::processEvents();
            (*steps)[i]();
            if (QApplication::activeModalWidget() == w && w->isVisible()) {
                ADD_FAILURE() << "dialog " << i + 1 << " is still open";
                w->close();
            }
            Next(steps, i + 1, w, 0);
        });
    }
};

}  // namespace masktyping
