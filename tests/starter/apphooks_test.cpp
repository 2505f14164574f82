// The launcher's answers to the framework's application hooks.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/folders/folders.h"
#include "base/services/apphooks_base.h"
#include "platform/files/profile.h"
#include "platform/settings.h"
#include "starter/framework/apphooks.h"
#include "support/tempdir.h"

using namespace starter;

namespace {

// Each test gets its own win.ini in a temporary folder and the launcher's hooks. The folder is
// declared before the hooks, so it outlives them when the fixture is torn down.
class StarterHooks : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::SetSetting("WIN_INI", dir / "win.ini");
        InstallStarterAppHooks();
    }
    void TearDown() override
    {
        platform::UnsetSetting("WIN_INI");
        // Drops folder entries such as the '#' entry set in PlainAnswers, so later tests do not
        // see them.
        base::ResetFolderTable();
    }
    kvtest::TempDir dir;
    base::ScopedAppHooks hooks{nullptr};  // the launcher's are installed over it and go with it
};

TEST_F(StarterHooks, PlainAnswers)
{
    EXPECT_FALSE(App_AltLayoutEnabled());
    EXPECT_FALSE(App_ProtokollUnterdruecken());
    App_OnInternalError();  // does nothing

    CStr200 text("Benutzer 12: ");
    // The user name is appended to the text already there, even though the call returns false.
    EXPECT_FALSE(App_GetUserName(text));
    EXPECT_STREQ(text.GetText(), "Benutzer 12: USER");

    // The picture folder is built from the '#' entry's drive letter and path, and it replaces
    // "old" entirely.
    base::SetFolderEntry('#', 'C', "\\Basis\\");
    CStr200 folder("old");
    App_GetBilderOrdner(folder);
    EXPECT_STREQ(folder.GetText(), "C:\\Basis\\");
}

TEST_F(StarterHooks, LokalpfadFromKorvandiElseQun)
{
    // The result keeps only the first 200 of these 250 characters.
    const std::string longValue(250, 'x');
    struct Case {
        const char* korvandi;
        const char* qun;
        std::string expected;
    } cases[] = {
        {nullptr, nullptr, ""},
        {"D:\\KV\\", "E:\\Q\\", "D:\\KV\\"},
        {nullptr, "E:\\Q\\", "E:\\Q\\"},
        {"", "E:\\Q\\", "E:\\Q\\"},
        {longValue.c_str(), nullptr, std::string(200, 'x')},
    };
    for (const Case& c : cases) {
        // Each case starts without a win.ini, so no entry from the previous case carries over.
        std::filesystem::remove(dir / "win.ini");
        if (c.korvandi) {
            ASSERT_TRUE(platform::WriteProfileString("Korvandi", "Lokalpfad", c.korvandi));
        }
        if (c.qun) {
            ASSERT_TRUE(platform::WriteProfileString("QUN", "Lokalpfad", c.qun));
        }
        CStr200 folder("old");
        LeseLokalpfad(folder);
        EXPECT_EQ(std::string(folder.GetText()), c.expected) << (c.korvandi ? c.korvandi : "-");
    }
}

TEST_F(StarterHooks, DefaultsWithoutTheLauncher)
{
    // Replaces the launcher's hooks only for this test body. The defaults leave the text as it is
    // and empty the folder.
    base::ScopedAppHooks defaults(nullptr);
    CStr200 text("7");
    EXPECT_FALSE(App_GetUserName(text));
    EXPECT_STREQ(text.GetText(), "7");
    CStr200 folder("old");
    LeseLokalpfad(folder);
    EXPECT_TRUE(folder.IsEmpty());
}

}  // namespace
