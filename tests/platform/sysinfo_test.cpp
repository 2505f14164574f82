#include "platform/sysinfo.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace platform;

TEST(SysInfo, ModuleFileNameIsThisProgram)
{
    std::optional<std::string> path = GetModuleFileName();
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, std::filesystem::canonical("/proc/self/exe").string());
    EXPECT_EQ(std::filesystem::path(*path).filename(), "test_platform");
}

TEST(SysInfo, TempPathFromTmpdirEndsInASlash)
{
    const char* old = std::getenv("TMPDIR");
    std::string saved = old ? old : "";
    struct Case {
        const char* tmpdir;  // null: unset
        const char* path;
    };
    const Case cases[] = {
        {nullptr, "/tmp/"},
        {"", "/tmp/"},
        {"/var/tmp", "/var/tmp/"},
        {"/var/tmp/", "/var/tmp/"},
        {"relative/dir", "/tmp/"},
    };
    for (const Case& c : cases) {
        if (c.tmpdir)
            ::setenv("TMPDIR", c.tmpdir, 1);
        else
            ::unsetenv("TMPDIR");
        EXPECT_EQ(GetTempPath(), c.path) << (c.tmpdir ? c.tmpdir : "(unset)");
    }
    if (old)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

TEST(SysInfo, ComputerNameIsTheUpperCasedHostNameCutAt15)
{
    struct Case {
        const char* host;  // UTF-8
        const char* name;  // CP1252
    };
    const Case cases[] = {
        {"kasse-2", "KASSE-2"},
        {"Rezeption.camp.example", "REZEPTION"},
        {"averyveryverylonghostname", "AVERYVERYVERYLO"},
        {"abcdefghijklmno", "ABCDEFGHIJKLMNO"},
        {"j\xC3\xBCrgen-pc", "JÜRGEN-PC"},
        {"\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC", "ÜÜÜÜÜÜÜÜ"},  // 16 bytes, 8 characters
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComputerNameFromHostName(c.host), c.name) << c.host;

    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    std::optional<std::string> name = GetComputerName();
    ASSERT_TRUE(name);
    EXPECT_EQ(*name, ComputerNameFromHostName(host));
}

TEST(SysInfo, UserNameAndProcessId)
{
    std::optional<std::string> user = GetUserName();
    ASSERT_TRUE(user);
    EXPECT_FALSE(user->empty());
    EXPECT_EQ(GetCurrentProcessId(), static_cast<uint32_t>(::getpid()));
}
