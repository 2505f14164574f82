/*
 * Tests a reading that lists a folder on its own thread and stats each entry, checked against
 * std::filesystem's listing and against Folder::StatHost. Fill builds files of growing size,
 * subfolders, a name with non-ASCII bytes and a symbolic link. Wait blocks until the reading ends
 * and says whether it completed; only then is Entries read, with one entry per host name in sorted
 * order. An optional wish callback sees the names before any stat and can turn the stats down. The
 * last test checks that a reading nobody waits for ends with its owner and before the process exit
 * finishes.
 */
#include "platform/files/folderreadahead.h"

#include "file_fixture.h"
#include "platform/clock.h"
#include "platform/files/folder.h"
#include "platform/text/cp1252.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace platform;

namespace {

class FolderReadAheadTest : public kvtest::FileTest {
protected:
    // Files of i bytes, every fifth a folder, a name that is not ASCII and a
    // link to one of the files.
    void Fill(int n)
    {
        for (int i = 0; i < n; ++i) {
            // Names alternate "A<i>.dll" and "b<i>.dll", so upper and lower case interleave in the
            // sort. Every i divisible by 5 becomes a folder: Fill(40) makes 8 folders and 32
            // files, file i holding i bytes.
            const std::string name = std::string(i % 2 ? "b" : "A").append(std::to_string(i)).append(".dll");
            if (i % 5 == 0)
                fs::create_directory(Host(name));
            else
                kvtest::WriteFile(Host(name), std::string(static_cast<size_t>(i), 'x'));
        }
        kvtest::WriteFile(Host("Gr\xC3\xBC\xC3\x9F"
                               "e.txt"),
                          "utf-8 name");
        // The link points at A2.dll, a two-byte file, because i = 2 is even and not divisible by
        // 5.
        fs::create_symlink(Host("A2.dll"), Host("link.dll"));
    }
};

}  // namespace

TEST_F(FolderReadAheadTest, GivesEveryNameInHostOrderWithWhatOneStatGives)
{
    // Forty names plus the non-ASCII file and the link give 42 entries.
    Fill(40);
    // Constructing the object starts the reading. Entries is read only after Wait has returned
    // true.
    FolderReadAhead ahead("T:\\");
    EXPECT_EQ(ahead.Path(), "T:\\");
    ASSERT_TRUE(ahead.Wait());
    ASSERT_TRUE(ahead.Wait());  // a second wait gives the same

    std::vector<std::string> expected;
    // The expected names are the host's own listing sorted with std::sort, so Entries must come in
    // byte order of the host names.
    for (const fs::directory_entry& e : fs::directory_iterator(dir.str()))
        expected.push_back(e.path().filename().string());
    std::sort(expected.begin(), expected.end());
    const std::vector<FolderReadAhead::Entry>& entries = ahead.Entries();
    ASSERT_EQ(entries.size(), expected.size());

    Folder folder;
    ASSERT_TRUE(folder.Open("T:\\"));
    for (size_t i = 0; i < entries.size(); ++i) {
        const FolderReadAhead::Entry& e = entries[i];
        SCOPED_TRACE(e.hostName);
        EXPECT_EQ(e.hostName, expected[i]);
        // name is the host name converted from UTF-8 by Utf8ToCp1252.
        EXPECT_EQ(e.name, Utf8ToCp1252(e.hostName));
        // symlink_status looks at the link itself, so link.dll counts as no folder whatever it
        // points at.
        EXPECT_EQ(e.isFolder, fs::is_directory(fs::symlink_status(Host(e.hostName))));
        FolderEntryInfo info;
        ASSERT_TRUE(folder.StatHost(e.hostName, info));
        ASSERT_TRUE(e.stated);
        EXPECT_EQ(e.error, 0u);
        EXPECT_EQ(e.info.attributes, info.attributes);
        EXPECT_EQ(e.info.size, info.size);
        EXPECT_EQ(e.info.creationTime, info.creationTime);
        EXPECT_EQ(e.info.lastAccessTime, info.lastAccessTime);
        EXPECT_EQ(e.info.lastWriteTime, info.lastWriteTime);
        EXPECT_EQ(e.info.readable, info.readable);
    }
    // The file written with a UTF-8 name must appear under its cp1252 form in name.
    const auto umlaut = std::find_if(entries.begin(), entries.end(), [](const FolderReadAhead::Entry& e) {
        return e.name ==
               "Gr\xFC\xDF"
               "e.txt";
    });
    EXPECT_NE(umlaut, entries.end());
}

