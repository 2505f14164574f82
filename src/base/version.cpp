/*
 * Reports the framework's version as a fixed text to its callers.
 */
#include "base/version.h"

const char* FrameworkVersionText() { return "30.0"; }
