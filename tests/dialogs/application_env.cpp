// The window tests of this program run with one application object.
#include "support/application_env.h"

namespace {
[[maybe_unused]] ::testing::Environment* const g_env = kvtest::AddApplicationEnvironment("test_dialogs");
}  // namespace
