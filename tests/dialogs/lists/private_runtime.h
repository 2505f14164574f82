// A private runtime folder for the test's process: the counts of the record
// lists leave their selection files there, away from other test programs that
// count tables of the same names at the same time.
#pragma once

#include <sys/stat.h>

#include "support/scoped_env.h"
#include "support/tempdir.h"

namespace liststest {

class PrivateRuntime {
public:
    PrivateRuntime() { ::chmod(dir_.str().c_str(), 0700); }

private:
    kvtest::TempDir dir_;
    kvtest::ScopedEnv env_{"XDG_RUNTIME_DIR", dir_.str().c_str()};
};

}  // namespace liststest
