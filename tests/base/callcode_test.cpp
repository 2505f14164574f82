/*
 * Checks that the call-code header builds and that DB_CallCodeText formats code 0 as the text
 * shown.
 */
#include <gtest/gtest.h>
#include "base/callcode.h"
TEST(Dummy, Builds) { EXPECT_STREQ(DB_CallCodeText(0), "00000"); }
