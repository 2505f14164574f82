#include "printing/module/printmoduletext.h"

// Made empty by the static initialisation of the program, before main runs.
std::string PrintModuleText;
