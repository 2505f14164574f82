/*
 * Tests the host information queries: the program path against /proc/self/exe, the temp path built
 * from TMPDIR, the computer name derived from the host name, the processor count under the
 * affinity mask, the user name and process id, and the local app-data folder chosen from
 * XDG_DATA_HOME or HOME. ScopedEnv sets the variables each case needs. The last test replaces the
 * program-path and temp-path answers through SystemHooks and checks that empty hooks or a reset
 * bring back the host's own answers.
 */
#include "platform/processes/sysinfo.h"
#include "platform/clock.h"

#include <sched.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/scoped_env.h"
#include "support/tempdir.h"

using namespace platform;

TEST(SysInfo, ModuleFileNameIsThisProgram)
{
    std::optional<std::string> path = GetModuleFileName();
    ASSERT_TRUE(path);
    // canonical resolves the /proc link to the real path of the running binary.
    EXPECT_EQ(*path, std::filesystem::canonical("/proc/self/exe").string());
    EXPECT_EQ(std::filesystem::path(*path).filename(), "test_platform");
}

TEST(SysInfo, TempPathFromTmpdirEndsInASlash)
{
    struct Case {
        const char* tmpdir;  // null: unset
        const char* path;
    };
    // Empty or relative values fall back to "/tmp/"; a slash is added only where missing.
    const Case cases[] = {
        {nullptr, "/tmp/"},        {"", "/tmp/"}, {"/var/tmp", "/var/tmp/"}, {"/var/tmp/", "/var/tmp/"},
        {"relative/dir", "/tmp/"},
    };
    // Starts with TMPDIR unset; Set changes it per case.
    kvtest::ScopedEnv tmpdir("TMPDIR", nullptr);
    for (const Case& c : cases) {
        tmpdir.Set(c.tmpdir);
        EXPECT_EQ(GetTempPath(), c.path) << (c.tmpdir ? c.tmpdir : "(unset)");
    }
}

TEST(SysInfo, ComputerNameIsTheUpperCasedHostNameCutAt15)
{
    struct Case {
        const char* host;  // UTF-8
        const char* name;  // CP1252
    };
    // Cut at the first dot, upper-cased, at most 15 characters; CP1252 has one byte per character,
    // so eight two-byte UTF-8 letters (16 bytes) stay under the limit.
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
    // size - 1 keeps the zeroed last byte as a terminator even if the name is cut.
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    std::optional<std::string> name = GetComputerName();
    ASSERT_TRUE(name);
    EXPECT_EQ(*name, ComputerNameFromHostName(host));
}

// A thread confined to fewer processors counts only those.
TEST(SysInfo, AllowedProcessorsFollowTheAffinityMask)
{
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(GetAllowedProcessorCount(), unsigned(CPU_COUNT(&all)));
    int first = 0;
    // Finds the lowest processor the thread may run on.
    while (!CPU_ISSET(first, &all))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    // Confined to that one processor; the old mask is restored before the check, so a failing
    // EXPECT does not leave the thread confined.
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned confined = GetAllowedProcessorCount();
    ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(confined, 1u);
}

TEST(SysInfo, UserNameAndProcessId)
{
    std::optional<std::string> user = GetUserName();
    ASSERT_TRUE(user);
    EXPECT_FALSE(user->empty());
    EXPECT_EQ(GetCurrentProcessId(), static_cast<uint32_t>(::getpid()));
}

TEST(SysInfo, LocalAppDataFolderFollowsTheDataHomeAndIsMade)
{
    kvtest::TempDir dir;
    // Both variables start unset.
    kvtest::ScopedEnv xdg("XDG_DATA_HOME", nullptr), home("HOME", nullptr);
    const struct {
        const char* xdg;  // nullptr: not set
        const char* home;
        std::string expected;  // empty: none
    } cases[] = {
        {"/xdg/", "/home", dir / "xdg"},
        {"relative", "/home", dir / "home/.local/share"},
        {nullptr, "/home", dir / "home/.local/share"},
        {nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        // Absolute values lie inside the test's folder.
        const auto inDir = [&](const char* value) {
            // Absolute values get the temp folder's path in front; relative ones are kept as they
            // are.
            return value && value[0] == '/' ? dir.str() + value : std::string(value ? value : "");
        };
        const std::string x = inDir(c.xdg), h = inDir(c.home);
        xdg.Set(c.xdg ? x.c_str() : nullptr);
        home.Set(c.home ? h.c_str() : nullptr);
        const std::optional<std::string> folder = platform::GetLocalAppDataFolder();
        if (c.expected.empty()) {
            EXPECT_FALSE(folder.has_value());
        } else {
            ASSERT_TRUE(folder.has_value()) << c.expected;
            EXPECT_EQ(*folder, c.expected);
            // The folder must also have been created.
            EXPECT_TRUE(std::filesystem::is_directory(c.expected));
        }
    }
}

TEST(SysInfo, ProgramPathAndTempFolderComeThroughTheHostHooks)
{
    platform::SystemHooks hooks = platform::DefaultSystemHooks();
    // Replaces only the program-path and temp-path answers; the other hooks keep their defaults.
    hooks.moduleFileName = [] { return std::optional<std::string>("/opt/kv/KorvandiStarter"); };
    hooks.tempPath = [] { return std::string("/var/kvtmp/"); };
    platform::SetSystemHooks(hooks);
    EXPECT_EQ(GetModuleFileName(), "/opt/kv/KorvandiStarter");
    EXPECT_EQ(GetTempPath(), "/var/kvtmp/");

    hooks.moduleFileName = [] { return std::optional<std::string>(); };
    platform::SetSystemHooks(hooks);
    // An empty optional from the hook is passed through unchanged.
    EXPECT_FALSE(GetModuleFileName().has_value());

    // Hooks left empty, and the reset, take the host's answers again.
    platform::SetSystemHooks(platform::SystemHooks{});
    EXPECT_EQ(GetModuleFileName(), std::filesystem::canonical("/proc/self/exe").string());
    platform::ResetSystemHooks();
    EXPECT_EQ(GetModuleFileName(), std::filesystem::canonical("/proc/self/exe").string());
}
