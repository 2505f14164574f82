/*
 * Returns the framework version text as a string literal that lives for the whole program.
 */
#include "base/callcode/version.h"

const char* base::FrameworkVersionText() { return "3.0-004"; }
