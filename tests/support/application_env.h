// One application object for a whole window test program (offscreen platform, set
// by the test runner). A test program that needs one registers it from one of its
// own files:
//   [[maybe_unused]] auto* const g_env = kvtest::AddApplicationEnvironment("test_ui");
#pragma once

#include <gtest/gtest.h>

namespace kvtest {

::testing::Environment* AddApplicationEnvironment(const char* programName);

}  // namespace kvtest
