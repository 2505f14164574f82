// A mask dialog for the tests: a table "Probe" with a field of most type
// letters, a description with one control per field, and a dialog that logs
// the commands that reach it and answers the leave questions as told.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "dialogs/masks/definition/maske.h"
#include "dialogs/masks/dialog/fieldcontrols.h"
#include "dialogs/masks/mask_fixture.h"
#include "dialogs/masks/maskdialog.h"
#include "storage/dictionary/catalogue.h"
#include "support/widget_access.h"
#include "ui/dialog/dialog.h"
#include "ui/dialog/dialog_template.h"
#include "ui/dialog_support.h"

namespace masktest {

// The dialog of a mask page that records its commands. The leave questions
// (40480..40486) answer `leaveAnswer`.
class RecordingMaskDialog : public CMaskDialog {
public:
    using CMaskDialog::CMaskDialog;
    ~RecordingMaskDialog() override { DestroyWindow(); }

    std::vector<ui::Command> commands;
    intptr_t leaveAnswer = 1;
    std::function<void(const ui::Command&)> onCommand;

    std::vector<int> Ids() const
    {
        std::vector<int> ids;
        for (const ui::Command& c : commands)
            ids.push_back(c.id);
        return ids;
    }

protected:
    intptr_t OnCommand(const ui::Command& c) override
    {
        if (ControlFocusNotice(c))
            return 0;
        if (c.code != 0 && c.id < 40000)
            return 0;  // notifications of the controls (changes, focus)
        commands.push_back(c);
        if (onCommand)
            onCommand(c);
        if (c.id >= dialogs::kCmdMayRadioChange && c.id <= dialogs::kCmdLeaveArrow)
            return leaveAnswer;
        return 0;
    }
};

// Presses a key on the control that has the focus (or on the window).
inline void PressOn(ui::Dialog& dialog, int key, Qt::KeyboardModifiers mods = Qt::NoModifier,
                    const QString& text = QString())
{
    QWidget* target = QApplication::focusWidget();
    if (!target)
        target = ui::WidgetForTests(dialog);
    dialog_test::Press(target, key, mods, text);
    QApplication::processEvents();
}

// Types text into the control that has the focus, character by character.
inline void TypeText(ui::Dialog& dialog, const std::string& text)
{
    for (char ch : text) {
        const QString s = QString::fromLatin1(&ch, 1);
        int key = s.toUpper().at(0).unicode();
        PressOn(dialog, key, Qt::NoModifier, s);
    }
}

// The bytes in hexadecimal, two digits each, separated by blanks ("DC 05 00 00").
inline std::string HexBytes(const uint8_t* p, size_t n)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        if (i)
            s += ' ';
        s += kDigits[p[i] >> 4];
        s += kDigits[p[i] & 15];
    }
    return s;
}

// One field of the round trip of the data exchange: the text typed into its
// control, the value's bytes the save pass stores, and the control's text after
// the save pass and after a load pass.
struct ExchangeCase {
    const char* definition;  // the field with its mask keywords
    const char* typed;
    const char* stored;   // the value's bytes in hexadecimal
    const char* written;  // the control's text after the save pass
    const char* shown;    // the control's text after a load pass
    const char* reason;
};

// The round trip of each case on control `edit`: `open(definition)` clears
// table 3's record, opens `mask` with the case's field bound to the control and
// answers the mask's dialog.
template <class Open>
void ExchangeBothWays(std::span<const ExchangeCase> cases, int edit, CMaske& mask, Open open)
{
    for (const ExchangeCase& c : cases) {
        RecordingMaskDialog* dialog = open(c.definition);
        const Maskenfeld& f = *mask.Field(0);
        const FeldDef& d = Feld(f.field);
        dialog->SetItemText(edit, c.typed);
        EXPECT_TRUE(dialog->UpdateData(true)) << c.reason;
        uint8_t* value = static_cast<uint8_t*>(Tab(3).recordBuffer) + d.offset;
        EXPECT_EQ(HexBytes(value, d.length), c.stored) << c.reason;
        EXPECT_EQ(dialog->GetItemText(edit), c.written) << c.reason;
        dialog->SetItemText(edit, "?");
        EXPECT_TRUE(dialog->UpdateData(false)) << c.reason;
        EXPECT_EQ(dialog->GetItemText(edit), c.shown) << c.reason;
    }
}

}  // namespace masktest
