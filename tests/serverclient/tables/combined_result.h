// One number for a table access's result, as the access tests compare it: the
// answer's Code byte when the server answered, else the result the storage
// layer reports for the outcome (1 granted locally, 2 cancelled, 3 not sent).
#pragma once

#include <cstdint>

#include "storage/services/serverclient.h"

namespace accesstest {

inline uint16_t Combined(const storage::ServerAccessResult& r)
{
    return r.outcome == storage::ServerAccessOutcome::kAnswered ? r.code : r.Result();
}

}  // namespace accesstest
