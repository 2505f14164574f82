// The dialog descriptions of printing: the label settings with their two
// sub-pages, the label layout editor and the print progress. Printing
// registers them itself before it first shows one (EnsureDruckDialogTemplates),
// so a program needs no step of its own for them; registering again changes
// nothing.
#pragma once

#include <vector>

#include "ui/dialog/dialog_template.h"

namespace printing {

inline constexpr int kDlgPrintProgress = 30722;    // modeless "Drucke ... auf ..." with cancel
inline constexpr int kDlgLabelMatrixPage = 32005;  // the label settings' matrix sub-page
inline constexpr int kDlgLabelEmptyPage = 32013;   // their second sub-page
inline constexpr int kDlgLabelSettings = 32014;    // label settings mask
inline constexpr int kDlgLabelLayout = 32150;      // label layout editor

// Every description of printing's table.
std::vector<ui::DialogTemplate> DruckDialogTemplates();

// Registers the table; ids already registered keep theirs.
void RegisterDruckDialogTemplates();
// Registers the table when one of its ids is missing; the code that shows a
// description of printing calls it first.
void EnsureDruckDialogTemplates();

}  // namespace printing
