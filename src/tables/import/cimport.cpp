#include "tables/import/cimport.h"

#include "storage/dictionary/socketrec.h"

CImport::~CImport()
{
    for (platform::FileHandle h : importFiles_)
        if (h != platform::kInvalidFileHandle)
            platform::CloseFile(h);
    importFiles_.clear();
    for (void*& b : workBuffers_) {
        if (b)
            SocketRec_Free(b);
        b = nullptr;
    }
}
