// The framework's part of the application's mail class: its destructor. The rest
// of the class (building and sending mails through the mail library "MAPI32.DLL")
// belongs to the application, which loads the library and keeps its handle in the
// process-wide printing::MapiLibrary.
//
// Destroying a CMapi releases the mail library when its handle is set and clears
// the handle (so the next mail object loads it again), and frees the class's four
// managed text arrays.
#pragma once

#include "base/memory/cmem.h"
#include "platform/processes/library.h"

namespace printing {
// The mail library's handle; null when it is not loaded.
extern platform::LibraryHandle MapiLibrary;
}  // namespace printing

class CMapi {
public:
    CMapi() = default;
    ~CMapi();
    CMapi(const CMapi&) = delete;
    CMapi& operator=(const CMapi&) = delete;

    // The managed text arrays of a mail: receivers, copy receivers, attachments and
    // the attachments' display names.
    CMem receivers;
    CMem copyReceivers;
    CMem attachments;
    CMem attachmentNames;
};
