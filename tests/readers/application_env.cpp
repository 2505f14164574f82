// The reader tests run with one application object: windows receive the posted
// card events.
#include "support/application_env.h"

namespace {
[[maybe_unused]] ::testing::Environment* const g_env = kvtest::AddApplicationEnvironment("test_readers");
}  // namespace
