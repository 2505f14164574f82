// List boxes and combo boxes. Indexes count from 0; selection changes made by the
// program report nothing (only the user's choices report LBN_SELCHANGE and
// CBN_SELCHANGE).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/controls/control.h"
#include "ui/controls/views.h"

namespace ui {

// What list boxes and combo boxes share: a list of strings with one selected.
class StringList : public Control {
public:
    using Control::Control;
    bool TakesFocus() const override { return true; }
    // The index of the new entry, LB_ERR.
    int AddString(std::string_view text) { return InsertString(-1, text); }
    // -1: at the end; the index of the new entry, LB_ERR for a bad index.
    virtual int InsertString(int index, std::string_view text) = 0;
    // Entries left, LB_ERR for a bad index.
    virtual int DeleteString(int index) = 0;
    virtual void ResetContent() = 0;
    virtual int Count() const = 0;
    // Empty for a bad index.
    virtual std::string ItemText(int index) const = 0;
    // -1: none.
    virtual int CurSel() const = 0;
    // Selects an entry; -1 or a bad index clears the selection and answers false.
    virtual bool SetCurSel(int index) = 0;
};

// A list box. With LBS_USETABSTOPS a tab in an entry moves on to the next tab
// stop (dialog units from the left edge; none set: every 32 units); with
// LBS_OWNERDRAWFIXED the layer draws the entries itself, each a whole row, the
// selected one inverted.
class ListBox : public StringList {
public:
    using StringList::StringList;
    const char* ClassName() const override { return "LISTBOX"; }
    int ColorKind() const override { return CTLCOLOR_LISTBOX; }
    std::string Text() const override { return {}; }
    bool SetText(std::string_view) override { return true; }
    int FocusNotification(bool gained) const override;

    int InsertString(int index, std::string_view text) override;
    int DeleteString(int index) override;
    void ResetContent() override;
    int Count() const override;
    std::string ItemText(int index) const override;
    int CurSel() const override;
    bool SetCurSel(int index) override;
    // Tab stops in dialog units, ascending; false when they are not.
    bool SetTabStops(const std::vector<int>& dialogUnits);
    // The pixel position where text after `tabs` tab characters starts.
    int TabStopPixels(int tabs) const;
    // The owner draws each entry whole (nullptr: the list box draws them); the
    // entry's text is handed whole, however long.
    void SetRowPainter(ListRowPainter painter);
    const ListRowPainter& RowPainter() const { return painter_; }

protected:
    void Wire() override;

private:
    std::vector<int> tabStops_;
    ListRowPainter painter_;
};

// A combo box: CBS_DROPDOWNLIST (the default) chooses from the list only,
// CBS_DROPDOWN has an edit field as well.
class ComboBox : public StringList {
public:
    using StringList::StringList;
    const char* ClassName() const override { return "COMBOBOX"; }
    int ColorKind() const override { return IsEditable() ? CTLCOLOR_EDIT : CTLCOLOR_LISTBOX; }
    // The edit field, or the selected entry of a drop-down list. Setting the text
    // of a drop-down list fails.
    std::string Text() const override;
    bool SetText(std::string_view text) override;
    int FocusNotification(bool gained) const override;
    bool IsEditable() const { return (Style() & 3) == CBS_DROPDOWN; }
    // Whether its list is open (Enter then chooses an entry).
    bool IsDroppedDown() const;
    bool WantsReturn() const override { return IsDroppedDown(); }

    int InsertString(int index, std::string_view text) override;
    int DeleteString(int index) override;
    void ResetContent() override;
    int Count() const override;
    std::string ItemText(int index) const override;
    int CurSel() const override;
    bool SetCurSel(int index) override;
    // Selects the first entry that starts with `prefix` (case-blind); its index,
    // LB_ERR when none does.
    int SelectString(std::string_view prefix);
    // Longest text the user can type into the edit field (0: no limit); texts
    // the program sets or entries chosen from the list show whole.
    void SetLimitText(int characters);

protected:
    void Wire() override;

private:
    int limit_ = 0;
};

}  // namespace ui
