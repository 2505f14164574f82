#include "printing/mail/mapi.h"

platform::LibraryHandle MapiLibrary = nullptr;

CMapi::~CMapi()
{
    if (MapiLibrary) {
        platform::FreeLibrary(MapiLibrary);
        MapiLibrary = nullptr;
    }
    // The four arrays free their blocks as members.
}
