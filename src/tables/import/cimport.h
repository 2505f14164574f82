// The base class of the imports: five virtual operations that an import calls in
// this order of slots, and the release of what an import holds.
//
//   slot 0  ImportBegin()              start of an import; does nothing
//   slot 1  ImportField(text, column)  one field of a row; returns 1
//   slot 2  ImportRowEnd()             end of a row; returns 1
//   slot 3  ImportReserved3()          returns 1
//   slot 4  ImportReserved4(value)     does nothing
//
// The destructor closes every import file the import still holds and gives its
// two work buffers back (SocketRec_Free). A derived import that touches none of
// this holds nothing, and its end releases nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/file.h"

class CImport {
public:
    CImport() = default;
    virtual ~CImport();
    CImport(const CImport&) = delete;
    CImport& operator=(const CImport&) = delete;

    virtual void ImportBegin() {}
    virtual int ImportField(const char* /*text*/, int /*column*/) { return 1; }
    virtual int ImportRowEnd() { return 1; }
    virtual int ImportReserved3() { return 1; }
    virtual void ImportReserved4(int32_t /*value*/) {}

protected:
    // Import files open for this import (closed at the end).
    std::vector<platform::FileHandle> importFiles_;
    // Two work buffers from SocketRec_Alloc, or null.
    void* workBuffers_[2] = {nullptr, nullptr};
};
