// Socket fault injection: a test makes the next sends on the sockets of this
// process fail with a chosen Windows error code, so that it can show how a caller
// tries again, reconnects and numbers its packets anew.
//
// Every SocketSend passes one check (the overlapped write sends through it too).
// A fault names how many sends fail from the moment it is set and the error code
// they fail with (default 64, ERROR_NETNAME_DELETED: the network name has gone
// away). A failing send sends nothing: it returns kSocketError with the code as
// the last error. The sends after the last failing one go out as usual. A send on
// an unknown handle or after a shutdown for sending fails as it always does and
// is not counted.
//
// Only a program sets a fault: the layer reads no setting or environment for it,
// so a shipped program cannot be made to fail its sends from outside.
//
// One fault is active at a time; SetSocketFault replaces it. Calls from several
// threads are fine; the counting is one sequence over all sockets and threads.
#pragma once

#include <cstdint>

#include "platform/error.h"

namespace platform {

struct SocketFault {
    uint32_t times = 1;  // sends that fail, from the next one on
    uint32_t error = kErrNetnameDeleted;
};

void SetSocketFault(const SocketFault& fault);
void ClearSocketFault();
// Sends that the fault made fail since it was set.
uint32_t SocketFaultHits();

// Sets a fault for the scope and clears it at its end.
class ScopedSocketFault {
public:
    explicit ScopedSocketFault(const SocketFault& fault) { SetSocketFault(fault); }
    ~ScopedSocketFault() { ClearSocketFault(); }
    ScopedSocketFault(const ScopedSocketFault&) = delete;
    ScopedSocketFault& operator=(const ScopedSocketFault&) = delete;
};

}  // namespace platform
