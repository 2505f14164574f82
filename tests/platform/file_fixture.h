// Test fixture of the file layer: drive T: leads to a fresh temporary folder.
#pragma once

#include "platform/error.h"
#include "platform/files/file.h"
#include "platform/files/filefault.h"
#include "platform/files/path.h"
#include "platform/settings.h"
#include "support/tempdir.h"

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace kvtest {

class FileTest : public ::testing::Test {
protected:
    void SetUp() override { platform::SetSetting("DRIVE_T", dir.str()); }
    void TearDown() override
    {
        platform::UnsetSetting("DRIVE_T");
        platform::ResetCurrentFolder();
    }

    // Host path of a name in the folder.
    std::string Host(const std::string& name) const { return dir / name; }

    // Writes a file through the layer and closes it.
    void Put(const std::string& winPath, const std::string& bytes)
    {
        using namespace platform;
        FileHandle h = CreateFile(winPath, kFileWrite, kShareNone, kCreateAlways, 0);
        ASSERT_NE(h, kInvalidFileHandle) << GetLastError();
        uint32_t n = 0;
        ASSERT_TRUE(platform::WriteFile(h, bytes.data(), static_cast<uint32_t>(bytes.size()), &n));
        ASSERT_TRUE(CloseFile(h));
    }

    TempDir dir;
};

// Files made in the folder and kept open through the layer for a whole test:
// closed, and any file fault cleared, at its end.
class OpenFilesTest : public FileTest {
protected:
    void TearDown() override
    {
        for (platform::FileHandle h : open_)
            platform::CloseFile(h);
        platform::ClearFileFault();
        FileTest::TearDown();
    }
    // T:\name made anew holding `bytes`, then opened with `access` and `flags`.
    platform::FileHandle OpenMade(const std::string& name, const std::string& bytes, uint32_t access, uint32_t flags)
    {
        using namespace platform;
        Put("T:\\" + name, bytes);
        const FileHandle h = CreateFile("T:\\" + name, access, kShareRead | kShareWrite, kOpenExisting, flags);
        EXPECT_NE(h, kInvalidFileHandle) << name;
        open_.push_back(h);
        return h;
    }
    std::vector<platform::FileHandle> open_;
};

// Runs body(0) .. body(n - 1) on n threads at once and waits for all.
inline void RunThreads(int n, const std::function<void(int)>& body)
{
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back(body, i);
    for (std::thread& t : threads)
        t.join();
}

}  // namespace kvtest
