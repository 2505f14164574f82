/*
 * Checks LoadLibrary, GetProcAddress and FreeLibrary on zlib: a known function resolves and runs,
 * while a missing function, a null handle or a missing library give null with the last error set.
 */
#include "platform/processes/library.h"

#include "platform/error.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;

TEST(Library, FunctionsAreFoundByNameInALoadedLibrary)
{
    LibraryHandle z = LoadLibrary("libz.so.1");
    ASSERT_NE(z, nullptr);
    using VersionFn = const char* (*)();
    auto version = reinterpret_cast<VersionFn>(GetProcAddress(z, "zlibVersion"));
    ASSERT_NE(version, nullptr);
    // zlibVersion returns the version text, whose first character is '1'.
    EXPECT_EQ(version()[0], '1');
    EXPECT_EQ(GetProcAddress(z, "noSuchFunctionAnywhere"), nullptr);
    EXPECT_EQ(GetLastError(), 127u);
    EXPECT_TRUE(FreeLibrary(z));

    EXPECT_EQ(GetProcAddress(nullptr, "zlibVersion"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(kErrInvalidHandle));
    EXPECT_EQ(LoadLibrary("libkv-no-such-library.so"), nullptr);
    EXPECT_EQ(GetLastError(), 126u);
}

}  // namespace
