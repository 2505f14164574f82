// Test main shared by every test program. Modules that need process-wide set-up
// register a ::testing::Environment from their own test files.
//
// Each test program gets a runtime folder of its own (XDG_RUNTIME_DIR), which
// the child programs it starts inherit: the selection files of counts and the
// files of named mutexes live there, and test programs that ctest runs side by
// side must not find each other's files held (a count would then show the
// "held by another program" box, a mutex would be taken by a stranger). The
// folder goes when the program that made it ends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // A test program started by a test (a child run of the same program, or
    // another test program) keeps the folder of the one that made it.
    constexpr const char* kOwnRuntime = "KV_TEST_RUNTIME_DIR";
    const char* inherited = std::getenv(kOwnRuntime);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string own;
    if (!(inherited && runtime && std::string(inherited) == runtime)) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/kv-test-runtime-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr && ::setenv("XDG_RUNTIME_DIR", pattern.c_str(), 1) == 0 &&
            ::setenv(kOwnRuntime, pattern.c_str(), 1) == 0)
            own = pattern;
    }
    const int result = RUN_ALL_TESTS();
    if (!own.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(own, ignored);
    }
    return result;
}
