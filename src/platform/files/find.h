// Listing a folder with Windows wildcards, as FindFirstFile/FindNextFile give it.
// The pattern is a Windows path whose last component may hold '*' and '?':
// "C:\Server\*.exe", "Logos\*.*", "self32.ini". Names are matched without regard
// to case on their CP1252 form; "." and ".." are not listed. Entries come in the
// order of their host names (bytewise).
#pragma once

#include "platform/datetime.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

using FindHandle = uint32_t;
inline constexpr FindHandle kInvalidFindHandle = 0xFFFFFFFF;

struct FindData {
    uint32_t attributes = 0;  // kAttrDirectory, kAttrReadOnly or kAttrNormal (platform/files/file.h)
    FileTime creationTime = 0;
    FileTime lastAccessTime = 0;
    FileTime lastWriteTime = 0;
    uint64_t size = 0;  // 0 for folders
    std::string name;   // CP1252; a character the code page lacks becomes '?'
};

// The first entry that matches; kInvalidFindHandle with 2 when nothing matches,
// 3 when the folder is missing, 123 for a bad name, or a mapping error of
// platform/files/path.h.
FindHandle FindFirstFile(std::string_view pattern, FindData* data);
// The next entry; false with 18 after the last one.
bool FindNextFile(FindHandle find, FindData* data);
// Ends a search; 6 for a handle that is not open.
bool FindClose(FindHandle find);

// Windows wildcard matching of a name (both CP1252), without regard to case:
// '*' any run of characters; '?' one character, or none at a '.' or at the end of
// the name; "*.*" and "*" match every name; "*" before a '.' does not run past the
// name's last '.'; a '.' before a wildcard or at the end of the pattern also
// matches the end of the name ("*." matches names without a dot).
bool MatchWildcard(std::string_view pattern, std::string_view name);

}  // namespace platform
