#include "base/callcode/version.h"

const char* FrameworkVersionText() { return "3.0-004"; }
