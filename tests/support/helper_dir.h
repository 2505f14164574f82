// The folder of the helper programs the tests start.
#pragma once

#include <string>

namespace kvtest {

inline const std::string kHelperDir = KV_HELPER_DIR;

}  // namespace kvtest
