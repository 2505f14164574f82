// The selection list of file names.
#include "dialogs/lists/cfilevl.h"

CFileVL::CFileVL() = default;
CFileVL::~CFileVL() = default;

// Row n shows names[n-1]; rows outside 1 to 200 give an empty text.
void CFileVL::GetRowText(CStr1000& out, uint32_t row, int /*purpose*/)
{
    out.Clear();
    if (row >= 1 && row <= static_cast<uint32_t>(kMaxNames))
        out.AppendStr(names[row - 1]);
}

// lastRow also counts the names added, so the next name goes into names[lastRow].
bool CFileVL::AddName(const char* name)
{
    if (lastRow >= static_cast<uint32_t>(kMaxNames))
        return false;
    names[lastRow].Assign(name != nullptr ? name : "");
    ++lastRow;
    return true;
}
