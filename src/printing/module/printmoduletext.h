// The printing module's one text that the framework keeps for it from the start:
// empty until the print manager fills it.
#pragma once

#include <string>

extern std::string PrintModuleText;
