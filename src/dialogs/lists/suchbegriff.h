// A full-text filter term of the record lists: the term as typed, its upper-case
// form and its digits-only form. The mask context (masks/services/maskglobals.h)
// holds the process's ten terms.
#pragma once

#include "base/strings/cstr.h"

struct VL_Suchbegriff {
    VL_Suchbegriff() = default;

    CStr200 term;
    CStr200 upper;
    CStr200 digits;
};
