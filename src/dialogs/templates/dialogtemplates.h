// The dialog descriptions the dialogs themselves show: the wait dialogs, the
// dependency check, the date picker, the field masks of the fixed-length
// import and the protocol details. They are kept together in one table
// (dialogtemplates.cpp) and registered once at start-up. The subsystems above
// keep tables of their own, written with the helpers of dialogs::tpl.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "ui/dialog/dialog_template.h"

namespace dialogs {

// Dialog ids of the table (the wait dialogs' ids are in waittemplates.h).
inline constexpr int kDlgImportFieldView = 32004;       // a field of a fixed-length import
inline constexpr int kDlgImportFieldChange = 32019;     // its properties changed
inline constexpr int kDlgCheckingDependencies = 32015;  // "Überprüfe Abhängigkeiten..."
inline constexpr int kDlgDatePicker = 32183;            // calendar with two months
inline constexpr int kDlgProtocolDetails = 32185;       // one protocol entry
inline constexpr int kDlgProtocolDetailsMemo = 32186;   // one protocol entry of a memo field

// Every description of the table, wait dialogs included.
std::vector<ui::DialogTemplate> FrameworkDialogTemplates();

// Registers every description of the table; ids already registered keep theirs.
void RegisterFrameworkDialogTemplates();

// The words of a table of descriptions: styles, control kinds and one dialog.
// Coordinates in dialog units: x, y, cx, cy.
namespace tpl {

inline constexpr int kStatic = -1;  // a label nobody addresses
inline constexpr uint32_t kShown = ui::WS_VISIBLE;
inline constexpr uint32_t kTab = ui::WS_VISIBLE | ui::WS_TABSTOP;
inline constexpr uint32_t kFirstOfGroup = ui::WS_VISIBLE | ui::WS_TABSTOP | ui::WS_GROUP;
inline constexpr uint32_t kModal = ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU | ui::DS_MODALFRAME;
inline constexpr uint32_t kPage = ui::WS_CHILD;

inline constexpr ui::ControlKind Text = ui::ControlKind::Static;
inline constexpr ui::ControlKind Edit = ui::ControlKind::Edit;
inline constexpr ui::ControlKind Button = ui::ControlKind::PushButton;
inline constexpr ui::ControlKind Check = ui::ControlKind::CheckBox;
inline constexpr ui::ControlKind Radio = ui::ControlKind::RadioButton;
inline constexpr ui::ControlKind Group = ui::ControlKind::GroupBox;
inline constexpr ui::ControlKind Combo = ui::ControlKind::ComboBox;
inline constexpr ui::ControlKind Place = ui::ControlKind::Placeholder;

inline ui::DialogTemplate Dlg(int id, const char* caption, int cx, int cy, uint32_t style,
                              std::vector<ui::ControlTemplate> items)
{
    ui::DialogTemplate t;
    t.id = id;
    t.caption = caption;
    t.cx = cx;
    t.cy = cy;
    t.style = style;
    t.controls = std::move(items);
    return t;
}

}  // namespace tpl

}  // namespace dialogs
