// Shared set-up of the launcher's tests: temporary lock folders, drives and
// profile, all through the platform layer's settings and the environment (so
// that child programs see them too).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/settings.h"
#include "support/tempdir.h"

class StarterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(dir_.path() / "locallocks");
        std::filesystem::create_directories(dir_.path() / "globallocks");
        Set("LOCAL_LOCK_DIR", dir_ / "locallocks");
        Set("GLOBAL_LOCK_DIR", dir_ / "globallocks");
        Set("WIN_INI", dir_ / "win.ini");
        Set("REMOTE_SESSION", "0");
    }
    void TearDown() override
    {
        for (const std::string& name : set_) {
            platform::UnsetSetting(name);
            ::unsetenv(("KV_" + name).c_str());
        }
    }
    // Sets a platform setting here and for child programs.
    void Set(const std::string& name, const std::string& value)
    {
        platform::SetSetting(name, value);
        ::setenv(("KV_" + name).c_str(), value.c_str(), 1);
        set_.push_back(name);
    }
    // A host folder inside the test folder (made when missing).
    std::string Folder(const std::string& name)
    {
        std::filesystem::create_directories(dir_.path() / name);
        return dir_ / name;
    }

    kvtest::TempDir dir_;
    std::vector<std::string> set_;
};
