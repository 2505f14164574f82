// The current drive, for the file functions and block-file creation.
// This host has no drive letters of its own: the current drive is the one of the
// platform layer's current folder, and a drive is usable when the drive table maps it.
#pragma once

// Writes the current drive's letter: that of the current folder when it has one,
// else 'C'. Never a folder placeholder such as '@'.
void GetCurrentDriveLetter(char* letter);

// Makes the drive of the letter (either case) current when it is 'A'..'Z' and the
// drive table maps it, and sets `ok` to whether that worked; any other character
// leaves everything as it is and sets `ok` to true.
void ChangeDriveByLetter(char letter, bool* ok);
