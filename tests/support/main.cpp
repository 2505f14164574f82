// Test main shared by every test program. Modules that need process-wide set-up
// register a ::testing::Environment from their own test files.
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
