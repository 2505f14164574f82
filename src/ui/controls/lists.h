// List boxes and combo boxes. Indexes count from 0; selection changes made by the
// program report nothing (only the user's choices report LBN_SELCHANGE and
// CBN_SELCHANGE).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/controls/control.h"

namespace ui {

// A list box. With LBS_USETABSTOPS a tab in an entry moves on to the next tab
// stop (dialog units from the left edge; none set: every 32 units); with
// LBS_OWNERDRAWFIXED the layer draws the entries itself, each a whole row, the
// selected one inverted.
class ListBox : public Control {
public:
    using Control::Control;
    std::string Text() const override { return {}; }
    bool SetText(std::string_view) override { return true; }
    bool TakesFocus() const override { return true; }
    int FocusNotification(bool gained) const override;

    int AddString(std::string_view text);                // index of the new entry, LB_ERR
    int InsertString(int index, std::string_view text);  // -1: at the end
    int DeleteString(int index);                         // entries left, LB_ERR for a bad index
    void ResetContent();
    int Count() const;
    std::string ItemText(int index) const;  // empty for a bad index
    int CurSel() const;                     // -1: none
    // Selects an entry; -1 or a bad index clears the selection and answers false.
    bool SetCurSel(int index);
    // Tab stops in dialog units, ascending; false when they are not.
    bool SetTabStops(const std::vector<int>& dialogUnits);
    // The pixel position where text after `tabs` tab characters starts.
    int TabStopPixels(int tabs) const;

protected:
    void Wire() override;

private:
    std::vector<int> tabStops_;
};

// A combo box: CBS_DROPDOWNLIST (the default) chooses from the list only,
// CBS_DROPDOWN has an edit field as well.
class ComboBox : public Control {
public:
    using Control::Control;
    // The edit field, or the selected entry of a drop-down list. Setting the text
    // of a drop-down list fails.
    std::string Text() const override;
    bool SetText(std::string_view text) override;
    bool TakesFocus() const override { return true; }
    int FocusNotification(bool gained) const override;
    bool IsEditable() const { return (Style() & 3) == CBS_DROPDOWN; }
    // Whether its list is open (Enter then chooses an entry).
    bool IsDroppedDown() const;
    bool WantsReturn() const override { return IsDroppedDown(); }

    int AddString(std::string_view text);
    int InsertString(int index, std::string_view text);
    int DeleteString(int index);
    void ResetContent();
    int Count() const;
    std::string ItemText(int index) const;
    int CurSel() const;
    bool SetCurSel(int index);
    // Selects the first entry that starts with `prefix` (case-blind); its index,
    // LB_ERR when none does.
    int SelectString(std::string_view prefix);
    void SetLimitText(int characters);

protected:
    void Wire() override;
};

}  // namespace ui
