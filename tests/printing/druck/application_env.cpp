// The print dialogs' tests need the application object.
#include "support/application_env.h"

[[maybe_unused]] ::testing::Environment* const g_env = kvtest::AddApplicationEnvironment("test_printing");
