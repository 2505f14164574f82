// The dialog descriptions the framework itself shows: wait dialogs, the date
// picker, the access-data and computer-number masks, the field masks of the
// fixed-length import, the protocol details, the
// label dialogs and the print progress dialog. They are kept together in one
// table (dialogtemplates.cpp) and registered once at start-up.
#pragma once

#include <vector>

#include "ui/dialog_template.h"

namespace dialogs {

// Dialog ids of the table (the wait dialogs' ids are in wartendlg.h).
inline constexpr int kDlgAccessData = 134;              // access data for the cloud server
inline constexpr int kDlgPrintProgress = 30722;         // modeless "Drucke ... auf ..." with cancel
inline constexpr int kDlgImportFieldView = 32004;       // a field of a fixed-length import
inline constexpr int kDlgImportFieldChange = 32019;     // its properties changed
inline constexpr int kDlgLabelSettings = 32014;         // label settings mask
inline constexpr int kDlgLabelMatrixPage = 32005;       // its matrix sub-page
inline constexpr int kDlgLabelEmptyPage = 32013;        // its second sub-page
inline constexpr int kDlgCheckingDependencies = 32015;  // "Überprüfe Abhängigkeiten..."
inline constexpr int kDlgLabelLayout = 32150;           // label layout editor
inline constexpr int kDlgComputerNumber = 32174;        // computer number of this workplace
inline constexpr int kDlgDatePicker = 32183;            // calendar with two months
inline constexpr int kDlgProtocolDetails = 32185;       // one protocol entry
inline constexpr int kDlgProtocolDetailsMemo = 32186;   // one protocol entry of a memo field

// Every description of the table, wait dialogs included.
std::vector<ui::DialogTemplate> FrameworkDialogTemplates();

// Registers every description of the table; ids already registered keep theirs.
void RegisterFrameworkDialogTemplates();

}  // namespace dialogs
