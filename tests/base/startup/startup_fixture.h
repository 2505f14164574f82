// Shared set-up of the start-up tests: the process exit caught as an exception,
// an empty drive table, the start-up sources and the folder table put back.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/folders/folders.h"
#include "base/messages/message.h"
#include "base/services/apphooks_base.h"
#include "base/startup/startup.h"
#include "platform/clock.h"
#include "platform/files/path.h"
#include "platform/settings.h"
#include "support/exit_trap.h"

namespace kvtest {

// The folder letter of the program folder.
inline constexpr char kProg = '\xA7';  // '§'

using kvtest::ExitCalled;

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        hooks_ = kvtest::TrapExit();
        platform::SetSystemHooks(hooks_);
        ClearDrives();
    }
    void TearDown() override
    {
        platform::ResetSystemHooks();
        for (char c = 'A'; c <= 'Z'; ++c)
            platform::UnsetSetting(std::string("DRIVE_") + c);
        base::ResetFolderTable();
        base::SetAppHooks(nullptr);
        base::ResetMessageGlobals();
        platform::ResetCurrentFolder();
    }

    // No drive maps anywhere (an empty value counts as no mapping).
    static void ClearDrives()
    {
        for (char c = 'A'; c <= 'Z'; ++c)
            platform::SetSetting(std::string("DRIVE_") + c, "");
    }
    static void MapDrive(char letter, const std::string& hostFolder)
    {
        platform::SetSetting(std::string("DRIVE_") + letter, hostFolder);
    }
    // The program's path and the temporary folder the steps see.
    void SetSources(std::optional<std::string> module, std::string temp)
    {
        hooks_.moduleFileName = [module] { return module; };
        hooks_.tempPath = [temp] { return temp; };
        platform::SetSystemHooks(hooks_);
    }
    platform::SystemHooks hooks_;
    static std::string FolderText(char placeholder) { return base::FindFolderEntry(placeholder)->path.GetText(); }
    static uint8_t FolderDrive(char placeholder) { return base::FindFolderEntry(placeholder)->drive; }
};

}  // namespace kvtest
