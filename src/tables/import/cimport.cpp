#include "tables/import/cimport.h"

#include "storage/dictionary/socketrec.h"

void CImport::QuellenSchliessen()
{
    for (platform::FileHandle& h : importFiles_) {
        if (h != platform::kInvalidFileHandle)
            platform::CloseFile(h);
        h = platform::kInvalidFileHandle;
    }
    importFiles_.clear();
}

CImport::~CImport()
{
    QuellenSchliessen();
    for (void*& b : workBuffers_) {
        if (b)
            SocketRec_Free(b);
        b = nullptr;
    }
}
