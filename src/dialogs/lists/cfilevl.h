// A selection list of up to 200 file names, filled from outside: row n shows
// name n.
#pragma once

#include "dialogs/lists/vlobject.h"

class CFileVL : public VL_Object {
public:
    static constexpr int kMaxNames = 200;

    CFileVL();
    ~CFileVL() override;

    void GetRowText(CStr1000& out, uint32_t row, int purpose) override;

    // Appends a name and makes it the last row; false when the list is full.
    bool AddName(const char* name);

    CStr200 names[kMaxNames];
};
