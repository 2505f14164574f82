// Call codes of the launcher (src/starter): the copy list, the locks, the
// installation search, the update copy and the launch.
#pragma once

#include <array>
#include <cstdint>

inline constexpr uint16_t kCC_StarterCopyList = 40000;         // the copy list's block
inline constexpr uint16_t kCC_StarterLockFailed = 40001;       // a named lock could not be made
inline constexpr uint16_t kCC_StarterMainRunning = 40002;      // main program of the session runs
inline constexpr uint16_t kCC_StarterSessionQuestion = 40003;  // start a further session?
inline constexpr uint16_t kCC_StarterLocalFolder = 40004;      // local folder not made
inline constexpr uint16_t kCC_StarterIniWrite = 40005;         // "ServerOrdner" not written
inline constexpr uint16_t kCC_StarterIniRead = 40006;          // "ServerOrdner" read
inline constexpr uint16_t kCC_StarterInstallation = 40007;     // neither "Netz.Ini" nor "KVLokal.Ini"
inline constexpr uint16_t kCC_StarterSearch = 40008;           // search of a must-find pattern failed
inline constexpr uint16_t kCC_StarterCopy = 40009;             // copy failed
inline constexpr uint16_t kCC_StarterLaunch = 40010;           // launch failed
inline constexpr uint16_t kCC_StarterLaunchTooLong = 40011;    // launch line over its capacity
inline constexpr uint16_t kCC_StarterCopiedList = 40012;       // "/Handb" list of copied files
inline constexpr uint16_t kCC_StarterCloud = 40013;            // cloud road not available
inline constexpr uint16_t kCC_StarterNetIni = 40014;           // "Bits" read from "Netz.Ini"
inline constexpr uint16_t kCC_StarterNoProgramFolder = 40015;  // own program folder unknown

inline constexpr std::array<uint16_t, 16> kCallCodesStarter{
    kCC_StarterCopyList,    kCC_StarterLockFailed, kCC_StarterMainRunning, kCC_StarterSessionQuestion,
    kCC_StarterLocalFolder, kCC_StarterIniWrite,   kCC_StarterIniRead,     kCC_StarterInstallation,
    kCC_StarterSearch,      kCC_StarterCopy,       kCC_StarterLaunch,      kCC_StarterLaunchTooLong,
    kCC_StarterCopiedList,  kCC_StarterCloud,      kCC_StarterNetIni,      kCC_StarterNoProgramFolder,
};
