/*
 * Checks that the reported current drive letter follows drive changes, with drives D and E mapped
 * to temporary folders through settings.
 */
#include "base/folders/drives.h"

#include <gtest/gtest.h>

#include "platform/files/path.h"
#include "platform/settings.h"
#include "support/tempdir.h"

TEST(Drives, CurrentDriveFollowsTheCurrentFolderAndTheDriveTable)
{
    kvtest::TempDir d, e;
    platform::SetSetting("DRIVE_D", d.str());
    platform::SetSetting("DRIVE_E", e.str());
    // Clears the current folder, so the first query shows the fallback letter.
    platform::ResetCurrentFolder();

    char letter = 0;
    GetCurrentDriveLetter(&letter);
    EXPECT_EQ(letter, 'C');  // no current folder: never '@'

    bool ok = false;
    // A lower-case letter is accepted and reported back in upper case.
    ChangeDriveByLetter('d', &ok);
    EXPECT_TRUE(ok);
    GetCurrentDriveLetter(&letter);
    EXPECT_EQ(letter, 'D');

    ChangeDriveByLetter('Q', &ok);  // not in the drive table
    EXPECT_FALSE(ok);
    GetCurrentDriveLetter(&letter);
    EXPECT_EQ(letter, 'D');

    ChangeDriveByLetter('$', &ok);  // not a letter: nothing happens
    EXPECT_TRUE(ok);
    GetCurrentDriveLetter(&letter);
    EXPECT_EQ(letter, 'D');

    ChangeDriveByLetter('E', &ok);
    EXPECT_TRUE(ok);
    GetCurrentDriveLetter(&letter);
    EXPECT_EQ(letter, 'E');

    // Restores the settings, so later tests start without these mappings.
    platform::ResetCurrentFolder();
    platform::UnsetSetting("DRIVE_D");
    platform::UnsetSetting("DRIVE_E");
}
