#include "printing/mail/mapi.h"

platform::LibraryHandle printing::MapiLibrary = nullptr;

using printing::MapiLibrary;

CMapi::~CMapi()
{
    if (MapiLibrary) {
        platform::FreeLibrary(MapiLibrary);
        MapiLibrary = nullptr;
    }
    // The four arrays free their blocks as members.
}
