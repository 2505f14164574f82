// Call codes of the folder table, the file helpers and the INI access
// (folders.cpp, filehelpers.cpp, ini.cpp).
#pragma once

#include <array>
#include <cstdint>

// EnsureFolderExists: the drive cannot be entered; the folder cannot be made.
inline constexpr uint16_t kCC_EnsureFolderDrive = 52199;
inline constexpr uint16_t kCC_EnsureFolderCreate = 52200;
// EnsureFolderExists: a drive not followed by an absolute path.
inline constexpr uint16_t kCC_EnsureFolderAbsolute = 53000;

// ReleaseTwoBlocks: the first and the second block.
inline constexpr uint16_t kCC_ReleaseFirstBlock = 52073;
inline constexpr uint16_t kCC_ReleaseSecondBlock = 52074;

// GetProfile: the question after a failed read.
inline constexpr uint16_t kCC_GetProfileAsk = 53010;
// IniFile::OpenRetry: the question after a failed open.
inline constexpr uint16_t kCC_IniOpenAsk = 53011;
// IniFile::Read, Backup and Write: error boxes.
inline constexpr uint16_t kCC_IniRead = 53012;
inline constexpr uint16_t kCC_IniBackup = 53013;
inline constexpr uint16_t kCC_IniWrite = 53014;

inline constexpr std::array<uint16_t, 10> kCallCodesFolders{
    kCC_EnsureFolderDrive,  kCC_EnsureFolderCreate, kCC_EnsureFolderAbsolute, kCC_ReleaseFirstBlock,
    kCC_ReleaseSecondBlock, kCC_GetProfileAsk,      kCC_IniOpenAsk,           kCC_IniRead,
    kCC_IniBackup,          kCC_IniWrite,
};
