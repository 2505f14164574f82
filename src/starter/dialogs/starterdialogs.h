// The launcher's own dialog descriptions: the access data of the cloud server
// (a mask on dialog 134) and the computer number of this workplace (32174).
// The start-up registers them (FrameworkStartUp).
#pragma once

#include <vector>

#include "ui/dialog/dialog_template.h"

namespace starter {

// Every description of the launcher's table.
std::vector<ui::DialogTemplate> StarterDialogTemplates();

// Registers the table; ids already registered keep theirs.
void RegisterStarterDialogTemplates();

}  // namespace starter
