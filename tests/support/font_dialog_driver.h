// Works the toolkit's font dialog as a user does: once it is open, the steps
// run on it (typing a size, ticking a check box, pressing OK or Escape). Used
// by the tests that call a function showing the dialog modally.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>

namespace kvtest {

class FontDialogUser {
public:
    // What the dialog showed when it opened.
    struct Seen {
        bool opened = false;
        QString size;
        bool underline = false;
        bool strike = false;
    };

    // Runs `steps` on the font dialog as soon as it is modal; the answer is
    // filled when it opened.
    static std::shared_ptr<Seen> WhenOpen(std::function<void(QFontDialog&)> steps, int tries = 0,
                                          std::shared_ptr<Seen> seen = nullptr)
    {
        if (!seen)
            seen = std::make_shared<Seen>();
        QTimer::singleShot(0, [steps = std::move(steps), tries, seen]() mutable {
            auto* dialog = qobject_cast<QFontDialog*>(QApplication::activeModalWidget());
            if (!dialog) {
                if (tries < 1000)
                    WhenOpen(std::move(steps), tries + 1, seen);
                else
                    ADD_FAILURE() << "the font dialog did not open";
                return;
            }
            seen->opened = true;
            seen->size = SizeEdit(*dialog)->text();
            seen->underline = Box(*dialog, "Underline")->isChecked();
            seen->strike = Box(*dialog, "Strikeout")->isChecked();
            steps(*dialog);
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the font dialog is still open";
                dialog->reject();
            }
        });
        return seen;
    }

    // The size field: the last line edit above the lists (face, style, size);
    // the sample text sits in its group box.
    static QLineEdit* SizeEdit(QFontDialog& dialog)
    {
        QLineEdit* size = nullptr;
        for (QLineEdit* edit : dialog.findChildren<QLineEdit*>()) {
            bool inGroup = false;
            for (QWidget* w = edit->parentWidget(); w && w != &dialog; w = w->parentWidget())
                inGroup = inGroup || qobject_cast<QGroupBox*>(w) != nullptr;
            if (!inGroup)
                size = edit;
        }
        return size;
    }

    // The check box whose label reads `label` without its mnemonic.
    static QCheckBox* Box(QFontDialog& dialog, const QString& label)
    {
        for (QCheckBox* box : dialog.findChildren<QCheckBox*>())
            if (QString(box->text()).remove('&') == label)
                return box;
        return nullptr;
    }

    static void Key(QWidget* target, int key, const QString& text = {}, Qt::KeyboardModifiers mods = {})
    {
        QKeyEvent press(QEvent::KeyPress, key, mods, text);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, mods, text);
        QApplication::sendEvent(target, &release);
    }

    // Replaces the size field's text by typing.
    static void TypeSize(QFontDialog& dialog, const QString& size)
    {
        QLineEdit* edit = SizeEdit(dialog);
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        Key(edit, Qt::Key_A, {}, Qt::ControlModifier);
        Key(edit, Qt::Key_Delete);
        for (QChar ch : size)
            Key(edit, ch.unicode(), QString(ch));
    }

    static void Click(QAbstractButton* button)
    {
        ASSERT_NE(button, nullptr);
        button->click();
    }

    static void PressOk(QFontDialog& dialog)
    {
        auto* buttons = dialog.findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        Click(buttons->button(QDialogButtonBox::Ok));
    }

    static void PressEscape(QFontDialog& dialog) { Key(&dialog, Qt::Key_Escape); }
};

}  // namespace kvtest
