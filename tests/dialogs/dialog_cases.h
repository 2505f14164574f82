// The checks of a table of dialog descriptions, shared by the tables of the
// dialogs and of the subsystems above them: each dialog built with the items
// the code addresses, and ids and text widths within reason.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dialogs/mydialog.h"
#include "ui/controls/control.h"
#include "ui/dialog/dialog_template.h"

namespace dialogtest {

struct ItemCase {
    int id;
    ui::ControlKind kind;
    const char* text;  // nullptr: not checked
};

struct DialogCase {
    int dialogId;
    int parentId;  // a page is built inside this dialog; 0: a window of its own
    const char* caption;
    std::vector<ItemCase> items;
};

// Builds each dialog (a page inside its parent) and finds each item with its
// kind and text.
inline void CheckDialogCases(const std::vector<DialogCase>& cases)
{
    for (const DialogCase& c : cases) {
        SCOPED_TRACE(c.dialogId);
        ASSERT_NE(ui::FindDialogTemplate(c.dialogId), nullptr);
        std::unique_ptr<CMyDialog> parent;
        if (c.parentId != 0) {
            parent = std::make_unique<CMyDialog>(c.parentId);
            ASSERT_TRUE(parent->Create());
        }
        CMyDialog d(c.dialogId);
        ASSERT_TRUE(d.Create(parent.get()));
        EXPECT_EQ(d.Caption(), c.caption);
        for (const ItemCase& item : c.items) {
            SCOPED_TRACE(item.id);
            ui::Control* control = d.Item(item.id);
            ASSERT_NE(control, nullptr);
            EXPECT_EQ(control->Kind(), item.kind);
            if (item.text != nullptr) {
                EXPECT_EQ(d.GetItemText(item.id), item.text);
            }
        }
        d.DestroyWindow();
        if (parent)
            parent->DestroyWindow();
    }
}

// Ids are unique among the dialogs and within a dialog (labels nobody
// addresses share -1), and each single text fits its control at the average
// character width of four dialog units (a check or radio glyph and a button's
// margins added).
inline void CheckIdsAndTextWidths(const std::vector<ui::DialogTemplate>& table)
{
    using K = ui::ControlKind;
    std::set<int> dialogIds;
    for (const ui::DialogTemplate& t : table) {
        SCOPED_TRACE(t.id);
        EXPECT_TRUE(dialogIds.insert(t.id).second);
        EXPECT_LE(static_cast<int>(t.caption.size()) * 4, t.cx);
        std::set<int> ids;
        for (const ui::ControlTemplate& c : t.controls) {
            SCOPED_TRACE(c.text);
            if (c.id != -1) {
                EXPECT_TRUE(ids.insert(c.id).second) << c.id;
            }
            std::string shown = c.text;
            if (!shown.empty() && shown[0] == '#') {
                size_t digits = 1;
                while (digits < shown.size() && shown[digits] >= '0' && shown[digits] <= '9')
                    ++digits;
                shown.erase(0, digits);
            }
            std::erase(shown, '&');
            int extra = 0;
            if (c.kind == K::CheckBox || c.kind == K::RadioButton)
                extra = 12;
            else if (c.kind == K::PushButton)
                extra = 8;
            const int lines = c.kind == K::Static ? std::max(1, c.cy / 10) : 1;
            // Texts are CP1252: one byte a character.
            EXPECT_LE(static_cast<int>(shown.size()) * 4 + extra, c.cx * lines);
        }
    }
}

}  // namespace dialogtest
