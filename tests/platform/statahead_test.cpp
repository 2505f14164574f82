/*
 * Checks that StatAhead, given a folder and a list of names, answers each index with the same
 * result as a direct StatHost on that name, whatever the name count, worker count or read order.
 * The cases also show it runs threaded only from kMinThreaded names up and with at least one
 * worker. Further checks: destroying it after reading only some names returns, and a folder that
 * was never opened makes every name fail with kErrInvalidHandle.
 */
#include "platform/files/statahead.h"

#include "file_fixture.h"
#include "platform/files/folder.h"

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace platform;

namespace {

class StatAheadTest : public kvtest::FileTest {
protected:
    // Names 0..n-1: every third one missing, every seventh a folder, the others
    // files of i bytes.
    std::vector<std::string> MakeNames(size_t n)
    {
        std::vector<std::string> names;
        for (size_t i = 0; i < n; ++i) {
            // Odd indices get ".dll" and even ones ".EXE".
            names.push_back(std::string("n").append(std::to_string(i)).append(i % 2 ? ".dll" : ".EXE"));
            // Multiples of 3 are skipped first, so 0 and 21 stay missing while 7 and 14 become
            // folders and 5 a 5-byte file.
            if (i % 3 == 0)
                continue;
            if (i % 7 == 0)
                fs::create_directory(Host(names.back()));
            else
                kvtest::WriteFile(Host(names.back()), std::string(i, 'x'));
        }
        return names;
    }
};

}  // namespace

TEST_F(StatAheadTest, GivesWhatOneStatPerNameGivesInAnyOrder)
{
    struct Case {
        size_t count;
        unsigned workers;
        bool threaded;
        bool backwards;
    };
    // Counts just below, at and above kMinThreaded choose between unthreaded and threaded; 0
    // workers is never threaded.
    const Case cases[] = {{3, 2, false, false},
                          {StatAhead::kMinThreaded - 1, 2, false, true},
                          {StatAhead::kMinThreaded, 2, true, false},
                          {StatAhead::kMinThreaded + 1, 1, true, true},
                          {700, 2, true, false},
                          {700, 2, true, true},
                          {700, 1, true, false},
                          {700, 4, true, true},
                          {700, 0, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " names, " << c.workers << " workers"
                                        << (c.backwards ? ", backwards" : ""));
        // Emptied per case so names from an earlier case do not exist.
        fs::remove_all(dir.str());
        fs::create_directories(dir.str());
        const std::vector<std::string> names = MakeNames(c.count);
        Folder folder;
        ASSERT_TRUE(folder.Open("T:\\"));
        StatAhead ahead(folder, {names.begin(), names.end()}, c.workers);
        EXPECT_EQ(ahead.Threaded(), c.threaded);
        ASSERT_EQ(ahead.Size(), c.count);
        for (size_t k = 0; k < c.count; ++k) {
            // Backwards cases read from the last index down.
            const size_t i = c.backwards ? c.count - 1 - k : k;
            FolderEntryInfo got, want;
            SetLastError(0);
            const bool ok = ahead.Get(i, got);
            const uint32_t error = GetLastError();
            // Success must match StatHost for the same name; a miss must carry kErrFileNotFound.
            ASSERT_EQ(ok, folder.StatHost(names[i], want)) << names[i];
            if (!ok) {
                EXPECT_EQ(error, kErrFileNotFound) << names[i];
                continue;
            }
            EXPECT_EQ(got.attributes, want.attributes) << names[i];
            // Folders report size 0, files their i bytes.
            EXPECT_EQ(got.size, i % 7 == 0 ? 0u : i) << names[i];
            EXPECT_EQ(got.lastWriteTime, want.lastWriteTime) << names[i];
        }
    }
}

TEST_F(StatAheadTest, EndsAtOnceWhenTheCallerStopsEarly)
{
    const std::vector<std::string> names = MakeNames(2000);
    Folder folder;
    ASSERT_TRUE(folder.Open("T:\\"));
    // Each StatAhead is destroyed at the end of the loop body after reading 0, 1 or 100 of the
    // 2000 names; the test only passes if that returns.
    for (size_t read : {0, 1, 100}) {
        StatAhead ahead(folder, {names.begin(), names.end()});
        ASSERT_TRUE(ahead.Threaded());
        FolderEntryInfo info;
        for (size_t i = 0; i < read; ++i)
            ahead.Get(i, info);
    }
    // A folder that is not open gives every name as failed, without a thread.
    Folder closed;
    StatAhead none(closed, {names.begin(), names.end()});
    EXPECT_FALSE(none.Threaded());
    FolderEntryInfo info;
    EXPECT_FALSE(none.Get(1, info));
    EXPECT_EQ(GetLastError(), kErrInvalidHandle);
}