TEST_F(FolderReadAheadTest, WhatItCannotOrShouldNotReadGivesNoStats)
{
    // Fill(10) gives 10 names, plus the non-ASCII file, the link, "file" and "empty": 14 in all.
    Fill(10);
    kvtest::WriteFile(Host("file"), "x");
    fs::create_directory(Host("empty"));
    struct Case {
        const char* path;
        bool wanted;
        bool complete;
        size_t names;    // the names the wish was asked about
        size_t entries;  // after a complete reading
    };
    const Case cases[] = {
        {"T:\\", true, true, 14, 14},         {"T:\\", false, false, 14, 0},   {"T:\\empty\\", true, true, 0, 0},
        {"T:\\missing\\", true, false, 0, 0}, {"T:\\file", true, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.path << (c.wanted ? "" : ", not wanted"));
        std::atomic<size_t> asked{0};
        // stated records whether any name already carried a stat when the wish saw it.
        std::atomic<bool> stated{false};
        // The wish may be called from the reading's thread, so what it writes through the
        // reference capture is atomic.
        FolderReadAhead ahead(c.path, [&](const std::vector<FolderReadAhead::Entry>& names) {
            asked = names.size();
            for (const FolderReadAhead::Entry& e : names)
                stated = stated || e.stated;
            return c.wanted;
        });
        EXPECT_EQ(ahead.Wait(), c.complete);
        EXPECT_EQ(asked, c.names);
        EXPECT_FALSE(stated);  // the wish is asked before any stat
        if (c.complete) {
            EXPECT_EQ(ahead.Entries().size(), c.entries);
        }
    }
}

namespace {

// A reading of the test folder that is past its listing when this returns.
std::unique_ptr<FolderReadAhead> ReadingPastItsListing()
{
    // The callback holds the flag by shared_ptr, so the flag stays valid for as long as the
    // reading keeps the callback.
    auto listed = std::make_shared<std::atomic<bool>>(false);
    auto ahead = std::make_unique<FolderReadAhead>("T:\\", [listed](const std::vector<FolderReadAhead::Entry>&) {
        *listed = true;
        return true;
    });
    // Once the wish has run, the listing is done, and the reading is in or before its stats when
    // the function returns.
    while (!*listed)
        std::this_thread::yield();
    return ahead;
}

}  // namespace

TEST_F(FolderReadAheadTest, AReadingNobodyWaitsForEndsWithItsOwnerOrBeforeTheProcessEnds)
{
    // With 2000 entries to stat, the reading is still at work when its owner is destroyed.
    Fill(2000);
    // Destroying the object mid-reading must return even though Wait was never called.
    ReadingPastItsListing().reset();
    // A process that ends while the reading runs stops it before the exit tears
    // down what it uses: when the exit comes to its end the thread is gone.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SystemHooks hooks;
            hooks.exitProcess = [](uint32_t code, bool) {
                // Each entry in /proc/self/task is one thread of the process. The exit code is 3
                // only when the calling thread is the last one left; otherwise it is 100 plus the
                // thread count, which fails ExitedWithCode(3).
                const auto threads = std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator());
                std::_Exit(threads == 1 ? static_cast<int>(code) : 100 + static_cast<int>(threads));
            };
            SetSystemHooks(hooks);
            const std::unique_ptr<FolderReadAhead> ahead = ReadingPastItsListing();
            ExitNormal(3);
        },
        ::testing::ExitedWithCode(3), "");
}
