/*
 * Reads the current drive letter from the platform layer's current folder, falling back to 'C'. A
 * drive change enters that drive's root, unless the current folder already lies on the drive.
 */
#include "base/folders/drives.h"

#include <string>

#include "platform/files/path.h"

void GetCurrentDriveLetter(char* letter)
{
    std::string current = platform::GetCurrentFolder();
    if (current.size() >= 2 && current[1] == ':' && current[0] >= 'A' && current[0] <= 'Z')
        *letter = current[0];
    else if (current.size() >= 2 && current[1] == ':' && current[0] >= 'a' && current[0] <= 'z')
        *letter = static_cast<char>(current[0] - 'a' + 'A');
    else
        *letter = 'C';
}

void ChangeDriveByLetter(char letter, bool* ok)
{
    if (letter >= 'a' && letter <= 'z')
        letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z') {
        *ok = true;
        return;
    }
    std::string current = platform::GetCurrentFolder();
    // Clearing bit 0x20 upper-cases a lowercase letter, so a current folder of "c:\..." counts as
    // drive 'C'.
    if (current.size() >= 2 && current[1] == ':' && (current[0] & ~0x20) == letter) {
        *ok = true;  // already current: keep the folder, as a drive change does
        return;
    }
    const char root[] = {letter, ':', '\\', '\0'};
    *ok = platform::SetCurrentFolder(root);
}
