// Shared set-up of the launcher's tests: temporary lock folders, drives and
// profile, all through the platform layer's settings and the environment (so
// that child programs see them too).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/processes/cmdline.h"
#include "platform/processes/process.h"
#include "platform/text/cp1252.h"

#include "platform/settings.h"
#include "support/scoped_env.h"
#include "support/tempdir.h"

// Copies the language table the build made (an installation's "KorvSRes.ida",
// which the launcher loads at start-up) to a host path.
inline void CopyLanguageTable(const std::string& to)
{
    std::filesystem::copy_file(std::string(KV_LANGUAGE_DIR) + "/KorvSRes.IDA", to,
                               std::filesystem::copy_options::overwrite_existing);
}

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
        // The typed launcher (kv_launcher_typed) works its dialogs from this
        // script; an empty one cancels every dialog that shows, so no run waits
        // for a person. Other launchers pass it over.
        Set("KEY_SCRIPT", dir_ / "keys.script");
        Set("KEY_LOG", dir_ / "keys.log");
        kvtest::WriteFile(dir_ / "keys.script", "");
    }
    void TearDown() override
    {
        for (const std::string& name : set_)
            platform::UnsetSetting(name);
        // Newest first, so each variable gets back the value it had before the test.
        while (!env_.empty())
            env_.pop_back();
    }
    // Sets a platform setting here and for child programs.
    void Set(const std::string& name, const std::string& value)
    {
        platform::SetSetting(name, value);
        env_.push_back(std::make_unique<kvtest::ScopedEnv>(("KV_" + name).c_str(), value.c_str()));
        set_.push_back(name);
    }
    // A host folder inside the test folder (made when missing).
    std::string Folder(const std::string& name)
    {
        std::filesystem::create_directories(dir_.path() / name);
        return dir_ / name;
    }

    // Runs a launcher file with arguments in the test folder; its exit code.
    uint32_t RunLauncher(const std::string& launcher, const std::vector<std::string>& args)
    {
        std::vector<std::string> all = {launcher};
        all.insert(all.end(), args.begin(), args.end());
        auto child = platform::StartProcess(platform::JoinCommandLine(all), dir_.str());
        if (!child)
            return 999;
        child->Wait(60000);
        return child->ExitCode();
    }

    // Every record of the stand-in main program ("main.log" in the test folder):
    // its arguments, argv[0] first.
    std::vector<std::vector<std::string>> Started()
    {
        std::vector<std::vector<std::string>> out;
        std::ifstream in(dir_ / "main.log");
        std::string line;
        std::vector<std::string> current;
        while (std::getline(in, line)) {
            if (line == "--") {
                out.push_back(current);
                current.clear();
            } else {
                current.push_back(line);
            }
        }
        return out;
    }
    // The stand-in writes its record after the launcher ended; wait for it.
    std::vector<std::vector<std::string>> WaitStarted(size_t n)
    {
        for (int i = 0; i < 500 && Started().size() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return Started();
    }
    // The whole log the launcher wrote ("boxes.log" in the test folder): its boxes
    // and the texts its dialogs showed.
    std::string BoxLog()
    {
        return std::filesystem::exists(dir_.path() / "boxes.log") ? kvtest::ReadFile(dir_ / "boxes.log") : "";
    }
    // The boxes the launcher showed: the log's lines of boxes.
    std::string Boxes() { return LogLines(false); }
    // The texts its dialogs showed: the log's "CAPTION" and "TEXT" lines.
    std::string DialogTexts() { return LogLines(true); }
    std::string LogLines(bool dialogs)
    {
        const std::string log = BoxLog();
        std::string out;
        size_t start = 0;
        while (start < log.size()) {
            size_t end = log.find('\n', start);
            end = end == std::string::npos ? log.size() : end + 1;
            const std::string line = log.substr(start, end - start);
            const bool dialog = line.rfind("CAPTION\t", 0) == 0 || line.rfind("TEXT\t", 0) == 0;
            if (dialog == dialogs)
                out += line;
            start = end;
        }
        return out;
    }

    // The launcher that takes keys and clicks from the key script.
    static std::string TypedLauncherBinary() { return std::string(KV_HELPER_DIR) + "/kv_launcher_typed"; }
    // The key script for the next runs (lines in the system's code page 1252;
    // the script is UTF-8).
    void Keys(const std::vector<std::string>& lines)
    {
        std::string script;
        for (const std::string& l : lines)
            script += platform::Cp1252ToUtf8(l) + "\n";
        kvtest::WriteFile(dir_ / "keys.script", script);
        std::filesystem::remove(dir_.path() / "keys.log");
    }
    // The key log's lines that begin with `prefix`, in code page 1252.
    std::vector<std::string> KeyLog(const std::string& prefix = "")
    {
        std::vector<std::string> out;
        std::ifstream in(dir_ / "keys.log");
        std::string line;
        while (std::getline(in, line)) {
            line = platform::Utf8ToCp1252(line);
            if (line.rfind(prefix, 0) == 0)
                out.push_back(line);
        }
        return out;
    }

    kvtest::TempDir dir_;
    std::vector<std::string> set_;
    std::vector<std::unique_ptr<kvtest::ScopedEnv>> env_;
};
