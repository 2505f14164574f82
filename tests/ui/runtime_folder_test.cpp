// The user's runtime folder that the window system needs is there before it
// starts: an unusable XDG_RUNTIME_DIR is replaced by a private folder of ours.
#include "platform/settings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/scoped_env.h"
#include "support/tempdir.h"

namespace {

// Returns the mode of the path itself, without following a symlink, or 0 when lstat fails, so a
// missing folder fails both the permission and the directory check below.
mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

}  // namespace

TEST(RuntimeFolder, AnUnusableSettingIsReplacedByAPrivateFolderAndAGoodOneKept)
{
    kvtest::TempDir dir;
    const std::string good = dir / "good";
    ASSERT_EQ(::mkdir(good.c_str(), 0700), 0);
    const std::string open = dir / "open";
    // mkdir's mode is reduced by the umask, so the chmod is needed to make this folder really
    // writable by group and others.
    ASSERT_EQ(::mkdir(open.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    kvtest::WriteFile(dir / "file", "x");
    // The fallback folder expected for this effective user, e.g. uid 1000 gives
    // "/tmp/kv-runtime-1000".
    const std::string ours = "/tmp/kv-runtime-" + std::to_string(::geteuid());

    const struct {
        const char* value;  // nullptr: not set
        std::string expected;
        const char* why;
    } cases[] = {
        {nullptr, ours, "not set"},
        {"", ours, "empty"},
        {"relative/run", ours, "not an absolute path"},
        {(dir / "missing").c_str(), ours, "missing"},
        {(dir / "file").c_str(), ours, "a file"},
        {open.c_str(), ours, "others may write into it"},
        {good.c_str(), good, "a private folder of this user"},
    };
    for (const auto& c : cases) {
        // A null value leaves the variable unset for this pass.
        kvtest::ScopedEnv env("XDG_RUNTIME_DIR", c.value);
        EXPECT_EQ(platform::SetUpRuntimeFolder(), c.expected) << c.why;
        const char* now = std::getenv("XDG_RUNTIME_DIR");
        ASSERT_NE(now, nullptr) << c.why;
        EXPECT_EQ(std::string(now), c.expected) << c.why;
        // Whichever folder ends up in use, kept or created, must be a directory of mode exactly
        // 0700; the mask drops the file-type bits.
        EXPECT_EQ(ModeOf(c.expected) & 0777, 0700u) << c.why;
        EXPECT_TRUE(S_ISDIR(ModeOf(c.expected))) << c.why;
    }
}
