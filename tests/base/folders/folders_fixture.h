// Test fixture of the folder helpers: drive C: and D: lead to fresh temporary
// folders, the data folder is C:\Daten\ (made on the host), the base folder
// C:\Basis\Sub\; the folder table and the language texts are reset around each
// test.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/folders/folders.h"
#include "base/language/language.h"
#include "platform/files/path.h"
#include "platform/settings.h"
#include "support/tempdir.h"

namespace kvtest {

class FolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::SetSetting("DRIVE_C", c.str());
        platform::SetSetting("DRIVE_D", d.str());
        platform::ResetCurrentFolder();
        base::ResetFolderTable();
        base::LanguagePool_Reset();
        std::filesystem::create_directories(c.path() / "Daten");
        base::SetFolderEntry(base::kFolderData, 'C', "\\Daten\\");
        base::SetFolderEntry(base::kFolderBase, 'C', "\\Basis\\Sub\\");
    }
    void TearDown() override
    {
        platform::UnsetSetting("DRIVE_C");
        platform::UnsetSetting("DRIVE_D");
        platform::ResetCurrentFolder();
        base::ResetFolderTable();
        base::LanguagePool_Reset();
    }

    TempDir c;
    TempDir d;
};

}  // namespace kvtest
