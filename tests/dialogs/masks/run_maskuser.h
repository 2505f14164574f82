// A mask over a real table worked by a user: the mask opens in its search state
// over the table's empty record, the user types a key and OK to prepare the
// record, types into fields and presses keys on them, and stores with OK.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QWidget>

#include <initializer_list>
#include <string>

#include "base/language/language.h"
#include "dialogs/masks/maskdialog.h"
#include "dialogs/masks/maskdialog_support.h"
#include "dialogs/masks/run_fixture.h"

namespace runtest {

// The mask's class is CMaske unless a test needs one with its own overrides.
template <class Mask = CMaske>
class MaskUserFixtureOf : public RunFixture {
protected:
    // The mask's messages as "T<number>" and the tail.
    explicit MaskUserFixtureOf(std::initializer_list<int> texts = {802, 874, 875, 876, 877, 878},
                               const char* tail = " %1 %2")
    {
        for (int n : texts)
            base::LanguagePool_AddText(n, std::string("T").append(std::to_string(n)).append(tail).c_str());
    }
    ~MaskUserFixtureOf() override { Close(); }

    // Opens the mask defined over `table` (edit kind 4, mode 0) in its search
    // state over an empty record.
    void OpenInSearchState(uint16_t table)
    {
        mask_.editKind = 4;
        mask_.maskMode = 0;
        mask_.searchState = 1;
        mask_.result = 1;
        Use(table);
        Zero(table);
        dialog_ = mask_.pages[0].dialog.get();
        ASSERT_TRUE(dialog_->Create());
        QApplication::processEvents();
        active_ = dialog_test::Activate(ui::WidgetForTests(*dialog_));
    }
    void Close()
    {
        if (dialog_ && dialog_->IsWindow())
            dialog_->DestroyWindow();
        dialog_ = nullptr;
        mask_.FreeDefinition();
    }
    // Types the key into its field and OK, which prepares the record.
    void Prepare(int keyId, const std::string& key)
    {
        dialog_->SetItemText(keyId, key);
        dialog_->SendCommand(ui::IDOK, 0, 0);
        QApplication::processEvents();
        ASSERT_EQ(mask_.searchState, 0) << key;
    }
    // Stores `bytes` in field k of the record of `key` in `table`.
    void Rewrite(uint16_t table, const std::string& key, int k, const std::string& bytes)
    {
        Use(table);
        Zero(table);
        Put(table, 0, key);
        ASSERT_EQ(DB_Read(1, 3, 1, 1), 1);
        Put(table, k, bytes);
        ASSERT_EQ(DB_Write(1, 3, 1), 1);
    }
    QWidget* Widget(int id) { return ui::WidgetForTests(*dialog_->Item(id)); }
    // The user clicks a command button.
    void Click(int id)
    {
        auto* button = qobject_cast<QAbstractButton*>(Widget(id));
        ASSERT_NE(button, nullptr) << id;
        button->click();
        QApplication::processEvents();
    }
    // A key pressed on a field's control while it has the focus.
    void Press(int id, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = QString())
    {
        dialog_->SetFocusTo(id);
        QApplication::processEvents();
        dialog_test::Press(Widget(id), key, mods, text);
        QApplication::processEvents();
    }
    // Characters typed into a field's control.
    void Type(int id, const std::string& text)
    {
        for (char ch : text) {
            const QString s = QString::fromLatin1(&ch, 1);
            Press(id, s.toUpper().at(0).unicode(), Qt::NoModifier, s);
        }
    }
    // OK in the edit state; the store question (asked only when the save pass
    // found a change) is answered yes.
    void StoreWithOk(bool asked = true)
    {
        if (asked)
            boxes_.Expect("T878 %1 %2 ?", ui::IDYES);
        dialog_->SendCommand(ui::IDOK, 0, 0);
        QApplication::processEvents();
        boxes_.Verify();
    }

    Mask mask_;
    CMaskDialog* dialog_ = nullptr;
    bool active_ = false;
};

class MaskUserFixture : public MaskUserFixtureOf<> {
protected:
    using MaskUserFixtureOf::MaskUserFixtureOf;
};

}  // namespace runtest
