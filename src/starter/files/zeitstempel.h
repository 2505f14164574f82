// The launcher's time stamp for names: the current local date and time as
// "YYYYMMDD_HHMMSS_".
#pragma once

#include "base/strings/cstr.h"

void AppendZeitstempel(CStr200& text);
